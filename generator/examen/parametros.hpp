#pragma once
// The movable numbers of a genome and the copy of a genome with one of them moved. The stress
// test moves each by 0.8, 0.9, 1.1 and 1.2; the robustness study uses its own factors, so the
// order of the list, the paths, the rounding and the refusals bind both.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace generador {

using comun::Json;

namespace textos {
inline constexpr const char* PARAMETRO_SENAL = "parámetro %zu de la señal";
inline constexpr const char* PARAMETRO_STOP = "stop (ATR)";
inline constexpr const char* PARAMETRO_BARRAS = "tiempo máximo (velas)";
inline constexpr const char* PARAMETRO_TP = "objetivo (veces el stop)";
inline constexpr const char* PARAMETRO_BE = "breakeven (veces el riesgo)";
inline constexpr const char* PARAMETRO_ENTRADA_K = "distancia de la orden de entrada (ATR)";
inline constexpr const char* PARAMETRO_ENTRADA_VENCE = "validez de la orden de entrada (velas)";
// The filter's number, its name in lower case and the key: "filtro 1: precio y su media (n)".
inline constexpr const char* PARAMETRO_FILTRO = "filtro %zu: %s (%s)";
}  // namespace textos

// Where a movable number lies in a genome.
enum class Lugar : std::uint8_t {
    p,        // the signal parameter p[indice]
    stop,     // the stop distance
    barras,   // the longest holding time
    tp,       // the target of the fixed exit
    be,       // the breakeven trigger
    entrada,  // entrada[clave], clave "k" or "vence"
    filtro,   // filtros[indice][clave], clave "n", "lim", "k" or "pct"
};

// A path as _parametros lists it; handed back to _mover unchanged. `clave` is one of the
// literal keys named above (never a caller's temporary text).
struct Camino {
    Lugar lugar = Lugar::stop;
    std::size_t indice = 0;
    std::string_view clave;
    bool operator==(const Camino&) const = default;
};

struct Parametro {
    std::string etiqueta;  // the Spanish label the user reads
    Camino camino;
};

// The movable numbers of genome `x`, in order: the signal's parameters (none for "pivote" and
// "patron", not the level index 1 of "fib_rebote" and "fib_ruptura"), stop, barras, tp (exit
// "fija" only), be (when not zero), the entry order's k and vence (types "stop" and "limite"),
// then each filter's n, lim, k and pct. Zeros, texts and truth values are not listed.
// comun::ErrorClave for a missing fam, p, salida, filtros or filter "t"; ErrorGenerador for a
// filter kind outside the catalogue.
std::vector<Parametro> _parametros(const Json& x);

// A copy of `x` with the number at `donde` times `factor`: an integer rounded ties-to-even,
// moved one step when unchanged (up when factor > 1, else down) and kept at least 1; a decimal
// rounded to 3 places. Nothing when a moved signal parameter breaks the order that "ema",
// "macd" (slow above fast) or "medias_triple" (strictly rising) need. `x` is never changed.
// A path that does not exist fails with comun::ErrorClave or comun::ErrorIndice, a value that
// is not a number (a truth value included) with comun::ErrorValor.
std::optional<Json> _mover(const Json& x, const Camino& donde, double factor);

}  // namespace generador
