#include "ta/nucleo.hpp"

namespace ta {

// Weights 1..periodo, newest heaviest; the weighted sum slides by adding periodo times the new
// bar and taking off the plain sum of the window.
void detalle::wma(const double* x, Indice n, int periodo, double* out) {
    const Indice lb = periodo - 1;
    if (n <= lb) return;
    const double divisor = static_cast<double>((static_cast<long long>(periodo) * (periodo + 1)) >> 1);
    double simple = 0.0, ponderada = 0.0;
    Indice i = 0;
    for (; i < lb; ++i) {
        simple += x[i];
        ponderada += x[i] * static_cast<double>(i + 1);
    }
    double saliente = 0.0;
    for (Indice atras = 0; i < n; ++i, ++atras) {
        simple += x[i];
        simple -= saliente;
        ponderada += x[i] * periodo;
        saliente = x[atras];
        out[i] = ponderada / divisor;
        ponderada -= simple;
    }
}

int WMA_lookback(int periodo) {
    detalle::comprobar_periodo("WMA", "periodo", periodo, 2);
    return periodo - 1;
}

Reales WMA(Serie x, int periodo) {
    WMA_lookback(periodo);
    Reales out = detalle::nans(x.size());
    const Indice b = detalle::inicio("WMA", {x});
    detalle::wma(x.data() + b, std::ssize(x) - b, periodo, out.data() + b);
    return out;
}

}  // namespace ta
