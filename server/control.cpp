// The server's side of the background tasks.
#include <cstdio>
#include <map>
#include <thread>

#include "common/archivos.hpp"
#include "common/fallos.hpp"
#include "paths/rutas.hpp"
#include "server/servidor.hpp"
#include "server/textos.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace {

std::vector<Json> como_json(const std::vector<std::string>& args) { return std::vector<Json>(args.begin(), args.end()); }

Json fallo(const char* texto) {
    Json j = Json::object();
    j["ok"] = false;
    j["texto"] = texto;
    return j;
}

}  // namespace

// Returns the lock of one task key, held until the caller drops it. The mutexes are not recursive:
// a thread that holds a key must not ask for it again.
std::unique_lock<std::mutex> cerrojo_tarea(const std::string& clave) {
    static std::mutex m;
    static std::map<std::string, std::mutex> cerrojos;
    std::mutex* c;
    {
        std::lock_guard l(m);
        // `m` guards only the map. Map nodes never move and none is erased, so the pointer stays
        // good after `m` is released, and waiting on one key does not block the others.
        c = &cerrojos[clave];
    }
    return std::unique_lock(*c);
}

bool en_marcha(const std::string& que) {
    try {
        return tareas::viva(que);
    } catch (...) {
        // A failed check reads as not running, so callers such as the state snapshot need no
        // handler of their own.
        return false;
    }
}

void lanzar(const std::vector<std::string>& args) {
    // {"examen", ...} runs under the key "examen"; no arguments, or any other first word, runs
    // under "generar".
    std::string clave = !args.empty() && (args[0] == "examen" || args[0] == "reserva") ? args[0] : "generar";
    tareas::lanzar(clave, "generador", como_json(args));
}

void examinador_paso() {
    try {
        auto l = cerrojo_tarea("examinador");
        // Once shutting down, a start would outlive the stop of every task.
        if (!dormir(std::chrono::milliseconds(0))) return;
        if (!tareas::viva("examinador")) tareas::lanzar("examinador", "generador", {Json("examinador")});
    } catch (...) {
        std::printf("examinador: %s\n", comun::cortar_utf8(comun::texto_fallo(std::current_exception()), 200).c_str());
        std::fflush(stdout);
    }
}

void examinador() {
    // The first step runs at once; the loop ends when dormir() reports the shutdown by returning
    // false.
    do examinador_paso();
    while (dormir(TIEMPOS().examinador));
}

std::optional<std::string> pro_en_marcha() {
    auto r = tareas::info("robustez");
    if (!r) return std::nullopt;
    auto args = r->find("args");
    // "?" means a task exists but its arguments are unusable, as opposed to nothing, which means
    // no task.
    if (args == r->end() || !args->is_array() || args->empty()) return "?";
    const auto& primero = (*args)[0];
    return primero.is_string() ? primero.get<std::string>() : primero.dump();
}

Json corredor_sincrono(const std::vector<std::string>& args) {
    // One call at a time: both remove and read the same answer file.
    static std::mutex serie;
    std::lock_guard l(serie);
    const auto resultado = rutas::USUARIO() / "corredor_resultado.json";
    std::error_code ec;
    // An answer left by an earlier run must go first, or it could be read below as this one's. The
    // error code overload keeps a missing file from throwing.
    std::filesystem::remove(resultado, ec);
    const auto clave = "corredor_" + (args.empty() ? std::string() : args[0]);
    auto proceso = tareas::lanzar(clave, "corredor", como_json(args));
    // The steady clock keeps the limit independent of changes to the system time.
    const auto limite = std::chrono::steady_clock::now() + TIEMPOS().espera_corredor;
    // Waits on this very process: a liveness check by key would delete the ended task's record.
    while (tareas::sigue(clave, proceso.pid())) {
        // Both the time limit and a shutdown end the wait, and the task is stopped so that it does
        // not run on unattended.
        if (std::chrono::steady_clock::now() >= limite || !dormir(TIEMPOS().sondeo)) {
            tareas::parar(clave);
            return fallo(textos::IB_NO_RESPONDE);
        }
    }
    auto texto = comun::leer_texto(resultado);
    // A task that ended without a file and one that left unreadable JSON both end in the failure
    // below.
    if (auto j = texto ? comun::probar_json(*texto) : std::nullopt) return *j;
    return fallo(textos::IB_SIN_RESPUESTA);
}

}  // namespace servidor
