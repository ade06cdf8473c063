#include <cmath>

#include "ta/nucleo.hpp"

namespace ta {

int BBANDS_lookback(int periodo, double desv_arriba, double desv_abajo) {
    detalle::comprobar_periodo("BBANDS", "periodo", periodo, 2);
    detalle::comprobar_real("BBANDS", "desv_arriba", desv_arriba, -REAL_MAXIMO, REAL_MAXIMO);
    detalle::comprobar_real("BBANDS", "desv_abajo", desv_abajo, -REAL_MAXIMO, REAL_MAXIMO);
    return periodo - 1;
}

// Simple average with bands at a number of population deviations; the variance is the mean of
// squares minus the square of the mean, running over the window, as TA-Lib computes it.
Bandas BBANDS(Serie x, int periodo, double desv_arriba, double desv_abajo) {
    const Indice lb = BBANDS_lookback(periodo, desv_arriba, desv_abajo);
    Bandas r{detalle::nans(x.size()), detalle::nans(x.size()), detalle::nans(x.size())};
    const Indice b = detalle::inicio("BBANDS", {x});
    const Indice n = std::ssize(x) - b;
    const double* v = x.data() + b;
    double *sup = r.superior.data() + b, *med = r.media.data() + b, *inf = r.inferior.data() + b;
    if (n <= lb) return r;
    // The simple average and the sum of squares in one loop, so that their chains overlap.
    typedef double Par __attribute__((vector_size(16)));
    const double p = periodo;
    double total = 0.0, cuadrados = 0.0;
    for (Indice i = 0; i < lb; ++i) total += v[i];
    for (Indice i = 0; i < lb; ++i) cuadrados += v[i] * v[i];
    for (Indice i = lb, atras = 0; i < n; ++i, ++atras) {
        total += v[i];
        cuadrados += v[i] * v[i];
        // Both divisions in one SSE2 instruction, each lane as the scalar one.
        const Par cocientes = Par{total, cuadrados} / p;
        total -= v[atras];
        cuadrados -= v[atras] * v[atras];
        const double media = cocientes[0];
        med[i] = media;
        const double varianza = cocientes[1] - media * media;
        const double desv = cero_o_negativo(varianza) ? 0.0 : std::sqrt(varianza);
        sup[i] = media + desv * desv_arriba;
        inf[i] = media - desv * desv_abajo;
    }
    return r;
}

}  // namespace ta
