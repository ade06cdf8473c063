// Build step of the tests: MQL5 files of the library's subset as one C++ file.
//   orvanta_mql5_a_cpp SALIDA [--mutacion ARCHIVO] [--plantilla ARCHIVO] ENTRADA...
// The inputs are checked against the subset and joined in order (the library first, then the
// code that calls it); a mutation file changes one passage of the joined text first. The
// Expert Advisor template, outside the subset, follows them as paridad::plantilla_a_cpp makes
// it. Exit code 1 with the faults on stderr when an input leaves the subset.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "paridad/reescritura.hpp"

namespace {

std::string leer(const std::filesystem::path& p) {
    auto t = comun::leer_texto(p);
    if (!t) throw comun::ErrorArchivo("no se puede leer " + p.string());
    return *t;
}

// Mutation file: "<<<<" line, the passage, "====" line, its replacement, ">>>>" line; lines
// outside the markers are notes.
std::string mutar(const std::string& texto, const std::string& mutacion) {
    const auto a = mutacion.find("<<<<\n"), b = mutacion.find("\n====\n"), c = mutacion.find("\n>>>>");
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos || !(a < b && b <= c))
        throw comun::ErrorValor("el archivo de mutación no tiene las marcas <<<<, ==== y >>>>");
    return paridad::sustituir_una(texto, mutacion.substr(a + 5, b - a - 5), mutacion.substr(b + 6, c - b - 6));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "uso: %s SALIDA [--mutacion ARCHIVO] ENTRADA...\n", argv[0]);
        return 2;
    }
    try {
        int k = 2;
        std::string mutacion, plantilla;
        if (std::string(argv[k]) == "--mutacion" && k + 1 < argc) {
            mutacion = leer(argv[k + 1]);
            k += 2;
        }
        if (k + 1 < argc && std::string(argv[k]) == "--plantilla") {
            const std::filesystem::path ruta = argv[k + 1];
            plantilla = "#line 1 \"" + std::filesystem::absolute(ruta).string() + "\"\n" +
                        paridad::plantilla_a_cpp(leer(ruta));
            k += 2;
        }
        std::vector<std::string> textos;
        std::set<std::string> definidas;
        for (int j = k; j < argc; ++j) {
            textos.push_back(leer(argv[j]));
            for (const auto& f : paridad::funciones_definidas(textos.back())) definidas.insert(f);
        }
        std::string unido, salida;
        int fallos = 0;
        for (; k < argc; ++k) {
            const std::string& t = textos[textos.size() - static_cast<std::size_t>(argc - k)];
            for (const auto& f : paridad::fuera_del_subconjunto(t, definidas)) {
                std::fprintf(stderr, "%s: %s\n", argv[k], f.c_str());
                ++fallos;
            }
            unido += "#line 1 \"" + std::filesystem::absolute(argv[k]).string() + "\"\n" + t + "\n";
        }
        if (fallos) return 1;
        if (!mutacion.empty()) unido = mutar(unido, mutacion);
        salida = "// Generated from MQL5 by orvanta_mql5_a_cpp: do not edit.\n" + paridad::a_cpp(unido) + plantilla;
        comun::escribir_atomico(argv[1], salida);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
