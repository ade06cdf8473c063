#pragma once
// The strategy dict that the laboratories run, made from a genome and its run configuration,
// and the dated equity curve stored with every bank entry.
#include <cstdint>
#include <span>
#include <string>

#include "common/json.hpp"
#include "generator/genoma/estadisticas.hpp"

namespace generador {

using comun::Json;

// The 17-key strategy dict of genome `x` under run configuration `cfg`. A missing key of
// either fails with comun::ErrorClave; a riesgo_pct that is not a number with comun::ErrorValor.
Json dic(const Json& cfg, const Json& x);

// At most `n` points [UTC exit date "YYYY-MM-DD", compounded result in % rounded to 2], spread
// evenly from the first to the last trade; every trade counts in the compounding.
Json curva(std::span<const OpMedida> ops, std::size_t n = 160);

// UTC date of a time in nanoseconds, "YYYY-MM-DD".
std::string fecha_utc(std::int64_t t_ns);

}  // namespace generador
