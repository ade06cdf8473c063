// Wilder's directional movement: +DI, -DI and ADX.
#include <cmath>

#include "ta/nucleo.hpp"

namespace ta {

namespace {

struct Paso {
    double mas, menos, rango;  // +DM, -DM, true range of the bar
};

// Reads bar i - 1 as well, so `i` must be at least 1.
inline Paso paso(const double* h, const double* l, const double* c, Indice i) {
    const double sube = h[i] - h[i - 1], baja = l[i - 1] - l[i];
    double r = h[i] - l[i];
    // A gap from the previous close can exceed the bar's own height: close 10, then a bar from 12
    // to 13, gives a range of 3 and not 1.
    const double a = std::fabs(c[i - 1] - h[i]), z = std::fabs(c[i - 1] - l[i]);
    if (a > r) r = a;
    if (z > r) r = z;
    // Only the larger move counts. A high rising by 2 while the low falls by 1 gives +DM 2 and -DM
    // 0; equal moves give 0 for both.
    return {(sube > 0 && sube > baja) ? sube : 0.0, (baja > 0 && sube < baja) ? baja : 0.0, r};
}

// Wilder's sums of +DM, -DM and TR; `sumar` adds the first periodo - 1 bars, `suavizar` the rest.
struct Suma {
    double mas = 0, menos = 0, rango = 0;
    void sumar(const Paso& p) {
        if (p.mas > 0) mas += p.mas;
        if (p.menos > 0) menos += p.menos;
        rango += p.rango;
    }
    // Each sum loses a `periodo`-th of itself before the new bar enters: with `periodo` 14, a sum
    // of 28 and a new value of 3 become 28 - 2 + 3 = 29.
    void suavizar(const Paso& p, double periodo) {
        mas = p.mas > 0 ? mas - (mas / periodo) + p.mas : mas - (mas / periodo);
        menos = p.menos > 0 ? menos - (menos / periodo) + p.menos : menos - (menos / periodo);
        rango = rango - (rango / periodo) + p.rango;
    }
};

// Shared body of both directional indicators; `mas` picks the +DM or the -DM sum at compile time,
// and `nombre` goes into the error texts.
template <bool mas>
Reales indicador(const char* nombre, Serie alto, Serie bajo, Serie cierre, int periodo) {
    detalle::comprobar_periodo(nombre, "periodo", periodo, 1);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio(nombre, {alto, bajo, cierre});
    const Indice n = std::ssize(alto) - b;
    if (n <= periodo) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b;
    double* o = out.data() + b;
    // With a period of one there is nothing to smooth, so each bar's movement is divided by its
    // own range.
    if (periodo == 1) {
        for (Indice i = 1; i < n; ++i) {
            const Paso p = paso(h, l, c, i);
            const double dm = mas ? p.mas : p.menos;
            o[i] = (dm > 0 && !es_cero(p.rango)) ? 100.0 * (dm / p.rango) : 0.0;
        }
        return out;
    }
    Suma s;
    // Bar 0 has no predecessor, so the sums start at bar 1. Bar `periodo` then goes through
    // `suavizar` before the first output is written.
    for (Indice i = 1; i < periodo; ++i) s.sumar(paso(h, l, c, i));
    for (Indice i = periodo; i < n; ++i) {
        s.suavizar(paso(h, l, c, i), periodo);
        // Both operands are sums on the same scale, so they need no division by `periodo` first.
        o[i] = es_cero(s.rango) ? 0.0 : 100.0 * ((mas ? s.mas : s.menos) / s.rango);
    }
    return out;
}

}  // namespace

int PLUS_DI_lookback(int periodo) {
    detalle::comprobar_periodo("PLUS_DI", "periodo", periodo, 1);
    return periodo;
}
int MINUS_DI_lookback(int periodo) {
    detalle::comprobar_periodo("MINUS_DI", "periodo", periodo, 1);
    return periodo;
}
Reales PLUS_DI(Serie alto, Serie bajo, Serie cierre, int periodo) {
    return indicador<true>("PLUS_DI", alto, bajo, cierre, periodo);
}
Reales MINUS_DI(Serie alto, Serie bajo, Serie cierre, int periodo) {
    return indicador<false>("MINUS_DI", alto, bajo, cierre, periodo);
}

int ADX_lookback(int periodo) {
    detalle::comprobar_periodo("ADX", "periodo", periodo, 2);
    // With `periodo` 14 the first DX falls on bar 14, and the fourteen values of the seed run to
    // bar 27.
    return 2 * periodo - 1;
}

// Wilder's average of DX = 100 |+DI - -DI| / (+DI + -DI), seeded with the mean of the first
// `periodo` values; a bar without DX (no range, or no directional movement) keeps the average.
Reales ADX(Serie alto, Serie bajo, Serie cierre, int periodo) {
    const Indice lb = ADX_lookback(periodo);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("ADX", {alto, bajo, cierre});
    const Indice n = std::ssize(alto) - b;
    if (n <= lb) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b;
    double* o = out.data() + b;
    const double p = periodo;
    Suma s;
    for (Indice i = 1; i < periodo; ++i) s.sumar(paso(h, l, c, i));
    // DX of the bar, or a negative value when it has none.
    auto dx = [&s] {
        // `s` is captured by reference, so the result belongs to the bar last passed to
        // `suavizar`; call it after that step.
        if (es_cero(s.rango)) return -1.0;
        const double menos = 100.0 * (s.menos / s.rango), mas = 100.0 * (s.mas / s.rango);
        const double suma = menos + mas;
        if (es_cero(suma)) return -1.0;
        return 100.0 * (std::fabs(menos - mas) / suma);
    };
    double suma_dx = 0.0;
    for (Indice i = periodo; i <= lb; ++i) {
        s.suavizar(paso(h, l, c, i), p);
        const double d = dx();
        // A bar without DX adds nothing here, while the divisor below stays `p`.
        if (d >= 0) suma_dx += d;
    }
    double adx = suma_dx / p;
    o[lb] = adx;
    for (Indice i = lb + 1; i < n; ++i) {
        s.suavizar(paso(h, l, c, i), p);
        const double d = dx();
        // With `p` 14, an average of 20 and a DX of 34 give (20 * 13 + 34) / 14 = 21.
        if (d >= 0) adx = ((adx * (p - 1)) + d) / p;
        o[i] = adx;
    }
    return out;
}

}  // namespace ta
