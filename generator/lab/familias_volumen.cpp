// Volume families and the engine's own families.
#include "engine/senales.hpp"
#include "generator/lab/eventos.hpp"
#include "generator/lab/familias.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "generator/lab/caches.hpp"
#include "generator/lab/compartidas.hpp"
#include "generator/lab/series.hpp"
#include "ta/ta.hpp"

namespace generador::familias {

namespace {

// Volume strictly above `factor` times its 20-bar average (bar i included); false while the
// average is undefined and wherever it is 0.
template <class F>
motor::Mascara con_volumen_alto(const motor::Datos& D, double factor, F&& ademas) {
    const auto pmedia = comp::media_volumen(D);
    const Serie& media = *pmedia;
    motor::Mascara r(D.n);
    for (motor::Barra i = 0; i < D.n; ++i)
        if (D.v[i] > factor * media[i] && ademas(i)) r.poner(i);
    return r;
}

}  // namespace

motor::Mascara obv(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int periodo = barras(p, 0);
    const auto ob = comp::obv(D), e = comp::ema_obv(D, periodo);
    return compra ? cruza(*ob, *e) : cruza(*e, *ob);
}

motor::Mascara mfi(const motor::Datos& D, std::string_view fam, Parametros p, bool compra) {
    const int periodo = barras(p, 0);
    const auto niveles = niveles_zona(fam, p);
    const auto x = comp::mfi(D, periodo);
    return compra ? sale_zona_baja(*x, niveles->first) : sale_zona_alta(*x, niveles->second);
}

motor::Mascara ruptura_volumen(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int ventana = barras(p, 0);
    const double factor = par(p, 1) / 10;
    // The level of bars i-n .. i-1: bar i itself is left out (none at bar 0).
    if (compra) {
        const auto x = comp::alto_max(D, ventana);
        return con_volumen_alto(D, factor, [&](motor::Barra i) { return i >= 1 && D.c[i] > x[i - 1]; });
    }
    const auto x = comp::bajo_min(D, ventana);
    return con_volumen_alto(D, factor, [&](motor::Barra i) { return i >= 1 && D.c[i] < x[i - 1]; });
}

motor::Mascara vela_volumen(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const double factor = par(p, 0) / 10;
    if (compra) return con_volumen_alto(D, factor, [&](motor::Barra i) { return D.c[i] > D.o[i]; });
    return con_volumen_alto(D, factor, [&](motor::Barra i) { return D.c[i] < D.o[i]; });
}

motor::Mascara chaikin(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    const Serie x = ta::ADOSC(D.h, D.l, D.c, D.v, 3, 10);
    return compra ? cruza(x, 0.0) : cruza(0.0, x);
}

motor::Mascara vwap(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    const auto w = generador::vwap(D);
    return compra ? cruza(D.c, *w) : cruza(*w, D.c);
}

motor::Mascara del_motor(const motor::Datos& D, std::string_view fam, Parametros p, bool compra) {
    // The engine makes both sides at once: keep the pair for the other side's genomes.
    const auto s = compartida<motor::Senales>(D, {"motor_" + std::string(fam), {p.begin(), p.end()}},
                                              [&] { return motor::senales(D, fam, p); });
    return compra ? s->compra : s->venta;
}

}  // namespace generador::familias
