#pragma once
// The actions that drive the generator and the tests of one strategy, and the settings, market
// reload, quit and bank emptying actions.
#include <functional>

#include "server/http.hpp"

namespace servidor {

Resultado iniciar_generador(const Json& d);
Resultado parar(const Json& d);
Resultado examen(const Json& d);
Resultado reserva(const Json& d);
Resultado pro(const Json& d);
Resultado ajustes(const Json& d);
Resultado recargar_mercados(const Json& d);
Resultado salir(const Json& d);
Resultado vaciar(const Json& d);

// Logical processors of this machine (0 when not reported); tests replace it.
std::function<unsigned()>& PROCESADORES();

}  // namespace servidor
