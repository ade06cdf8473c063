/*
 * Computes RSI and CMO from the same running averages of gains and losses. The public functions
 * check the period and pass the matching `nucleo` instance to `una`, which allocates and aligns
 * the output; `detalle::rsi` exposes the bare kernel, which STOCHRSI runs into its own buffer.
 */
#include "ta/nucleo.hpp"

namespace ta {

namespace {

// Wilder's smoothing of gains and losses; `cmo` picks (gains - losses) over RSI's gains alone.
template <bool cmo>
void nucleo(const double* x, Indice n, int periodo, double* out) {
    if (n <= periodo) return;
    double ganancia = 0.0, perdida = 0.0, previo = x[0];
    for (Indice i = 1; i <= periodo; ++i) {
        const double d = x[i] - previo;
        previo = x[i];
        if (d < 0)
            perdida -= d;
        else
            ganancia += d;
    }
    perdida /= periodo;
    ganancia /= periodo;
    auto valor = [&] {
        const double suma = ganancia + perdida;
        // With no movement the ratio would be 0/0; both indicators report 0 there.
        if (es_cero(suma)) return 0.0;
        return cmo ? 100.0 * ((ganancia - perdida) / suma) : 100.0 * (ganancia / suma);
    };
    out[periodo] = valor();
    const double resto = periodo - 1;
    for (Indice i = periodo + 1; i < n; ++i) {
        const double d = x[i] - previo;
        previo = x[i];
        // With `periodo` 14, an average gain of 1 and a new gain of 2.4 become (1 * 13 + 2.4) / 14
        // = 1.1. On a bar without a gain the average still shrinks by 13/14.
        perdida *= resto;
        ganancia *= resto;
        if (d < 0)
            perdida -= d;
        else
            ganancia += d;
        perdida /= periodo;
        ganancia /= periodo;
        out[i] = valor();
    }
}

Reales una(const char* nombre, Serie x, int periodo, void (*k)(const double*, Indice, int, double*)) {
    Reales out = detalle::nans(x.size());
    const Indice b = detalle::inicio(nombre, {x});
    // A series shorter than the lookback stays all NaN, because the kernel returns without
    // writing.
    k(x.data() + b, std::ssize(x) - b, periodo, out.data() + b);
    return out;
}

}  // namespace

void detalle::rsi(const double* x, Indice n, int periodo, double* out) { nucleo<false>(x, n, periodo, out); }

int RSI_lookback(int periodo) {
    detalle::comprobar_periodo("RSI", "periodo", periodo, 2);
    return periodo;
}

int CMO_lookback(int periodo) {
    detalle::comprobar_periodo("CMO", "periodo", periodo, 2);
    return periodo;
}

Reales RSI(Serie x, int periodo) {
    RSI_lookback(periodo);
    return una("RSI", x, periodo, nucleo<false>);
}

Reales CMO(Serie x, int periodo) {
    CMO_lookback(periodo);
    return una("CMO", x, periodo, nucleo<true>);
}

}  // namespace ta
