// Moving-average, slope and Aroon families.
#include <algorithm>
#include <cmath>

#include "generator/condicion.hpp"
#include "generator/eventos_precio.hpp"
#include "generator/familias.hpp"
#include "generator/series.hpp"
#include "ta/ta.hpp"

namespace generador {

// Marks the bar where the series turns: its latest step goes the asked way and the step before did
// not. A flat earlier step also counts, so 9, 10, 10, 11 marks a buy on the last bar (d = 1, da =
// 0).
motor::Mascara hull_gira(const Serie& hm, bool compra) {
    const auto n = static_cast<motor::Barra>(hm.size());
    // d[i] = hm[i] - hm[i-1], da[i] = d[i-1]; NaN compares false.
    return donde(n, [&](motor::Barra i) {
        // Two steps need three values; without this, bars 0 and 1 would read before the start of
        // the series.
        if (i < 2) return false;
        const double d = hm[i] - hm[i - 1], da = hm[i - 1] - hm[i - 2];
        return compra ? (d > 0 && da <= 0) : (d < 0 && da >= 0);
    });
}

motor::Mascara primeras_alineadas(const Serie& a, const Serie& b, const Serie& d, bool compra) {
    const auto n = static_cast<motor::Barra>(a.size());
    // Strict on both pairs, so a tie or a NaN in any of the three counts as not aligned. Averages
    // already in order on the first bar where all are numbers therefore fire there.
    auto al = [&](motor::Barra i) {
        return compra ? (a[i] > b[i] && b[i] > d[i]) : (a[i] < b[i] && b[i] < d[i]);
    };
    // The value before bar 0 counts as false: a plain shift, not a crossing.
    return donde(n, [&](motor::Barra i) { return al(i) && (i == 0 || !al(i - 1)); });
}

}  // namespace generador

namespace generador::familias {

namespace {

motor::Mascara cierre_cruza(const motor::Datos& D, const Serie& mm, bool compra) {
    // The sell side swaps the arguments, so one crossing test serves both directions.
    return compra ? cruza(D.c, mm) : cruza(mm, D.c);
}

motor::Mascara cruza_cero(const Serie& t, bool compra) {
    return compra ? cruza(t, 0.0) : cruza(0.0, t);
}

// Python's floor division, so a negative period reaches the indicator as it would there.
int mitad(int n) {
    // C++ division cuts toward zero, hence the separate negative branch: -7 gives -(8 / 2) = -4,
    // where -7 / 2 would give -3.
    return n >= 0 ? n / 2 : -((-n + 1) / 2);
}

}  // namespace

motor::Mascara precio_media(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    return cierre_cruza(D, ta::SMA(D.c, barras(p, 0)), compra);
}

motor::Mascara kama(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    return cierre_cruza(D, ta::KAMA(D.c, barras(p, 0)), compra);
}

// Doubles the half-length average, subtracts the full one, then smooths the result over the square
// root of the period. With n = 16 the three lengths are 8, 16 and 4; the two derived lengths never
// go below 2.
motor::Mascara hull(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int n = barras(p, 0);
    const Serie medio = ta::WMA(D.c, std::max(2, mitad(n)));
    const Serie entero = ta::WMA(D.c, n);
    Serie x(medio.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2 * medio[i] - entero[i];
    // The guard keeps a negative n away from the square root, whose NaN has no defined conversion
    // to int.
    const int raiz = n > 0 ? static_cast<int>(std::sqrt(static_cast<double>(n))) : 0;
    const Serie hm = ta::WMA(x, std::max(2, raiz));
    return hull_gira(hm, compra);
}

motor::Mascara trix(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    return cruza_cero(ta::TRIX(D.c, barras(p, 0)), compra);
}

motor::Mascara pendiente(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    return cruza_cero(ta::LINEARREG_SLOPE(D.c, barras(p, 0)), compra);
}

// Parameters are read as fast, middle and slow; their order is not checked here, and swapping them
// reverses what counts as aligned.
motor::Mascara medias_triple(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const Serie a = ta::EMA(D.c, barras(p, 0));
    const Serie b = ta::EMA(D.c, barras(p, 1));
    const Serie d = ta::EMA(D.c, barras(p, 2));
    return primeras_alineadas(a, b, d, compra);
}

motor::Mascara aroon(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const ta::Aroon x = ta::AROON(D.h, D.l, barras(p, 0));
    return compra ? cruza(x.arriba, x.abajo) : cruza(x.abajo, x.arriba);
}

}  // namespace generador::familias
