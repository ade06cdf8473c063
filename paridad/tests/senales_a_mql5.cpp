// orvanta_senales_a_mql5 SALIDA
// Writes the Expert Advisor's signal pieces for every case of the harness's table as MQL5
// functions Senal0, Senal1, ..., and SenalCaso(k, i, lado), which calls case k.
#include <cstdio>
#include <string>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "export/senales.hpp"
#include "paridad/tests/casos_senal.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s SALIDA\n", argv[0]);
        return 2;
    }
    try {
        const auto casos = paridad::casos_senal();
        std::string texto = "// Generado: las piezas de señal de los casos del arnés.\n";
        for (std::size_t k = 0; k < casos.size(); ++k) {
            const auto cuerpo = forjador::senal(casos[k].fam, casos[k].p);
            if (!cuerpo) throw comun::Error("la familia " + casos[k].fam + " no tiene pieza");
            texto += "\n// " + casos[k].nombre + "\nbool Senal" + std::to_string(k) + "(int i, int lado)\n  {\n" +
                     *cuerpo + "\n  }\n";
        }
        texto += "\nbool SenalCaso(int k, int i, int lado)\n  {\n";
        for (std::size_t k = 0; k < casos.size(); ++k)
            texto += "   if(k == " + std::to_string(k) + ") return Senal" + std::to_string(k) + "(i, lado);\n";
        texto += "   return false;\n  }\n";
        comun::escribir_atomico(argv[1], texto);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
