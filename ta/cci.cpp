#include <cmath>
#include <vector>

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
// rounding residues. The typical prices live in a ring of `periodo` slots.
Reales CCI(Serie alto, Serie bajo, Serie cierre, int periodo) {
    const Indice lb = CCI_lookback(periodo);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("CCI", {alto, bajo, cierre});
    const Indice n = std::ssize(alto) - b;
    if (n <= lb) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b;
    double* o = out.data() + b;
    std::vector<double> anillo(periodo);
    double previo = NAN_;
    Indice iguales = 0;
    auto meter = [&](Indice i, Indice ranura) {
        const double tp = (h[i] + l[i] + c[i]) / 3.0;
        iguales = tp == previo ? iguales + 1 : 1;
        previo = tp;
        anillo[ranura] = tp;
    };
    for (Indice i = 0; i < lb; ++i) meter(i, i % periodo);
    for (Indice i = lb, ranura = lb % periodo; i < n; ++i, ranura = ranura + 1 == periodo ? 0 : ranura + 1) {
        meter(i, ranura);
        if (iguales >= periodo) {
            o[i] = 0.0;
            continue;
        }
        double total = 0.0;
        for (int j = 0; j < periodo; ++j) total += anillo[j];
        const double media = total / periodo;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        int j = 0;
        for (; j + 4 <= periodo; j += 4)
            for (int k = 0; k < 4; ++k) s[k] += std::fabs(anillo[j + k] - media);
        for (; j < periodo; ++j) s[0] += std::fabs(anillo[j] - media);
        const double desviacion = ((s[0] + s[1]) + (s[2] + s[3])) / periodo;
        const double distancia = previo - media;
        o[i] = (distancia != 0.0 && desviacion != 0.0) ? distancia / (0.015 * desviacion) : 0.0;
    }
    return out;
}

}  // namespace ta
