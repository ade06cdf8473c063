#pragma once
// Monte Carlo on a strategy's trades: reshuffled order, skipped trades, extra cost and
// resampling with replacement, each judged by the 5th percentile of its runs.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/lab.hpp"

namespace robustez {

using comun::Json;

// Runs per batch: a batch's draws stay within this many rows.
inline constexpr std::int64_t LOTE_MONTECARLO = 1000;
// Fewer trades than this give the short result without any draw.
inline constexpr std::size_t MIN_OPS_MONTECARLO = 10;

// A reshuffle of trades by a row of uniform draws: the trades in the order that sorts the draws
// ascending. Keeps its room between rows.
class OrdenPorSorteo {
public:
    // r reordered by the draws u (as long as r); equal draws keep their trades' order. The span
    // lives until the next call.
    std::span<const double> operator()(std::span<const double> r, std::span<const double> u);

private:
    std::vector<std::pair<double, std::uint32_t>> pares_;
    std::vector<double> orden_;
};

// Uniform whole numbers of [0, n) from `azar`, n > 0, by multiplication with rejection: one
// division per object instead of two per draw, for the millions of draws of a resampling.
class Indices {
public:
    Indices(comun::Azar& azar, std::uint64_t n) : azar_(azar), n_(n), umbral_((0 - n) % n) {}
    std::size_t operator()() {
        for (;;) {
            const auto m = static_cast<unsigned __int128>(azar_.bits()) * n_;
            if (static_cast<std::uint64_t>(m) >= umbral_) return static_cast<std::size_t>(m >> 64);
        }
    }

private:
    comun::Azar& azar_;
    std::uint64_t n_, umbral_;
};

// Drawdown in % of trade returns compounded from 1.0, the start counting as a peak; 0 or below.
double _caida(std::span<const double> r);

// The 5th percentiles of the five distributions, unrounded.
struct PercentilesMontecarlo {
    double caida_95 = 0, saltando = 0, desliz = 0, remuestreo_anual = 0, remuestreo_caida = 0;
};
// Half of `base` when given and not 0, else half of the trades' own annualised return.
double referencia_montecarlo(std::span<const double> r, double anos, std::optional<double> base);
// The five pass conditions: the reshuffled drawdown above the larger of 2.5 x the real one and
// -40, both annual percentiles with a cost at least the reference, the resampled annual above 0
// and its drawdown above -40.
bool pasa_montecarlo(const PercentilesMontecarlo& p, double caida_real, double referencia);

// The result (ok, caida_real, caida_95, remuestreo_anual_p5, remuestreo_caida_95,
// anual_saltando_10pct_p5, anual_desliz_p5, repeticiones) of the trade returns `r` over `anos`
// years, drawing from `azar`; {"ok": false, "motivo": "pocas operaciones"} under 10 trades.
// `base` absent or 0 takes the reference from the trades.
Json montecarlo_operaciones(std::span<const double> r, double anos, comun::Azar& azar, std::int64_t n = 8000,
                            double coste = 0.0005, std::optional<double> base = std::nullopt);
// The same on a run's trades, drawing from the module's generator.
Json montecarlo_operaciones(const std::vector<motor::Operacion>& ops, double anos, std::int64_t n = 8000,
                            double coste = 0.0005, std::optional<double> base = std::nullopt);

}  // namespace robustez
