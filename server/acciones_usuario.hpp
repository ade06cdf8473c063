#pragma once
// The actions on the user's own work: workflows, hand-made strategies, portfolios and the trade
// journal. Each takes the action request and returns the action reply.
#include <optional>
#include <string>

#include "server/http.hpp"

namespace servidor {

// The request's record under `clave`: an empty record when the value is empty;
// comun::ErrorValor when it is something else than a record.
Json registro_de(const Json& d, const char* clave);
// The local time now in a strftime format.
std::string hora_local(const char* formato);

// Workflows: the definition file, the run, the stop marker and removal.
Resultado flujo_guardar(const Json& d);
Resultado flujo_lanzar(const Json& d);
Resultado flujo_parar(const Json& d);
Resultado flujo_borrar(const Json& d);

// The editor configuration from the request's "config": the defaults' keys it has, in the
// defaults' order, "lado" made 1 or -1. Nothing when "sim" or "tf" is empty; comun::ErrorValor
// for a "lado" that is no whole number.
std::optional<Json> config_editor(const Json& d);
Resultado editor_probar(const Json& d);
Resultado editor_guardar(const Json& d);

// Portfolios: the request file and the builder task, and removal.
Resultado cartera_construir(const Json& d);
Resultado cartera_borrar(const Json& d);

// The trade journal `reto.json` in the data folder.
Resultado reto_anadir(const Json& d);
Resultado reto_borrar(const Json& d);

}  // namespace servidor
