#pragma once
// History of one contract read backwards from the present in chunks, one historical-data
// request per chunk, until it covers the years asked for.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/cliente.hpp"
#include "broker/contrato.hpp"

namespace corredor {

// Security type -> the data asked for; any other type asks for "TRADES".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> PRECIO{{
    {"CASH", "MIDPOINT"},
    {"CMDTY", "MIDPOINT"},
    {"CRYPTO", "AGGTRADES"},
}};
std::string_view precio_de(std::string_view tipo);

// The pause between passes, the time limit of one request and the most passes of one read.
// Tests shorten them; the program keeps the defaults.
struct AjustesHistoria {
    std::chrono::milliseconds pausa{2000};
    std::chrono::milliseconds limite_peticion{120000};
    int pasadas = 80;
};
AjustesHistoria& HISTORIA();

// One history row: t (Unix seconds, UTC), open, high, low, close, volume (never below 0).
struct FilaHistoria {
    std::int64_t t = 0;
    double open = 0.0, high = 0.0, low = 0.0, close = 0.0, volume = 0.0;
};

// One request: `fin` empty asks up to the present. No data for the span is an empty list; a
// failure (time-out included) passes to the caller.
std::vector<BarData> _pedir(Cliente& ib, const Contract& c, const std::string& fin, std::string_view trozo,
                            std::string_view barra, std::string_view precio);

// The bars of `c` for `velas` ("1h"; anything else reads as "1d") covering `anos` years, in
// ascending time, only those at or after the present minus int(365 × anos) days. `aviso`
// gets the progress line after each request that brought bars.
std::vector<FilaHistoria> _historia(Cliente& ib, const Contract& c, std::string_view tipo, std::string_view velas,
                                    double anos, const std::function<void(const std::string&)>& aviso);

// "12.345": thousands separated by ".".
std::string con_puntos(std::int64_t n);

}  // namespace corredor
