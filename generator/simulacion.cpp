/*
 * Forwards a trade or a signal walk, arguments unchanged, to the function that operar_previo or
 * simular_previo returns. That function is fetched on each call, so no state is kept here.
 */
#include "generator/simulacion.hpp"

#include "generator/modulo.hpp"

namespace generador {

std::optional<motor::Resultado> operar2(const motor::Datos& D, motor::Barra i, int lado, const motor::Operativa& c,
                                        const motor::Mascara& opuesta) {
    return operar_previo()(D, i, lado, c, opuesta);
}

std::vector<motor::Simulada> simular2(const motor::Datos& D, const motor::Mascara& compra, const motor::Mascara& venta,
                                      const comun::Json& c, motor::Barra ini, motor::Barra fin) {
    return simular_previo()(D, compra, venta, c, ini, fin);
}

}  // namespace generador
