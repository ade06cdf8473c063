#pragma once
// The evaluation register: one JSON row per line, appended, never read back.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/json.hpp"

namespace motor {

// A row as its register line: one line of JSON with ", " and ": ", non-ASCII kept as UTF-8,
// and one "\n".
std::string linea_registro(const comun::Json& fila);
// Appends the row's line to the register at `ruta` (created when missing); ErrorArchivo when
// it cannot be opened.
void anexar_registro(const std::filesystem::path& ruta, const comun::Json& fila);

// Local time now as "%d/%m/%Y %H:%M" (the time stamp of rows).
std::string hora_local();
// The same form for a time in seconds since the epoch.
std::string hora_local(std::int64_t segundos);
// UTC calendar date of a time in nanoseconds as "YYYY-MM-DD".
std::string fecha_utc(std::int64_t t_ns);
// UTC calendar year of a time in nanoseconds.
int ano_utc(std::int64_t t_ns);

}  // namespace motor
