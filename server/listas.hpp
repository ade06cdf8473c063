#pragma once
// Stored results for the page: robustness studies, workflows and portfolios, and the read
// routes that send them, one portfolio, a robustness report and the trade journal.
#include <string>

#include "common/json.hpp"
#include "server/http.hpp"

namespace servidor {

// Full and quick robustness studies of the results file, also of archived strategies.
Json pro_lista();
// Saved workflows with their state; a state whose process has died reads "interrumpido".
Json flujos_lista();
// Saved portfolio results, newest first, and the one being built.
Json carteras_lista();
// A safe file stem from any page value: 0-40 of a-z 0-9 _ -, never "_" at the ends.
std::string nombre_flujo(const Json& n);

Respuesta ruta_pro(const Peticion&);
Respuesta ruta_flujos(const Peticion&);
Respuesta ruta_carteras(const Peticion&);
Respuesta ruta_cartera(const Peticion& p);
Respuesta ruta_pro_informe(const Peticion& p);
Respuesta ruta_reto(const Peticion&);

}  // namespace servidor
