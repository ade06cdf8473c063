#pragma once
// A strategy's rules exported for the user to program on any platform: the rule file
// exportadas/<id>.json and the rule text exportadas/<id>.txt in the data folder.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace generador {

using comun::Json;

namespace textos {
// The middle dot is U+00B7. Values go in as their text form.
inline constexpr const char* EXPORTA_TITULO = "Estrategia %s · %s %s · %s";  // id, symbol, tf, side
inline constexpr const char* EXPORTA_COMPRAS = "compras";
inline constexpr const char* EXPORTA_VENTAS = "ventas en corto";
inline constexpr const char* EXPORTA_AMBOS = "compras y ventas en corto";
inline constexpr const char* EXPORTA_ENTRADA = "Entrada: %s";
inline constexpr const char* EXPORTA_FILTRO = "  y si %s";
inline constexpr const char* EXPORTA_SALIDA = "Salida: %s";
inline constexpr const char* EXPORTA_TAMANO = "Tamaño: %s";
inline constexpr const char* EXPORTA_RIESGO = "riesgo del %s %% por operación (apalancamiento máximo %s:1)";
inline constexpr const char* EXPORTA_CAPITAL = "todo el capital, sin apalancamiento";
inline constexpr const char* EXPORTA_ATR =
    "ATR = rango verdadero medio de 14 velas. Todas las condiciones se evalúan al CIERRE de la vela.";
inline constexpr const char* EXPORTA_RESULTADOS = "Resultados (sin la reserva):";
// ops, anual, pf and caida of a statistics record.
inline constexpr const char* EXPORTA_ELECCION =
    "  elección: %s operaciones · %s %%/año · factor %s · caída %s %%";
inline constexpr const char* EXPORTA_CIEGAS =
    "  a ciegas: %s operaciones · %s %%/año · factor %s · caída %s %%";
inline constexpr const char* EXPORTA_AVISO =
    "Orvanta no envía órdenes. Ningún resultado pasado asegura los futuros: pruébala primero en una "
    "cuenta de demostración.";
}  // namespace textos

// The keys of the rule file, in order.
inline constexpr std::string_view CLAVES_EXPORTADA[] = {
    "id",     "mercado",    "clase",    "tf",     "lado",   "gen",    "reglas",
    "tamano", "riesgo_pct", "eleccion", "ciegas", "examen", "estres", "corte"};

// The rule text of bank entry `b` with identifier `ident`, lines joined by "\n" and ending in
// one. Fails naming the missing key (gen, lado, mercado, tf, eleccion, ciegas) or the bad value,
// and with the errors of the rules.
std::string texto_reglas(const std::string& ident, const Json& b);

// Exports strategy `ident`, looked up in the bank (results laid over) and then in the tested
// and the failed archives: writes the rule file and the rule text, each replaced in one step,
// and returns {"ok": true, "texto", "ruta" (the rule file)}. Nothing, touching nothing, when
// `ident` is not "G" and digits or no strategy has it. Failures reach the caller; whatever was
// written before stays (folder, rule file, rule text, in that order).
std::optional<Json> exportar(const std::string& ident);

}  // namespace generador
