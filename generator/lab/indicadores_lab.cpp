/*
 * Calculates indicator series bar by bar and hands them out through caches tied to the data
 * object. The public functions at the end only pair a key with the calculation to run when nothing
 * is stored under it. Supertrend builds on the shared ATR, while the daily levels and the VWAP
 * restart wherever the New-York day label differs from the previous bar's.
 */
#include "generator/lab/indicadores_lab.hpp"

#include <cmath>
#include <limits>

#include "generator/lab/caches.hpp"
#include "generator/lab/compartidas.hpp"
#include "generator/lab/dia_ny.hpp"
#include "ta/ta.hpp"

namespace generador {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Serie calcular_supertrend(const motor::Datos& D, int n, double mult) {
    // Genomes of one period and other multipliers share the ATR.
    const auto atr = comp::atr(D, n);
    const Serie& a = *atr;
    const std::size_t barras = static_cast<std::size_t>(D.n);
    Serie fu(barras), fd(barras), dirn(barras, 0.0);
    for (std::size_t i = 0; i < barras; ++i) {
        const double med = (D.h[i] + D.l[i]) / 2;
        fu[i] = med + mult * a[i];
        fd[i] = med - mult * a[i];
    }
    // Final bands carry over while price stays inside them; the close is judged against the
    // bands of the bar before, upper band first.
    for (std::size_t i = 1; i < barras; ++i) {
        // Until the ATR exists the direction stays 0. On its first bar the previous bands are NaN,
        // so that bar keeps its raw bands and still gets 0.
        if (std::isnan(a[i])) continue;
        const double fu_previa = fu[i - 1], fd_previa = fd[i - 1];
        // With a previous upper band of 105 and a raw one of 107, the band stays 105 after a close
        // of 104 but moves to 107 after a close of 106.
        if (!(std::isnan(fu_previa) || fu[i] < fu_previa || D.c[i - 1] > fu_previa)) fu[i] = fu_previa;
        if (!(std::isnan(fd_previa) || fd[i] > fd_previa || D.c[i - 1] < fd_previa)) fd[i] = fd_previa;
        if (D.c[i] > fu_previa)
            dirn[i] = 1.0;
        else if (D.c[i] < fd_previa)
            dirn[i] = -1.0;
        else
            dirn[i] = dirn[i - 1];
    }
    return dirn;
}

// Needs y at least as long as x; a NaN in either gives NaN.
Serie medio(const Serie& x, const Serie& y) {
    Serie r(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) r[i] = (x[i] + y[i]) / 2;
    return r;
}

Ichimoku calcular_ichimoku(const motor::Datos& D) {
    Ichimoku r;
    r.ten = medio(rmax(D.h, 9), rmin(D.l, 9));
    r.kij = medio(rmax(D.h, 26), rmin(D.l, 26));
    r.a = ant(medio(r.ten, r.kij), 26);
    r.b = ant(medio(rmax(D.h, 52), rmin(D.l, 52)), 26);
    return r;
}

Diario calcular_diario(const motor::Datos& D) {
    const auto& dia = dias_ny(D);
    const std::size_t barras = static_cast<std::size_t>(D.n);
    Diario r{Serie(barras), Serie(barras), Serie(barras)};
    double previo_alto = NaN, previo_bajo = NaN, previo_cierre = NaN;
    double alto = NaN, bajo = NaN, cierre = NaN;
    for (std::size_t i = 0; i < barras; ++i) {
        if (i == 0 || dia[i] != dia[i - 1]) {
            // Levels pass on only when the day changes, before the running values restart, so no
            // bar sees its own day's range.
            if (i > 0) previo_alto = alto, previo_bajo = bajo, previo_cierre = cierre;
            alto = D.h[i], bajo = D.l[i];
        } else {
            // fmax and fmin skip a NaN operand, so one missing price does not erase the day's
            // extremes.
            alto = std::fmax(alto, D.h[i]);
            bajo = std::fmin(bajo, D.l[i]);
        }
        cierre = D.c[i];
        r.alto[i] = previo_alto;
        r.bajo[i] = previo_bajo;
        r.cierre[i] = previo_cierre;
    }
    return r;
}

Serie calcular_vwap(const motor::Datos& D) {
    const auto& dia = dias_ny(D);
    const std::size_t barras = static_cast<std::size_t>(D.n);
    Serie r(barras, NaN);
    double suma_tp = 0, suma_v = 0;
    for (std::size_t i = 0; i < barras; ++i) {
        if (i == 0 || dia[i] != dia[i - 1]) suma_tp = suma_v = 0;
        suma_tp += (D.h[i] + D.l[i] + D.c[i]) / 3 * D.v[i];
        suma_v += D.v[i];
        // Typical prices 10 and 13 with volumes 1 and 2 give 36 / 3 = 12.
        if (suma_v > 0) r[i] = suma_tp / suma_v;
    }
    return r;
}

}  // namespace

std::shared_ptr<const Serie> supertrend(const motor::Datos& D, int n, double mult) {
    return compartida<Serie>(D, {"st", {static_cast<double>(n), mult}}, [&] { return calcular_supertrend(D, n, mult); });
}

std::shared_ptr<const Ichimoku> ichimoku(const motor::Datos& D) {
    return m<Ichimoku>(D, {"ichi", {}}, [&] { return calcular_ichimoku(D); });
}

std::shared_ptr<const Diario> diario(const motor::Datos& D) {
    return m<Diario>(D, {"diario", {}}, [&] { return calcular_diario(D); });
}

std::shared_ptr<const Serie> vwap(const motor::Datos& D) {
    return m<Serie>(D, {"vwap", {}}, [&] { return calcular_vwap(D); });
}

}  // namespace generador
