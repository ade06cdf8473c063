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
    if (n <= periodo) return r;
    double *abajo = r.abajo.data() + b, *arriba = r.arriba.data() + b;
    detalle::Extremo<true> maximo(alto.data() + b, periodo + 1);
    detalle::Extremo<false> minimo(bajo.data() + b, periodo + 1);
    for (Indice i = 0; i < periodo; ++i) {
        maximo.meter(i);
        minimo.meter(i);
    }
    const double factor = 100.0 / periodo;
    for (Indice i = periodo; i < n; ++i) {
        maximo.meter(i);
        minimo.meter(i);
        maximo.soltar_antes(i - periodo);
        minimo.soltar_antes(i - periodo);
        arriba[i] = factor * static_cast<double>(periodo - (i - maximo.indice()));
        abajo[i] = factor * static_cast<double>(periodo - (i - minimo.indice()));
    }
    return r;
}

}  // namespace ta
