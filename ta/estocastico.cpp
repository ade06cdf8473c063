#include <algorithm>
#include <cstring>
#include <utility>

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
        // The ratio two bars at a time in SSE2 lanes, each lane as the scalar steps; the division
        // runs on every bar and a select gives 0 where the window has no range.
        typedef double Par __attribute__((vector_size(16)));
        auto razon = [](auto maximo, auto minimo, auto cierre) {
            if constexpr (williams) {
                const auto rango = (maximo - minimo) / (-100.0);
                return std::pair{rango, (maximo - cierre) / rango};
            } else {
                const auto rango = (maximo - minimo) / 100.0;
                return std::pair{rango, (cierre - minimo) / rango};
            }
        };
        auto cargar = [](const double* x) {
            Par v;
            std::memcpy(&v, x, sizeof v);
            return v;
        };
        Indice i = lb;
        for (; i + 2 <= n; i += 2) {
            const auto [rango, r] = razon(cargar(out + i), cargar(bajo + i), cargar(c + i));
            const Par valor = rango != 0.0 ? r : Par{0.0, 0.0};
            std::memcpy(out + i, &valor, sizeof valor);
        }
        for (; i < n; ++i) {
            const auto [rango, r] = razon(out[i], bajo[i], c[i]);
            out[i] = rango != 0.0 ? r : 0.0;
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

// With the raw %K in `crudo` from bar `desde`: %K smoothed by a simple average of `k_lento` bars
// into `k`, and %D, its simple average, into `d`; NaN before `lb`. Both averages take
// detalle::sma's steps, in one loop so that their chains overlap.
void suavizar(const double* crudo, double* k, double* d, Indice desde, Indice n, int k_lento, int d_lento,
              Indice lb) {
    const double* x = crudo + desde;
    double *y = k + desde, *z = d + desde;
    const Indice m = n - desde, lb1 = k_lento - 1, lb2 = d_lento - 1;
    if (m > lb1) {
        double total = 0.0, total_d = 0.0;
        for (Indice i = 0; i < lb1; ++i) total += x[i];
        for (Indice i = lb1; i < m; ++i) {
            total += x[i];
            const double t = total;
            total -= x[i - lb1];
            y[i] = t / k_lento;
            total_d += y[i];
            if (i - lb1 < lb2) continue;
            const double t_d = total_d;
            total_d -= y[i - lb2];
            z[i] = t_d / d_lento;
        }
    }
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
    double* crudo = detalle::espacio<double, 3>(static_cast<std::size_t>(n));
    detalle::stochf_k(alto.data() + b, bajo.data() + b, cierre.data() + b, n, k_rapida, crudo);
    suavizar(crudo, k, d, k_rapida - 1, n, k_lenta, d_lenta, lb);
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
    // The RSI waits in the %K buffer; a one-bar average copies the raw %K into it.
    double *k = r.k.data() + b, *d = r.d.data() + b;
    double* crudo = detalle::espacio<double, 3>(static_cast<std::size_t>(n));
    detalle::rsi(x.data() + b, n, periodo, k);
    detalle::stochf_k(k + periodo, k + periodo, k + periodo, n - periodo, k_rapida, crudo + periodo);
    suavizar(crudo, k, d, periodo + k_rapida - 1, n, 1, d_rapida, lb);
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
