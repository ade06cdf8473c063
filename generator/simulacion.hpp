#pragma once
// The generator's trade function and signal walk, installed in the engine's slots for the
// whole process by the module's start-up. Strategies the engine can simulate go to the
// functions the engine had installed before (operar_previo / simular_previo).
#include <optional>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"
#include "engine/simulador.hpp"

namespace generador {

std::optional<motor::Resultado> operar2(const motor::Datos& D, motor::Barra i, int lado, const motor::Operativa& c,
                                        const motor::Mascara& opuesta);
std::vector<motor::Simulada> simular2(const motor::Datos& D, const motor::Mascara& compra, const motor::Mascara& venta,
                                      const comun::Json& c, motor::Barra ini, motor::Barra fin);

}  // namespace generador
