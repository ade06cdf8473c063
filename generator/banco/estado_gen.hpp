#pragma once
// The generator's status record (estado.json): whether a run is under way, its configuration,
// progress, score histories, the closest near miss and the bank counters. The loop keeps one
// record for the whole run; a rewritten file keeps the former file's keys in their places.
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/genoma/config.hpp"

namespace generador {

using comun::Json;

inline constexpr std::size_t HISTORIA_ESTADO = 500;  // values kept in "mejor" and "media"
inline constexpr std::int64_t OPS_CERCA = 5;          // fewer selection trades never make a near miss

// Start of a run on the former record `est` (an empty record when missing or damaged).
void iniciar_estado(Json& est, const Json& cfg, double inicio_s, const std::string& hora);

// Offers statistics `m` as the closest near miss; kept when its shortfall to the basic
// filters is not empty and closer than the stored one (compared rounded to 4 decimals).
void anotar_cerca(Json& est, const Estadisticas& m, const Criterios& cfg);
void anotar_cerca(Json& est, const Json& m, const Json& cfg);
// The stored near miss's distance, which an offer must be below to replace it (1e9 with none).
double distancia_cerca(const Json& est);

// End of one generation. `validas`: the scores above -9 of the generation.
struct CierreGeneracion {
    std::int64_t generacion = 0;  // generations completed, this one included
    double mejor = 0;             // the generation's best score
    std::vector<double> validas;
    std::string hora;
    std::int64_t en_banco = 0;
    std::int64_t siguiente = 0;
    double record = 0;
};
void cerrar_generacion(Json& est, const CierreGeneracion& c);

// A run that ended by its limit or its stop file.
void terminar_estado(Json& est, double fin_s, const std::string& hora);
// A run that cannot go on: not running any more, the reason, and its end.
void fallar_estado(Json& est, const std::string& error, double fin_s, const std::string& hora);

}  // namespace generador
