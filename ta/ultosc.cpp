#include <algorithm>
#include <cmath>

#include "ta/nucleo.hpp"

namespace ta {

int ULTOSC_lookback(int periodo1, int periodo2, int periodo3) {
    detalle::comprobar_periodo("ULTOSC", "periodo1", periodo1, 1);
    detalle::comprobar_periodo("ULTOSC", "periodo2", periodo2, 1);
    detalle::comprobar_periodo("ULTOSC", "periodo3", periodo3, 1);
    return std::max({periodo1, periodo2, periodo3});
}

// Buying pressure (close - true low) over true range, summed over three windows and weighted
// 4:2:1 from the shortest window to the longest.
Reales ULTOSC(Serie alto, Serie bajo, Serie cierre, int periodo1, int periodo2, int periodo3) {
    const Indice lb = ULTOSC_lookback(periodo1, periodo2, periodo3);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("ULTOSC", {alto, bajo, cierre});
    const Indice n = std::ssize(alto) - b;
    if (n <= lb) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b;
    double* o = out.data() + b;
    int p[3] = {periodo1, periodo2, periodo3};
    std::sort(p, p + 3);
    Reales presion(n), rango(n);
    for (Indice i = 1; i < n; ++i) {
        const double minimo = std::min(l[i], c[i - 1]);
        presion[i] = c[i] - minimo;
        double r = h[i] - l[i];
        const double a = std::fabs(c[i - 1] - h[i]), z = std::fabs(c[i - 1] - l[i]);
        if (a > r) r = a;
        if (z > r) r = z;
        rango[i] = r;
    }
    double sp[3] = {0, 0, 0}, sr[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        for (Indice i = lb - p[k] + 1; i < lb; ++i) {
            sp[k] += presion[i];
            sr[k] += rango[i];
        }
    for (Indice i = lb; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            sp[k] += presion[i];
            sr[k] += rango[i];
        }
        double suma = 0.0;
        if (!es_cero(sr[0])) suma += 4.0 * (sp[0] / sr[0]);
        if (!es_cero(sr[1])) suma += 2.0 * (sp[1] / sr[1]);
        if (!es_cero(sr[2])) suma += sp[2] / sr[2];
        for (int k = 0; k < 3; ++k) {
            sp[k] -= presion[i - p[k] + 1];
            sr[k] -= rango[i - p[k] + 1];
        }
        o[i] = 100.0 * (suma / 7.0);
    }
    return out;
}

}  // namespace ta
