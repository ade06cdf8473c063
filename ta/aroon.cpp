/*
 * Turns the age of each window's high and low into two series, working from the offset that
 * detalle::inicio returns. Data without NaN goes through a bulk pass over each series; otherwise
 * two trackers advance bar by bar. Both paths apply the same formula.
 */
#include "ta/nucleo.hpp"
#include "ta/ventana.hpp"

namespace ta {

int AROON_lookback(int periodo) {
    detalle::comprobar_periodo("AROON", "periodo", periodo, 2);
    return periodo;
}

// How recent the highest high and the lowest low of the last periodo + 1 bars are, 0..100;
// on ties the latest bar counts.
Aroon AROON(Serie alto, Serie bajo, int periodo) {
    AROON_lookback(periodo);
    Aroon r{detalle::nans(alto.size()), detalle::nans(alto.size())};
    const Indice b = detalle::inicio("AROON", {alto, bajo});
    const Indice n = std::ssize(alto) - b;
    // A window spans periodo + 1 bars, so shorter data leaves the result all NaN.
    if (n <= periodo) return r;
    double *abajo = r.abajo.data() + b, *arriba = r.arriba.data() + b;
    const double* h = alto.data() + b;
    const double* l = bajo.data() + b;
    const double factor = 100.0 / periodo;
    if (detalle::sin_nan(h, n) && detalle::sin_nan(l, n)) {
        detalle::extremos_indice<true>(h, n, periodo + 1, [&](Indice i, Indice j) {
            // With periodo 14 and the high 3 bars back: 100 / 14 * 11, about 78.6.
            arriba[i] = factor * static_cast<double>(periodo - (i - j));
        });
        detalle::extremos_indice<false>(l, n, periodo + 1, [&](Indice i, Indice j) {
            abajo[i] = factor * static_cast<double>(periodo - (i - j));
        });
        return r;
    }
    detalle::Extremo<true> maximo(h, periodo + 1);
    detalle::Extremo<false> minimo(l, periodo + 1);
    for (Indice i = 0; i < periodo; ++i) {
        maximo.meter(i);
        minimo.meter(i);
    }
    for (Indice i = periodo; i < n; ++i) {
        maximo.meter(i);
        minimo.meter(i);
        // Keeps bars i - periodo to i, and must run before the index is read.
        maximo.soltar_antes(i - periodo);
        minimo.soltar_antes(i - periodo);
        arriba[i] = factor * static_cast<double>(periodo - (i - maximo.indice()));
        abajo[i] = factor * static_cast<double>(periodo - (i - minimo.indice()));
    }
    return r;
}

}  // namespace ta
