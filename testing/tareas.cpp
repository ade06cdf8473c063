/*
 * Routes one executable two ways: a command line naming a task runs that registered entry and
 * returns its exit code, while other command lines go to GoogleTest.
 */
#include "testing/tareas.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/entradas.hpp"
#include "paths/rutas.hpp"

namespace prueba {

bool correr_tarea(int argc, char** argv, void (*registrar)(), int& codigo) {
    if (argc < 3 || std::string(argv[1]) != "--tarea") return false;
    rutas::iniciar();
    registrar();
    const auto* entrada = comun::buscar_entrada(argv[2]);
    if (!entrada) {
        std::fprintf(stderr, "Tarea desconocida: %s\n", argv[2]);
        // An unknown name still counts as handled, so the process exits with 2 instead of running
        // the tests.
        codigo = 2;
        return true;
    }
    codigo = (*entrada)(std::vector<std::string>(argv + 3, argv + argc));
    return true;
}

int principal_con_tareas(int argc, char** argv, void (*registrar)()) {
    int codigo = 0;
    if (correr_tarea(argc, argv, registrar, codigo)) return codigo;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace prueba
