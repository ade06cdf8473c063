#pragma once
// The state and strategy routes.
#include "server/http.hpp"

namespace servidor {

Respuesta ruta_catalogo(const Peticion& p);
Respuesta ruta_estado(const Peticion& p);
Respuesta ruta_detalle(const Peticion& p);
Respuesta ruta_estrategia(const Peticion& p);
Respuesta ruta_mt5(const Peticion& p);
Respuesta ruta_exportar(const Peticion& p);

}  // namespace servidor
