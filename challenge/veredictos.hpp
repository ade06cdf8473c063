#pragma once
// The verdict of every funding account for a strategy's trades: each account at the size that
// passes most often, best accounts first, with the fees expected per funded account.
#include <cstdint>
#include <optional>
#include <span>

#include "challenge/diario.hpp"
#include "challenge/examen.hpp"
#include "common/json.hpp"

namespace fondeo {

using comun::Json;

// Fees paid on average per passed account: round(precio × 100 / aprueba); nothing when none pass.
std::optional<std::int64_t> coste_por_aprobada(double precio, double aprueba);

// The best of the statistics at several sizes: the highest pass %, then the fewest median days,
// then the multiplier nearest 1.0; among equals the first. Requires at least one candidate.
std::size_t mejor_tamano(std::span<const Estadistica> candidatos);

// Stable sort of verdicts: highest pass % first; 0 % and accounts without data last, in order.
void ordenar_veredictos(Json& veredictos);

// One verdict per record of `lista` (the current rule list when null or empty), best first; an
// empty list when there are no trades. Accounts with the same replay signature share one replay.
// A record without id, nombre, capital, fases or perdida_max fails the call.
Json evaluar(std::span<const Operacion> ops, std::int64_t desde_ns, std::int64_t hasta_ns,
             const Json& lista = Json(), bool circular = false);

}  // namespace fondeo
