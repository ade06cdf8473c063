#pragma once
// Filter masks: one filter gene over the bars of one data object, true where the gene lets an
// entry through. Genes on a higher time frame are built from the base bars and see only the
// higher bars closed by the end of each base bar.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"
#include "generator/lab/series.hpp"

namespace generador {

// The gene f ({"t", "sobre", "n", "lim", "pct", "k", "desde", "hasta", "dias", "meses"}) on
// D's own bars; "tf" is not read. A kind outside the catalogue throws comun::ErrorValor with
// its name; a missing key the kind reads throws comun::ErrorClave; an indicator failure
// reaches the caller.
motor::Mascara filtro(const motor::Datos& D, const comun::Json& f);
// The kinds filtro knows, in its table's order.
std::vector<std::string_view> filtros_conocidos();

// New-York civil calendar of every bar start ("America/New_York", from the time-zone database).
struct RelojNY {
    std::vector<std::int8_t> dia_semana;  // 0 = Monday .. 6 = Sunday
    std::vector<std::int8_t> mes;         // 1 .. 12
    std::vector<std::int32_t> hora;       // floor((minutes since midnight - 570) / 60)
};
RelojNY reloj_ny(std::span<const std::int64_t> ts_ns);

// Median of the w values ending at each bar; NaN before w values and wherever the window
// holds a NaN.
Serie mediana_movil(const Serie& x, std::size_t w);

// Higher-time-frame candles of D: the data object of the bins and the scheduled end of each.
struct Superior {
    std::shared_ptr<const motor::Datos> S;
    std::vector<std::int64_t> fin;
};
// Bins of tf ("5m" .. "1d") counted from 00:00 UTC, empty bins dropped; built once per D and tf.
// Any other frame throws comun::ErrorClave.
std::shared_ptr<const Superior> superior(const motor::Datos& D, std::string_view tf);
// The gene on the higher frame of its "tf", mapped back to D's bars: base bar i sees the last
// higher bar whose end is at or before its own end. Kept on D by the gene's sorted-key text.
std::shared_ptr<const motor::Mascara> filtro_sup(const motor::Datos& D, const comun::Json& f);
// Index of the higher bar each base bar sees (-1 for none), for bar starts ts and bin ends fin.
std::vector<std::int64_t> visibles(std::span<const std::int64_t> ts, std::span<const std::int64_t> fin);

}  // namespace generador
