// Trend families: directional lines, ADX strength, parabolic SAR, Supertrend and Ichimoku.
#include "generator/lab/caches.hpp"
#include "generator/lab/compartidas.hpp"
#include "generator/lab/eventos.hpp"
#include "generator/lab/familias.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "generator/lab/series.hpp"
#include "ta/ta.hpp"

namespace generador::familias {

motor::Mascara di(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int periodo = barras(p, 0);
    const auto a = comp::mas_di(D, periodo), b = comp::menos_di(D, periodo);
    // A sell swaps the operands, so the same upward crossing then means that the minus line
    // overtakes the plus line.
    return compra ? cruza(*a, *b) : cruza(*b, *a);
}

motor::Mascara adx_sube(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    // The parameter is the level only: the three lines always use 14 bars.
    const double nivel = par(p, 0);
    const auto x = comp::adx(D, 14), a = comp::mas_di(D, 14), b = comp::menos_di(D, 14);
    return adx_gana(*x, *a, *b, nivel, compra ? 1 : -1);
}

motor::Mascara sar(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    // Both parameters are stored in hundredths: 2 and 20 give 0.02 and 0.2. The cache key below
    // uses the scaled values, so each pair of settings keeps its own series.
    const double aceleracion = par(p, 0) / 100, maximo = par(p, 1) / 100;
    const auto x = compartida<Serie>(D, {"SAR", {aceleracion, maximo}},
                                     [&] { return ta::SAR(D.h, D.l, aceleracion, maximo); });
    return compra ? cruza(D.c, *x) : cruza(*x, D.c);
}

motor::Mascara supertrend(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int periodo = barras(p, 0);
    // The multiplier is stored in tenths: 30 gives 3.0.
    const double mult = par(p, 1) / 10;
    const auto d = generador::supertrend(D, periodo, mult);
    return gira(*d, compra ? 1 : -1);
}

motor::Mascara ichimoku(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    const auto x = generador::ichimoku(D);
    // Only the crossing of the two lines counts; the cloud is not consulted here, while
    // filtro_nube tests the close against it.
    return compra ? cruza(x->ten, x->kij) : cruza(x->kij, x->ten);
}

}  // namespace generador::familias
