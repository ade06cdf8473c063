#pragma once
// The table of signal cases the parity harness runs: every family that has an Expert Advisor
// piece, with its parameters at both ends of the genome's ranges and inside them.
#include <string>
#include <vector>

#include "common/json.hpp"

namespace paridad {

struct CasoSenal {
    std::string fam;
    comun::Json p;  // the gene's parameter list
    std::string nombre;
};

std::vector<CasoSenal> casos_senal();

struct CasoFiltro {
    comun::Json z;  // the filter gene
    std::string nombre;
};

// Every filter type at the first and the last of its offered values (ranges at both ends),
// with sobre true and false; then the types a higher time frame may carry, on "1h", "4h" and
// "1d".
std::vector<CasoFiltro> casos_filtro();

// Seeded random hourly genomes of families and filters the export writes, with entry orders,
// breakeven and session close, for the trade parity driven by the written pieces; even ones
// buy, odd ones sell.
std::vector<comun::Json> genomas_operar();

}  // namespace paridad
