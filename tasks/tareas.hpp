#pragma once
// Background tasks: the program started again as a detached "--tarea <nombre> ..." process,
// one record per task key in TAREAS, output appended to the key's log in REGISTROS, liveness,
// stopping, lower priority and the inter-process file lock.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "common/procesos.hpp"

namespace tareas {

using comun::Json;

// A key or log path that may not be used, or a task that cannot be started.
class ErrorTarea : public comun::Error {
public:
    using Error::Error;
};

// Whether `clave` may name a task (and so a file): letters, digits, "_" and "-".
bool clave_valida(std::string_view clave);

// An argument as text: a text unchanged, a whole number in decimal, a decimal in its
// shortest round-trip form. ErrorValor for other kinds.
std::string texto_argumento(const Json& valor);

// The command line of a task: this program, "--tarea", `nombre`, the arguments as text.
std::vector<std::string> _orden(const std::string& nombre, const std::vector<Json>& args);

// The record of a key: TAREAS/<clave>.json. ErrorTarea for a key that is not valid.
std::filesystem::path _ficha(const std::string& clave);

// Starts task `nombre` under `clave` detached, output appended to `log` (default
// REGISTROS/<clave>.log; it must lie inside REGISTROS) or to the caller's descriptor `salida`,
// working folder the data folder; writes the record; waits for the end when `esperar`.
// Does not check whether the key already runs (ask `viva` first). `ligada`: the task ends
// when the caller's process ends. Any task ends once the data folder is deleted.
comun::Proceso lanzar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args = {},
                      const std::filesystem::path& log = {}, bool esperar = false, int salida = -1,
                      bool ligada = false);

// Whether a process of that number lives. `pid` may be a number (decimals are cut) or a text
// of digits; anything else is false.
bool pid_vivo(const Json& pid);

// The record of a running task, as read. A record whose process has ended, or whose number
// now belongs to another process, is deleted; an unreadable record is left in place.
std::optional<Json> info(const std::string& clave);
bool viva(const std::string& clave);
// Whether process `pid`, started under `clave`, still runs as that task. Unlike `info`, the
// record of an ended task stays: who waits on a task it started leaves its record behind.
bool sigue(const std::string& clave, int pid);

// Writes a record for this very process.
void registrar_propia(const std::string& clave, const std::string& nombre, const std::vector<Json>& args = {});

// Sends a stop to the running task of `clave` and everything it started. False when no such
// task runs (or its number is one that is never signalled). The record stays until the next
// `info` finds the process gone.
bool parar(const std::string& clave);
// `parar` for every record in TAREAS.
void parar_todas();

// Lowers this process's priority (niceness + 10). Never fails.
void prioridad_baja();

// Holds the exclusive lock of `ruta` (the file `ruta` + ".lock") across processes and threads
// while the returned object lives. Not re-entrant.
[[nodiscard]] comun::CerrojoArchivo candado(const std::filesystem::path& ruta);
// The same lock when it is free now; nothing, at once, when another holder has it.
[[nodiscard]] std::optional<comun::CerrojoArchivo> candado_libre(const std::filesystem::path& ruta);

}  // namespace tareas
