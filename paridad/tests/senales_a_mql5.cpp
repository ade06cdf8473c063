// orvanta_senales_a_mql5 SALIDA
// Writes the Expert Advisor's signal pieces for every case of the harness's table as MQL5
// functions Senal0, Senal1, ..., and SenalCaso(k, i, lado), which calls case k.
#include <string>

#include "common/errores.hpp"
#include "export/senales.hpp"
#include "paridad/tests/casos_senal.hpp"
#include "paridad/tests/herramienta.hpp"

int main(int argc, char** argv) {
    return paridad::escribir_mql5(argc, argv, [] {
        const auto casos = paridad::casos_senal();
        std::string texto = "// Generado: las piezas de señal de los casos del arnés.\n";
        for (std::size_t k = 0; k < casos.size(); ++k) {
            const auto cuerpo = forjador::senal(casos[k].fam, casos[k].p);
            if (!cuerpo) throw comun::Error("la familia " + casos[k].fam + " no tiene pieza");
            texto += "\n// " + casos[k].nombre + "\nbool Senal" + std::to_string(k) + "(int i, int lado)\n  {\n" +
                     *cuerpo + "\n  }\n";
        }
        return texto + paridad::despacho("bool SenalCaso(int k, int i, int lado)", "Senal#(i, lado)", casos.size());
    });
}
