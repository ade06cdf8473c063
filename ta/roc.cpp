/*
 * Compares each bar with the one `periodo` bars earlier, counting from the first bar that is not
 * NaN.
 */
#include "ta/nucleo.hpp"

namespace ta {

int ROC_lookback(int periodo) {
    detalle::comprobar_periodo("ROC", "periodo", periodo, 1);
    return periodo;
}

// Percent change over `periodo` bars; 0 where the older value is 0.
Reales ROC(Serie x, int periodo) {
    ROC_lookback(periodo);
    Reales out = detalle::nans(x.size());
    const Indice b = detalle::inicio("ROC", {x});
    const Indice n = std::ssize(x) - b;
    const double* v = x.data() + b;
    double* o = out.data() + b;
    for (Indice i = periodo; i < n; ++i) {
        const double antes = v[i - periodo];
        // A move from 50 to 55 gives (1.1 - 1) * 100 = 10.
        o[i] = antes != 0.0 ? ((v[i] / antes) - 1.0) * 100.0 : 0.0;
    }
    return out;
}

}  // namespace ta
