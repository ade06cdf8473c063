#pragma once
// Defaults of the generator configuration and the vocabulary of the rankings.
#include <array>
#include <string_view>

#include "common/json.hpp"

namespace generador {

using comun::Json;

// The 28 keys with their defaults, in file order; made once, never changed.
const Json& CONFIG_INICIAL();
// A configuration as the generator runs it: the given keys laid over a copy of the defaults
// (given keys win and keep the default's place; keys the defaults lack go to the end).
Json con_defectos(const Json& dada);

struct Ranking {
    std::string_view modo, etiqueta;
};
struct Escala {
    std::string_view estadistica;
    double unidad;  // the value that counts as one unit in the personal ranking
};

extern const std::array<Ranking, 10> RANKINGS;
extern const std::array<Escala, 10> ESCALAS;
extern const std::array<Escala, 3> PESOS_INICIALES;  // weights of "personal" when none are given

Json rankings_json();         // mode -> label
Json escalas_json();          // statistic -> unit
Json pesos_iniciales_json();  // statistic -> weight

}  // namespace generador
