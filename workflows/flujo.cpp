/*
 * Holds what the workflow steps share: access to background tasks and the clock, signal handling,
 * and the files that keep a workflow's definition, state and stop marker. Steps reach tasks and
 * time through two replaceable services, created on first use. A signal only sets a flag, which
 * the sleeps and explicit checks turn into an exception. File access by workflow name goes through
 * one path builder that rejects malformed names, and each log line also saves the whole state.
 */
#include "workflows/flujo.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/plataforma.hpp"
#include "common/procesos.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"
#include "workflows/interno.hpp"
#include "workflows/textos.hpp"

namespace flujo {

namespace fs = std::filesystem;

namespace {

class TareasReales : public Tareas {
public:
    bool viva(const std::string& clave) override { return ::tareas::viva(clave); }
    void lanzar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args) override {
        ::tareas::lanzar(clave, nombre, args);
    }
    // The final true is what ties the task to this process; the -1 stands where `lanzar_y_esperar`
    // passes its output descriptor.
    void lanzar_ligada(const std::string& clave, const std::string& nombre, const std::vector<Json>& args) override {
        ::tareas::lanzar(clave, nombre, args, {}, false, -1, true);
    }
    void lanzar_y_esperar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args,
                          int salida, const std::function<void()>& arrancada) override {
        auto proceso = ::tareas::lanzar(clave, nombre, args, {}, false, salida);
        // Only a failure of the callback stops the task. An interruption during the wait further
        // down is outside this block and leaves the task running.
        try {
            arrancada();
        } catch (...) {
            ::tareas::parar(clave);
            throw;
        }
        // Polled rather than a blocking wait, so a signal to the workflow is not held up for
        // the length of a study (the study, detached, runs on by itself).
        while (comun::proceso_vivo(proceso.pid())) dormir_atento(ESPERA_PROCESO_S);
    }
    std::optional<Json> ficha(const std::string& clave) override { return ::tareas::info(clave); }

private:
    static constexpr double ESPERA_PROCESO_S = 0.25;
};

class RelojReal : public Reloj {
public:
    double ahora() override { return comun::reloj_pared(); }
    void dormir(double segundos) override { dormir_atento(segundos); }
};

// A `volatile sig_atomic_t` is a type a signal handler may write, so the handler does nothing but
// store the number.
volatile std::sig_atomic_t senal = 0;

void al_recibir(int s) { senal = s; }

// Guards the two pointers while they are read or replaced, not the use of the objects. Callers get
// plain references, so a service must not be replaced while someone still uses the earlier one.
std::mutex cerrojo_servicios;
std::shared_ptr<Tareas> tareas_actuales;
std::shared_ptr<Reloj> reloj_actual;

}  // namespace

void atender_senales() {
    std::signal(SIGTERM, al_recibir);
    std::signal(SIGINT, al_recibir);
}

int senal_recibida() { return senal; }

void comprobar_interrupcion() {
    // The flag is not cleared, so every later check or real sleep throws again; code that runs
    // after an interruption has to allow for that.
    if (senal != 0) throw Interrupcion();
}

void dormir_atento(double segundos) {
    // Slices short enough that a stop is seen at once, long enough to cost nothing.
    constexpr double TRAMO_S = 0.1;
    // The monotonic clock keeps a change of the system time from stretching or cutting the wait. A
    // sleep of 0.25 seconds goes in slices of about 0.1, 0.1 and 0.05, and even a sleep of 0
    // checks for a signal first.
    double fin = comun::reloj_monotono() + segundos;
    for (;;) {
        comprobar_interrupcion();
        double queda = fin - comun::reloj_monotono();
        if (queda <= 0) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(queda, TRAMO_S)));
    }
}

// Built on the virtual `ahora`, so a substitute clock moves the date as well.
std::string Reloj::hoy() { return comun::hora_local_texto(static_cast<std::time_t>(ahora()), "%Y-%m-%d"); }

Tareas& tareas() {
    std::lock_guard<std::mutex> l(cerrojo_servicios);
    if (!tareas_actuales) tareas_actuales = std::make_shared<TareasReales>();
    return *tareas_actuales;
}

Reloj& reloj() {
    std::lock_guard<std::mutex> l(cerrojo_servicios);
    if (!reloj_actual) reloj_actual = std::make_shared<RelojReal>();
    return *reloj_actual;
}

void fijar_tareas(std::shared_ptr<Tareas> t) {
    std::lock_guard<std::mutex> l(cerrojo_servicios);
    tareas_actuales = std::move(t);
}

void fijar_reloj(std::shared_ptr<Reloj> r) {
    std::lock_guard<std::mutex> l(cerrojo_servicios);
    reloj_actual = std::move(r);
}

std::string hora(const char* formato) {
    return comun::hora_local_texto(static_cast<std::time_t>(reloj().ahora()), formato);
}

