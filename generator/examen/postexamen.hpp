#pragma once
// What an approved strategy goes through after its exam: the rule export, the strategy detail
// (with its stress test and trade reading) and the stress record kept under "estres" in the
// results file, with one line for the task's log. The automatic examiner calls it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "common/json.hpp"
#include "generator/examen/examen.hpp"

namespace generador {

using comun::Json;

namespace textos {
inline constexpr const char* LINEA_ESTRES = "%s estrés %s %s";  // time, id, verdict
inline constexpr const char* LINEA_ERROR_ESTRES = "%s error en el estrés o la exportación de %s %s";  // + failure
}  // namespace textos

// Characters of a failure text kept in a stored error record; log lines carry it whole.
inline constexpr std::size_t CORTE_FALLO = 200;

// Where a task's log lines go; by default standard output, flushed line by line.
using Decir = std::function<void(const std::string& linea)>;
void decir_salida(const std::string& linea);

// Local time in the log lines' form "%d/%m %H:%M".
std::string hora_linea(std::chrono::system_clock::time_point t);

// The success form of the stress record: {"hora", "veredicto", "fallos", "exportada", "lectura",
// "pruebas": {"fuera", "costes", "sin_mejores", "racha", "sensibilidad"}} of stress result
// `estres` ({} when there is none), the export path `exportada` (or null) and the reading
// `lectura` (or null). A sensitivity entry without "pasa" fails with comun::ErrorClave.
Json registro_estres(const Json& estres, const Json& exportada, const Json& lectura, const std::string& hora);

// The error form {"hora", "veredicto": "error", "error": the failure text cut to CORTE_FALLO}.
Json registro_estres_error(const std::string& hora, const std::string& fallo);

// Exports strategy `ident`, computes its detail and stores its stress record, then says one
// line. Any failure of those steps is said and stored as the error form instead; only a
// failure to store that error form reaches the caller. Takes CERROJO() (through the detail):
// never call it holding that lock.
void postexamen(const std::string& ident, const Ahora& ahora = {}, const Decir& decir = {});

}  // namespace generador
