/*
 * Turns numbers into text and rounds them. anexar_repr writes the shortest digits that read back
 * as the same double, while fijo writes a fixed count of decimals and underlies both redondear,
 * which parses that text again, and decimal_es, which groups it the Spanish way. The integer
 * conversions throw ErrorValor when the result does not fit.
 */
#include "common/numeros.hpp"

#include <algorithm>
#include <array>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/errores.hpp"

namespace comun {

void anexar_repr(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    if (std::isinf(x)) {
        out += x > 0 ? "inf" : "-inf";
        return;
    }
    if (x == 0) {
        out += std::signbit(x) ? "-0.0" : "0.0";
        return;
    }
    // Shortest digits in scientific form: [-]d[.ddd]e[+-]XX
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digitos[24];
    int n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digitos[n++] = *p;
    ++p;
    // from_chars accepts a minus sign but not a plus, so the plus is skipped first.
    if (*p == '+') ++p;
    int exponente = 0;
    std::from_chars(p, res.ptr, exponente);

    // Exponents from -4 to 15 are written without "e". 0.00123 has digits 123 and exponent -3,
    // giving "0." + "00" + "123"; 1500 has digits 15 and exponent 3, giving "15" + "00" + ".0";
    // 12.5 splits its digits after the second.
    if (exponente >= -4 && exponente < 16) {
        if (exponente < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponente - 1), '0');
            out.append(digitos, static_cast<std::size_t>(n));
        } else if (exponente + 1 >= n) {
            out.append(digitos, static_cast<std::size_t>(n));
            out.append(static_cast<std::size_t>(exponente + 1 - n), '0');
            out += ".0";
        } else {
            out.append(digitos, static_cast<std::size_t>(exponente + 1));
            out += '.';
            out.append(digitos + exponente + 1, static_cast<std::size_t>(n - exponente - 1));
        }
        return;
    }
    out += digitos[0];
    if (n > 1) {
        out += '.';
        out.append(digitos + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    out += exponente < 0 ? '-' : '+';
    const int e = exponente < 0 ? -exponente : exponente;
    // The exponent has at least two digits, as in 1e+16 or 1.5e-07.
    if (e < 10) out += '0';
    char cifras[8];
    const auto fin = std::to_chars(cifras, cifras + sizeof cifras, e).ptr;
    out.append(cifras, fin);
}

std::string repr(double x) {
    std::string out;
    anexar_repr(out, x);
    return out;
}

std::string general(double x, int precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, x);
    return buf;
}

std::string fijo(double x, int decimales) {
    // to_chars rounds the exact binary value, ties to even, as printf does in the default mode.
    if (decimales < 0) decimales = 0;
    std::array<char, 128> corto;
    if (auto r = std::to_chars(corto.data(), corto.data() + corto.size(), x, std::chars_format::fixed, decimales);
        r.ec == std::errc())
        return std::string(corto.data(), r.ptr);
    // The largest double has 309 digits before the point, so 400 extra places leave room for them,
    // the sign and the point.
    std::string largo(static_cast<std::size_t>(decimales) + 400, '\0');
    auto r = std::to_chars(largo.data(), largo.data() + largo.size(), x, std::chars_format::fixed, decimales);
    largo.resize(static_cast<std::size_t>(r.ptr - largo.data()));
    return largo;
}

double redondear(double x, int decimales) {
    if (!std::isfinite(x)) return x;
    // Neighbouring doubles are at least about 4.9e-324 apart, so rounding this far down would give
    // x back.
    if (decimales > 340) return x;
    if (decimales >= 0) {
        // Rounding through the text uses the exact binary value: 2.675 is stored slightly below
        // that, so two decimals give 2.67.
        const std::string t = fijo(x, decimales);
        double r = 0;
        std::from_chars(t.data(), t.data() + t.size(), r);
        return r == 0 ? std::copysign(0.0, x) : r;
    }
    // Negative places: round x / 10^k exactly enough, since 10^k is exact for k <= 22.
    int k = -decimales;
    if (k > 22) return std::copysign(0.0, x);
    double p = std::pow(10.0, k);
    double y = x / p;
    // Ties go to the even neighbour in the default rounding mode: with k = 1, 25 gives 2.5, then
    // 2, then 20, while 35 gives 40.
    double r = std::nearbyint(y);
    // A quotient that only looks like a tie after rounding leans toward the true side.
    if (std::fabs(y - std::trunc(y)) == 0.5 && y * p != x)
        r = (y * p < x) ? std::ceil(y) : std::floor(y);
    double out = r * p;
    return out == 0 ? std::copysign(0.0, x) : out;
}

std::int64_t redondear_entero(double x) {
    if (!std::isfinite(x)) throw ErrorValor("no se puede redondear " + repr(x) + " a un entero");
    double r = std::nearbyint(x);
    // The bound is 2^63, because the int64 maximum has no exact double. 2^63 itself is refused and
    // -2^63 accepted; casting a value outside the range would be undefined.
    if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
        throw ErrorValor("entero fuera de rango: " + repr(x));
    return static_cast<std::int64_t>(r);
}

std::int64_t truncar(double x) {
    if (!std::isfinite(x)) throw ErrorValor("no se puede convertir " + repr(x) + " en un entero");
    double t = std::trunc(x);
    if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18)
        throw ErrorValor("entero fuera de rango: " + repr(x));
    return static_cast<std::int64_t>(t);
}

std::string texto_entero(std::int64_t n) { return std::to_string(n); }

namespace {

// Groups the digits of a plain "[-]digits[.digits]" text the Spanish way.
std::string agrupar_es(const std::string& t) {
    const std::size_t signo = !t.empty() && t.front() == '-' ? 1 : 0;
    const std::size_t punto = std::min(t.find('.'), t.size());
    std::string r = t.substr(0, signo);
    for (std::size_t i = signo; i < punto; ++i) {
        // A dot goes before a digit when the digits left up to the decimal point are a multiple of
        // three, but not before the first one: "-1234567.89" becomes "-1.234.567,89", and "123456"
        // gets no leading dot.
        if (i > signo && (punto - i) % 3 == 0) r += '.';
        r += t[i];
    }
    if (punto < t.size()) r += ',' + t.substr(punto + 1);
    return r;
}

}  // namespace

std::string entero_es(std::int64_t n) { return agrupar_es(std::to_string(n)); }

std::string decimal_es(double x, int decimales) {
    if (!std::isfinite(x)) return fijo(x, decimales);
    std::string t = fijo(x, decimales);
    // A value that rounds to zero shows no sign: "-0,00" reads as a fault.
    if (t.front() == '-' && t.find_first_not_of("0.", 1) == std::string::npos) t.erase(0, 1);
    return agrupar_es(t);
}

}  // namespace comun
