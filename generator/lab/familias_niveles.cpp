// Families on levels drawn from earlier bars: the previous New-York day, the daily pivot, the
// opening range, Fibonacci retracements of the last swing and the double bottom or top.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/lab/caches.hpp"
#include "generator/lab/condicion.hpp"
#include "generator/lab/dia_ny.hpp"
#include "generator/lab/familias.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "generator/lab/compartidas.hpp"
#include "generator/lab/series.hpp"

namespace generador::familias {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

int mitad(int n) {
    return n >= 0 ? n / 2 : -((-n + 1) / 2);
}

// Bar i against a level series: cruza(c, nivel) for a buy, cruza(nivel, c) for a sell.
motor::Mascara cierre_cruza(const motor::Datos& D, const Serie& nivel, bool compra) {
    return compra ? cruza(D.c, nivel) : cruza(nivel, D.c);
}

// A window extreme read k bars late, as `ant` gives it, without making either series.
template <class V>
struct Tarde {
    V v;
    motor::Barra k;
    double operator[](motor::Barra i) const { return i >= k ? v[i - k] : NaN; }
};

// Bar i against a late level: the crossing of `cruza` without the shifted copy.
template <class Nivel>
motor::Mascara cierre_cruza(const motor::Datos& D, const Nivel& nivel, bool compra) {
    return donde(D.n, [&](motor::Barra i) {
        if (i == 0) return false;
        return compra ? D.c[i] > nivel[i] && D.c[i - 1] <= nivel[i - 1] : nivel[i] > D.c[i] && nivel[i - 1] <= D.c[i - 1];
    });
}

// Extremes of the swing window i-n .. i-1: the older part (n - m2 bars) and the recent part
// (m2 bars), of the highs or of the lows.
template <class V>
struct Partes {
    Tarde<V> vieja, reciente;
};
Partes<comp::Ventana<true>> altos(const motor::Datos& D, int n, int m2) {
    auto vieja = comp::alto_max(D, n - m2);
    auto reciente = comp::alto_max(D, m2);
    return {{std::move(vieja), m2 + 1}, {std::move(reciente), 1}};
}
Partes<comp::Ventana<false>> bajos(const motor::Datos& D, int n, int m2) {
    auto vieja = comp::bajo_min(D, n - m2);
    auto reciente = comp::bajo_min(D, m2);
    return {{std::move(vieja), m2 + 1}, {std::move(reciente), 1}};
}

}  // namespace

motor::Mascara dia_anterior(const motor::Datos& D, std::string_view, Parametros, bool compra) {
    const auto d = generador::diario(D);
    return compra ? cruza(D.c, d->alto) : cruza(d->bajo, D.c);
}

motor::Mascara pivote(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const auto d = generador::diario(D);
    const bool central = comun::truncar(par(p, 0)) == 0;
    Serie nivel(D.n);
    for (motor::Barra i = 0; i < D.n; ++i) {
        const double pv = (d->alto[i] + d->bajo[i] + d->cierre[i]) / 3;
        nivel[i] = central ? pv : compra ? 2 * pv - d->bajo[i] : 2 * pv - d->alto[i];
    }
    return cierre_cruza(D, nivel, compra);
}

motor::Mascara rango_apertura(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const std::vector<std::int64_t>& dia = dias_ny(D);
    const int n = barras(p, 0);
    motor::Mascara r(D.n);
    // One day at a time: its first n bars make the range, every later bar of it may break out.
    for (motor::Barra inicio = 0; inicio < D.n;) {
        motor::Barra fin = inicio;
        while (fin < D.n && dia[fin] == dia[inicio]) ++fin;
        double hh = NaN, ll = NaN;
        for (motor::Barra i = inicio; i < fin && i - inicio < n; ++i) {
            hh = std::isnan(hh) ? D.h[i] : std::max(hh, D.h[i]);
            ll = std::isnan(ll) ? D.l[i] : std::min(ll, D.l[i]);
        }
        for (motor::Barra i = inicio + std::max(n, 0); i < fin; ++i) {
            if (i == 0) continue;
            // The previous close is compared with this day's level, also on the first bar after
            // the range.
            const bool evento =
                compra ? (D.c[i] > hh && D.c[i - 1] <= hh) : (D.c[i] < ll && D.c[i - 1] >= ll);
            if (evento) r.poner(i);
        }
        inicio = fin;
    }
    return r;
}

