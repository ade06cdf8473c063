#include "ta/nucleo.hpp"

namespace ta {

int LINEARREG_SLOPE_lookback(int periodo) {
    detalle::comprobar_periodo("LINEARREG_SLOPE", "periodo", periodo, 2);
    return periodo - 1;
}

// Least-squares slope over the window, x counting bars back from the newest (0..p-1).
// The slope is a small difference of two large products, so near zero it keeps only the digits
// that the rounding of the sums leaves: sliding sums drift from TA-Lib's by far more than its
// digits allow. The sums are therefore taken afresh each bar, oldest bar first as TA-Lib adds
// them, for BLOQUE bars at once: their chains are independent, so the processor overlaps them.
Reales LINEARREG_SLOPE(Serie x, int periodo) {
    const Indice lb = LINEARREG_SLOPE_lookback(periodo);
    Reales out = detalle::nans(x.size());
    const Indice b = detalle::inicio("LINEARREG_SLOPE", {x});
    const Indice n = std::ssize(x) - b;
    const double* v = x.data() + b;
    double* o = out.data() + b;
    if (n <= lb) return out;
    const double p = periodo;
    const double suma_x = p * (p - 1) * 0.5;
    const double suma_x2 = p * (p - 1) * (2 * p - 1) / 6;
    const double divisor = suma_x * suma_x - p * suma_x2;
    constexpr int BLOQUE = 8;
    Indice i = lb;
    for (; i + BLOQUE <= n; i += BLOQUE) {
        double y[BLOQUE] = {}, xy[BLOQUE] = {};
        for (Indice atras = lb; atras >= 0; --atras) {
            const double peso = static_cast<double>(atras);
            const double* w = v + i - atras;
            for (int k = 0; k < BLOQUE; ++k) {
                y[k] += w[k];
                xy[k] += peso * w[k];
            }
        }
        for (int k = 0; k < BLOQUE; ++k) o[i + k] = (p * xy[k] - suma_x * y[k]) / divisor;
    }
    for (; i < n; ++i) {
        double y = 0.0, xy = 0.0;
        for (Indice atras = lb; atras >= 0; --atras) {
            y += v[i - atras];
            xy += static_cast<double>(atras) * v[i - atras];
        }
        o[i] = (p * xy - suma_x * y) / divisor;
    }
    return out;
}

}  // namespace ta
