#pragma once
// Live funding challenges: the file of challenges followed from a real start day, their state
// replayed up to the last candle, the refresh of their stale markets, the actions on the
// challenges and on the funding rule file; and the Monte Carlo chart route with its short memory.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "server/http.hpp"

namespace servidor {

// What these views take from outside, filled with the real ones; tests replace them.
struct Directo {
    std::function<double()> reloj;                       // wall clock, seconds since 1970
    std::function<Resultado(const Json&)> despachar;     // the action dispatcher
    std::function<Json(const std::string&)> montecarlo;  // the chart of one strategy
};
Directo& DIRECTO();

// The live challenges file, in the data folder.
std::filesystem::path RETOS();
inline constexpr std::size_t MAX_RETOS = 20;
// A market is stale past this many hours without a candle, and asked for again after this wait.
inline constexpr double HORAS_SIN_DATOS = 2.0;
inline constexpr double ESPERA_REFRESCO_S = 1800.0;

// The download ids that bring the market of `x` (a bank entry or a challenge's copy) up to date
// from a free source: none, or one.
Json _fuente_gratis(const Json& x);
// Every live challenge with its state, in the file's order; may ask "descargar" once.
Json retos_directo();
// When a refresh was last asked for market label `mercado` (tests).
std::optional<double> actualizado(const std::string& mercado);
void olvidar_actualizados();

Respuesta ruta_fondeo_directo(const Peticion&);

Resultado fondeo_directo_crear(const Json& d);
Resultado fondeo_directo_borrar(const Json& d);
Resultado fondeo_reglas_guardar(const Json& d);
Resultado fondeo_reglas_restaurar(const Json& d);

// Monte Carlo charts: each id's chart or failure is answered for this long, at most this many kept.
inline constexpr double MC_VIGENCIA_S = 600.0;
inline constexpr std::size_t MC_MAX = 64;
Respuesta ruta_montecarlo(const Peticion& p);
std::size_t mc_guardados();
void olvidar_mc();

}  // namespace servidor
