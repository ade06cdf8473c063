#include "ta/nucleo.hpp"

namespace ta {

int TRIX_lookback(int periodo) {
    detalle::comprobar_periodo("TRIX", "periodo", periodo, 1);
    return 3 * (periodo - 1) + 1;
}

// One-bar percent change of a triple exponential average.
Reales TRIX(Serie x, int periodo) {
    const Indice lb = TRIX_lookback(periodo);
    Reales out = detalle::nans(x.size());
    const Indice b = detalle::inicio("TRIX", {x});
    const Indice n = std::ssize(x) - b;
    if (n <= lb) return out;
    const double k = detalle::k_ema(periodo);
    const Indice paso = periodo - 1;
    Reales e1(n), e2(n), e3(n);
    detalle::ema(x.data() + b, n, periodo, k, e1.data());
    detalle::ema(e1.data() + paso, n - paso, periodo, k, e2.data() + paso);
    detalle::ema(e2.data() + 2 * paso, n - 2 * paso, periodo, k, e3.data() + 2 * paso);
    double* o = out.data() + b;
    for (Indice i = lb; i < n; ++i) o[i] = e3[i - 1] != 0.0 ? ((e3[i] / e3[i - 1]) - 1.0) * 100.0 : 0.0;
    return out;
}

}  // namespace ta
