/*
 * Computes a moving average whose speed follows how directly the price travels. The path length is
 * kept as a sliding sum, one step leaving and one entering per bar, so the cost per bar does not
 * depend on `periodo`.
 */
#include <cmath>

#include "ta/nucleo.hpp"

namespace ta {

int KAMA_lookback(int periodo) {
    detalle::comprobar_periodo("KAMA", "periodo", periodo, 2);
    return periodo;
}

// Kaufman's adaptive average: the efficiency ratio (net change over the sum of bar-to-bar
// changes) sets a smoothing constant between those of 2 and 30 bars, squared.
Reales KAMA(Serie x, int periodo) {
    KAMA_lookback(periodo);
    Reales out = detalle::nans(x.size());
    const Indice b = detalle::inicio("KAMA", {x});
    const Indice n = std::ssize(x) - b;
    const double* v = x.data() + b;
    double* o = out.data() + b;
    if (n <= periodo) return out;
    const double lenta = 2.0 / (30.0 + 1.0);
    const double diferencia = 2.0 / (2.0 + 1.0) - lenta;
    double recorrido = 0.0;
    for (Indice i = 0; i < periodo; ++i) recorrido += std::fabs(v[i] - v[i + 1]);
    double kama = v[periodo - 1];
    double saliente = v[0];
    for (Indice i = periodo, atras = 0; i < n; ++i, ++atras) {
        const double neto = v[i] - v[atras];
        // The first pass uses the sum as built above; later passes drop the step from `saliente`
        // to `v[atras]`.
        if (i > periodo) {
            recorrido -= std::fabs(saliente - v[atras]);
            recorrido += std::fabs(v[i] - v[i - 1]);
        }
        saliente = v[atras];
        // A flat window would divide by zero, so it counts as fully efficient.
        const double eficiencia = (recorrido <= neto || es_cero(recorrido)) ? 1.0 : std::fabs(neto / recorrido);
        double constante = (eficiencia * diferencia) + lenta;
        // Efficiency 1 gives (2/3)² ≈ 0.444, efficiency 0 gives (2/31)² ≈ 0.0042.
        constante *= constante;
        kama = ((v[i] - kama) * constante) + kama;
        o[i] = kama;
    }
    return out;
}

}  // namespace ta
