#pragma once
// CSV candle import: an uploaded CSV file of candles becomes the candle file of the market the
// user names. Runs on the server's request thread; keeps no state between calls.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "import/escritura.hpp"

namespace importar {

// The reply the page gets: accepted, and the Spanish message.
struct Respuesta {
    bool ok = false;
    std::string texto;
    bool operator==(const Respuesta&) const = default;
};

namespace nombres {
inline constexpr std::string_view OPEN[] = {"open", "o", "apertura", "abre", "<open>"};
inline constexpr std::string_view HIGH[] = {"high", "h", "max", "máximo", "maximo", "<high>"};
inline constexpr std::string_view LOW[] = {"low", "l", "min", "mínimo", "minimo", "<low>"};
inline constexpr std::string_view CLOSE[] = {"close", "c", "cierre", "last", "<close>"};
inline constexpr std::string_view VOLUME[] = {"volume", "vol", "v", "volumen", "<vol>", "<tickvol>", "tickvol"};
}  // namespace nombres

// Header names (trimmed, lower case) of each candle column: open, high, low, close, volume.
inline constexpr std::array<std::span<const std::string_view>, 5> NOMBRES = {
    nombres::OPEN, nombres::HIGH, nombres::LOW, nombres::CLOSE, nombres::VOLUME};

// Header names of date and time columns, and the two sub-lists that join a date column with a
// time column.
inline constexpr std::string_view FECHA[] = {"date", "datetime", "time", "timestamp", "fecha", "hora",
                                             "t",    "<date>",   "<time>", "gmt time", "local time"};
inline constexpr std::string_view FECHA_DIA[] = {"date", "fecha", "<date>"};
inline constexpr std::string_view FECHA_HORA[] = {"time", "hora", "<time>"};

// The upload read and cleaned, before the minimum and the file: the candle table by upload row
// and the rows kept, in time order.
struct VelasLeidas {
    VelasImportadas velas;
    std::vector<std::uint32_t> filas;  // empty when `todas`
    bool todas = false;                // every row as read, already in order
    std::size_t cuantas() const { return todas ? velas.t.size() : filas.size(); }
    // The time of the k-th row kept.
    std::int64_t t(std::size_t k) const { return velas.t[todas ? k : filas[k]]; }
};
// Reading, columns, dates and cleaning of `importar`; a refusal of those steps as the reply.
// Throws as `importar` does.
std::variant<VelasLeidas, Respuesta> leer_subida(std::string_view texto, std::string_view zona);

// Imports `texto` (the whole upload, UTF-8) as the candles of class `clase`, symbol `simbolo`
// and bar size `velas` ("1m", "5m", "1h", "1d"), reading times without a zone in `zona`.
// A refusal writes nothing. Throws ErrorImportar for an upload with a header and no rows, an
// unknown zone or Unix times out of range, and comun::ErrorArchivo when the file cannot be
// written (the old one stays).
Respuesta importar(std::string_view texto, std::string_view clase, std::string_view simbolo, std::string_view velas,
                   std::string_view zona = "UTC");

}  // namespace importar
