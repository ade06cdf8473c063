#pragma once
// Stored workflows: their files in the workflow folder, the definition read over its
// defaults, the state record with its log, the stop marker and the table of every known
// strategy; the five steps of a round and the runner, the task "flujo <nombre>".
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"

namespace flujo {

using comun::Json;

// The module's one error kind; its message is the Spanish text shown to the user.
class ErrorFlujo : public comun::Error {
public:
    using comun::Error::Error;
};

// Start and liveness of background tasks by key. The real one goes through `tareas`;
// tests put a fake in its place so no process is started.
class Tareas {
public:
    virtual ~Tareas() = default;
    virtual bool viva(const std::string& clave) = 0;
    virtual void lanzar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args) = 0;
    // The same, the task ending with the workflow's process however that ends (a generator
    // with no limit would otherwise run on after a killed workflow).
    virtual void lanzar_ligada(const std::string& clave, const std::string& nombre, const std::vector<Json>& args) {
        lanzar(clave, nombre, args);
    }
    // Starts the task with its output and errors going to the open descriptor `salida`, runs
    // `arrancada` once the task has started (not when the start fails) and returns once its
    // process has ended.
    virtual void lanzar_y_esperar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args,
                                  int salida, const std::function<void()>& arrancada) = 0;
    // The record of the live task of `clave` (pid, nombre, args, inicio), or nothing.
    virtual std::optional<Json> ficha(const std::string& clave) = 0;
};

// Wall time and sleeping. Tests use a clock that advances on each sleep, so a wait of
// hours takes no time.
class Reloj {
public:
    virtual ~Reloj() = default;
    virtual double ahora() = 0;  // seconds since 1970-01-01 UTC
    // Today's local date as "%Y-%m-%d".
    virtual std::string hoy();
    virtual void dormir(double segundos) = 0;
};

// SIGTERM or SIGINT reached the workflow process. No failure: the closing steps still run.
class Interrupcion : public std::exception {
public:
    const char* what() const noexcept override { return "interrupción"; }
};
// Turns SIGTERM and SIGINT into an Interrupcion at the next wait or check.
void atender_senales();
// The signal received since atender_senales, or 0.
int senal_recibida();
// Throws Interrupcion once a signal arrived.
void comprobar_interrupcion();
// Sleeps `segundos` of real time in short slices, throwing Interrupcion as soon as a signal
// arrives; what the real clock's sleep does.
void dormir_atento(double segundos);

Tareas& tareas();
Reloj& reloj();
// Installs other implementations (nullptr restores the real one).
void fijar_tareas(std::shared_ptr<Tareas> t);
void fijar_reloj(std::shared_ptr<Reloj> r);

// The local time of the module's clock in strftime form.
std::string hora(const char* formato);

std::filesystem::path CARPETA();
std::filesystem::path INFORMES();
inline constexpr int ESPERA_EXAMEN_H = 8;
// The default workflow definition; never changed.
const Json& POR_DEFECTO();

// Whether `nombre` is of the interface's cleaned form: a-z, 0-9, "_" and "-", 1 to 40 characters.
bool nombre_valido(const std::string& nombre);
// The file `nombre`.`ext` in CARPETA; ErrorFlujo for a name that is not of the cleaned form,
// so no name can reach outside the folder.
std::filesystem::path ruta(const std::string& nombre, const std::string& ext = "json");

// The stored definition over POR_DEFECTO (filtro merged one level, config whole); null when
// the file is missing or damaged; ErrorFlujo when it is not an object or its filtro is
// neither an object nor null.
Json leer_flujo(const std::string& nombre);
// The state record; an empty object when the file is missing or damaged.
Json estado(const std::string& nombre);
void guardar_estado(const std::string& nombre, const Json& e);
// Prints "<dd/mm HH:MM> <texto>" at once, appends "<dd/mm HH:MM> · <texto>" to `registro`
// (the last 300 lines kept) and saves the whole state.
void apuntar(const std::string& nombre, Json& e, const std::string& texto);
inline constexpr std::size_t MAX_REGISTRO = 300;
// Whether the stop marker exists.
bool parado(const std::string& nombre);

// Every known strategy by id: the failed archive, then the tested archive, then the bank
// (results laid over), a later source replacing an earlier entry.
Json todas();
// The strategy's entry of the results file, or an empty object. The file is parsed again only
// when it changed since the last call.
Json resultados(const std::string& ident);
// The ids of the bank entries now (parsed again only when the bank file changed).
std::shared_ptr<const std::vector<std::string>> ids_banco();
// Whether `ident` has the form of a strategy id, "G" and at least five digits: only such ids
// become report file names and task arguments.
bool id_valido(const std::string& ident);

// The generation step: runs the generator for the workflow's time or generations and
// returns the ids that appeared, in ascending order. When it starts the generator, the task's
// record goes to `lanzado` at once, so the runner can stop that very task whatever ends the run.
std::vector<std::string> generar(const std::string& nombre, const Json& f, Json& e, Json* lanzado = nullptr);
// Waits between polls of the generation step, in seconds.
inline constexpr double ESPERA_OCUPADO = 30;
inline constexpr double ESPERA_PRIMERA = 20;
inline constexpr double ESPERA_SONDEO = 30;

// The blind filter step: the ids whose blind figures meet the workflow's thresholds, best
// score first, at most `top`.
std::vector<std::string> filtrar(const std::string& nombre, const Json& f, Json& e,
                                 const std::vector<std::string>& ids);

// The examination and stress step: starts the examiner when it is not alive, waits (polls every
// ESPERA_EXAMEN seconds, at most ESPERA_EXAMEN_H hours) for a verdict on each candidate and
// returns the approved ones in order; with a truthy `exigir_estres` only those whose stress
// verdict is "Pasar a demo".
std::vector<std::string> examenes(const std::string& nombre, const Json& f, Json& e,
                                  const std::vector<std::string>& ids);
inline constexpr double ESPERA_EXAMEN = 30;

// The robustness step: one study at a time as the task "robustez", its output into
// INFORMES/<id>[_rapida].txt; the ids whose verdict is "ORIENTATIVA" (quick) or "ROBUSTA" (full).
// Mode "no" returns the ids unchanged.
std::vector<std::string> robustez(const std::string& nombre, const Json& f, Json& e,
                                  const std::vector<std::string>& ids);
inline constexpr double ESPERA_ROBUSTEZ = 20;

// Runs the workflow `nombre` from start to end: the start keys, rounds of the five steps until
// a limit or the stop marker, a failure recorded in `error`, then the closing steps. ErrorFlujo
// for an invalid name or a missing definition (nothing read or written then); failures before
// the round loop reach the caller.
void main(const std::string& nombre);
// The task "flujo <nombre>": lowers its priority and runs `main`; the exit message on standard
// error and 1 when the workflow cannot start (2 without a name), 128 + the signal after an
// interruption, else 0.
int tarea(const std::vector<std::string>& args);
// Registers the task entry "flujo".
void registrar_flujo();

}  // namespace flujo
