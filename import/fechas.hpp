#pragma once
// Written dates of an upload and the time zone they are read in. One layout is learned from
// the first date read in full; later texts of that layout are read by position, others by
// the general reading.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace date {
class time_zone;
}

namespace importar {

// The engine keeps times in int64 nanoseconds: times further from 1970 than this many seconds
// cannot be stored.
inline constexpr std::int64_t TOPE_SEGUNDOS = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
// Whether a candle time (seconds since 1970) can be read back from a candle file: the candle
// reader refuses the bounds themselves. Years 1678 to 2262, about.
constexpr bool tiempo_legible(std::int64_t segundos) {
    return segundos > -TOPE_SEGUNDOS && segundos < TOPE_SEGUNDOS;
}

// A date read from text: wall-clock seconds since 1970-01-01 00:00 as if they were UTC, the
// fraction, and the text's own offset when it carries one ("Z", "+01:00", "+0100", "UTC").
struct FechaLeida {
    std::int64_t segundos = 0;
    std::int32_t nanos = 0;
    bool con_desfase = false;
    std::int32_t desfase = 0;  // seconds east of UTC
    bool ambigua = false;      // a year-last date whose day and month could swap
};

// Forms read: year first ("2024-01-31", "2024.01.31", "2024/01/31"), year last with "/", "."
// or "-" ("31/01/2024", "01.31.2024"), eight digits ("20240131"); each with an optional time
// after a blank or "T" ("15:30", "15:30:00", "15:30:00.5"; "153000" after eight digits) and,
// after a time, an optional offset. With `dia_primero` an ambiguous year-last date is read
// day first, otherwise month first; a part above 12 is always the day.
class LectorFechas {
public:
    std::optional<FechaLeida> leer(std::string_view texto, bool dia_primero);

    // Where each part of a date text stands: year, the two other date parts, hour, minute,
    // second, fraction, offset hours and minutes.
    struct Forma {
        std::string mascara;              // digits as '0', every other character as written
        std::vector<std::uint8_t> fijos;  // where the other characters stand
        std::uint8_t pos[9] = {}, largo[9] = {};
        bool anio_primero = true, con_desfase = false;
        int signo = 1;
    };
    // The last calendar day worked out: year, month and day as one key, and its day number.
    struct Dia {
        std::int64_t clave = -1, dias = 0;
        bool valido = false;
    };

private:
    std::optional<Forma> forma_;
    Dia ultimo_;
};

// Starts like a year-last date with "/" or "." ("\d{1,2}[/.]\d{1,2}[/.]\d{4}" at the start).
bool parece_dia_primero(std::string_view texto);

// Unix time text: 9 to 13 digits, optionally a point and more digits, nothing else.
bool es_unix(std::string_view texto);

// Wall-clock times of a named zone to UTC. "UTC" needs no lookup; any other name must be on the
// zone database's list (so no text reaches a file path); ErrorImportar otherwise.
class ZonaHoraria {
public:
    explicit ZonaHoraria(std::string_view nombre);
    // UTC seconds of a wall-clock time; nothing for a time skipped or repeated there.
    std::optional<std::int64_t> a_utc(std::int64_t local);

private:
    const date::time_zone* zona_ = nullptr;  // none: UTC
    // Wall-clock span read with one offset, learned from the last lookup.
    std::int64_t desde_ = 1, hasta_ = 0, desfase_ = 0;
};

}  // namespace importar
