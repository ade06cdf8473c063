#pragma once
// Entry masks of a genome: its signal events joined with the mask of every filter gene, kept
// on the data object per (market, genome key, side).
#include <cstddef>
#include <memory>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"
#include "engine/velas.hpp"

namespace generador {

// Entry mask of genome x on market k (D: its data in the strategy's time frame) for side lado.
// The stored mask itself comes back on later calls; a failure stores nothing. A missing "fam",
// "p" or "filtros" throws comun::ErrorClave.
std::shared_ptr<const motor::Mascara> mascaras(const motor::Clave& k, const motor::Datos& D,
                                               const comun::Json& x, int lado);

}  // namespace generador
