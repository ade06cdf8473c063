#pragma once
// How the portfolio builder loads a strategy to run it: through the robustness module's
// loader, or one a test installs.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "engine/lab.hpp"
#include "robustness/estudio.hpp"

namespace cartera {

using comun::Json;

// The robustness module's loader: the loaded strategy, its segment times, and the orderly stop
// of a strategy found nowhere (not a std::exception: the builder's per-strategy guard catches it
// by name).
using Parada = robustez::Parada;
using Tiempos = robustez::Tiempos;
using Cargada = robustez::Cargada;

// "<kind>: <message>" of a caught failure, the loader's stop included ("Parada: ...").
std::string texto_fallo(std::exception_ptr e);

using Cargador = std::function<Cargada(const std::string& ident)>;

// Loads strategy `ident` through the installed loader; Parada("No encuentro <id>") when
// nothing holds it.
Cargada cargar(const std::string& ident);
// Installs the loader (tests; nullptr restores the robustness loader). Before any build runs.
void fijar_cargador(Cargador cargador);

}  // namespace cartera
