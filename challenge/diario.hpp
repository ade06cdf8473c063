#pragma once
// Daily result series of a strategy's trades: a funding firm judges an account day by day on
// closed trades, so each trade counts, whole, on the UTC calendar day on which it exits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fondeo {

inline constexpr std::int64_t DIA_NS = 86'400'000'000'000;

// What the examination reads of an engine trade.
struct Operacion {
    std::int64_t entrada_ns = 0;
    std::int64_t salida_ns = 0;
    double neto = 0;  // net contribution to the account capital, as a fraction (0.004 = +0.4 %)
};

// Days in increasing order (each UTC date at 00:00, in ns) and each day's summed result.
struct SerieDiaria {
    std::vector<std::int64_t> dias_ns;
    std::vector<double> valores;
    std::size_t size() const { return valores.size(); }
};

// Every weekday from the date of `desde_ns` to the date of `hasta_ns`, plus every other date on
// which a trade exits; nothing when there are no trades.
std::optional<SerieDiaria> diario(std::span<const Operacion> ops, std::int64_t desde_ns, std::int64_t hasta_ns);

// The UTC date of a time as "2024-03-15".
std::string fecha_texto(std::int64_t t_ns);

}  // namespace fondeo
