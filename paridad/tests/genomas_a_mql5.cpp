// orvanta_genomas_a_mql5 SALIDA
// Writes the signal and the filters of every genome of genomas_operar as the export writes
// them: MQL5 functions SenalGenoma(k, i, lado) and FiltrosGenoma(k, i) for genome k.
#include <string>

#include "common/errores.hpp"
#include "export/filtros.hpp"
#include "export/senales.hpp"
#include "paridad/tests/casos_senal.hpp"
#include "paridad/tests/herramienta.hpp"

int main(int argc, char** argv) {
    return paridad::escribir_mql5(argc, argv, [] {
        const auto genomas = paridad::genomas_operar();
        std::string texto = "// Generado: la señal y los filtros de los genomas de la paridad de operaciones.\n";
        for (std::size_t k = 0; k < genomas.size(); ++k) {
            const auto& x = genomas[k];
            const auto cuerpo = forjador::senal(x["fam"].get<std::string>(), x["p"]);
            if (!cuerpo) throw comun::Error("la familia " + x["fam"].get<std::string>() + " no tiene pieza");
            std::string sentencias;
            int j = 0;
            for (const auto& z : x["filtros"]) {
                // Numbered across genomes: each higher-frame function gets a name of its own.
                const auto pieza = forjador::filtro_completo(z, static_cast<int>(k) * 100 + j++);
                if (!pieza) throw comun::Error("un filtro del genoma " + std::to_string(k) + " no tiene pieza");
                if (pieza->funcion) texto += "\n" + *pieza->funcion + "\n";
                sentencias += pieza->sentencia + "\n";
            }
            const std::string n = std::to_string(k);
            texto += "\nbool SenalG" + n + "(int i, int lado)\n  {\n" + *cuerpo + "\n  }\n";
            texto += "bool FiltrosG" + n + "(int i)\n  {\n" + sentencias + "   return true;\n  }\n";
        }
        return texto + paridad::despacho("bool SenalGenoma(int k, int i, int lado)", "SenalG#(i, lado)", genomas.size()) +
               paridad::despacho("bool FiltrosGenoma(int k, int i)", "FiltrosG#(i)", genomas.size());
    });
}
