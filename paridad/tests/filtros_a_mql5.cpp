// orvanta_filtros_a_mql5 SALIDA
// Writes the Expert Advisor's filter statements for every filter case of the harness's table as
// MQL5 functions Filtro0, Filtro1, ... (with the FiltroSup<k> a higher frame needs), and
// FiltroCaso(k, i), which calls case k.
#include <cstdio>
#include <string>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "export/filtros.hpp"
#include "paridad/tests/casos_senal.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s SALIDA\n", argv[0]);
        return 2;
    }
    try {
        const auto casos = paridad::casos_filtro();
        std::string texto = "// Generado: los filtros de los casos del arnés.\n";
        for (std::size_t k = 0; k < casos.size(); ++k) {
            const auto pieza = forjador::filtro_completo(casos[k].z, static_cast<int>(k));
            if (!pieza) throw comun::Error("el filtro " + casos[k].nombre + " no tiene pieza");
            texto += "\n// " + casos[k].nombre + "\n";
            if (pieza->funcion) texto += *pieza->funcion + "\n";
            texto += "bool Filtro" + std::to_string(k) + "(int i)\n  {\n" + pieza->sentencia + "\n   return true;\n  }\n";
        }
        texto += "\nbool FiltroCaso(int k, int i)\n  {\n";
        for (std::size_t k = 0; k < casos.size(); ++k)
            texto += "   if(k == " + std::to_string(k) + ") return Filtro" + std::to_string(k) + "(i);\n";
        texto += "   return false;\n  }\n";
        comun::escribir_atomico(argv[1], texto);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
