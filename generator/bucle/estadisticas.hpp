#pragma once
// The statistics record of a run: the engine's four measures followed by fourteen
// professional statistics, measured from the trades over one span of time.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace motor {
class Lab;
struct Clave;
struct Operacion;
}  // namespace motor

namespace generador {

using comun::Json;

inline constexpr std::int64_t DIA_NS = 86400000000000;

// The fields of a trade that the measures read.
struct OpMedida {
    std::int64_t entrada_ns;
    std::int64_t salida_ns;
    double neto;  // net contribution to capital, a fraction
};

// The record in typed form; nothing where the record holds null.
struct Estadisticas {
    std::int64_t ops = 0;
    double anual = -100, pf = 0, caida = -100;
    bool sin_operaciones = true;  // the four measures are the whole numbers 0, -100, 0, -100
    bool pf_sin_perdidas = false;  // pf is the whole number 99
    std::optional<double> ret_dd, sqn, sharpe, sortino, estabilidad, ulcer, esperanza, aciertos, ratio_gp;
    std::optional<std::int64_t> perdidas_seguidas;
    std::optional<double> exposicion;
    std::optional<std::int64_t> bajo_agua_dias;
    std::optional<double> sqn_r, r_esperado;
};

// Measures the trades `o` (engine order, by entry) over the span a..b (nanoseconds, a <= b).
// `rs`: the R multiple of each trade, used only when it holds one value per trade.
Estadisticas medir_estadisticas(std::span<const OpMedida> o, std::int64_t a, std::int64_t b,
                                std::optional<std::span<const double>> rs = std::nullopt);

// The 18-key record, in its fixed key order.
Json registro(const Estadisticas& e);

Json estadisticas(std::span<const OpMedida> o, std::int64_t a, std::int64_t b,
                  std::optional<std::span<const double>> rs = std::nullopt);

// The measured fields of the engine's trades, in their order.
std::vector<OpMedida> medibles(const std::vector<motor::Operacion>& ops);

Json estadisticas(const std::vector<motor::Operacion>& o, std::int64_t a, std::int64_t b,
                  std::optional<std::span<const double>> rs = std::nullopt);

// Runs the laboratory over a..b with its own cost and delay defaults and measures the trades
// (without R multiples): (statistics record, trades). Failures of the run reach the caller.
std::pair<Json, std::vector<motor::Operacion>> medir_tramo(motor::Lab& lab, const Json& c,
                                                           const std::vector<motor::Clave>& mb, std::int64_t a,
                                                           std::int64_t b);

}  // namespace generador
