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

// %K smoothed by a simple average of `k_lento` (1: unchanged), and %D as its simple average.
void suavizar(Reales& k, Indice desde, Indice n, int k_lento, int d_lento, double* out_k, double* out_d,
              Indice lb) {
    Reales lento(n), d(n);
    detalle::sma(k.data() + desde, n - desde, k_lento, lento.data() + desde);
    desde += k_lento - 1;
    detalle::sma(lento.data() + desde, n - desde, d_lento, d.data() + desde);
    for (Indice i = lb; i < n; ++i) {
        out_k[i] = lento[i];
        out_d[i] = d[i];
    }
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
    Reales k(n);
    detalle::stochf_k(alto.data() + b, bajo.data() + b, cierre.data() + b, n, k_rapida, k.data());
    suavizar(k, k_rapida - 1, n, k_lenta, d_lenta, r.k.data() + b, r.d.data() + b, lb);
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
    Reales rsi(n), k(n);
    detalle::rsi(x.data() + b, n, periodo, rsi.data());
    const double* desde_rsi = rsi.data() + periodo;
    detalle::stochf_k(desde_rsi, desde_rsi, desde_rsi, n - periodo, k_rapida, k.data() + periodo);
    suavizar(k, periodo + k_rapida - 1, n, 1, d_rapida, r.k.data() + b, r.d.data() + b, lb);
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
