#pragma once
// The robustness study of one strategy: the tests in a fixed order on its selection and blind
// segments, the report written line by line, the verdict and its summary in the results file.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace robustez {

using comun::Json;

struct Veredicto {
    std::string texto;  // "ROBUSTA", "ORIENTATIVA", "DUDOSA" or "FRÁGIL"
    int pasadas = 0, pruebas = 0;
};
// The outcomes in order (walk-forward, permutation, trades, prices, and the matrix in the full
// run): all passed gives the best verdict of the kind, one short "DUDOSA", else "FRÁGIL".
Veredicto veredicto(const std::vector<bool>& resultados, bool rapido);

// A share written as a whole percentage, halves to the even neighbour (0.625 -> "62").
std::string porcentaje_entero(const Json& v);
// "✔" when the record's "ok" is true, "✘" otherwise.
const char* marca(const Json& r);

// The summary stored under "pro" or "pro_rapida" (veredicto, hora, wf, wfe, matriz, spp,
// mc_ops, mc_precios) of the run record; "matriz" null in the quick run.
Json resumen(const Json& run, const std::string& hora);

// The study of strategy `ident` (from `carpeta` when not empty), its report on `salida`; the run
// record. Parada when no one holds the id or the unaltered strategy cannot be measured.
Json estudiar(const std::string& ident, const std::string& carpeta, bool rapido, std::ostream& salida);

// The task "robustez <id> [rapido]" (quick when any later argument is "rapido").
int tarea(const std::vector<std::string>& args);
// Registers the task entry "robustez".
void registrar_robustez();

}  // namespace robustez
