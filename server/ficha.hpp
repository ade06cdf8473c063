#pragma once
// The printable sheet of a bank strategy: one self-contained Spanish HTML page.
#include <optional>
#include <string>

#include "server/http.hpp"

namespace servidor {

// The page, or nothing when no bank strategy has that id. Runs the strategy detail and the rule
// export (which rewrites the export files); their failures reach the caller.
std::optional<std::string> ficha(const std::string& ident);

// The page of detail `d` (a bank entry with its "detalle") and export reply `exportado`. A
// record lacking a value the page cannot do without fails with comun::ErrorClave.
std::string pagina_ficha(const std::string& ident, const comun::Json& d, const comun::Json& exportado);

Respuesta ruta_ficha(const Peticion& p);

}  // namespace servidor
