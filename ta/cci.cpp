#include <cmath>

#include "ta/nucleo.hpp"

namespace ta {

int CCI_lookback(int periodo) {
    detalle::comprobar_periodo("CCI", "periodo", periodo, 2);
    return periodo - 1;
}

// (typical price - its mean) / (0.015 * mean absolute deviation). The deviation is measured
// against the current mean, so it has no sliding form and is summed over the window each bar
// (in four partial sums). The mean is summed afresh too, in the order of TA-Lib's ring buffer
// (bar j in slot j mod periodo): near the mean the numerator keeps only the digits that this
// rounding leaves. A window whose typical prices are all equal gives 0, not a ratio of
// rounding residues.
Reales CCI(Serie alto, Serie bajo, Serie cierre, int periodo) {
    const Indice lb = CCI_lookback(periodo);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("CCI", {alto, bajo, cierre});
    const Indice n = std::ssize(alto) - b;
    if (n <= lb) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b;
    double* o = out.data() + b;
    Reales tp(n);
    for (Indice i = 0; i < n; ++i) tp[i] = (h[i] + l[i] + c[i]) / 3.0;
    Indice iguales = 1;
    for (Indice i = 1; i < lb; ++i) iguales = tp[i] == tp[i - 1] ? iguales + 1 : 1;
    Indice ranura = lb % periodo;  // slot of bar i
    for (Indice i = lb; i < n; ++i, ranura = ranura + 1 == periodo ? 0 : ranura + 1) {
        if (i > 0) iguales = tp[i] == tp[i - 1] ? iguales + 1 : 1;
        if (iguales >= periodo) {
            o[i] = 0.0;
            continue;
        }
        const Indice primera = i - lb, cero = i - ranura;
        double total = 0.0;
        for (Indice j = cero; j <= i; ++j) total += tp[j];
        for (Indice j = primera; j < cero; ++j) total += tp[j];
        const double media = total / periodo;
        const double* w = tp.data() + primera;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        Indice j = 0;
        for (; j + 4 <= periodo; j += 4)
            for (int k = 0; k < 4; ++k) s[k] += std::fabs(w[j + k] - media);
        for (; j < periodo; ++j) s[0] += std::fabs(w[j] - media);
        const double desviacion = ((s[0] + s[1]) + (s[2] + s[3])) / periodo;
        const double distancia = tp[i] - media;
        o[i] = (distancia != 0.0 && desviacion != 0.0) ? distancia / (0.015 * desviacion) : 0.0;
    }
    return out;
}

}  // namespace ta
