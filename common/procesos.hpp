#pragma once
// Processes and file locks as the task module needs them: a detached child started from an
// argument vector (never a shell), liveness and identity of a process number, stopping a
// process group, lower priority, and an exclusive lock held across processes.
// POSIX is built here; Windows sits behind #ifdef from the same contract.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace comun {

// A started child: its number, and a way to wait for its end.
class Proceso {
public:
    Proceso() = default;
    Proceso(int pid, void* manejador) : pid_(pid), manejador_(manejador) {}
    Proceso(Proceso&& otro) noexcept;
    Proceso& operator=(Proceso&& otro) noexcept;
    Proceso(const Proceso&) = delete;
    Proceso& operator=(const Proceso&) = delete;
    ~Proceso();

    int pid() const { return pid_; }
    // Waits without limit. The exit code; 128 + signal when a signal ended it; -1 when the
    // process was already collected elsewhere (a liveness check reaps ended children).
    int esperar();

private:
    int pid_ = 0;
    void* manejador_ = nullptr;  // Windows process handle
};

// Where the child's standard output and error go: a log file opened for appending (created
// when missing), or a descriptor of the caller, which stays the caller's to close.
struct SalidaProceso {
    std::filesystem::path registro;
    int descriptor = -1;
};

// Starts `argumentos[0]` with that argument vector, detached: a session and process group of
// its own (Windows: a new process group, no console window), standard input from the null
// device, standard output and error into `salida`, working folder `carpeta`, this process's
// environment, no other inherited descriptors. Does not wait. Throws ErrorArchivo when the
// log cannot be opened and Error when the program cannot be started.
// `ligado`: the child is told (ENTORNO_PADRE) to end when this process ends; it acts on it
// through vigilar_tarea().
Proceso lanzar_separado(const std::vector<std::string>& argumentos, const std::filesystem::path& carpeta,
                        const SalidaProceso& salida, bool ligado = false);

// The environment variable that carries the number of the process a child is tied to.
inline constexpr const char* ENTORNO_PADRE = "ORVANTA_PADRE";

// In a task entry: watches from a thread, every 200 ms, what the task cannot outlive, and
// stops this process as terminar_tarea stops a task (SIGTERM to its group when it leads one)
// once any of it is gone, however it went:
// - the parent it was tied to (ENTORNO_PADRE; the variable is removed from the environment, so
//   what this process starts is not tied to its parent by mistake);
// - its working folder, when this process leads its own session as lanzar_separado starts
//   tasks: there it is the data folder, and a task left in a deleted one would run on for
//   nothing. A task run from a shell keeps the shell's folder, which is not watched.
// Nothing to watch, no thread. Call it before any thread starts.
void vigilar_tarea();

// Collects every child of this process that has ended, without waiting for the others. Only
// for a process that never waits for a particular child: those would find theirs collected.
void recoger_hijos();

// Whether a process of that number exists and has not ended. An ended child of this process
// is reaped on the way; a zombie is not alive.
bool proceso_vivo(int pid);

// When the process started, in seconds since 1970-01-01 UTC, or nothing when unknown.
std::optional<double> inicio_proceso(int pid);

// Whether the process leads its own process group (always true on Windows, where children
// get a group of their own and stopping goes by process tree).
bool lidera_grupo(int pid);

// Ends a task process and everything it started: SIGTERM to its group when it leads one,
// else to the process alone (Windows: taskkill of the tree). Refuses process 1, this process
// and this process's group: false then. A failed signal is ignored (the process may have
// just ended): true.
bool terminar_tarea(int pid);

// Raises this process's niceness by 10 (Windows: below-normal class). Never fails.
void bajar_prioridad();

// An exclusive lock on `archivo` held across processes and threads for the object's life.
// The file is opened for appending (created when missing) and never written. Blocks until
// granted. Throws ErrorArchivo when the file cannot be opened or the lock cannot be taken.
// The system releases the lock when the holder dies, however it dies.
class CerrojoArchivo {
public:
    explicit CerrojoArchivo(const std::filesystem::path& archivo) : CerrojoArchivo(archivo, true) {}
    // The lock when it is free now, nothing when another holder has it; never waits.
    static std::optional<CerrojoArchivo> intentar(const std::filesystem::path& archivo);
    CerrojoArchivo(CerrojoArchivo&& otro) noexcept;
    CerrojoArchivo(const CerrojoArchivo&) = delete;
    CerrojoArchivo& operator=(const CerrojoArchivo&) = delete;
    CerrojoArchivo& operator=(CerrojoArchivo&&) = delete;
    ~CerrojoArchivo();

private:
    // Without `esperar` a held lock leaves fd_ at -1 instead of waiting.
    CerrojoArchivo(const std::filesystem::path& archivo, bool esperar);
    int fd_ = -1;
};

}  // namespace comun
