/*
 * Turns the prices and indicators of one market into buy and sell masks, one function per signal
 * family. senales picks the family by name; the family reads its parameters by position, computes
 * its indicator series and marks the bars where a condition is met. Some families test two
 * adjacent bars for a crossing, others reduce the rule to one true/false series and leave the
 * edges to cruces, and the channel families use extremo_previo for levels that exclude the current
 * bar. Undefined indicator values are NaN, and the code relies on every ordered comparison with
 * NaN being false.
 */
#include "engine/senales.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "ta/ta.hpp"
#include "ta/ventana.hpp"

namespace motor {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Indexing a span is unchecked, so a list that is too short has to be stopped here.
double param(std::span<const double> p, std::size_t i) {
    if (i >= p.size()) throw comun::ErrorIndice(i, p.size());
    return p[i];
}

int periodo(std::span<const double> p, std::size_t i) {
    std::int64_t x = comun::truncar(param(p, i));
    // Checked while still 64 bits wide, because narrowing first could turn a huge period into a
    // plausible one. A parameter of 14.9 gives 14.
    if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
        throw ErrorMotor("periodo fuera de rango: " + std::to_string(x));
    return static_cast<int>(x);
}

// Highest (lowest) value of the `ventana` bars before each bar: r[i] over x[i-ventana .. i-1];
// NaN while i < ventana or when the window holds a NaN. On ties the latest bar wins.
std::vector<double> extremo_previo(const std::vector<double>& x, int ventana, bool maximo) {
    const std::size_t n = x.size();
    std::vector<double> r(n, NaN);
    // No window means no level: all values stay NaN and no comparison against them can signal.
    if (ventana <= 0) return r;
    const std::size_t w = static_cast<std::size_t>(ventana);
    if (n <= w) return r;
    // Without NaN, the extremes come from ta's block scans (same values, latest bar on ties)
    // in O(1) per bar without branches: r[i] is the window that ends at bar i - 1.
    const auto m = static_cast<std::ptrdiff_t>(n - 1);
    // The scan covers only the first n - 1 bars and writes one place to the right, which keeps bar
    // i out of its own window.
    if (ta::detalle::sin_nan(x.data(), m)) {
        if (maximo)
            ta::detalle::extremos<true>(x.data(), m, ventana, r.data() + 1);
        else
            ta::detalle::extremos<false>(x.data(), m, ventana, r.data() + 1);
        return r;
    }
    // A monotonic queue, one pass.
    std::vector<std::size_t> cola(n);
    // cola[cabeza..fin) holds bar indices, best value first. For a maximum over x = 5, 3, 4 with w
    // = 2, r[2] is 5; at i = 3 the 4 evicts the 3, index 0 expires and r[3] is 4. Each index is
    // pushed at most once, so n slots suffice.
    std::size_t cabeza = 0, fin = 0, nans = 0;
    auto mejor = [&](double a, double b) { return maximo ? a >= b : a <= b; };
    for (std::size_t i = 0; i < n; ++i) {
        // Window for r[i] is x[i-w .. i-1]: push x[i-1], drop x[i-w-1].
        if (i >= 1) {
            const std::size_t j = i - 1;
            // NaN never enters the queue, where it would break the ordering; the counter blanks
            // the results while one is in the window.
            if (std::isnan(x[j])) {
                ++nans;
            } else {
                while (fin > cabeza && mejor(x[j], x[cola[fin - 1]])) --fin;
                cola[fin++] = j;
            }
        }
        if (i >= w + 1 && std::isnan(x[i - w - 1])) --nans;
        while (fin > cabeza && cola[cabeza] + w < i) ++cabeza;
        if (i >= w && nans == 0 && fin > cabeza) r[i] = x[cola[cabeza]];
    }
    return r;
}

// Buy where x becomes true, sell where it stops being true (x before bar 0 is false).
Senales cruces(const std::vector<bool>& x) {
    // The series false, true, true, false buys at bar 1 and sells at bar 3.
    const Barra n = static_cast<Barra>(x.size());
    Senales s{Mascara(n), Mascara(n)};
    bool previo = false;
    for (Barra i = 0; i < n; ++i) {
        if (x[i] && !previo) s.compra.poner(i);
        if (!x[i] && previo) s.venta.poner(i);
        previo = x[i];
    }
    return s;
}

Senales rsi(const Datos& D, std::span<const double> p) {
    const int per = periodo(p, 0);
    const double nivel = param(p, 1);
    const auto r = ta::RSI(D.c, per);
    Senales s{Mascara(D.n), Mascara(D.n)};
    for (Barra i = 1; i < D.n; ++i) {
        // With nivel 30, a move from 28 to 31 buys and one from 72 to 69 sells; a previous value
        // of exactly 30 does not count as below.
        if (r[i - 1] < nivel && r[i] >= nivel) s.compra.poner(i);
        if (r[i - 1] > 100 - nivel && r[i] <= 100 - nivel) s.venta.poner(i);
    }
    return s;
}

Senales boll(const Datos& D, std::span<const double> p) {
    const int per = periodo(p, 0);
    const double desv = param(p, 1);
    const auto b = ta::BBANDS(D.c, per, desv, desv);
    const auto& c = D.c;
    Senales s{Mascara(D.n), Mascara(D.n)};
    for (Barra i = 1; i < D.n; ++i) {
        // Each close is compared with the band of its own bar, so the signal is the return inside
        // after a close outside.
        if (c[i - 1] < b.inferior[i - 1] && c[i] >= b.inferior[i]) s.compra.poner(i);
        if (c[i - 1] > b.superior[i - 1] && c[i] <= b.superior[i]) s.venta.poner(i);
    }
    return s;
}

Senales donchian(const Datos& D, std::span<const double> p) {
    const int per = periodo(p, 0);
    // extremo_previo would accept a negative window and quietly give no signals, so it is refused
    // here.
    if (per < 0) throw ErrorMotor("ventana negativa: " + std::to_string(per));
    const auto hi = extremo_previo(D.h, per, true);
    const auto lo = extremo_previo(D.l, per, false);
    Senales s{Mascara(D.n), Mascara(D.n)};
    for (Barra i = 0; i < D.n; ++i) {
        // No crossing is required: every close beyond the channel marks its bar again.
        if (D.c[i] > hi[i]) s.compra.poner(i);
        if (D.c[i] < lo[i]) s.venta.poner(i);
    }
    return s;
}

Senales ema(const Datos& D, std::span<const double> p) {
    const int a = periodo(p, 0), b = periodo(p, 1);
    const auto ea = ta::EMA(D.c, a);
    const auto eb = ta::EMA(D.c, b);
    std::vector<bool> x(D.n);
    // NaN counts as not above, so if the first average already leads on the first bar where both
    // are defined, that bar buys.
    for (Barra i = 0; i < D.n; ++i) x[i] = ea[i] > eb[i];
    return cruces(x);
}

Senales momento(const Datos& D, std::span<const double> p) {
    const auto r = ta::ROC(D.c, periodo(p, 0));
    std::vector<bool> x(D.n);
    for (Barra i = 0; i < D.n; ++i) x[i] = r[i] > 0;
    return cruces(x);
}

Senales keltner(const Datos& D, std::span<const double> p) {
    const int per = periodo(p, 0);
    const double k = param(p, 1);
    const auto m = ta::EMA(D.c, per);
    std::vector<double> up(D.n), dn(D.n);
    for (Barra i = 0; i < D.n; ++i) {
        // With m = 100, k = 2 and an ATR of 1.5 the bands are 103 and 97. The period in p sets
        // only the average; the ATR comes ready in D.
        up[i] = m[i] + k * D.atr[i];
        dn[i] = m[i] - k * D.atr[i];
    }
    const auto& c = D.c;
    Senales s{Mascara(D.n), Mascara(D.n)};
    for (Barra i = 1; i < D.n; ++i) {
        // Here the previous bar needs a defined band too, so the first defined bar cannot signal.
        if (c[i] > up[i] && c[i - 1] <= up[i - 1]) s.compra.poner(i);
        if (c[i] < dn[i] && c[i - 1] >= dn[i - 1]) s.venta.poner(i);
    }
    return s;
}

Senales interior(const Datos& D, std::span<const double> p) {
    const int per = periodo(p, 0);
    if (per < 0) throw ErrorMotor("ventana negativa: " + std::to_string(per));
    // Bar j is inside the `per` bars that end two bars before it: ma[j] = hi[j - 1].
    const auto hi = extremo_previo(D.h, per, true);
    const auto lo = extremo_previo(D.l, per, false);
    std::vector<bool> dentro(D.n, false);
    // With per = 3 and j = 9, hi[8] covers bars 5 to 7.
    for (Barra j = 1; j < D.n; ++j) dentro[j] = D.h[j] < hi[j - 1] && D.l[j] > lo[j - 1];
    Senales s{Mascara(D.n), Mascara(D.n)};
    for (Barra i = 1; i < D.n; ++i) {
        if (!dentro[i - 1]) continue;
        // The breakout is measured against the inside bar itself, not the wider range around it.
        if (D.c[i] > D.h[i - 1]) s.compra.poner(i);
        if (D.c[i] < D.l[i - 1]) s.venta.poner(i);
    }
    return s;
}

Senales envolvente(const Datos& D) {
    const auto e = ta::CDLENGULFING(D.o, D.h, D.l, D.c);
    Senales s{Mascara(D.n), Mascara(D.n)};
    for (Barra i = 0; i < D.n; ++i) {
        if (e[i] > 0) s.compra.poner(i);
        if (e[i] < 0) s.venta.poner(i);
    }
    return s;
}

}  // namespace

Senales senales(const Datos& D, std::string_view fam, std::span<const double> p) {
    // Without bars this returns before p is read; donchian and interior still check p on empty
    // data.
    if (fam == "rsi") return D.n ? rsi(D, p) : Senales{};
    if (fam == "boll") return D.n ? boll(D, p) : Senales{};
    if (fam == "donchian") return donchian(D, p);
    if (fam == "ema") return D.n ? ema(D, p) : Senales{};
    if (fam == "momento") return D.n ? momento(D, p) : Senales{};
    if (fam == "keltner") return D.n ? keltner(D, p) : Senales{};
    if (fam == "interior") return interior(D, p);
    return D.n ? envolvente(D) : Senales{};
}

// Order is kept, since the families read by position.
std::vector<double> parametros(const comun::Json& p) {
    std::vector<double> v;
    if (!p.is_array()) throw comun::ErrorValor("parámetros de señal que no son una lista");
    v.reserve(p.size());
    for (const auto& x : p) v.push_back(comun::numero(x, "p"));
    return v;
}

}  // namespace motor
