/*
 * Formats register rows, appends them and writes times as text. anexar_registro takes its line
 * from linea_registro, and fecha_utc and ano_utc share dia_utc, so both place a time on the same
 * UTC day.
 */
#include "engine/registro.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"

namespace motor {

namespace {

std::chrono::year_month_day dia_utc(std::int64_t t_ns) {
    const std::chrono::sys_time<std::chrono::nanoseconds> t{std::chrono::nanoseconds{t_ns}};
    // floor rounds toward the past, so times before 1970 keep their own day: -1 ns falls on
    // 1969-12-31, where truncation would give 1970-01-01.
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(t)};
}

}  // namespace

std::string linea_registro(const comun::Json& fila) {
    comun::EstiloJson estilo;
    estilo.ascii = false;
    return comun::escribir_json(fila, estilo) + "\n";
}

void anexar_registro(const std::filesystem::path& ruta, const comun::Json& fila) {
    // One write of the whole line, so concurrent writers never split a row.
    comun::anexar(ruta, linea_registro(fila));
}

std::string hora_local(std::int64_t segundos) {
    return comun::hora_local_texto(static_cast<std::time_t>(segundos), "%d/%m/%Y %H:%M");
}

std::string hora_local() { return hora_local(static_cast<std::int64_t>(comun::reloj_pared())); }

std::string fecha_utc(std::int64_t t_ns) {
    const auto d = dia_utc(t_ns);
    // The date takes 11 characters with its terminator, as 64-bit nanoseconds only reach years of
    // four digits.
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return texto;
}

int ano_utc(std::int64_t t_ns) { return static_cast<int>(dia_utc(t_ns).year()); }

}  // namespace motor
