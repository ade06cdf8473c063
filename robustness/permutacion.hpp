#pragma once
// Parameter permutation: the genome's numbers moved a little, first one at a time by fixed
// factors, then at random, and the spread of the variants' annual returns judged against the
// original genome's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/lab.hpp"
#include "robustness/optimizador.hpp"
#include "robustness/walk_forward.hpp"

namespace generador {
class LabGen;
}

namespace robustez {

using comun::Json;

inline constexpr double FACTORES_PERMUTACION[] = {0.7, 0.85, 1.15, 1.3};
// A variant counts only with this many trades.
inline constexpr std::int64_t OPS_VARIANTE = 10;

// Up to `n` variants of `x`: every single-number move by FACTORES_PERMUTACION in the order of
// the movable numbers, then mutations of 2 or 3 moves (repeats kept) until `n` or until a
// mutation gives nothing.
std::vector<Json> variantes(const Json& x, std::size_t n, comun::Azar& azar,
                            const Movimientos& mov = movimientos_generador());

// The permutation record (ok, variantes, ganadoras, mediana, p5, original) of the variants'
// annual returns `muestra` (already those with enough trades) and the original's "anual"
// (null when its run failed).
Json juzgar_permutacion(std::vector<double> muestra, const Json& original);

// Permutation over any evaluation, drawing from `azar`.
Json spp(const EvaluadorTramo& ev, const Json& x, std::int64_t ta, std::int64_t tr, std::size_t n, comun::Azar& azar,
         const Movimientos& mov = movimientos_generador());
// Permutation of the loaded strategy's genome on [ta, tr), drawing from the module's generator.
Json spp(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb, std::int64_t ta,
         std::int64_t tr, std::size_t n = 120);

}  // namespace robustez
