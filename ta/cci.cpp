#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ta/nucleo.hpp"
#include "ta/ventana.hpp"

namespace ta {

namespace {

typedef double Par __attribute__((vector_size(16)));
typedef std::int64_t ParEntero __attribute__((vector_size(16)));

inline Par absoluto(Par x) {
    const ParEntero sin_signo = {INT64_MAX, INT64_MAX};
    return reinterpret_cast<Par>(reinterpret_cast<ParEntero>(x) & sin_signo);
}

// CCI of the L bars from i0 side by side, one bar per lane of SSE2 pairs, each lane doing the
// scalar steps in the scalar order: their sums are independent chains, so they overlap. Slot j
// of the ring holds, for bar i, the bar of the window that equals j modulo the period; while
// no lane's bar crosses a multiple of the period, every lane sees the same bar in a slot
// except the few slots that the newer lanes have already refilled. A lone bar takes a pair
// whose second lane is ignored.
template <int L>
void grupo(const double* tp, Indice i0, Indice periodo, double* o) {
    constexpr int H = (L + 1) / 2;
    const Indice m0 = i0 % periodo, base = i0 - m0;
    // Lanes 2k and 2k + 1 at slot j (the ignored lane of a lone bar reads as the first).
    auto fila = [&](Indice j, int k) -> Par {
        const Indice t0 = std::min(2 * k, L - 1), t1 = std::min(2 * k + 1, L - 1);
        return Par{tp[base + j - (j > m0 + t0 ? periodo : 0)], tp[base + j - (j > m0 + t1 ? periodo : 0)]};
    };
    const double p = static_cast<double>(periodo);
    // Slots before m0 + 1 hold the same bar for every lane, and so do those from m0 + L on.
    const Indice fin_mezcla = std::min<Indice>(m0 + L, periodo);
    Par media[H];
    {
        Par total[H] = {};
        auto sumar = [&](double x) {
            const Par v = {x, x};
#pragma GCC unroll 4
            for (int k = 0; k < H; ++k) total[k] += v;
        };
        Indice j = 0;
        for (; j <= m0; ++j) sumar(tp[base + j]);
        for (; j < fin_mezcla; ++j)
#pragma GCC unroll 4
            for (int k = 0; k < H; ++k) total[k] += fila(j, k);
        for (; j < periodo; ++j) sumar(tp[base + j - periodo]);
#pragma GCC unroll 4
        for (int k = 0; k < H; ++k) media[k] = total[k] / p;
    }
    // The deviations two pairs at a time, so that their 4 partial sums stay in registers.
#pragma GCC unroll 2
    for (int k0 = 0; k0 < H; k0 += 2) {
        constexpr int D = H < 2 ? 1 : 2;
        Par s0[D] = {}, s1[D] = {}, s2[D] = {}, s3[D] = {};
        Indice j = 0;
        for (; j + 4 <= periodo; j += 4) {
            if (j + 3 <= m0 || j >= m0 + L) {
                const double* x = tp + base + j - (j > m0 ? periodo : 0);
                const Par x0 = {x[0], x[0]}, x1 = {x[1], x[1]}, x2 = {x[2], x[2]}, x3 = {x[3], x[3]};
#pragma GCC unroll 2
                for (int k = 0; k < D; ++k) {
                    s0[k] += absoluto(x0 - media[k0 + k]);
                    s1[k] += absoluto(x1 - media[k0 + k]);
                    s2[k] += absoluto(x2 - media[k0 + k]);
                    s3[k] += absoluto(x3 - media[k0 + k]);
                }
                continue;
            }
#pragma GCC unroll 2
            for (int k = 0; k < D; ++k) {
                s0[k] += absoluto(fila(j, k0 + k) - media[k0 + k]);
                s1[k] += absoluto(fila(j + 1, k0 + k) - media[k0 + k]);
                s2[k] += absoluto(fila(j + 2, k0 + k) - media[k0 + k]);
                s3[k] += absoluto(fila(j + 3, k0 + k) - media[k0 + k]);
            }
        }
        for (; j < periodo; ++j)
#pragma GCC unroll 2
            for (int k = 0; k < D; ++k) s0[k] += absoluto(fila(j, k0 + k) - media[k0 + k]);
        for (int k = 0; k < D; ++k) {
            const Par desviacion = ((s0[k] + s1[k]) + (s2[k] + s3[k])) / p;
            for (int lado = 0; lado < 2; ++lado) {
                const int t = 2 * (k0 + k) + lado;
                if (t >= L) break;
                const double distancia = tp[i0 + t] - media[k0 + k][lado];
                const double d = desviacion[lado];
                o[i0 + t] = (distancia != 0.0 && d != 0.0) ? distancia / (0.015 * d) : 0.0;
            }
        }
    }
}

}  // namespace

int CCI_lookback(int periodo) {
    detalle::comprobar_periodo("CCI", "periodo", periodo, 2);
    return periodo - 1;
}

// (typical price - its mean) / (0.015 * mean absolute deviation). The deviation is measured
// against the current mean, so it has no sliding form and is summed over the window each bar
// (in four partial sums). The mean is summed afresh too, in the order of TA-Lib's ring buffer
// (bar j in slot j mod periodo): near the mean the numerator keeps only the digits that this
// rounding leaves. A window whose typical prices are all equal gives 0, not a ratio of
// rounding residues.
Reales CCI(Serie alto, Serie bajo, Serie cierre, int periodo) {
    const Indice lb = CCI_lookback(periodo);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("CCI", {alto, bajo, cierre});
    const Indice n = std::ssize(alto) - b;
    if (n <= lb) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b;
    double* o = out.data() + b;
    double* tp = detalle::espacio<double, 2>(static_cast<std::size_t>(n));
    for (Indice i = 0; i < n; ++i) tp[i] = (h[i] + l[i] + c[i]) / 3.0;
    // Groups never cross a multiple of the period (see grupo).
    for (Indice i = lb; i < n;) {
        const Indice libres = std::min(periodo - i % periodo, n - i);
        if (libres >= 8) {
            grupo<8>(tp, i, periodo, o);
            i += 8;
        } else if (libres >= 4) {
            grupo<4>(tp, i, periodo, o);
            i += 4;
        } else if (libres >= 2) {
            grupo<2>(tp, i, periodo, o);
            i += 2;
        } else {
            grupo<1>(tp, i, periodo, o);
            i += 1;
        }
    }
    Indice iguales = 0;
    double previo = NAN_;
    for (Indice i = 0; i < n; ++i) {
        iguales = tp[i] == previo ? iguales + 1 : 1;
        previo = tp[i];
        if (iguales >= periodo && i >= lb) o[i] = 0.0;
    }
    return out;
}

}  // namespace ta
