#pragma once
// The interface server: module state (port, token, market list), start-up and shut-down, the
// route and action tables, the server's side of the background tasks and the market list.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "engine/velas.hpp"
#include "server/http.hpp"

namespace servidor {

// The port is taken or cannot be bound.
class ErrorServidor : public comun::Error {
public:
    using Error::Error;
};

// Reads the token file, or makes it (exclusive create, owner-only): blank or missing gives a
// fresh 32-digit token; any other text, trimmed, is the token.
std::string leer_o_crear_token(const std::filesystem::path& ruta);

// Fixes the port and reads or makes the token. Called by the host once, before iniciar(): start-up
// begins here, and a stop asked for from then on (apagar) ends it.
void preparar(int puerto);
int PUERTO();
const std::string& TOKEN();

// Migration, three background threads, bind, start line, serve; returns after apagar(), also
// when that came before it or during it (since preparar).
// ErrorServidor when a neighbour of VECINOS() or ORIGENES() is missing (nothing started then)
// or the port cannot be bound (nothing printed then).
void iniciar(int puerto);
// Waits, stops every task, then the server (if any). Callable from any thread.
void apagar();
// For the host serving the page, before any thread starts: SIGINT and SIGTERM shut down as
// "salir" does (apagar), and every ended child is collected as it ends. The signals are blocked
// in this thread and so in every thread started later, and waited for on a thread of their own.
void atender_senales();
// Sleeps up to `tiempo`; false (at once) when the server is shutting down.
bool dormir(std::chrono::milliseconds tiempo);
// Runs f on a detached thread; a failure that escapes it is printed as "<nombre>: <failure>".
void en_hilo(const char* nombre, std::function<void()> f);
// Prints the failure being handled that way; only inside a catch block.
void informar_fallo(const char* nombre);

// Waits the server and its loops use; tests shorten them.
struct Tiempos {
    std::chrono::milliseconds examinador{60000};
    std::chrono::milliseconds espera_corredor{40000};
    std::chrono::milliseconds sondeo{50};
    std::chrono::milliseconds pausa_apagar{500};
};
Tiempos& TIEMPOS();

// The neighbouring modules the server calls, filled by the host program before iniciar(). Every
// member is required: iniciar() refuses to start while one is empty.
struct Vecinos {
    // Download catalogue: class code -> list of {"sim", "nombre", ...}.
    std::function<Json()> catalogo;
    // CSV import: text (UTF-8), clase, sim, velas, zona.
    std::function<Resultado(std::string_view, const std::string&, const std::string&, const std::string&,
                            const std::string&)>
        importar;
    // Portfolio candidates: a list of candidate records.
    std::function<Json()> candidatas;
    // Download catalogue listing ("/api/catalogo").
    std::function<Json()> listado;
    // Expert Advisor export of a strategy record: {"ok", "texto", "nombre", "codigo", "archivos"}.
    std::function<Json(const Json&)> exportar_ea;
    // Why a strategy record's Expert Advisor export would be refused; empty when it would not.
    std::function<std::string(const Json&)> negativa_ea;
};
Vecinos& VECINOS();

// Tables, in the order the page knows them.
std::span<const Ruta> RUTAS();
std::span<const FilaAccion> ACCIONES();
// The dispatcher: the action named by d["accion"]; ErrorValor when d is no object.
Resultado accion(const Json& d, std::span<const FilaAccion> tabla = ACCIONES());
// The frame of the running server.
Marco marco();

// Market list: classes in display order; null until the first scan ends.
std::shared_ptr<const Json> MERCADOS();
void cargar_mercados();
// The scan itself over the given catalogue, without storing it.
Json lista_mercados(const Json& catalogo);
// Rebuild on a background thread of its own.
void recargar_en_segundo_plano();

// Background tasks seen from the server.
bool en_marcha(const std::string& que = "generar");
void lanzar(const std::vector<std::string>& args = {});
// One pass of the examiner keep-alive; the loop runs it until shut-down.
void examinador_paso();
void examinador();
std::optional<std::string> pro_en_marcha();
Json corredor_sincrono(const std::vector<std::string>& args);
// Held while checking and starting a task key, so "is it running?" and "start it" are one step.
[[nodiscard]] std::unique_lock<std::mutex> cerrojo_tarea(const std::string& clave);

}  // namespace servidor
