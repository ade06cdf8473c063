/*
 * Registers the "generador" entry and runs it: the process lowers its priority, arms the throttle,
 * then generates or reports a mode as unavailable. The result is an exit code, 0 for a finished
 * run and 1 otherwise.
 */
#include "generator/bucle/tarea_gen.hpp"

#include <cmath>
#include <cstdio>
#include <exception>

#include "common/entradas.hpp"
#include "common/json.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/bucle/freno.hpp"
#include "generator/bucle/modulo.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace {

int no_disponible(const std::string& tarea) {
    std::fprintf(stderr, textos::NO_DISPONIBLE, tarea.c_str());
    std::fputc('\n', stderr);
    return 1;
}

double parte_examinador() {
    const comun::Json ajustes = rutas::ajustes();
    const comun::Json v = comun::valor_o(ajustes, "cpu_examinador", 0.6);
    // A missing key and a value that is not a number both end as 0.6.
    return v.is_number() ? v.get<double>() : 0.6;
}

}  // namespace

int tarea_generador(const std::vector<std::string>& args) {
    tareas::prioridad_baja();
    if (!args.empty() && args[0] == "examinador") {
        limitar(parte_examinador());
        return no_disponible("examinador");
    }
    limitar(TOPE_CPU());
    // These modes need a second argument to match; "examen" alone goes on to generar.
    if (args.size() >= 2 && (args[0] == "examen" || args[0] == "reserva")) return no_disponible(args[0]);
    try {
        generar();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, textos::ERROR_GENERADOR, e.what());
        std::fputc('\n', stderr);
        return 1;
    }
}

void registrar_generador() {
    // Comes first so that TOPE_CPU already holds the settings' share when the task runs.
    iniciar();
    comun::registrar_entrada("generador", tarea_generador);
}

}  // namespace generador
