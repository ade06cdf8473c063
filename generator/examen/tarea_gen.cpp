#include "generator/examen/tarea_gen.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "common/entradas.hpp"
#include "common/fallos.hpp"
#include "common/formato.hpp"
#include "common/json.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "engine/mercados.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/banco/estado_gen.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/bucle/freno.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/examen/examen.hpp"
#include "generator/examen/examinador.hpp"
#include "generator/examen/reserva.hpp"
#include "generator/genoma/config.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace {

namespace fs = std::filesystem;
using comun::formato;

// Keys that the generator reads though the defaults lack them.
constexpr const char* CLAVES_SIN_DEFECTO[] = {"fija"};

// Lines for a person at a terminal or for the task's log: each one reaches the file at once,
// whole, though the progress lines and the workers' notices come from different threads.
void decir(std::FILE* salida, const std::string& linea) {
    const std::string entera = linea + '\n';
    std::fwrite(entera.data(), 1, entera.size(), salida);
    std::fflush(salida);
}

// A text that is one decimal number and nothing else, blanks around it allowed.
std::optional<double> decimal_de(std::string_view t) {
    const auto blanco = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    while (!t.empty() && blanco(t.front())) t.remove_prefix(1);
    while (!t.empty() && blanco(t.back())) t.remove_suffix(1);
    if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
    double x = 0;
    const auto [fin, error] = std::from_chars(t.data(), t.data() + t.size(), x);
    if (t.empty() || error != std::errc() || fin != t.data() + t.size()) return std::nullopt;
    return x;
}

// The examiner's CPU share: a number, or a text that reads whole as one ("0.3"); 0.6 when the
// settings lack it. Nothing for anything else: the task must not start on a share it guessed.
std::optional<double> parte_examinador() {
    const comun::Json v = comun::valor_o(rutas::ajustes(), "cpu_examinador", nullptr);
    if (v.is_null()) return 0.6;
    if (v.is_number() || v.is_boolean()) return comun::numero(v, "cpu_examinador");
    if (!v.is_string()) return std::nullopt;
    return decimal_de(v.get_ref<const std::string&>());
}

// A path inside the data folder as the person sees that folder ("mercados/x.csv").
std::string ruta_legible(const fs::path& ruta) {
    const fs::path relativa = ruta.lexically_relative(rutas::USUARIO());
    if (relativa.empty() || *relativa.begin() == "..") return ruta.string();
    return relativa.generic_string();
}

void avisar_descarte(const motor::Descarte& d) {
    decir(stdout, formato(textos::DESCARTE, ruta_legible(d.ruta).c_str(), d.motivo.c_str()));
}

std::int64_t entero_o(const Json& registro, const char* clave, std::int64_t defecto) {
    const Json v = comun::valor_o(registro, clave, nullptr);
    return v.is_number() && std::isfinite(v.get<double>()) ? comun::entero(v, clave) : defecto;
}

// The newest value of a score history, with two decimals.
std::string ultima_nota(const Json& estado, const char* clave) {
    const Json lista = comun::valor_o(estado, clave, nullptr);
    if (!lista.is_array() || lista.empty() || !lista.back().is_number()) return "—";
    return comun::decimal_es(lista.back().get<double>(), 2);
}

