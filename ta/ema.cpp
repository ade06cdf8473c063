/*
 * Exponential moving average, as a bare kernel on pointers and as a checked function that
 * allocates the result and skips leading NaN bars.
 */
#include "ta/nucleo.hpp"

namespace ta {

// Seeded with the simple mean of the first `periodo` bars.
void detalle::ema(const double* x, Indice n, int periodo, double k, double* out) {
    const Indice lb = periodo - 1;
    if (n <= lb) return;
    double total = 0.0;
    for (Indice i = 0; i < periodo; ++i) total += x[i];
    double previo = total / periodo;
    out[lb] = previo;
    for (Indice i = periodo; i < n; ++i) {
        previo = ((x[i] - previo) * k) + previo;
        out[i] = previo;
    }
}

int EMA_lookback(int periodo) {
    detalle::comprobar_periodo("EMA", "periodo", periodo, 2);
    return periodo - 1;
}

Reales EMA(Serie x, int periodo) {
    EMA_lookback(periodo);
    Reales out = detalle::nans(x.size());
    const Indice b = detalle::inicio("EMA", {x});
    // Input and output shift together, so results keep their bar: with two leading NaN and
    // `periodo` 3, the first value lands on bar 4.
    detalle::ema(x.data() + b, std::ssize(x) - b, periodo, detalle::k_ema(periodo), out.data() + b);
    return out;
}

}  // namespace ta
