#pragma once
// The genome of a strategy (an ordered JSON record) and its operations: random construction
// under a generator configuration, mutation, crossover and the identity key.
//
// Every draw comes from the caller's generator in a fixed order, so one seed gives the same
// genomes everywhere. Integers and decimals keep their kind through every copy. A missing key
// fails with comun::ErrorClave; values of the wrong kind with ErrorGenerador or comun::ErrorValor.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"

namespace generador {

using comun::Json;

// ---- signal
// Parameters of a family, one per range of its row; [0] with no draw for a family without
// ranges or outside the catalogue.
Json p_al_azar(std::string_view fam, comun::Azar& g);
// The families of cfg["piezas"] the run may use (order and repetitions kept); ["donchian"]
// when none is left.
std::vector<std::string> piezas_validas(const Json& cfg);

// ---- filters
// One filter gene of kind t, or null when the kind cannot run on cfg["tf"].
Json filtro_al_azar(std::string_view t, comun::Azar& g, const Json& cfg);
// Bars of the filter's own time frame before its values are valid.
std::int64_t calienta(const Json& f);
// Bars of time frame tf the genome needs; clase picks the calendar ("" for none).
std::int64_t historia_necesaria(const Json& x, std::string_view tf, std::string_view clase = "accion");
// Maybe moves f to a higher time frame (writes "tf" into f itself); returns f.
Json& con_tf(Json& f, comun::Azar& g, const Json& cfg);

// ---- entry, exits, whole genome
// An entry-order gene {"tipo", "k", "vence"}, or null for an entry at market.
Json entrada_al_azar(const Json& cfg, comun::Azar& g);
// {"salida", "tp", "be", "sesion"}.
Json salida_al_azar(const Json& cfg, comun::Azar& g);
// A whole genome; cfg["fija"], when given, is laid over it after every draw.
Json al_azar(const Json& cfg, comun::Azar& g);

// ---- breeding (inputs are never changed)
Json mutar(const Json& x, const Json& cfg, comun::Azar& g);
Json cruzar(const Json& a, const Json& b, comun::Azar& g);

// ---- identity key: equal exactly when the genes are equal (filter order and key order aside)
std::string clave(const Json& x);

}  // namespace generador
