#pragma once
// Pieces of the robust bank that do not need market data: the neighbouring variants of a
// strategy, the reshuffled-trade statistics and the list of failed tests.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"

namespace motor {

// Copies of c with one value moved: stop x0.75/x1.25, barras x0.5/x2, tp x0.75/x1.25 for the
// fixed exit (each converted back to its own kind, keeping the value when that gives zero),
// then each non-zero signal parameter x0.8/x1.2 when that changes it.
std::vector<comun::Json> variantes(const comun::Json& c);

// Trades per simulated year: len / years rounded to the nearest whole number (ties to even),
// at least 1.
std::int64_t operaciones_por_ano(std::size_t operaciones, double anos);

// Percentile q (0..1) of values with linear interpolation between the two nearest ranks.
double percentil(std::vector<double> valores, double q);

struct Remuestreo {
    double caida_95 = 0;  // 5th percentile of the worst drawdown of reshuffled trades, percent
    double riesgo = 0;    // share of simulated years that end below the starting capital
};
// `rondas` reshufflings of r and as many years of `por_ano` trades drawn with replacement.
// r must not be empty. The values enter unclipped.
Remuestreo remuestrear_operaciones(std::span<const double> r, std::int64_t por_ano, comun::Azar& azar,
                                   int rondas = 5000);

// The unrounded measures of the seven tests.
struct MedidasRobustas {
    double vecinos = 0, anos = 0, retraso = 0, costes = 0, caida_95 = 0, riesgo = 0;
    std::optional<double> mercados;
};
// Names of the failed tests, in the bank's order.
std::vector<std::string> fallos(const MedidasRobustas& m);

}  // namespace motor
