#pragma once
// The bank filters, the shortfall of a run to them, and the admission of a new entry into the
// bounded bank. Protected entries (exam passed, or any reserve record) never leave here.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/genoma/config.hpp"

namespace generador {

using comun::Json;

inline constexpr std::size_t BANCO_MAX = 400;   // entries in the bank
inline constexpr std::size_t MAX_FAMILIA = 50;  // unprotected entries of one signal family

// Labels of the basic filters in the shortfall.
namespace textos {
inline constexpr const char* FALTA_ANUAL = "rentabilidad anual";
inline constexpr const char* FALTA_PF = "factor de beneficio";
inline constexpr const char* FALTA_CAIDA = "caída máxima";
inline constexpr const char* FALTA_OPS = "operaciones";
}  // namespace textos

// Whether statistics `m` pass the four basic filters of `cfg` and the optional minimums it
// asks for (min_sqn, min_ret_dd, min_estabilidad). The JSON form reads a stored record under
// a configuration record, each key when it is needed.
bool pasa_filtros(const Estadisticas& m, const Criterios& cfg);
bool pasa_filtros(const Json& m, const Json& cfg);

struct Fallo {
    std::string etiqueta;
    Json valor;   // the record's value
    Json umbral;  // the configuration's threshold
};
struct Falta {
    double distancia = 0.0;  // sum of the failing filters' relative distances
    std::vector<Fallo> fallos;
};
// How far `m` is from passing the four basic filters; optional filters play no part.
Falta falta_para_filtros(const Estadisticas& m, const Criterios& cfg);
Falta falta_para_filtros(const Json& m, const Json& cfg);
// The failures as a list of [label, value, threshold].
Json fallos_json(const Falta& f);

// Protected entry: its exam was passed or it holds a reserve record.
bool fija(const Json& entrada);

// Admits `entrada` into the bank list `banco` (changed in place) under the family and size
// limits; true when the newcomer is in the list afterwards.
bool al_banco(Json& banco, const Json& entrada);

}  // namespace generador
