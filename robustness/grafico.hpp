#pragma once
// The page's Monte Carlo chart of a strategy's trades: a fan of resampled equity lines around
// the real one, their 5/50/95 band, histograms of drawdowns and annual returns, headline figures.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace robustez {

using comun::Json;

// Histogram record of v: "cuentas" (bins counts, the last bin closed) and "bordes" (bins + 1
// edges, 2 decimals); all values equal span v - 0.5 to v + 0.5.
Json hist(const std::vector<double>& v, int bins = 28);

// Distinct whole sample points of 0..N, at most `puntos`, first 0 and last N.
std::vector<std::int64_t> puntos_muestra(std::int64_t N, std::int64_t puntos);

// The chart record of trade returns `r` over `anos` years, from its own generator seeded with 7:
// the same trades always give the same chart. Too few trades give the short reply.
Json grafico_montecarlo(const std::string& ident, std::span<const double> r, double anos, const std::string& desde,
                        const std::string& hasta, std::int64_t n = 8000, std::int64_t lineas = 60,
                        std::int64_t puntos = 120);

// The chart of strategy `ident`'s selection and blind trades. The shared laboratory runs under
// the laboratory lock; the simulation after it is released. Failures reach the caller.
Json montecarlo_visual(const std::string& ident, std::int64_t n = 8000, std::int64_t lineas = 60,
                       std::int64_t puntos = 120);

}  // namespace robustez
