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

}  // namespace generador::familias
