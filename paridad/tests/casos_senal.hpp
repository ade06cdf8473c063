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

}  // namespace paridad
