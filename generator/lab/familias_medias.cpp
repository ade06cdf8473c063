// Moving-average, slope and Aroon families.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "generator/lab/caches.hpp"
#include "generator/lab/compartidas.hpp"
#include "generator/lab/condicion.hpp"
#include "generator/lab/eventos.hpp"
#include "generator/lab/eventos_precio.hpp"
#include "generator/lab/familias.hpp"
#include "generator/lab/series.hpp"
#include "ta/ta.hpp"

namespace generador {

namespace {

// d[i] = hm[i] - hm[i-1]; NaN at bar 0.
Serie diferencias(const Serie& hm) {
    Serie d(hm.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 1; i < hm.size(); ++i) d[i] = hm[i] - hm[i - 1];
    return d;
}

// The turn over the differences: d[i] > 0 and d[i-1] <= 0 for a buy, the mirror for a sell,
// as `gira` reads a direction; NaN compares false, so bars 0 and 1 never fire.
motor::Mascara gira_diferencias(const Serie& d, bool compra) {
    return gira(d, compra ? 1 : -1);
}

}  // namespace

motor::Mascara hull_gira(const Serie& hm, bool compra) {
    return gira_diferencias(diferencias(hm), compra);
}

motor::Mascara primeras_alineadas(const Serie& a, const Serie& b, const Serie& d, bool compra) {
    const auto n = static_cast<motor::Barra>(a.size());
    const motor::Mascara al = donde(n, [&](motor::Barra i) {
        return compra ? (a[i] > b[i] && b[i] > d[i]) : (a[i] < b[i] && b[i] < d[i]);
    });
    // A word at a time: aligned now and not on the bar before. The value before bar 0 counts
    // as false: a plain shift, not a crossing.
    motor::Mascara r(n);
    std::uint64_t arrastre = 0;
    const auto& palabras = al.palabras();
    for (std::size_t w = 0; w < palabras.size(); ++w) {
        const std::uint64_t x = palabras[w];
        r.poner_palabra(w, x & ~((x << 1) | arrastre));
        arrastre = x >> 63;
    }
    return r;
}

}  // namespace generador

namespace generador::familias {

namespace {

motor::Mascara cierre_cruza(const motor::Datos& D, const Serie& mm, bool compra) {
    return compra ? cruza(D.c, mm) : cruza(mm, D.c);
}

motor::Mascara cruza_cero(const Serie& t, bool compra) {
    return compra ? cruza(t, 0.0) : cruza(0.0, t);
}

// Python's floor division, so a negative period reaches the indicator as it would there.
int mitad(int n) {
    return n >= 0 ? n / 2 : -((-n + 1) / 2);
}

}  // namespace

motor::Mascara precio_media(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int n = barras(p, 0);
    return cierre_cruza(D, *compartida<Serie>(D, {"SMA", {static_cast<double>(n)}}, [&] { return ta::SMA(D.c, n); }),
                        compra);
}

motor::Mascara kama(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int n = barras(p, 0);
    return cierre_cruza(D, *compartida<Serie>(D, {"KAMA", {static_cast<double>(n)}}, [&] { return ta::KAMA(D.c, n); }),
                        compra);
}

Serie casco(const motor::Datos& D, int n);

motor::Mascara hull(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int n = barras(p, 0);
    // Only the bar-to-bar changes of the average are read: the table keeps those.
    const auto d = compartida<Serie>(D, {"hull_dif", {static_cast<double>(n)}}, [&] { return diferencias(casco(D, n)); });
    return gira_diferencias(*d, compra);
}

Serie casco(const motor::Datos& D, int n) {
    // The two averages of the close are shared: hull n reads the full average of hull 2n.
    const auto pm = comp::wma(D, std::max(2, mitad(n)));
    const auto pe = comp::wma(D, n);
    const Serie &medio = *pm, &entero = *pe;
    Serie x(medio.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2 * medio[i] - entero[i];
    const int raiz = n > 0 ? static_cast<int>(std::sqrt(static_cast<double>(n))) : 0;
    return ta::WMA(x, std::max(2, raiz));
}

motor::Mascara trix(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int n = barras(p, 0);
    return cruza_cero(*compartida<Serie>(D, {"TRIX", {static_cast<double>(n)}}, [&] { return ta::TRIX(D.c, n); }),
                      compra);
}

motor::Mascara pendiente(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    return cruza_cero(*comp::pendiente(D, barras(p, 0)), compra);
}

motor::Mascara medias_triple(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const auto a = comp::ema(D, barras(p, 0)), b = comp::ema(D, barras(p, 1)), d = comp::ema(D, barras(p, 2));
    return primeras_alineadas(*a, *b, *d, compra);
}

motor::Mascara aroon(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int n = barras(p, 0);
    const auto x = compartida<ta::Aroon>(D, {"AROON", {static_cast<double>(n)}}, [&] { return ta::AROON(D.h, D.l, n); });
    return compra ? cruza(x->arriba, x->abajo) : cruza(x->abajo, x->arriba);
}

}  // namespace generador::familias
