#pragma once
// The strategy detail: a bank strategy run again over selection and blind together (never the
// reserve) and shown whole: its last trades, its months, its drawdown curve, a Monte Carlo of
// trade order and skipped trades, six windows of trades, harder variants of the run, the
// trade reading, the statistics of each segment and the stress test. The server's detail
// route, the printable sheet and the post-exam call `detalle`.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "generator/lab/preparar.hpp"

namespace generador {

using comun::Json;

inline constexpr std::size_t FILAS_DETALLE = 400;  // trade rows kept, the most recent
inline constexpr std::size_t PUNTOS_CAIDA = 160;   // points of the drawdown curve
inline constexpr int RONDAS_MONTECARLO = 8;
inline constexpr int SIMULACIONES_RONDA = 1000;
inline constexpr std::size_t VENTANAS_DETALLE = 6;
inline constexpr double SALTO = 0.1;  // a trade is skipped when its uniform draw is at or below

// The drawdown after each trade of the net results `r` (fractions, compounded in order), in
// percent rounded to 2 decimals, at most PUNTOS_CAIDA of them spread evenly from the first
// trade to the last. Empty for no trades.
Json curva_caida(std::span<const double> r);

// {"5", "50", "95"}: those percentiles of `v`, interpolated linearly between neighbours,
// rounded to 1 decimal. comun::ErrorValor for an empty list.
Json percentiles(std::vector<double> v);

// {"caida", "anual_saltando"}: percentiles of the worst drawdown of RONDAS_MONTECARLO x
// SIMULACIONES_RONDA random orders of `r`, and of the annual result over `anos` years of as
// many runs that skip each trade with probability SALTO (a result below -0.99 counts as -0.99
// there). Draws from `g`; memory grows with the trades, not with the simulations.
// comun::ErrorValor for no trades.
Json montecarlo(std::span<const double> r, double anos, comun::Azar& g);

// Bank entry `b` followed by its strategy detail under "detalle", from the runs of `p` (made
// from `b` by preparar). Runs on p.lab and draws from ALEA(): the caller holds CERROJO().
// Failures of the runs, the reading and the stress test reach the caller.
Json detalle_de(const Json& b, const Preparada& p);

// The bank entry of `ident` (results laid over) with its strategy detail; null, without taking
// CERROJO(), when no bank entry has that id. Takes CERROJO() for the rest: never call it
// holding that lock. A strategy the laboratory cannot run fails to the caller.
Json detalle(const std::string& ident);

}  // namespace generador
