// The runner: rounds of the five steps, the finalists, the limits, a failure recorded in the
// state, the closing steps; and the task "flujo <nombre>" around it.
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "common/archivos.hpp"
#include "common/entradas.hpp"
#include "common/fallos.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "tasks/tareas.hpp"
#include "workflows/flujo.hpp"
#include "workflows/interno.hpp"
#include "workflows/textos.hpp"

namespace flujo {

namespace fs = std::filesystem;

namespace {

constexpr const char* FORMATO_HORA = "%d/%m/%Y %H:%M";
constexpr std::size_t MAX_ERROR = 300;
constexpr std::size_t MAX_REGLA = 200;
// How long a closing run waits for its generator to close its generation: a cap for one that
// does not come to the marker in time; past it the generator's watch on its parent ends it.
constexpr double ESPERA_CIERRE_S = 60;

// A limit of the definition: 0, null or empty set none.
bool hay_limite(const Json& f, const char* clave) { return comun::verdad(comun::valor_o(f, clave, nullptr)); }

bool alcanzado(const Json& f, const char* clave, double valor) {
    return hay_limite(f, clave) && valor >= comun::numero(f.at(clave), clave);
}

Json registro_finalista(const std::string& id, int ronda, const Json& entrada, const Json& f) {
    Json regla = comun::valor_o(comun::valor_o(entrada, "reglas", nullptr), "entrada", nullptr);
    Json r = Json::object();
    r["id"] = id;
    r["ronda"] = ronda;
    r["mercado"] = comun::valor_o(entrada, "mercado", nullptr);
    r["tf"] = comun::valor_o(entrada, "tf", nullptr);
    r["regla"] = regla.is_null() ? std::string() : comun::cortar_utf8(comun::forma_texto(regla), MAX_REGLA);
    r["ciegas"] = comun::valor_o(entrada, "ciegas", nullptr);
    r["hora"] = hora(FORMATO_HORA);
    r["robustez"] = comun::valor_o(f, "robustez", nullptr);
    return r;
}

void anotar_finalistas(Json& e, const std::vector<std::string>& fin, int ronda, const Json& f) {
    const Json tabla = todas();
    Json& lista = e["finalistas"];
    for (const auto& id : fin) {
        bool ya = false;
        for (const auto& previo : lista) ya = ya || comun::valor_o(previo, "id", nullptr) == id;
        if (ya) continue;
        auto it = tabla.find(id);
        lista.push_back(registro_finalista(id, ronda, it == tabla.end() ? Json::object() : *it, f));
    }
}

// The same task when the record names the same process started at the same moment.
bool misma_tarea(const Json& a, const Json& b) {
    return a.is_object() && b.is_object() && a.contains("pid") && a.value("pid", Json()) == b.value("pid", Json()) &&
           a.value("inicio", Json()) == b.value("inicio", Json());
}

// Waits until the generator this run started has ended, at most ESPERA_CIERRE_S of real time.
// Plain sleeps: the run's own sleep gives up at once after a signal, and a signal may be what
// ended the run.
void esperar_generador(const Json& propio) {
    const double fin = comun::reloj_monotono() + ESPERA_CIERRE_S;
    for (auto vivo = tareas().ficha("generar"); vivo && misma_tarea(*vivo, propio); vivo = tareas().ficha("generar")) {
        if (comun::reloj_monotono() >= fin) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void cerrar(const std::string& nombre, Json& e, const Json& generador_propio) {
    // The generator this run started is stopped whatever ended the run: with no generation
    // limit it would otherwise run on for ever. Anyone's generator on the stop marker.
    if (auto vivo = tareas().ficha("generar"); vivo && (parado(nombre) || misma_tarea(*vivo, generador_propio))) {
        comun::escribir_atomico(generador::PARAR(), "");
        // Its own generator closes its generation on the marker before the run ends. Once the
        // run is gone the generator's watch on its parent ends it at once, and one that had not
        // yet reached its first look at the marker (a slow start) would never see it.
        if (misma_tarea(*vivo, generador_propio)) esperar_generador(generador_propio);
    }
    const std::string final(parado(nombre) ? textos::PARADO : textos::TERMINADO);
    e["en_marcha"] = false;
    e["paso"] = final;
    e["fin"] = hora(FORMATO_HORA);
    guardar_estado(nombre, e);
    apuntar(nombre, e,
            "Flujo " + std::string(parado(nombre) ? textos::PARADO : textos::TERMINADO) + " · " +
                std::to_string(e["finalistas"].size()) + std::string(textos::FINALISTAS));
    if (parado(nombre)) fs::remove(ruta(nombre, "parar"));
}

void rondas(const std::string& nombre, const Json& f, Json& e, Json& generador_propio) {
    int r = 0;
    while (!parado(nombre)) {
        comprobar_interrupcion();
        e["ronda"] = ++r;
        apuntar(nombre, e, std::string(textos::RONDA) + std::to_string(r) + std::string(textos::RONDA_FIN));
        const auto nuevas = generar(nombre, f, e, &generador_propio);
        if (parado(nombre)) break;
        comprobar_interrupcion();
        const auto cand = filtrar(nombre, f, e, nuevas);
        comprobar_interrupcion();
        const auto aprob = examenes(nombre, f, e, cand);
        comprobar_interrupcion();
        const auto fin = robustez(nombre, f, e, aprob);
        anotar_finalistas(e, fin, r, f);
        const std::size_t total = e["finalistas"].size();
        apuntar(nombre, e,
                "Ronda " + std::to_string(r) + std::string(textos::RONDA_TERMINADA) + std::to_string(fin.size()) +
                    std::string(textos::FINALISTAS_NUEVAS) + std::to_string(total) + std::string(textos::EN_TOTAL));
        if (alcanzado(f, "rondas", r) || alcanzado(f, "finalistas", static_cast<double>(total))) break;
    }
}

}  // namespace

void main(const std::string& nombre) {
    if (!nombre_valido(nombre)) throw ErrorFlujo(con_valor(textos::NOMBRE_NO_VALIDO, nombre));
    const Json f = leer_flujo(nombre);
    if (f.is_null()) throw ErrorFlujo(con_valor(textos::NO_EXISTE, nombre));
    // A marker left from an earlier run must not stop this one.
    if (parado(nombre)) fs::remove(ruta(nombre, "parar"));

    Json e = estado(nombre);
    e["en_marcha"] = true;
    e["inicio"] = hora(FORMATO_HORA);
    e["ronda"] = 0;
    e["paso"] = "empezando";
    e["error"] = nullptr;
    e["pid"] = comun::pid_actual();
    if (!e.contains("finalistas") || !e["finalistas"].is_array()) e["finalistas"] = Json::array();
    guardar_estado(nombre, e);
    const Json limite = comun::valor_o(f, "rondas", nullptr);
    apuntar(nombre, e,
            "Flujo «" + nombre + std::string(textos::EN_MARCHA) +
                (comun::verdad(limite) ? comun::forma_texto(limite) : std::string(textos::SIN_LIMITE)) +
                std::string(textos::RONDAS_ROBUSTEZ) + comun::forma_texto(comun::valor_o(f, "robustez", nullptr)));

    Json generador_propio;
    try {
        rondas(nombre, f, e, generador_propio);
    } catch (const Interrupcion&) {
        // No failure: the closing steps below, then the task ends.
    } catch (...) {
        const std::string fallo = comun::texto_fallo(std::current_exception());
        e["error"] = comun::cortar_utf8(fallo, MAX_ERROR);
        try {
            apuntar(nombre, e, comun::cortar_utf8(std::string(textos::ERROR) + fallo, MAX_ERROR));
        } catch (...) {
            // The closing steps save the state with its error again.
        }
    }
    cerrar(nombre, e, generador_propio);
}

int tarea(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "%s\n", std::string(textos::FALTA_NOMBRE).c_str());
        return 2;
    }
    atender_senales();
    ::tareas::prioridad_baja();
    try {
        main(args[0]);
    } catch (const ErrorFlujo& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", comun::texto_fallo(std::current_exception()).c_str());
        return 1;
    }
    std::fflush(stdout);
    return senal_recibida() ? 128 + senal_recibida() : 0;
}

void registrar_flujo() { comun::registrar_entrada("flujo", tarea); }

}  // namespace flujo
