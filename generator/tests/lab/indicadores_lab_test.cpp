/*
 * Pins down the lab indicators (supertrend, ichimoku, prior-session levels and the New York day's
 * VWAP) and the memo that stores computed results. Small candle tables with results worked out by
 * hand go through the local datos builder, and igual compares whole series, undefined bars
 * included. Generated candles from the prueba helpers cover warm-up lengths and caching. Results
 * come back as shared pointers, so comparing two of them directly tests that the same stored
 * object was returned, while dereferencing them tests values.
 */
#include "generator/lab/indicadores_lab.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "generator/lab/caches.hpp"
#include "testing/velas.hpp"

namespace {

using generador::Serie;
using prueba::NaN;

// NaN never equals itself, so undefined bars are matched with isnan instead of by value. A size
// mismatch ends only this helper; the calling test carries on.
void igual(const Serie& obtenido, const Serie& esperado) {
    ASSERT_EQ(obtenido.size(), esperado.size());
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        if (std::isnan(esperado[i]))
            EXPECT_TRUE(std::isnan(obtenido[i])) << "bar " << i << " is " << obtenido[i];
        else
            EXPECT_DOUBLE_EQ(obtenido[i], esperado[i]) << "bar " << i;
    }
}

// There is no open field: datos uses the close as the open, which these indicators' expected
// values do not depend on. A t_ns of 0 means "not given", so the bar gets an hourly slot by its
// index.
struct Vela {
    double h, l, c, v = 0;
    std::int64_t t_ns = 0;
};

std::shared_ptr<const motor::Datos> datos(const std::vector<Vela>& velas) {
    motor::Velas v;
    for (std::size_t i = 0; i < velas.size(); ++i) {
        v.t_ns.push_back(velas[i].t_ns ? velas[i].t_ns : prueba::ENERO_2024_NS + static_cast<std::int64_t>(i) * prueba::HORA_NS);
        v.open.push_back(velas[i].c), v.high.push_back(velas[i].h), v.low.push_back(velas[i].l);
        v.close.push_back(velas[i].c), v.volume.push_back(velas[i].v);
    }
    return prueba::datos(v);
}

