#pragma once
// Everything the funding section shows for one account: pass rate at every size, the best size,
// and at the detailed size the days to pass, failure reasons, results by start month and example
// attempts drawn day by day.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "challenge/diario.hpp"
#include "common/json.hpp"

namespace fondeo {

using comun::Json;

inline constexpr int EJEMPLOS = 24;

// Bins of the days the passed attempts took: at most 12, edges rounded from 0 to the longest
// (at least 1); the last bin holds its upper edge. Empty without durations.
Json histograma(std::span<const std::int64_t> duraciones);

// Positions of k example attempts spread evenly over n finished ones, first and last included.
std::vector<std::size_t> posiciones_ejemplo(std::size_t n, std::size_t k);

// The detail of account `regla` at size `multiplicador` (the best size when it is not one of
// MULTIPLICADORES). Null without trades; {"sin_datos": true} when no size has 20 finished
// attempts. A record without id, capital, fases or perdida_max fails the call.
Json detalle(std::span<const Operacion> ops, std::int64_t desde_ns, std::int64_t hasta_ns, const Json& regla,
             bool circular = false, std::optional<double> multiplicador = std::nullopt, int ejemplos = EJEMPLOS);

}  // namespace fondeo
