#pragma once
// The generation loop: the body of the task "generar". It evolves a population of genomes
// on the selection segment, offers every strategy that passes the bank filters and wins on
// the blind segment to the bank, and writes the status and the bank after every generation
// until its generation limit or the stop file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace generador {

using comun::Json;

inline constexpr double NOTA_FALLIDA = -99.0;       // score of a genome whose evaluation failed
inline constexpr double MARGEN_RECORD = 1e-9;       // a new record must beat the old by more
inline constexpr std::size_t CACHE_TOPE = 150000;   // above this many keys the cache is cut...
inline constexpr std::size_t CACHE_QUEDA = 50000;   // ...to the newest this many
inline constexpr double NUEVOS = 0.15;              // share of new random children
inline constexpr double NUEVOS_ESTANCADA = 0.6;     // the same after a stagnation
inline constexpr std::size_t TORNEO = 3;

namespace textos {
inline constexpr const char* SIN_DATOS = " no tiene datos en ";
inline constexpr const char* POBLACION_MALA = "la población debe ser un número entero mayor que 0";
}  // namespace textos

// The number of a bank id ("G00012" -> 12), or -1 when it is not "G" and digits.
std::int64_t numero_id(const Json& id);
// The next bank number: one above every number already used by the bank, the archives, the
// results file and the status file's stored next number.
std::int64_t siguiente_numero(const Json& banco, const Json& est);

// Hears of every generation once its status and bank are written, with that status record.
// It runs on the writer's thread (on the loop's own only when the run has one worker), while
// the loop's thread goes on with the next generation: it must not reach for what the caller
// shares with anything else without a lock of its own. A failure of it ends the run as a
// failed write does.
using AvisoGeneracion = std::function<void(const Json& estado)>;

// How a run spreads its work; what it finds is the same whatever these say.
struct OpcionesCorrida {
    // Workers that score each generation's new genomes; 0: hilos_de(TOPE_CPU(), hardware).
    std::size_t hilos = 0;
    // For tests: may reorder the scored new genomes, by their place among them, before they
    // are gathered (a fault planted to show that the guard notices it).
    std::function<void(std::vector<std::size_t>& orden)> recogida;
};

// Runs the generator over the configuration in CONFIG(); returns the status record as last
// written. Missing market data ends the run with a status error and returns normally; any
// failure after the status is first written leaves the status not running with its error
// text and end time, then reaches the caller.
Json generar(const AvisoGeneracion& aviso = {}, const OpcionesCorrida& opciones = {});

}  // namespace generador
