#pragma once
// The quick challenge score the generator ranks strategies by: the chance, from 0 to 1, that a
// strategy's trades pass one account's challenge at the best of three position sizes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "challenge/diario.hpp"
#include "challenge/examen.hpp"

namespace fondeo {

// The sizes the quick score tries, in this order.
inline constexpr std::array<double, 3> MULTIPLICADORES_NOTA = {0.5, 1.0, 2.0};

// The best pass % among the sizes with statistics, as a fraction; 0.0 when none has any.
double nota_de(std::span<const std::optional<Estadistica>> por_tamano);

// Score of the account `regla_id` (an id or an old short id; an unknown id scores the first
// account of the current rule list) over desde..hasta. Always a number; 0.0 without trades.
// Called for every strategy the generator scores: the typed rule is kept per thread while the
// rule file and the id stay the same.
double nota_rapida(std::span<const Operacion> ops, std::int64_t desde_ns, std::int64_t hasta_ns,
                   const std::string& regla_id = "ftmo2");

}  // namespace fondeo
