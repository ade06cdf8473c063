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

// The first bar from which the written pieces can give the laboratory's value, in bars of the
// frame they run on; before it they part from the laboratory at the start of the data only:
//  - "interior", "nr7" and the Fibonacci families wait longer than the laboratory (their guards
//    i < n + 3 and i < 8 leave out bars where it may already fire);
//  - "macd" and the filter "macd_signo" seed the fast average at its own first bar, the
//    laboratory's MACD where the slow one starts; the seeds' gap shrinks by 1 - 2 / (fast + 1)
//    a bar and counts from where it is below 1e-12 of itself;
//  - "cerca_maximo" with sobre false has no lowest low while its window is not full, and
//    the missing value times (1 + pct / 100) is no missing value.
// 0 for everything else.
int desde_senal(const CasoSenal& c);
int desde_filtro(const comun::Json& z);

// Seeded random hourly genomes of families and filters the export writes, with entry orders,
// breakeven and session close, for the trade parity driven by the written pieces; even ones
// buy, odd ones sell.
std::vector<comun::Json> genomas_operar();

}  // namespace paridad