std::string con_valor(std::string_view plantilla, const std::string& valor) {
    std::string t(plantilla);
    auto p = t.find("%s");
    // Only the first "%s" is replaced, and a template without one comes back unchanged.
    if (p != std::string::npos) t.replace(p, 2, valor);
    return t;
}

std::string texto_valor(const Json& v) {
    if (v.is_string() || v.is_number()) return ::tareas::texto_argumento(v);
    return comun::escribir_json(v, comun::EstiloJson::respuesta());
}

fs::path CARPETA() { return rutas::FLUJOS(); }
fs::path INFORMES() { return rutas::ROBUSTEZ(); }

const Json& POR_DEFECTO() {
    static const Json defecto = [] {
        Json filtro = Json::object();
        filtro["min_ops"] = 30;
        filtro["min_anual"] = 10.0;
        filtro["min_pf"] = 1.3;
        filtro["max_caida"] = -25.0;
        // Null leaves this minimum unset, and `filtrar` then skips the test.
        filtro["min_sqn"] = nullptr;
        filtro["min_estabilidad"] = nullptr;
        filtro["top"] = 10;
        Json d = Json::object();
        d["nombre"] = "";
        d["config"] = Json::object();
        d["minutos"] = 60;
        d["generaciones"] = 0;
        d["rondas"] = 1;
        d["finalistas"] = 0;
        d["filtro"] = std::move(filtro);
        d["exigir_estres"] = true;
        d["robustez"] = "rapida";
        return d;
    }();
    return defecto;
}

bool nombre_valido(const std::string& nombre) {
    if (nombre.empty() || nombre.size() > 40) return false;
    for (char c : nombre) {
        // Neither a dot nor a slash gets through, which keeps the path in `ruta` to one file name.
        // Bytes of accented letters fail too.
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

fs::path ruta(const std::string& nombre, const std::string& ext) {
    if (!nombre_valido(nombre)) throw ErrorFlujo(con_valor(textos::NOMBRE_NO_VALIDO, nombre));
    return CARPETA() / (nombre + "." + ext);
}

Json leer_flujo(const std::string& nombre) {
    Json guardado = generador::leer(ruta(nombre), nullptr);
    if (guardado.is_null()) return nullptr;
    if (!guardado.is_object()) throw ErrorFlujo(con_valor(textos::DEFINICION_NO_OBJETO, nombre));
    Json f = POR_DEFECTO();
    // Stored keys replace defaults whole, and unknown keys are kept. This also copies the stored
    // `filtro` as it stands, so the merged one has to be assigned afterwards.
    for (const auto& [k, v] : guardado.items()) f[k] = v;
    Json filtro = POR_DEFECTO()["filtro"];
    // The two branches yield a temporary copy, which the const reference keeps alive until the
    // function returns.
    const Json& dado = guardado.contains("filtro") ? guardado["filtro"] : Json();
    if (dado.is_object()) {
        // A stored {"top": 5} changes only that key and keeps the other defaults. A stored null
        // replaces its default too, so a null `min_ops` makes `filtrar` throw.
        for (const auto& [k, v] : dado.items()) filtro[k] = v;
    } else if (comun::verdad(dado)) {
        throw ErrorFlujo(con_valor(textos::FILTRO_NO_OBJETO, nombre));
    }
    f["filtro"] = std::move(filtro);
    return f;
}

Json estado(const std::string& nombre) {
    Json e = generador::leer(ruta(nombre, "estado.json"), Json::object());
    return e.is_object() ? e : Json::object();
}

void guardar_estado(const std::string& nombre, const Json& e) { generador::escribir(ruta(nombre, "estado.json"), e); }

void apuntar(const std::string& nombre, Json& e, const std::string& texto) {
    std::string cuando = hora("%d/%m %H:%M");
    std::cout << cuando << ' ' << texto << std::endl;  // endl flushes: the log follows the run
    if (!e.contains("registro") || !e["registro"].is_array()) e["registro"] = Json::array();
    Json& registro = e["registro"];
    registro.push_back(cuando + " · " + texto);
    // With 301 lines the oldest one goes; a longer list read from disk is cut in one step. The
    // size test is needed because `end() - MAX_REGISTRO` would fall before the start of a shorter
    // list.
    if (registro.size() > MAX_REGISTRO) registro.erase(registro.begin(), registro.end() - MAX_REGISTRO);
    // Saves all of `e`, so fields the caller changed beforehand reach the disk with the log line.
    guardar_estado(nombre, e);
}

bool parado(const std::string& nombre) {
    std::error_code ec;
    // With the error code, a failed lookup reads as not stopped instead of throwing; a malformed
    // name still throws from `ruta`.
    return fs::exists(ruta(nombre, "parar"), ec);
}

}  // namespace flujo