TEST(Memo, UnaVezPorObjetoYClave) {
    const auto velas = prueba::paseo(50, 1);
    const auto D = prueba::datos(velas), otro = prueba::datos(velas);
    int llamadas = 0;
    // Returns the running count, so each result tells which computation produced it: a repeated 1
    // is a stored value, a 2 or 3 a new one.
    auto contar = [&] { return ++llamadas; };
    EXPECT_EQ(*generador::m<int>(*D, {"x", {1, 2.5}}, contar), 1);
    EXPECT_EQ(*generador::m<int>(*D, {"x", {1, 2.5}}, contar), 1);
    EXPECT_EQ(*generador::m<int>(*D, {"x", {1, 3}}, contar), 2);
    // Same candles, another object: computed again.
    EXPECT_EQ(*generador::m<int>(*otro, {"x", {1, 2.5}}, contar), 3);
    EXPECT_EQ(llamadas, 3);

    // A failing computation stores nothing; the next request computes.
    EXPECT_THROW(generador::m<int>(*D, {"falla", {}}, []() -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    // The count goes from 3 to 4 under the key that just threw, which shows the failure left no
    // entry behind.
    EXPECT_EQ(*generador::m<int>(*D, {"falla", {}}, contar), 4);
}

TEST(Supertrend, CierreSobreLaBandaPreviaNoCambiaLaDireccion) {
    // ATR of one bar is the true range: the bands are easy to follow by hand.
    const auto D = datos({{10, 10, 10},       // 0: never visited
                          {11, 9, 10},        // 1: first ATR, no previous band: 0; bands 12 / 8
                          {13, 11, 12},       // 2: close on the upper band 12: stays 0; lower band 9
                          {13, 12.5, 12.5},   // 3: above 12: +1; lower band 11.75
                          {12.5, 11.5, 11.75},// 4: on the lower band 11.75: stays +1
                          {11.75, 10, 10}});  // 5: below it: -1
    // The bands are carried, not recomputed alone: bar 2 by itself gives an upper band of 12 + 3 =
    // 15, but the 12 of bar 1 holds, so the close of 12.5 at bar 3 crosses it. Likewise bar 4
    // alone gives a lower band of 11, yet 11.75 stays in force. Touching a band is not a cross.
    igual(*generador::supertrend(*D, 1, 1.0), {0, 0, 0, 1, 1, -1});
}

TEST(Supertrend, SinDatosSuficientesOPrecioConstante) {
    // A 14-bar ATR first exists at bar 14, since true ranges start at bar 1; 14 bars end at bar
    // 13, so the direction stays 0 throughout.
    const auto corto = prueba::datos(prueba::paseo(14, 2));
    igual(*generador::supertrend(*corto, 14, 3.0), Serie(14, 0.0));
    // With a true range of 0 both bands sit on the price itself, and a close equal to a band never
    // sets a direction.
    const auto plano = datos(std::vector<Vela>(60, Vela{5, 5, 5}));
    igual(*generador::supertrend(*plano, 10, 3.0), Serie(60, 0.0));
}

TEST(Supertrend, MemoPorPeriodoYMultiplicador) {
    const auto D = prueba::datos(prueba::paseo(300, 4));
    const auto a = generador::supertrend(*D, 10, 3.0);
    EXPECT_EQ(generador::supertrend(*D, 10, 3.0), a);
    EXPECT_NE(generador::supertrend(*D, 10, 2.5), a);
    // Turns after the warm-up, and never before the first defined ATR.
    for (int i = 0; i <= 10; ++i) EXPECT_EQ((*a)[i], 0.0);
    int giros = 0;
    // The first step from 0 to a direction counts as a turn too.
    for (std::size_t i = 1; i < a->size(); ++i) giros += (*a)[i] != (*a)[i - 1];
    EXPECT_GT(giros, 2);
}

TEST(Ichimoku, PrimerosValoresDefinidos) {
    for (std::size_t n : {20u, 40u, 60u, 100u}) {
        SCOPED_TRACE(n);
        const auto D = prueba::datos(prueba::paseo(n, 5));
        const auto x = generador::ichimoku(*D);
        ASSERT_EQ(x->ten.size(), n);
        ASSERT_EQ(x->b.size(), n);
        auto primero = [](const Serie& s) {
            for (std::size_t i = 0; i < s.size(); ++i)
                if (!std::isnan(s[i])) return i;
            // An all-undefined series yields its length, which is why the expectations below are
            // capped at n.
            return s.size();
        };
        EXPECT_EQ(primero(x->ten), std::min<std::size_t>(8, n));
        EXPECT_EQ(primero(x->kij), std::min<std::size_t>(25, n));
        // Span A needs the slower line, first defined at bar 25, and is shifted 26 bars ahead: 25
        // + 26 = 51. Span B needs 52 bars, so 51 + 26 = 77.
        EXPECT_EQ(primero(x->a), std::min<std::size_t>(51, n));
        EXPECT_EQ(primero(x->b), std::min<std::size_t>(77, n));
        EXPECT_EQ(generador::ichimoku(*D), x);
    }
    const auto D = prueba::datos(prueba::paseo(100, 6));
    const auto x = generador::ichimoku(*D);
    // Span A at bar 80 is made of the lines of bar 54.
    EXPECT_DOUBLE_EQ(x->a[80], (x->ten[54] + x->kij[54]) / 2);
    double alto = -INFINITY, bajo = INFINITY;
    // Bars 3 to 54 are the 52 bars ending at 80 - 26 = 54, the window behind span B at bar 80.
    for (int i = 3; i <= 54; ++i) alto = std::max(alto, D->h[i]), bajo = std::min(bajo, D->l[i]);
    EXPECT_DOUBLE_EQ(x->b[80], (alto + bajo) / 2);
}

constexpr std::int64_t S = 1000000000LL;
// 2024-01-12 (Friday) 00:00 UTC.
constexpr std::int64_t VIERNES = 1705017600LL * S;
constexpr std::int64_t H = prueba::HORA_NS;

TEST(Diario, SesionAnteriorConBarras) {
    const auto D = datos({{10, 8, 9, 0, VIERNES + 15 * H},   // Friday
                          {12, 9, 11, 0, VIERNES + 20 * H},  // Friday
                          {13, 10, 12, 0, VIERNES + 52 * H}, // Sunday 23:00 UTC: a day of its own
                          {14, 11, 13, 0, VIERNES + 62 * H}, // Monday
                          {15, 12, 14, 0, VIERNES + 70 * H}});
    const auto x = generador::diario(*D);
    // The first two bars form one session: high 12, low 8, and the close 11 of its last bar. The
    // third bar sees those levels despite the gap in time, because days without bars are skipped;
    // the last two see the third bar's own levels.
    igual(x->alto, {NaN, NaN, 12, 13, 13});
    igual(x->bajo, {NaN, NaN, 8, 10, 10});
    igual(x->cierre, {NaN, NaN, 11, 12, 12});

    // Daily bars: the bar before.
    const auto d = prueba::datos(prueba::paseo(5, 8, false, prueba::ENERO_2024_NS, 24 * H));
    const auto y = generador::diario(*d);
    igual(y->alto, {NaN, d->h[0], d->h[1], d->h[2], d->h[3]});
    igual(y->cierre, {NaN, d->c[0], d->c[1], d->c[2], d->c[3]});
}

TEST(Vwap, AcumulaPorDiaDeNuevaYork) {
    const std::int64_t lunes = VIERNES + 72 * H;  // Monday 2024-01-15 00:00 UTC
    const auto D = datos({{20, 10, 15, 0, lunes + 14 * H},     // no volume yet: undefined
                          {12, 9, 9, 100, lunes + 15 * H},     // its own typical price
                          {21, 19, 20, 0, lunes + 16 * H},     // no volume: repeats
                          {40, 40, 40, 100, lunes + 28 * H + 59 * prueba::MINUTO_NS},  // 04:59 UTC: same day
                          {6, 3, 3, 50, lunes + 29 * H}});     // 05:00 UTC: a new day
    // Typical prices are (high + low + close) / 3. Bar 1 gives 30 / 3 = 10, and bar 3 gives (10 x
    // 100 + 40 x 100) / 200 = 25. One minute later the New York date changes in winter time, the
    // sums restart, and bar 4 stands alone at 12 / 3 = 4.
    igual(*generador::vwap(*D), {NaN, 10, 10, 25, 4});

    const auto sin_volumen = prueba::datos(prueba::paseo(50, 9, false));
    // Without any volume the average is undefined at every bar, not 0 or the price.
    igual(*generador::vwap(*sin_volumen), Serie(50, NaN));
}

}  // namespace
