#pragma once
// A live challenge: an account started on a real day and followed phase by phase on the closed
// trades of the days since, recomputed from the start day on every call.
#include <cstdint>
#include <span>

#include "challenge/diario.hpp"
#include "common/json.hpp"

namespace fondeo {

using comun::Json;

// Live state of account `regla` started at `inicio_ns`, with data up to `hasta_ns`, every daily
// result scaled by `multiplicador` while the limits stay those of the account's capital.
// A record without capital, fases or perdida_max fails the call.
Json directo(std::span<const Operacion> ops, std::int64_t inicio_ns, std::int64_t hasta_ns, const Json& regla,
             double multiplicador = 1.0);

}  // namespace fondeo
