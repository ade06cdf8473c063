// orvanta_filtros_a_mql5 SALIDA
// Writes the Expert Advisor's filter statements for every filter case of the harness's table as
// MQL5 functions Filtro0, Filtro1, ... (with the FiltroSup<k> a higher frame needs), and
// FiltroCaso(k, i), which calls case k.
#include <string>

#include "common/errores.hpp"
#include "export/filtros.hpp"
#include "paridad/tests/casos_senal.hpp"
#include "paridad/tests/herramienta.hpp"

int main(int argc, char** argv) {
    return paridad::escribir_mql5(argc, argv, [] {
        const auto casos = paridad::casos_filtro();
        std::string texto = "// Generado: los filtros de los casos del arnés.\n";
        for (std::size_t k = 0; k < casos.size(); ++k) {
            const auto pieza = forjador::filtro_completo(casos[k].z, static_cast<int>(k));
            if (!pieza) throw comun::Error("el filtro " + casos[k].nombre + " no tiene pieza");
            texto += "\n// " + casos[k].nombre + "\n";
            if (pieza->funcion) texto += *pieza->funcion + "\n";
            texto += "bool Filtro" + std::to_string(k) + "(int i)\n  {\n" + pieza->sentencia + "\n   return true;\n  }\n";
        }
        return texto + paridad::despacho("bool FiltroCaso(int k, int i)", "Filtro#(i)", casos.size());
    });
}
