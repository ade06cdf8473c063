#pragma once
// Inside the generator: the signal families behind `senal`, grouped as the dispatch tries
// them. Each computes only the side asked (compra: lado > 0).
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"

namespace generador::familias {

using Parametros = std::span<const double>;
using Familia = motor::Mascara (*)(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);

inline double par(Parametros p, std::size_t i) {
    if (i >= p.size()) throw comun::ErrorIndice(i, p.size());
    return p[i];
}

// A parameter used as a count of bars: cut toward zero.
inline int barras(Parametros p, std::size_t i) {
    const std::int64_t x = comun::truncar(par(p, i));
    if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
        throw comun::ErrorValor("número de barras fuera de rango: " + std::to_string(x));
    return static_cast<int>(x);
}

// Volume families.
motor::Mascara obv(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara mfi(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara ruptura_volumen(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara vela_volumen(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara chaikin(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara vwap(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
// The engine's own families, parameters unchanged.
motor::Mascara del_motor(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);

// Oscillators.
motor::Mascara macd(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara oscilador_zona(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);

// Trend.
motor::Mascara di(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara adx_sube(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara sar(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara supertrend(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara ichimoku(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);

// Candle patterns: the families of the candle table and the older "patron" (row p[0]).
motor::Mascara velas(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara patron(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);

// Moving averages, slope and Aroon.
motor::Mascara precio_media(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara kama(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara hull(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara trix(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara pendiente(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara medias_triple(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara aroon(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);

// Gap, squeeze and narrow range.
motor::Mascara hueco(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara squeeze(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara nr7(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);

// Levels: previous day, pivot, opening range, Fibonacci ("fib_rebote" and "fib_ruptura"),
// double bottom or top.
motor::Mascara dia_anterior(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara pivote(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara rango_apertura(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara fibonacci(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);
motor::Mascara doble_suelo(const motor::Datos& D, std::string_view fam, Parametros p, bool compra);

}  // namespace generador::familias
