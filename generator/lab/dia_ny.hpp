#pragma once
// The New-York calendar day of every bar ("America/New_York", daylight saving included, from
// the system's time-zone database) and the last bar of that day. Computed once per data
// object and kept on it; the process's own time zone plays no part.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/datos.hpp"

namespace generador {

// Per bar: 00:00 New-York time of the bar's New-York date, as ns since the epoch (UTC).
const std::vector<std::int64_t>& dias_ny(const motor::Datos& D);
// Per bar: index of the last bar of D on the same New-York day.
const std::vector<std::int64_t>& fin_sesion(const motor::Datos& D);

// The same over bare times (increasing), without caching.
std::vector<std::int64_t> calcular_dias_ny(std::span<const std::int64_t> ts_ns);
std::vector<std::int64_t> calcular_fin_sesion(std::span<const std::int64_t> dias);

}  // namespace generador
