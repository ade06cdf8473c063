#include <cstring>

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
// them, for BLOQUE bars at once: their chains are independent, so they run side by side.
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
    // Pairs of bars in SSE2 lanes: each lane does the scalar operations, in the same order.
    // Named accumulators, so that they stay in registers.
    typedef double Par __attribute__((vector_size(16)));
    constexpr int BLOQUE = 8;
    auto cargar = [](const double* w) {
        Par par;
        std::memcpy(&par, w, sizeof par);
        return par;
    };
    Indice i = lb;
    for (; i + BLOQUE <= n; i += BLOQUE) {
        Par y0 = {}, y1 = {}, y2 = {}, y3 = {}, xy0 = {}, xy1 = {}, xy2 = {}, xy3 = {};
        for (Indice atras = lb; atras >= 0; --atras) {
            const Par peso = {static_cast<double>(atras), static_cast<double>(atras)};
            const double* w = v + i - atras;
            const Par a = cargar(w), b2 = cargar(w + 2), c = cargar(w + 4), d = cargar(w + 6);
            y0 += a;
            y1 += b2;
            y2 += c;
            y3 += d;
            xy0 += peso * a;
            xy1 += peso * b2;
            xy2 += peso * c;
            xy3 += peso * d;
        }
        const Par ys[4] = {y0, y1, y2, y3}, xys[4] = {xy0, xy1, xy2, xy3};
        for (int k = 0; k < 4; ++k)
            for (int lado = 0; lado < 2; ++lado)
                o[i + 2 * k + lado] = (p * xys[k][lado] - suma_x * ys[k][lado]) / divisor;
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