// The bank number the run will give first, read as the loop reads it; nothing when the files
// do not allow it (the run then fails by itself).
std::optional<std::int64_t> siguiente_al_empezar() {
    try {
        return siguiente_numero(leer_banco(), leer(ESTADO(), Json::object()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string linea_cierre(const Json& est, std::optional<std::int64_t> siguiente_antes, double segundos) {
    const std::int64_t generaciones = entero_o(est, "generacion", 0);
    std::int64_t nuevas = 0;
    if (generaciones > 0 && siguiente_antes)
        nuevas = std::max<std::int64_t>(0, entero_o(est, "siguiente", *siguiente_antes) - *siguiente_antes);
    return formato(textos::CIERRE, comun::entero_es(generaciones).c_str(),
                   generaciones == 1 ? textos::GENERACION : textos::GENERACIONES, comun::entero_es(nuevas).c_str(),
                   nuevas == 1 ? textos::NUEVA : textos::NUEVAS, comun::entero_es(entero_o(est, "en_banco", 0)).c_str(),
                   comun::decimal_es(segundos, 1).c_str(), BANCO().string().c_str());
}

// A run that failed before it first wrote its status leaves one all the same: the page must
// not go on showing the previous run as the latest word. `inicio_s`: when this run began.
void dejar_error(const std::string& error, double inicio_s) {
    try {
        Json est = leer(ESTADO(), Json::object());
        const Json inicio = comun::valor_o(est, "inicio", nullptr);
        if (inicio.is_number() && inicio.get<double>() >= inicio_s) return;  // the run wrote its own
        Json cfg = con_defectos(leer(CONFIG(), Json::object()));
        const auto ahora = std::chrono::system_clock::now();
        iniciar_estado(est, cfg, comun::reloj_pared(), hora_local(ahora));
        fallar_estado(est, error, comun::reloj_pared(), hora_local(ahora));
        escribir(ESTADO(), est);
    } catch (const std::exception&) {
        // The failure that ended the run is the one to report.
    }
}

// The generation with its lines for a person: what it assumes, what it skips, how it goes.
int generar_con_avisos() {
    const double reloj_inicio = comun::reloj_monotono();
    const double inicio_s = comun::reloj_pared();
    for (const auto& linea : avisos_config(comun::leer_archivo_json(CONFIG()))) decir(stdout, linea);
    motor::instalar_aviso_descarte(&avisar_descarte);
    const auto siguiente_antes = siguiente_al_empezar();
    try {
        const Json est = generar([](const Json& estado) {
            try {
                decir(stdout, linea_avance(estado));
            } catch (const std::exception&) {
                // A progress line never ends a run.
            }
        });
        const Json error = comun::valor_o(est, "error", nullptr);
        if (error.is_string()) {
            decir(stderr, error.get<std::string>());
            return 1;
        }
        decir(stdout, linea_cierre(est, siguiente_antes, comun::reloj_monotono() - reloj_inicio));
        return 0;
    } catch (const std::exception& e) {
        dejar_error(e.what(), inicio_s);
        decir(stderr, formato(textos::ERROR_GENERADOR, e.what()));
        return 1;
    }
}

int generacion() {
    try {
        // Two runs on one folder would overwrite each other's bank and share one stop marker.
        // The lock lives as long as this process's open file, so a killed run never leaves it
        // behind; a second run refuses before it reads or writes anything.
        const auto cerrojo = tareas::candado_libre(BASE() / "generador");
        if (!cerrojo) {
            decir(stderr, formato(textos::OCUPADO, rutas::USUARIO().string().c_str()));
            return 1;
        }
        return generar_con_avisos();
    } catch (const std::exception& e) {
        decir(stderr, formato(textos::ERROR_GENERADOR, e.what()));
        return 1;
    }
}

}  // namespace

std::string linea_avance(const Json& estado) {
    const std::int64_t limite = entero_o(comun::valor_o(estado, "config", nullptr), "generaciones", 0);
    return formato(textos::AVANCE, comun::entero_es(entero_o(estado, "generacion", 0)).c_str(),
                   limite > 0 ? comun::entero_es(limite).c_str() : "∞",
                   comun::entero_es(entero_o(estado, "evaluadas", 0)).c_str(), ultima_nota(estado, "mejor").c_str(),
                   ultima_nota(estado, "media").c_str(), comun::entero_es(entero_o(estado, "en_banco", 0)).c_str());
}

std::vector<std::string> avisos_config(const comun::LecturaJson& lectura) {
    const Json& defectos = CONFIG_INICIAL();
    const char* problema = lectura.estado == comun::EstadoLectura::ausente ? textos::CONFIG_AUSENTE
                           : lectura.estado == comun::EstadoLectura::danado ? textos::CONFIG_DANADO
                           : !lectura.valor.is_object()                     ? textos::CONFIG_NO_OBJETO
                                                                            : nullptr;
    if (problema)
        return {formato(textos::CONFIG_DEFECTOS, problema, defectos["sim"].get_ref<const std::string&>().c_str(),
                        defectos["tf"].get_ref<const std::string&>().c_str())};
    std::vector<std::string> lineas;
    for (auto it = lectura.valor.begin(); it != lectura.valor.end(); ++it) {
        const std::string& clave = it.key();
        if (defectos.contains(clave) ||
            std::find(std::begin(CLAVES_SIN_DEFECTO), std::end(CLAVES_SIN_DEFECTO), clave) != std::end(CLAVES_SIN_DEFECTO))
            continue;
        lineas.push_back(formato(textos::CLAVE_DESCONOCIDA, clave.c_str()));
    }
    return lineas;
}

int tarea_generador(const std::vector<std::string>& args) {
    tareas::prioridad_baja();
    if (!args.empty() && args[0] == "examinador") {
        const std::optional<double> parte = parte_examinador();
        if (!parte) {
            decir(stderr, formato(textos::CPU_EXAMINADOR_MALA,
                                  comun::forma_texto(comun::valor_o(rutas::ajustes(), "cpu_examinador", nullptr)).c_str()));
            return 1;
        }
        limitar(*parte);
        try {
            examinador();
        } catch (const std::exception& e) {
            decir(stderr, formato(textos::ERROR_EXAMINADOR, comun::texto_fallo(e).c_str()));
            return 1;
        }
    }
    limitar(TOPE_CPU());
    // Failures of the exam and the reserve attempt reach the host program.
    if (args.size() >= 2 && args[0] == "examen") {
        examen(args[1]);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "reserva") {
        reserva(args[1]);
        return 0;
    }
    return generacion();
}

void registrar_generador() {
    iniciar();
    comun::registrar_entrada("generador", tarea_generador);
}

}  // namespace generador
