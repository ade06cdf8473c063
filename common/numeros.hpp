#pragma once
// Number text and rounding with the exact rules stored files and texts depend on.
#include <cstdint>
#include <string>

namespace comun {

// Shortest round-trip digits; fixed from 1e-4 up to below 1e16 with ".0" on whole values,
// exponent form otherwise (1e-05, 1.5e+16); "nan", "inf", "-inf" for non-finite values.
std::string repr(double x);
// The same text appended to out.
void anexar_repr(std::string& out, double x);

// C's %g with the given precision (6 by default): 78.60000000000001 -> "78.6", 3.0 -> "3".
std::string general(double x, int precision = 6);

// Fixed notation with n decimals, correctly rounded on the exact binary value.
std::string fijo(double x, int decimales);

// round(x, n): correctly rounded on the exact binary value, ties to even
// (2.675 -> 2.67, 0.15 -> 0.1); n may be negative (tens, hundreds). Non-finite stay as they are.
double redondear(double x, int decimales);
// round(x) to a whole number, ties to even (2.5 -> 2); ErrorValor on non-finite.
std::int64_t redondear_entero(double x);

// Truncation toward zero for counts made from decimals; ErrorValor on non-finite or overflow.
std::int64_t truncar(double x);

// Whole-number text of an integer.
std::string texto_entero(std::int64_t n);

// Numbers as a Spanish reader writes them: "." between groups of thousands, "," before the
// decimals (1234 -> "1.234"; 1234.5 with 2 decimals -> "1.234,50"), rounded as `fijo`.
std::string entero_es(std::int64_t n);
std::string decimal_es(double x, int decimales);

}  // namespace comun
