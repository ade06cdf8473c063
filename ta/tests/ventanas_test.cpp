// The fast window kernels against straightforward definitions, bit for bit, on series with
// many ties (zeros of both signs among them), a few leading NaNs and windows of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ta/nucleo.hpp"
#include "ta/ta.hpp"
#include "ta/ventana.hpp"

namespace {

using ta::Indice;
using ta::Reales;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Where a size exceeds the series length no window fits, and the whole expected output stays NaN.
const int VENTANAS[] = {1, 2, 3, 4, 5, 7, 13, 14, 25, 26, 63, 64, 65, 100, 257, 399, 400, 401, 500};

// Prices on a coarse grid, so that equal values are common inside any window.
struct Velas {
    Reales h, l, c, v;
};

// Random walk from a fixed seed, so a failure can be repeated. High and low lie 0, 1 or 2 steps of
// 0.25 from the close, and volume can be 0.
Velas velas(int n, unsigned semilla, int nans = 0, bool ceros = false) {
    std::mt19937_64 azar(semilla);
    std::uniform_int_distribution<int> paso(-2, 2), margen(0, 2), vol(0, 3);
    Velas r;
    int nivel = 40;
    for (int i = 0; i < n; ++i) {
        nivel = std::max(0, nivel + paso(azar));
        const double c = ceros ? (nivel % 3 == 0 ? -0.0 : 0.0) + (nivel % 2) : nivel * 0.25;
        r.c.push_back(c);
        r.h.push_back(c + margen(azar) * 0.25);
        r.l.push_back(c - margen(azar) * 0.25);
        r.v.push_back(vol(azar) * 100.0);
    }
    // Written after the draws, so the bars behind the prefix are those the seed gives without NaN.
    // The four series share the prefix, which lets the helpers below look for it in the close
    // alone.
    for (int i = 0; i < nans && i < n; ++i) r.h[i] = r.l[i] = r.c[i] = r.v[i] = NaN;
    return r;
}

// Compares bits because NaN == NaN is false and +0.0 == -0.0 is true. A failed ASSERT returns from
// this helper and not from the test, which goes on to its next comparison.
void igual_bit_a_bit(const Reales& esperado, const Reales& obtenido) {
    ASSERT_EQ(esperado.size(), obtenido.size());
    for (std::size_t i = 0; i < esperado.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(esperado[i]), std::bit_cast<std::uint64_t>(obtenido[i]))
            << "barra " << i << ": esperado " << esperado[i] << ", obtenido " << obtenido[i];
}

// Latest bar of x[i-w+1 .. i] holding its extreme, by a plain scan.
template <bool maximo>
Indice donde(const double* x, Indice i, Indice w) {
    // Needs i >= w - 1 and a window without NaN, since a NaN in first place fails each comparison
    // and stays chosen. The >= and <= let a later equal bar win: for 5, 7, 7 and maximo the scan
    // ends on index 2.
    Indice mejor = i - w + 1;
    for (Indice j = mejor + 1; j <= i; ++j)
        if (maximo ? x[j] >= x[mejor] : x[j] <= x[mejor]) mejor = j;
    return mejor;
}

// Values and bars are checked separately, because among equal prices a wrong bar shows in the
// index but not in the value.
TEST(Ventanas, ExtremosYSuBarraComoUnaExploracion) {
    for (bool ceros : {false, true})
        for (int n : {1, 2, 5, 64, 65, 130, 1000}) {
            const Velas d = velas(n, 7 + n, 0, ceros);
            for (int w : VENTANAS) {
                SCOPED_TRACE("n " + std::to_string(n) + ", ventana " + std::to_string(w) +
                             (ceros ? ", ceros" : ""));
                // Outputs start as NaN, so bars 0 to w - 2 match if the kernels leave them alone.
                Reales alto(n, NaN), bajo(n, NaN), esperado_alto(n, NaN), esperado_bajo(n, NaN);
                Reales barra_alto(n, NaN), barra_bajo(n, NaN), esperada_alto(n, NaN), esperada_bajo(n, NaN);
                ta::detalle::extremos<true>(d.h.data(), n, w, alto.data());
                ta::detalle::extremos<false>(d.l.data(), n, w, bajo.data());
                ta::detalle::extremos_indice<true>(d.h.data(), n, w,
                                                   [&](Indice i, Indice j) { barra_alto[i] = j; });
                ta::detalle::extremos_indice<false>(d.l.data(), n, w,
                                                    [&](Indice i, Indice j) { barra_bajo[i] = j; });
                for (Indice i = w - 1; i < n; ++i) {
                    esperada_alto[i] = donde<true>(d.h.data(), i, w);
                    esperada_bajo[i] = donde<false>(d.l.data(), i, w);
                    esperado_alto[i] = d.h[esperada_alto[i]];
                    esperado_bajo[i] = d.l[esperada_bajo[i]];
                }
                igual_bit_a_bit(esperado_alto, alto);
                igual_bit_a_bit(esperado_bajo, bajo);
                igual_bit_a_bit(esperada_alto, barra_alto);
                igual_bit_a_bit(esperada_bajo, barra_bajo);
            }
        }
}

// (c - lowest low) / (highest high - lowest low) * 100 in TA-Lib's steps, 0 without range;
// Williams' %R the same from the top, over -100.
Reales posicion(const Velas& d, int w, bool williams) {
    const Indice n = std::ssize(d.c);
    Reales r(n, NaN);
    // Windows begin after the leading NaN bars, so donde meets none. If no full window follows,
    // the result stays NaN.
    Indice b = 0;
    while (b < n && std::isnan(d.c[b])) ++b;
    for (Indice i = b + w - 1; i < n; ++i) {
        const double maximo = d.h[donde<true>(d.h.data(), i, w)];
        const double minimo = d.l[donde<false>(d.l.data(), i, w)];
        if (williams) {
            // The range is scaled before it divides, since scaling the quotient afterwards could
            // round differently. High 12, low 10 and close 11 give a range of -0.02 and a result
            // of 1 / -0.02 = -50.
            const double rango = (maximo - minimo) / (-100.0);
            r[i] = rango != 0.0 ? (maximo - d.c[i]) / rango : 0.0;
        } else {
            const double rango = (maximo - minimo) / 100.0;
            r[i] = rango != 0.0 ? (d.c[i] - minimo) / rango : 0.0;
        }
    }
    return r;
}

TEST(Ventanas, EstocasticoWilliamsYAroonComoSuDefinicion) {
    for (int nans : {0, 3})
        for (int n : {30, 700}) {
            const Velas d = velas(n, 99 + n + nans, nans);
            for (int w : VENTANAS) {
                if (w < 2) continue;
                SCOPED_TRACE("n " + std::to_string(n) + ", ventana " + std::to_string(w) + ", NaN " +
                             std::to_string(nans));
                // The unsmoothed %K, as STOCH and STOCHRSI take it.
                Reales k(n, NaN);
                // The pointers skip the NaN prefix and the length shrinks to match, while k keeps
                // its full length so that index i still means bar i.
                if (n > nans)
                    ta::detalle::stochf_k(d.h.data() + nans, d.l.data() + nans, d.c.data() + nans, n - nans,
                                          w, k.data() + nans);
                igual_bit_a_bit(posicion(d, w, false), k);
                igual_bit_a_bit(posicion(d, w, true), ta::WILLR(d.h, d.l, d.c, w));

                const ta::Aroon a = ta::AROON(d.h, d.l, w);
                Reales arriba(n, NaN), abajo(n, NaN);
                const double factor = 100.0 / w;
                for (Indice i = nans + w; i < n; ++i) {
                    // The window holds w + 1 bars, so an extreme can be 0 to w bars old and the
                    // first result falls on nans + w. With w = 4 and the high one bar back, 25 *
                    // (4 - 1) = 75; a high on the current bar gives 100.
                    arriba[i] = factor * static_cast<double>(w - (i - donde<true>(d.h.data(), i, w + 1)));
                    abajo[i] = factor * static_cast<double>(w - (i - donde<false>(d.l.data(), i, w + 1)));
                }
                igual_bit_a_bit(arriba, a.arriba);
                igual_bit_a_bit(abajo, a.abajo);
            }
        }
}

// Slow %K and %D: the raw %K of the definition averaged twice by the simple-average kernel, one
// pass after the other.
ta::Estocastico suavizado(const Reales& crudo, Indice desde, int k_lenta, int d_lenta, Indice lb) {
    const Indice n = std::ssize(crudo);
    ta::Estocastico r{Reales(n, NaN), Reales(n, NaN)};
    if (n <= lb) return r;
    // For 14/3/3 desde is 13: the first average begins at bar 15, desde moves there, and the
    // second begins at bar 17. Without the move the second average would take in the NaN warm-up
    // of r.k.
    ta::detalle::sma(crudo.data() + desde, n - desde, k_lenta, r.k.data() + desde);
    desde += k_lenta - 1;
    ta::detalle::sma(r.k.data() + desde, n - desde, d_lenta, r.d.data() + desde);
    // Slow %K can exist some bars before %D; both are blanked up to lb so that they start
    // together.
    std::fill(r.k.begin(), r.k.begin() + std::min(lb, n), NaN);
    std::fill(r.d.begin(), r.d.begin() + std::min(lb, n), NaN);
    return r;
}

TEST(Ventanas, EstocasticoLentoYDeRsiComoSuDefinicion) {
    struct Caso {
        int rapida, lenta, d;
    };
    // 5/1/1 reduces both averages to one bar, 2/4/7 makes them longer than the window, and 1/2/2
    // has a one-bar window, which the STOCHRSI half skips.
    const Caso casos[] = {{14, 3, 3}, {5, 1, 1}, {2, 4, 7}, {30, 5, 2}, {100, 3, 3}, {1, 2, 2}};
    for (int nans : {0, 2})
        for (const Caso& k : casos) {
            const int n = 500;
            const Velas d = velas(n, 31 + k.rapida + nans, nans);
            SCOPED_TRACE(std::to_string(k.rapida) + "/" + std::to_string(k.lenta) + "/" +
                         std::to_string(k.d) + ", NaN " + std::to_string(nans));
            const Indice lb = ta::STOCH_lookback(k.rapida, k.lenta, k.d);
            Reales crudo = posicion(d, k.rapida, false);
            // Leading NaN bars shift the whole computation.
            crudo.erase(crudo.begin(), crudo.begin() + nans);
            ta::Estocastico esperado = suavizado(crudo, k.rapida - 1, k.lenta, k.d, lb);
            esperado.k.insert(esperado.k.begin(), nans, NaN);
            esperado.d.insert(esperado.d.begin(), nans, NaN);
            const ta::Estocastico obtenido = ta::STOCH(d.h, d.l, d.c, k.rapida, k.lenta, k.d);
            igual_bit_a_bit(esperado.k, obtenido.k);
            igual_bit_a_bit(esperado.d, obtenido.d);

            if (k.rapida < 2) continue;
            // STOCHRSI: the fast stochastic of the RSI, with a one-bar first average.
            const int periodo = k.lenta + 1;
            Reales rsi(n - nans, NaN);
            ta::detalle::rsi(d.c.data() + nans, n - nans, periodo, rsi.data());
            Velas sobre_rsi;
            // High, low and close are the same series, so the range is that of the RSI itself. The
            // first periodo entries go because an RSI needs that many changes; v stays empty
            // because posicion does not read it.
            sobre_rsi.h = sobre_rsi.l = sobre_rsi.c = Reales(rsi.begin() + periodo, rsi.end());
            Reales k_rsi = posicion(sobre_rsi, k.rapida, false);
            k_rsi.insert(k_rsi.begin(), periodo, NaN);
            const Indice lb_rsi = ta::STOCHRSI_lookback(periodo, k.rapida, k.d);
            // With 14/3/3, periodo is 4 and the first raw %K falls on bar 4 + 14 - 1 = 17. The
            // one-bar average keeps that start, and %D begins at bar 19.
            ta::Estocastico esperado_rsi = suavizado(k_rsi, periodo + k.rapida - 1, 1, k.d, lb_rsi);
            esperado_rsi.k.insert(esperado_rsi.k.begin(), nans, NaN);
            esperado_rsi.d.insert(esperado_rsi.d.begin(), nans, NaN);
            const ta::Estocastico obtenido_rsi = ta::STOCHRSI(d.c, periodo, k.rapida, k.d);
            igual_bit_a_bit(esperado_rsi.k, obtenido_rsi.k);
            igual_bit_a_bit(esperado_rsi.d, obtenido_rsi.d);
        }
}

// CCI as a ring of typical prices summed slot by slot for every bar, the deviation in four
// partial sums; 0 when the window's typical prices are all equal.
Reales cci(const Velas& d, int w) {
    const Indice n = std::ssize(d.c);
    Reales r(n, NaN);
    Indice b = 0;
    while (b < n && std::isnan(d.c[b])) ++b;
    std::vector<double> tp(n), anillo(w);
    for (Indice i = b; i < n; ++i) tp[i] = (d.h[i] + d.l[i] + d.c[i]) / 3.0;
    for (Indice i = b + w - 1; i < n; ++i) {
        bool iguales = true;
        for (Indice k = i - w + 1; k <= i; ++k) {
            // A bar's slot depends on its number, so the sums below start at slot 0 and not at the
            // oldest bar, which affects rounding. With w = 4, b = 0 and i = 5 the slots hold bars
            // 4, 5, 2, 3, added in that order.
            anillo[(k - b) % w] = tp[k];
            iguales = iguales && tp[k] == tp[i];
        }
        // Handled apart because the rounded mean of equal prices can differ from them in the last
        // bit, and the ratio of such tiny distances would be far from 0.
        if (iguales) {
            r[i] = 0.0;
            continue;
        }
        double total = 0.0;
        for (int j = 0; j < w; ++j) total += anillo[j];
        const double media = total / w;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        // Slots after the last full group of four go to s[0]. With w = 7, slots 0 to 3 fill s[0]
        // to s[3], then slots 4, 5 and 6 are added to s[0].
        for (int j = 0; j < w; ++j) s[j < w / 4 * 4 ? j % 4 : 0] += std::fabs(anillo[j] - media);
        const double desviacion = ((s[0] + s[1]) + (s[2] + s[3])) / w;
        const double distancia = tp[i] - media;
        r[i] = (distancia != 0.0 && desviacion != 0.0) ? distancia / (0.015 * desviacion) : 0.0;
    }
    return r;
}

TEST(Ventanas, CciComoSuDefinicion) {
    for (int nans : {0, 5})
        for (int n : {40, 900}) {
            const Velas d = velas(n, 5 + n + nans, nans);
            for (int w : VENTANAS) {
                if (w < 2) continue;
                SCOPED_TRACE("n " + std::to_string(n) + ", ventana " + std::to_string(w) + ", NaN " +
                             std::to_string(nans));
                igual_bit_a_bit(cci(d, w), ta::CCI(d.h, d.l, d.c, w));
            }
        }
}

// Running sums in their plain branching form: RSI's and MFI's sides, BBANDS' average and squares.
Reales rsi(const Reales& x, int periodo) {
    const Indice n = std::ssize(x);
    Reales r(n, NaN);
    if (n <= periodo) return r;
    double ganancia = 0.0, perdida = 0.0;
    // The first periodo changes form a plain average, reported at bar periodo; smoothing starts
    // one bar later. A zero change goes to the gain side, where it adds nothing.
    for (Indice i = 1; i <= periodo; ++i) {
        const double d = x[i] - x[i - 1];
        if (d < 0)
            perdida -= d;
        else
            ganancia += d;
    }
    perdida /= periodo;
    ganancia /= periodo;
    for (Indice i = periodo; i < n; ++i) {
        if (i > periodo) {
            const double d = x[i] - x[i - 1];
            // Multiply, add, divide, in that order for the rounding. With periodo 14, an average
            // gain of 2 and a new gain of 16, (2 * 13 + 16) / 14 = 3.
            perdida *= periodo - 1;
            ganancia *= periodo - 1;
            if (d < 0)
                perdida -= d;
            else
                ganancia += d;
            perdida /= periodo;
            ganancia /= periodo;
        }
        const double suma = ganancia + perdida;
        r[i] = ta::es_cero(suma) ? 0.0 : 100.0 * (ganancia / suma);
    }
    return r;
}

Reales mfi(const Velas& d, int periodo) {
    const Indice n = std::ssize(d.c);
    Reales r(n, NaN);
    // The flows are kept so that the same double can be subtracted when a bar leaves the window.
    // Bar 0 has no predecessor and stays 0 on both sides.
    std::vector<double> positivo(n, 0.0), negativo(n, 0.0);
    double sp = 0.0, sn = 0.0;
    for (Indice i = 1; i < n; ++i) {
        // The old flow leaves before the new one enters, as swapping the steps could round
        // differently. Bar 1 is the first to leave, at i = periodo + 1.
        if (i > periodo) {
            sp -= positivo[i - periodo];
            sn -= negativo[i - periodo];
        }
        const double tipico = (d.h[i] + d.l[i] + d.c[i]) / 3.0;
        const double previo = (d.h[i - 1] + d.l[i - 1] + d.c[i - 1]) / 3.0;
        const double flujo = tipico * d.v[i];
        if (tipico < previo) {
            negativo[i] = flujo;
            sn += flujo;
        } else if (tipico > previo) {
            positivo[i] = flujo;
            sp += flujo;
        }
        if (i < periodo) continue;
        const double total = sp + sn;
        // A total under 1 gives 0, which also covers windows without volume, where the ratio would
        // be 0 / 0. Sums of 300 and 100 give 75.
        r[i] = total < 1.0 ? 0.0 : 100.0 * (sp / total);
    }
    return r;
}

ta::Bandas bbands(const Reales& x, int periodo, double arriba, double abajo) {
    const Indice n = std::ssize(x);
    ta::Bandas r{Reales(n, NaN), Reales(n, NaN), Reales(n, NaN)};
    ta::detalle::sma(x.data(), n, periodo, r.media.data());
    double cuadrados = 0.0;
    for (Indice i = 0; i < periodo - 1 && i < n; ++i) cuadrados += x[i] * x[i];
    for (Indice i = periodo - 1; i < n; ++i) {
        // The new square enters, the variance is taken over periodo squares, then the oldest
        // leaves. For 1, 2, 3 with periodo 3, 14 / 3 less the squared mean 4 is about 0.667.
        cuadrados += x[i] * x[i];
        double varianza = cuadrados / periodo;
        cuadrados -= x[i - periodo + 1] * x[i - periodo + 1];
        varianza -= r.media[i] * r.media[i];
        // Rounding in the running sum can push the variance of flat prices below 0, where sqrt
        // would give NaN; the bands then fall on the average.
        const double desv = ta::cero_o_negativo(varianza) ? 0.0 : std::sqrt(varianza);
        r.superior[i] = r.media[i] + desv * arriba;
        r.inferior[i] = r.media[i] - desv * abajo;
    }
    return r;
}

TEST(Ventanas, SumasCorridasComoSuFormaConRamas) {
    for (bool ceros : {false, true})
        for (int w : {2, 3, 14, 20, 64}) {
            SCOPED_TRACE("ventana " + std::to_string(w) + (ceros ? ", ceros" : ""));
            const Velas d = velas(600, 77 + w, 0, ceros);
            igual_bit_a_bit(rsi(d.c, w), ta::RSI(d.c, w));
            igual_bit_a_bit(mfi(d, w), ta::MFI(d.h, d.l, d.c, d.v, w));
            // The two multipliers differ so that bands with swapped factors would not match.
            const ta::Bandas esperado = bbands(d.c, w, 2.0, 1.5), obtenido = ta::BBANDS(d.c, w, 2.0, 1.5);
            igual_bit_a_bit(esperado.superior, obtenido.superior);
            igual_bit_a_bit(esperado.media, obtenido.media);
            igual_bit_a_bit(esperado.inferior, obtenido.inferior);
        }
}

}  // namespace
