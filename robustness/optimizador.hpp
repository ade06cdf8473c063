#pragma once
// The optimiser: better values of a genome's movable numbers on one span, within a budget of
// distinct evaluations; and the random mutation it and parameter permutation share.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/lab.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/examen/parametros.hpp"
#include "robustness/estudio.hpp"

namespace generador {
class LabGen;
}

namespace robustez {

using comun::Json;

// The factors of a random move and of a grid step.
inline constexpr double FACTORES_MUTACION[] = {0.6, 0.75, 0.85, 0.92, 1.08, 1.18, 1.33, 1.6};
inline constexpr double FACTORES_REJILLA[] = {0.6, 0.8, 1.25, 1.6};
// The genetic search keeps its best this many candidates.
inline constexpr std::size_t POBLACION = 6;
// Consecutive genetic steps that find no new genome before the search gives up: a genome whose
// every move leads back to a seen one would never fill the budget.
inline constexpr int PASOS_SIN_NOVEDAD = 200;

// What moves in a genome: its movable numbers and the copy with one of them moved. The
// generator's own (_parametros, _mover) unless a test fixes them.
struct Movimientos {
    std::function<std::vector<generador::Parametro>(const Json&)> parametros = generador::_parametros;
    std::function<std::optional<Json>(const Json&, const generador::Camino&, double)> mover = generador::_mover;
};
const Movimientos& movimientos_generador();

// `x` with `n_cambios` random moves (1 or 2 drawn when 0 or absent), each on a movable number
// picked at random, times a factor of FACTORES_MUTACION; a refused move leaves the genome as it
// was. Nothing when `x` has no movable numbers (then nothing is drawn) or no move succeeded.
std::optional<Json> mutar(const Json& x, std::optional<int> n_cambios = std::nullopt, comun::Azar& azar = rng(),
                          const Movimientos& mov = movimientos_generador());

struct Optimo {
    Json x;                                      // best genome
    std::optional<generador::Estadisticas> m;    // its measures; nothing when its run failed
    double nota = 0;
    std::size_t evaluadas = 0;                   // distinct genomes run
};

// Runs one genome over the optimiser's span: its measures, or nothing after a failure.
using Evaluador = std::function<std::optional<generador::Estadisticas>(const Json& y)>;

struct Busqueda {
    std::size_t presupuesto = 40;  // most distinct genomes to run, the original included
    bool rejilla = false;          // grid search number by number; else the genetic search
    std::int64_t min_ops = 30;     // minimum of trades of the score
};

// The optimiser over any evaluation; draws from `azar` in the genetic search only.
Optimo optimizar(const Evaluador& evaluar_y, const Json& x, const Busqueda& busqueda, comun::Azar& azar,
                 const Movimientos& mov = movimientos_generador());

// Genome `x` optimised on [a, z) through the laboratory, drawing from the module's generator.
// `modo` "rejilla" is the grid search, anything else the genetic search.
Optimo optimizar(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                 std::int64_t a, std::int64_t z, std::size_t presupuesto = 40, std::string_view modo = "genetico",
                 std::int64_t min_ops = 30);

}  // namespace robustez
