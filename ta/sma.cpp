#include "ta/nucleo.hpp"

namespace ta {

void detalle::sma(const double* x, Indice n, int periodo, double* out) {
    const Indice lb = periodo - 1;
    if (n <= lb) return;
    double total = 0.0;
    Indice i = 0;
    for (; i < lb; ++i) total += x[i];
    // Add the new bar, take the mean, then drop the oldest: TA-Lib's order of operations.
    for (Indice atras = 0; i < n; ++i, ++atras) {
        total += x[i];
        const double t = total;
        total -= x[atras];
        out[i] = t / periodo;
    }
}

int SMA_lookback(int periodo) {
    detalle::comprobar_periodo("SMA", "periodo", periodo, 2);
    return periodo - 1;
}

Reales SMA(Serie x, int periodo) {
    SMA_lookback(periodo);
    Reales out = detalle::nans(x.size());
    const Indice b = detalle::inicio("SMA", {x});
    detalle::sma(x.data() + b, std::ssize(x) - b, periodo, out.data() + b);
    return out;
}

}  // namespace ta
