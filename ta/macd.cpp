#include <algorithm>
#include <utility>

#include "ta/nucleo.hpp"

namespace ta {

int MACD_lookback(int rapida, int lenta, int senal) {
    detalle::comprobar_periodo("MACD", "rapida", rapida, 2);
    detalle::comprobar_periodo("MACD", "lenta", lenta, 2);
    detalle::comprobar_periodo("MACD", "senal", senal, 1);
    return (std::max(rapida, lenta) - 1) + (senal - 1);
}

// Both averages start where the slow one has its first value, so the fast one is seeded with
// the mean of the `rapida` bars ending there, as TA-Lib does.
Macd MACD(Serie x, int rapida, int lenta, int senal) {
    const Indice lb = MACD_lookback(rapida, lenta, senal);
    if (lenta < rapida) std::swap(rapida, lenta);
    const std::size_t total = x.size();
    Macd r{detalle::nans(total), detalle::nans(total), detalle::nans(total)};
    const Indice b = detalle::inicio("MACD", {x});
    const Indice n = std::ssize(x) - b;
    if (n <= lb) return r;
    const double* v = x.data() + b;
    const Indice desde = lenta - 1, inicio_rapida = desde - (rapida - 1);
    double *m = r.macd.data() + b, *s = r.senal.data() + b, *h = r.histograma.data() + b;
    // The slow average waits in the histogram's buffer until the line is known.
    detalle::ema(v + inicio_rapida, n - inicio_rapida, rapida, detalle::k_ema(rapida), m + inicio_rapida);
    detalle::ema(v, n, lenta, detalle::k_ema(lenta), h);
    for (Indice i = desde; i < n; ++i) m[i] -= h[i];
    detalle::ema(m + desde, n - desde, senal, detalle::k_ema(senal), s + desde);
    for (Indice i = lb; i < n; ++i) h[i] = m[i] - s[i];
    for (double* salida : {m, s, h}) std::fill(salida, salida + lb, NAN_);
    return r;
}

}  // namespace ta
