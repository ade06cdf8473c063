/*
 * Computes an oscillator in one pass from three running pairs of sums, buying pressure and true
 * range. The terms of each bar go into two rings shared by the three windows. A bar is stored and
 * added first, then the result is formed, and last the oldest term of each window is subtracted,
 * so the rings must still hold it.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "ta/nucleo.hpp"

namespace ta {

// The result is the longest period and not one less, because each term also needs the previous
// close.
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
    // The terms of the last bars, in rings whose size is a power of two.
    std::size_t tam = 1;
    while (tam < static_cast<std::size_t>(lb) + 1) tam <<= 1;
    // With a longest period of 28, tam is 32 and the mask 31 puts bar 40 in slot 8.
    const std::size_t mascara = tam - 1;
    std::vector<double> presion(tam), rango(tam);
    auto terminos = [&](Indice i) {
        const std::size_t r = static_cast<std::size_t>(i) & mascara;
        presion[r] = c[i] - std::min(l[i], c[i - 1]);
        double mayor = h[i] - l[i];
        const double a = std::fabs(c[i - 1] - h[i]), z = std::fabs(c[i - 1] - l[i]);
        if (a > mayor) mayor = a;
        if (z > mayor) mayor = z;
        rango[r] = mayor;
    };
    for (Indice i = 1; i < lb; ++i) terminos(i);
    double sp[3] = {0, 0, 0}, sr[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        for (Indice i = lb - p[k] + 1; i < lb; ++i) {
            sp[k] += presion[i & mascara];
            sr[k] += rango[i & mascara];
        }
    for (Indice i = lb; i < n; ++i) {
        terminos(i);
        for (int k = 0; k < 3; ++k) {
            sp[k] += presion[i & mascara];
            sr[k] += rango[i & mascara];
        }
        double suma = 0.0;
        // A window without range adds nothing, while the divisor stays 7.
        if (!es_cero(sr[0])) suma += 4.0 * (sp[0] / sr[0]);
        if (!es_cero(sr[1])) suma += 2.0 * (sp[1] / sr[1]);
        if (!es_cero(sr[2])) suma += sp[2] / sr[2];
        for (int k = 0; k < 3; ++k) {
            sp[k] -= presion[(i - p[k] + 1) & mascara];
            sr[k] -= rango[(i - p[k] + 1) & mascara];
        }
        o[i] = 100.0 * (suma / 7.0);
    }
    return out;
}

}  // namespace ta
