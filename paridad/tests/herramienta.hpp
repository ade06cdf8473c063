#pragma once
// What the build tools that write MQL5 for the harness share: one argument, the output file;
// a failure is a message and exit code 1.
#include <cstdio>
#include <exception>
#include <string>

#include "common/archivos.hpp"

namespace paridad {

// Writes texto() to the file named by the only argument.
template <class F>
int escribir_mql5(int argc, char** argv, F texto) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s SALIDA\n", argv[0]);
        return 2;
    }
    try {
        comun::escribir_atomico(argv[1], texto());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// An MQL5 bool function `cabecera` whose parameter k picks one of n functions: `llamada` with
// "#" standing for the number, e.g. ("bool SenalCaso(int k, int i, int lado)", "Senal#(i, lado)").
inline std::string despacho(const std::string& cabecera, const std::string& llamada, std::size_t n) {
    const std::size_t marca = llamada.find('#');
    std::string t = "\n" + cabecera + "\n  {\n";
    for (std::size_t k = 0; k < n; ++k)
        t += "   if(k == " + std::to_string(k) + ") return " + llamada.substr(0, marca) + std::to_string(k) +
             llamada.substr(marca + 1) + ";\n";
    return t + "   return false;\n  }\n";
}

}  // namespace paridad
