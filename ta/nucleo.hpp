#pragma once
// Internal to the ta module: checks at the boundary and the unchecked kernels that composites
// share. A kernel reads n bars from its inputs and writes its outputs from its lookback on;
// it never reads or writes before the pointers it gets and does nothing when n <= lookback.
#include <cstddef>
#include <initializer_list>
#include <limits>

#include "ta/ta.hpp"

namespace ta {

// Bar index.
using Indice = std::ptrdiff_t;

inline constexpr int PERIODO_MAXIMO = 100000;
inline constexpr double REAL_MAXIMO = 3e37;
inline constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

// The zero tests of TA-Lib.
inline bool es_cero(double v) { return -1e-14 < v && v < 1e-14; }
inline bool cero_o_negativo(double v) { return v < 1e-14; }

namespace detalle {

void comprobar_periodo(const char* funcion, const char* parametro, int valor, int minimo,
                       int maximo = PERIODO_MAXIMO);
void comprobar_real(const char* funcion, const char* parametro, double valor, double minimo,
                    double maximo);
// Checks equal lengths and returns the first bar where no input is NaN (0 for empty inputs);
// throws when every bar has a NaN.
Indice inicio(const char* funcion, std::initializer_list<Serie> entradas);

inline Reales nans(std::size_t n) { return Reales(n, NAN_); }

// Kernels.
void sma(const double* x, Indice n, int periodo, double* out);
void ema(const double* x, Indice n, int periodo, double k, double* out);
inline double k_ema(int periodo) { return 2.0 / static_cast<double>(periodo + 1); }
// Fast stochastic %K over `periodo` bars, from bar periodo - 1.
void stochf_k(const double* h, const double* l, const double* c, Indice n, int periodo, double* out);
void wma(const double* x, Indice n, int periodo, double* out);
void rsi(const double* x, Indice n, int periodo, double* out);
// True range from bar 1.
void trange(const double* h, const double* l, const double* c, Indice n, double* out);

}  // namespace detalle
}  // namespace ta
