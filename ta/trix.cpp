#include <algorithm>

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
    // The three averages are built in the output itself (the kernel reads each bar before it
    // writes it); the change then runs from the end so that every bar still sees its predecessor.
    double* o = out.data() + b;
    detalle::ema(x.data() + b, n, periodo, k, o);
    detalle::ema(o + paso, n - paso, periodo, k, o + paso);
    detalle::ema(o + 2 * paso, n - 2 * paso, periodo, k, o + 2 * paso);
    for (Indice i = n - 1; i >= lb; --i) o[i] = o[i - 1] != 0.0 ? ((o[i] / o[i - 1]) - 1.0) * 100.0 : 0.0;
    std::fill(o, o + lb, NAN_);
    return out;
}

}  // namespace ta
