/*
 * Computes the true range and its smoothed average. Each range needs the previous close, so bar 0
 * has none and the first average falls on bar periodo, counted from the offset that
 * detalle::inicio returns.
 */
#include <cmath>

#include "ta/nucleo.hpp"

namespace ta {

namespace {
// A gap counts: high 12, low 11 and previous close 9 give 3, not 1.
inline double rango_verdadero(double h, double l, double cierre_previo) {
    double mayor = h - l;
    const double a = std::fabs(cierre_previo - h);
    const double b = std::fabs(cierre_previo - l);
    if (a > mayor) mayor = a;
    if (b > mayor) mayor = b;
    return mayor;
}
}  // namespace

void detalle::trange(const double* h, const double* l, const double* c, Indice n, double* out) {
    // Leaves out[0] untouched; in ATR it stays NaN.
    for (Indice i = 1; i < n; ++i) out[i] = rango_verdadero(h[i], l[i], c[i - 1]);
}

int ATR_lookback(int periodo) {
    detalle::comprobar_periodo("ATR", "periodo", periodo, 1);
    return periodo;
}

// Wilder's average of the true range, seeded with the simple mean of the first `periodo` ranges.
Reales ATR(Serie alto, Serie bajo, Serie cierre, int periodo) {
    ATR_lookback(periodo);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("ATR", {alto, bajo, cierre});
    const Indice n = std::ssize(alto) - b;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b;
    double* o = out.data() + b;
    if (periodo == 1) {
        detalle::trange(h, l, c, n, o);
        return out;
    }
    if (n <= periodo) return out;
    double total = 0.0;
    for (Indice i = 1; i <= periodo; ++i) total += rango_verdadero(h[i], l[i], c[i - 1]);
    double previo = total / periodo;
    o[periodo] = previo;
    const double resto = periodo - 1;
    for (Indice i = periodo + 1; i < n; ++i) {
        // With periodo 14, an average of 2 and a range of 3.4: (2 * 13 + 3.4) / 14 = 2.1.
        previo *= resto;
        previo += rango_verdadero(h[i], l[i], c[i - 1]);
        previo /= periodo;
        o[i] = previo;
    }
    return out;
}

}  // namespace ta
