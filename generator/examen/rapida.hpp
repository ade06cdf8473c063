#pragma once
// The quick measure of one run (trades, compounded net, profit factor, worst drawdown) and the
// break rule that the stress test applies to every run it compares with the strategy's own.
#include <cstdint>
#include <span>
#include <vector>

#include "common/json.hpp"

namespace motor {
struct Clave;
}

namespace generador {

using comun::Json;
class LabGen;

// Percent figures rounded to 2 decimals; a run without trades is 0, -100.0, 0.0, -100.0.
struct Medida {
    std::int64_t ops = 0;
    double neto = -100.0;   // compounded net result, %
    double pf = 0.0;        // profit factor, 99.0 without losing (or zero) trades
    double caida = -100.0;  // worst drawdown from the first trade's equity on, % (0 or less)
    // {"ops", "neto", "pf", "caida"}.
    Json json() const;
};

// Quick measure of the net results `r` (fractions of capital) in trade order.
Medida medida(std::span<const double> r);

// Runs lab.correr(c, mb, ta, tb) with its defaults and measures the trades. The caller holds
// the laboratory's lock; failures of the run reach the caller.
Medida _medida(LabGen& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
               std::int64_t tb);

// A run breaks against `base` when its profit factor is below 1 or its drawdown is deeper than
// twice the base's and than -2.0 %.
bool _rompe(const Medida& m, const Medida& base);

}  // namespace generador
