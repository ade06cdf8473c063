// The host program: no arguments serves the interface; "--tarea <nombre> ..." runs a task entry.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/entradas.hpp"
#include "engine/constantes.hpp"
#include "generator/bucle/tarea_gen.hpp"
#include "generator/bucle/modulo.hpp"
#include "paths/rutas.hpp"

namespace {

void registrar_modulos() {
    // Each module registers its task entries here, in load order.
    generador::registrar_generador();
}

int servir() {
    std::printf("%s %s — http://127.0.0.1:%d — datos: %s\n", rutas::NOMBRE, rutas::VERSION, rutas::PUERTO,
                rutas::USUARIO().string().c_str());
    std::fflush(stdout);
    return 0;
}

int tarea(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "Falta el nombre de la tarea tras --tarea\n");
        return 2;
    }
    const auto* entrada = comun::buscar_entrada(args[0]);
    if (!entrada) {
        std::fprintf(stderr, "Tarea desconocida: %s\n", args[0].c_str());
        return 2;
    }
    return (*entrada)(std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        rutas::iniciar();
        motor::iniciar();
        generador::iniciar();
        registrar_modulos();
        std::vector<std::string> args(argv + 1, argv + argc);
        if (args.empty()) return servir();
        if (args[0] == "--tarea") return tarea(std::vector<std::string>(args.begin() + 1, args.end()));
        std::fprintf(stderr, "Argumento desconocido: %s (uso: orvanta [--tarea <nombre> ...])\n", args[0].c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}
