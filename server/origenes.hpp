#pragma once
// Where market data comes from, as the server reaches it: the history download and its queue,
// the broker's history task, the MetaTrader 5 import. The members default to the modules the
// server links; `describir` and `importar` have no default: the host fills them at start-up.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/servidor.hpp"

namespace servidor {

// (class code, symbol) of every market in the market list.
using ParesMercado = std::set<std::pair<std::string, std::string>>;
// The pairs of a market list; none before the first scan (null).
ParesMercado pares_mercado(const std::shared_ptr<const Json>& lista);

// What the MetaTrader 5 import answers: accepted (at least one file imported), its message and
// the detail per file.
struct ImportacionMt5 {
    bool ok;
    std::string texto;
    Json detalle;
};

// The header of a market search's reply that names the outside sources that could not be asked.
inline constexpr const char* CABECERA_SIN_RESPUESTA = "X-Fuentes-Sin-Respuesta";

struct Origenes {
    // History download: the id check and the status file are the download module's own.
    std::function<bool(std::string_view)> id_valido;
    std::function<std::filesystem::path()> estado;
    // Market search of the download page: its results, and the outside sources that could not
    // be asked ("Binance", "Yahoo").
    struct Busqueda {
        Json lista;
        std::vector<std::string> sin_respuesta{};
    };
    std::function<Busqueda(const std::string& q, const ParesMercado& hay)> buscar;

    // Starts a background task (tareas::lanzar); fails when the process cannot be started.
    std::function<void(const std::string& clave, const std::string& nombre, const std::vector<Json>& args)> lanzar;
    // Starts the follow-up of a download just launched (a detached thread running
    // recargar_al_acabar).
    std::function<void()> seguir;
    // One broker request and its answer (corredor_sincrono).
    std::function<Json(const std::vector<std::string>& args)> corredor;
    // The follow-up's poll and its sleep (false: the server is shutting down).
    std::chrono::milliseconds sondeo{3000};
    std::function<bool(std::chrono::milliseconds)> dormir;

    // MetaTrader 5: installations, script install, export files, the stored server clocks.
    std::function<std::vector<std::string>()> instalaciones;
    std::function<std::vector<std::string>()> instalar_script;
    std::function<Json()> exportados;
    std::function<std::filesystem::path()> servidores;
    // One-line description of a server clock record that holds an offset.
    std::function<std::string(const Json&)> describir;
    // Imports export files with the hand-set clocks (null: none).
    std::function<ImportacionMt5(const std::vector<std::string>& rutas, const Json& manual)> importar;
};
Origenes& ORIGENES();
// Puts every member back to its default, `describir` and `importar` empty (tests).
void restaurar_origenes();

// The download queue file in the data folder, and the lock every change of it is made under.
std::filesystem::path COLA_DESCARGA();
std::mutex& cerrojo_cola();

// Most ids one download takes.
inline constexpr std::size_t MAX_IDS = 200;
// Most broker markets one download takes.
inline constexpr std::size_t MAX_ITEMS = 30;

// Actions.
Resultado descargar(const Json& d);
Resultado corredor_descargar(const Json& d);
Resultado mt5_instalar_script(const Json& d);
Resultado mt5_importar(const Json& d);

// Follows the running download: rebuilds the market list as series finish and once at the
// end, then hands the queue on as one download of 2 years.
void recargar_al_acabar();
// The download status as the state snapshot shows it: the file's record, read as not running
// once the task that was to write its end is gone (killed, or the server stopped under it).
Json estado_descarga();

// Routes.
Respuesta mt5_estado(const Peticion& p);
Respuesta corredor_probar(const Peticion& p);
Respuesta corredor_buscar(const Peticion& p);
Respuesta buscar_mercado(const Peticion& p);

}  // namespace servidor
