#include <algorithm>

#include "ta/nucleo.hpp"
#include "ta/ventana.hpp"

namespace ta {

namespace {

// Where the close stands in the window's range, 0..100 (stochastic) or -100..0 (Williams' %R);
// a window without range gives 0.
template <bool williams>
void posicion(const double* h, const double* l, const double* c, Indice n, int periodo, double* out) {
    const Indice lb = periodo - 1;
    if (n <= lb) return;
    if (detalle::sin_nan(h, n) && detalle::sin_nan(l, n)) {
        // Highest highs into `out`, lowest lows aside, then the ratio in a loop of its own.
        double* bajo = detalle::espacio<double, 2>(static_cast<std::size_t>(n));
        detalle::extremos<true>(h, n, periodo, out);
        detalle::extremos<false>(l, n, periodo, bajo);
        for (Indice i = lb; i < n; ++i) {
            const double maximo = out[i], minimo = bajo[i];
            // The division runs on every bar, so the loop has no branch.
            if constexpr (williams) {
                const double rango = (maximo - minimo) / (-100.0);
                const double r = (maximo - c[i]) / rango;
                out[i] = rango != 0.0 ? r : 0.0;
            } else {
                const double rango = (maximo - minimo) / 100.0;
                const double r = (c[i] - minimo) / rango;
                out[i] = rango != 0.0 ? r : 0.0;
            }
        }
        return;
    }
    detalle::Extremo<true> alto(h, periodo);
    detalle::Extremo<false> bajo(l, periodo);
    for (Indice i = 0; i < lb; ++i) {
        alto.meter(i);
        bajo.meter(i);
    }
    for (Indice i = lb; i < n; ++i) {
        alto.meter(i);
        bajo.meter(i);
        alto.soltar_antes(i - lb);
        bajo.soltar_antes(i - lb);
        const double maximo = alto.valor(), minimo = bajo.valor();
        if constexpr (williams) {
            const double rango = (maximo - minimo) / (-100.0);
            out[i] = rango != 0.0 ? (maximo - c[i]) / rango : 0.0;
        } else {
            const double rango = (maximo - minimo) / 100.0;
            out[i] = rango != 0.0 ? (c[i] - minimo) / rango : 0.0;
        }
    }
}

// With the raw %K in `d` from bar `desde`: %K smoothed by a simple average of `k_lento` bars
// into `k`, and %D, its simple average, into `d`; NaN before `lb`.
void suavizar(double* k, double* d, Indice desde, Indice n, int k_lento, int d_lento, Indice lb) {
    detalle::sma(d + desde, n - desde, k_lento, k + desde);
    desde += k_lento - 1;
    detalle::sma(k + desde, n - desde, d_lento, d + desde);
    std::fill(k, k + lb, NAN_);
    std::fill(d, d + lb, NAN_);
}

}  // namespace

void detalle::stochf_k(const double* h, const double* l, const double* c, Indice n, int periodo, double* out) {
    posicion<false>(h, l, c, n, periodo, out);
}

int STOCH_lookback(int k_rapida, int k_lenta, int d_lenta) {
    detalle::comprobar_periodo("STOCH", "k_rapida", k_rapida, 1);
    detalle::comprobar_periodo("STOCH", "k_lenta", k_lenta, 1);
    detalle::comprobar_periodo("STOCH", "d_lenta", d_lenta, 1);
    return (k_rapida - 1) + (k_lenta - 1) + (d_lenta - 1);
}

Estocastico STOCH(Serie alto, Serie bajo, Serie cierre, int k_rapida, int k_lenta, int d_lenta) {
    const Indice lb = STOCH_lookback(k_rapida, k_lenta, d_lenta);
    Estocastico r{detalle::nans(alto.size()), detalle::nans(alto.size())};
    const Indice b = detalle::inicio("STOCH", {alto, bajo, cierre});
    const Indice n = std::ssize(alto) - b;
    if (n <= lb) return r;
    double *k = r.k.data() + b, *d = r.d.data() + b;
    detalle::stochf_k(alto.data() + b, bajo.data() + b, cierre.data() + b, n, k_rapida, d);
    suavizar(k, d, k_rapida - 1, n, k_lenta, d_lenta, lb);
    return r;
}

int STOCHRSI_lookback(int periodo, int k_rapida, int d_rapida) {
    detalle::comprobar_periodo("STOCHRSI", "periodo", periodo, 2);
    detalle::comprobar_periodo("STOCHRSI", "k_rapida", k_rapida, 1);
    detalle::comprobar_periodo("STOCHRSI", "d_rapida", d_rapida, 1);
    return periodo + (k_rapida - 1) + (d_rapida - 1);
}

// The fast stochastic of the RSI.
Estocastico STOCHRSI(Serie x, int periodo, int k_rapida, int d_rapida) {
    const Indice lb = STOCHRSI_lookback(periodo, k_rapida, d_rapida);
    Estocastico r{detalle::nans(x.size()), detalle::nans(x.size())};
    const Indice b = detalle::inicio("STOCHRSI", {x});
    const Indice n = std::ssize(x) - b;
    if (n <= lb) return r;
    // The RSI waits in the %K buffer; a one-bar average copies the raw %K back into it.
    double *k = r.k.data() + b, *d = r.d.data() + b;
    detalle::rsi(x.data() + b, n, periodo, k);
    detalle::stochf_k(k + periodo, k + periodo, k + periodo, n - periodo, k_rapida, d + periodo);
    suavizar(k, d, periodo + k_rapida - 1, n, 1, d_rapida, lb);
    return r;
}

int WILLR_lookback(int periodo) {
    detalle::comprobar_periodo("WILLR", "periodo", periodo, 2);
    return periodo - 1;
}

Reales WILLR(Serie alto, Serie bajo, Serie cierre, int periodo) {
    WILLR_lookback(periodo);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("WILLR", {alto, bajo, cierre});
    posicion<true>(alto.data() + b, bajo.data() + b, cierre.data() + b, std::ssize(alto) - b, periodo,
                   out.data() + b);
    return out;
}

}  // namespace ta