motor::Mascara fibonacci(const motor::Datos& D, std::string_view fam, Parametros p, bool compra) {
    const int n = barras(p, 0);
    const std::int64_t pos = comun::truncar(par(p, 1));
    const auto largo = static_cast<std::int64_t>(FIB.size());
    const std::int64_t k = pos < 0 ? pos + largo : pos;
    if (k < 0 || k >= largo)
        throw comun::ErrorIndice(static_cast<std::size_t>(pos < 0 ? -pos : pos), FIB.size());
    const double r = FIB[k];
    const int m2 = std::max(2, mitad(n));
    const auto alto = altos(D, n, m2);
    const auto bajo = bajos(D, n, m2);
    const auto &hi1 = alto.vieja, &hi2 = alto.reciente;
    const auto &lo1 = bajo.vieja, &lo2 = bajo.reciente;
    // The swing bars depend on the window and the side only: the four levels share them.
    const auto impulso = compartida<motor::Mascara>(D, {compra ? "fib_imp|1" : "fib_imp|-1", {static_cast<double>(n)}}, [&] {
        // An upward swing: higher low and higher high in the recent part; the mirror downward.
        return donde(D.n, [&](motor::Barra i) {
            const double h1 = hi1[i], h2 = hi2[i], l1 = lo1[i], l2 = lo2[i];
            return compra ? (l1 < l2 && h2 > h1) : (h1 > h2 && l2 < l1);
        });
    });
    const auto nivel = [&](motor::Barra i) {
        return compra ? hi2[i] - r * (hi2[i] - lo1[i]) : lo2[i] + r * (hi1[i] - lo2[i]);
    };
    // The level is read on swing bars only (and the bar before, for a crossing).
    motor::Mascara m(D.n);
    if (fam == "fib_ruptura") {
        impulso->recorrer(1, D.n, [&](motor::Barra i) {
            const double ahora = nivel(i), antes = nivel(i - 1);
            if (compra ? D.c[i] > ahora && D.c[i - 1] <= antes : ahora > D.c[i] && antes <= D.c[i - 1]) m.poner(i);
        });
        return m;
    }
    impulso->recorrer(0, D.n, [&](motor::Barra i) {
        const double v = nivel(i);
        if (compra ? (D.l[i] <= v && D.c[i] > v && D.c[i] > D.o[i]) : (D.h[i] >= v && D.c[i] < v && D.c[i] < D.o[i]))
            m.poner(i);
    });
    return m;
}

motor::Mascara doble_suelo(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int n = barras(p, 0);
    const double tol = par(p, 1) / 1000;
    const int m2 = std::max(3, mitad(n));
    // Lows for a double bottom, highs for a double top; the neckline is the other extreme of
    // the whole window.
    const auto marcar = [&](const auto& x, const auto& cuello) {
        // The neckline crossings depend on the window and side only: every tolerance shares them.
        const auto m = compartida<motor::Mascara>(D, {compra ? "cuello|1" : "cuello|-1", {static_cast<double>(n)}},
                                          [&] { return cierre_cruza(D, cuello, compra); });
        motor::Mascara r(D.n);
        m->recorrer(0, D.n, [&](motor::Barra i) {
            if (std::abs(x.vieja[i] - x.reciente[i]) <= tol * x.vieja[i]) r.poner(i);
        });
        return r;
    };
    if (compra) {
        const auto x = bajos(D, n, m2);
        return marcar(x, Tarde<comp::Ventana<true>>{comp::alto_max(D, n), 1});
    }
    const auto x = altos(D, n, m2);
    return marcar(x, Tarde<comp::Ventana<false>>{comp::bajo_min(D, n), 1});
}

}  // namespace generador::familias
