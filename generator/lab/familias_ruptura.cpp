// Gap, squeeze and narrow-range families: fixed periods, no parameters read.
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

motor::Mascara squeeze(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    const ta::Bandas bb = ta::BBANDS(D.c, 20, 2, 2);
    const Serie e = ta::EMA(D.c, 20);
    const Serie a = ta::ATR(D.h, D.l, D.c, 20);
    // Bollinger bands strictly inside the Keltner channel; false wherever one is undefined.
    const motor::Mascara on = donde(D.n, [&](motor::Barra i) {
        return bb.superior[i] < e[i] + 1.5 * a[i] && bb.inferior[i] > e[i] - 1.5 * a[i];
    });
    return sale_de_compresion(D.c, bb.superior, bb.inferior, on, compra);
}

motor::Mascara nr7(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    Serie rg(D.n);
    for (motor::Barra i = 0; i < D.n; ++i) rg[i] = D.h[i] - D.l[i];
    const Serie menor = rmin(rg, 7);
    // Only the bar right after a narrowest bar (ties count) may break its range.
    return donde(D.n, [&](motor::Barra i) {
        if (i == 0 || !(rg[i - 1] <= menor[i - 1])) return false;
        return compra ? D.c[i] > D.h[i - 1] : D.c[i] < D.l[i - 1];
    });
}

}  // namespace generador::familias
