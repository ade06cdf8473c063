// Gap, squeeze and narrow-range families: fixed periods, no parameters read.
#include "generator/lab/caches.hpp"
#include "generator/lab/condicion.hpp"
#include "generator/lab/eventos_precio.hpp"
#include "generator/lab/familias.hpp"
#include "generator/lab/series.hpp"
#include "ta/ta.hpp"

namespace generador {

motor::Mascara sale_de_compresion(const Serie& c, const Serie& u, const Serie& d, const motor::Mascara& on,
                                  bool compra) {
    const motor::Mascara sale = compra ? cruza(c, u) : cruza(d, c);
    motor::Mascara r(sale.size());
    // The memory is bars i-5 .. i-1; bar i's own state does not count, and the window must
    // be complete (i >= 5).
    sale.recorrer(5, sale.size(), [&](motor::Barra i) {
        if (on.siguiente(i - 5, i) < i) r.poner(i);
    });
    return r;
}

}  // namespace generador

namespace generador::familias {

motor::Mascara hueco(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    return compra ? donde(D.n, [&](motor::Barra i) { return i > 0 && D.o[i] > D.h[i - 1]; })
                  : donde(D.n, [&](motor::Barra i) { return i > 0 && D.o[i] < D.l[i - 1]; });
}

namespace {

// What both sides of the squeeze read: the bands and the bars where they sit inside the
// Keltner channel. Parameter-free, so one value per data object.
struct Compresion {
    Serie superior, inferior;
    motor::Mascara on;
};

}  // namespace

motor::Mascara squeeze(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    const auto x = compartida<Compresion>(D, {"squeeze", {}}, [&] {
        ta::Bandas bb = ta::BBANDS(D.c, 20, 2, 2);
        const Serie e = ta::EMA(D.c, 20);
        const Serie a = ta::ATR(D.h, D.l, D.c, 20);
        // Bollinger bands strictly inside the Keltner channel; false wherever one is undefined.
        motor::Mascara on = donde(D.n, [&](motor::Barra i) {
            return bb.superior[i] < e[i] + 1.5 * a[i] && bb.inferior[i] > e[i] - 1.5 * a[i];
        });
        return Compresion{std::move(bb.superior), std::move(bb.inferior), std::move(on)};
    });
    return sale_de_compresion(D.c, x->superior, x->inferior, x->on, compra);
}

motor::Mascara nr7(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    // The bars right after a narrowest bar of 7 (ties count): all nr7 needs of the ranges.
    const auto tras = compartida<motor::Mascara>(D, {"nr7", {}}, [&] {
        Serie rg(D.n);
        for (motor::Barra i = 0; i < D.n; ++i) rg[i] = D.h[i] - D.l[i];
        const Serie menor = rmin(rg, 7);
        return donde(D.n, [&](motor::Barra i) { return i > 0 && rg[i - 1] <= menor[i - 1]; });
    });
    const motor::Mascara& t = *tras;
    // Only the bar right after a narrowest bar may break its range.
    return donde(D.n, [&](motor::Barra i) {
        if (!t[i]) return false;
        return compra ? D.c[i] > D.h[i - 1] : D.c[i] < D.l[i - 1];
    });
}

}  // namespace generador::familias
