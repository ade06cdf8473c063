#pragma once
// Genomes and fake evaluations for the robustness tests: the score of a genome comes from its
// numbers, so the searches can be followed without candles.
#include <cstdint>
#include <functional>
#include <string>

#include "common/json.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "robustness/estudio.hpp"
#include "robustness/optimizador.hpp"

namespace fixtura_robustez {

using comun::Json;

// Genome of family `fam` with signal parameters `p`, a trailing exit (no target) and no filters:
// its movable numbers are the non-zero parameters, then stop and barras when not zero.
inline Json genoma(const std::string& fam, Json p, double stop = 2.0, int barras = 20) {
    return Json{{"fam", fam},      {"p", std::move(p)},  {"stop", stop},        {"barras", barras},
                {"salida", "arrastre"}, {"tp", 2.0}, {"be", 0}, {"sesion", false}, {"filtros", Json::array()}, {"entrada", nullptr}};
}

// Moves where a genome has no movable number, and where every move is refused.
inline const robustez::Movimientos NADA_SE_MUEVE{[](const Json&) { return std::vector<generador::Parametro>{}; },
                                                 generador::_mover};
inline const robustez::Movimientos TODO_SE_RECHAZA{
    generador::_parametros, [](const Json&, const generador::Camino&, double) { return std::optional<Json>(); }};

// Measures with the given trades and annual return, profit factor 1.5 and drawdown -10 %.
inline generador::Estadisticas medidas(std::int64_t ops, double anual, double pf = 1.5) {
    generador::Estadisticas m;
    m.ops = ops;
    m.anual = anual;
    m.pf = pf;
    m.caida = -10.0;
    m.sin_operaciones = ops == 0;
    return m;
}

// Sum of the genome's signal parameters and stop: a score that rewards larger numbers.
inline double suma(const Json& y) {
    double s = y.at("stop").get<double>();
    for (const Json& v : y.at("p")) s += v.get<double>();
    return s;
}

}  // namespace fixtura_robustez
