/*
 * Checks on which bars the signal families mark buys and sells, using small hand-made price
 * series. Most tests build a Datos from closes, then overwrite single fields and call senales
 * again, so they depend on it reading the current prices and ATR at each call. The resulting masks
 * are turned into lists of bar numbers, which makes a missing or an extra signal fail the
 * comparison.
 */
#include "engine/senales.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "common/azar.hpp"
#include "common/errores.hpp"
#include "ta/ta.hpp"

namespace {

using motor::Barra;
using motor::Datos;
using motor::Mascara;

// Data object with the given closes; open = previous close, high/low 0.5 around the body.
Datos desde_cierres(const std::vector<double>& c) {
    motor::Velas d;
    for (std::size_t i = 0; i < c.size(); ++i) {
        // Bar 0 has no previous close, so it opens at its own.
        double o = i ? c[i - 1] : c[i];
        d.t_ns.push_back(static_cast<std::int64_t>(i) * 3'600'000'000'000);
        d.open.push_back(o);
        d.high.push_back(std::max(o, c[i]) + 0.5);
        d.low.push_back(std::min(o, c[i]) - 0.5);
        d.close.push_back(c[i]);
        d.volume.push_back(1);
    }
    return Datos(d);
}

// Collects the set bars of a mask over its full length, so a test can compare them with an exact
// list.
std::vector<Barra> verdaderas(const Mascara& m) {
    std::vector<Barra> r;
    m.recorrer(0, m.size(), [&](Barra b) { r.push_back(b); });
    return r;
}

TEST(Senales, BarraCeroNuncaYLongitud) {
    comun::Azar azar(7);
    std::vector<double> c{100};
    // The fixed seed gives the same walk on each run, with steps of about 1 %, enough movement for
    // the families to signal.
    for (int i = 1; i < 600; ++i) c.push_back(c.back() * (1 + azar.normal(0, 0.01)));
    Datos D = desde_cierres(c);
    struct Caso {
        const char* fam;
        std::vector<double> p;
    };
    const Caso casos[] = {{"rsi", {14, 30}},     {"boll", {20, 2.0}}, {"donchian", {20}},  {"ema", {5, 20}},
                          {"momento", {10}},     {"keltner", {20, 2}}, {"interior", {1}},  {"envolvente", {}},
                          {"ema", {2, 3}},       {"donchian", {0}}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.fam);
        auto s = motor::senales(D, k.fam, k.p);
        ASSERT_EQ(s.compra.size(), D.n);
        ASSERT_EQ(s.venta.size(), D.n);
        EXPECT_FALSE(s.compra[0]);
        EXPECT_FALSE(s.venta[0]);
        // Donchian with period 0 is checked for mask length and an unmarked bar 0, but is not
        // required to give a signal.
        if (std::string(k.fam) != "donchian" || k.p[0] > 0) {
            EXPECT_GT(s.compra.contar() + s.venta.contar(), 0);
        }
    }
}

TEST(Senales, Donchian) {
    std::vector<double> c(40, 100.0);
    Datos D = desde_cierres(c);  // highs 100.5 everywhere
    D.c[20] = 100.5;             // equal to the highest high: no buy
    D.c[21] = 100.6;
    // Changing the close leaves the high at 100.5, so this spike does not lift the channel that
    // bar 21 must break.
    D.c[10] = 200;  // before bar 20 nothing is signalled
    auto s = motor::senales(D, "donchian", std::vector<double>{20});
    EXPECT_EQ(verdaderas(s.compra), (std::vector<Barra>{21}));
    // The lows are 99.5 everywhere, so a close of 99.4 breaks the channel downwards.
    D.c[25] = 99.4;
    s = motor::senales(D, "donchian", std::vector<double>{20});
    EXPECT_EQ(verdaderas(s.venta), (std::vector<Barra>{25}));
}

TEST(Senales, Interior) {
    // Bar 7 lies strictly inside bar 5 (p = 1); bar 6 may be anything; bar 8 closes above 7.
    Datos D = desde_cierres(std::vector<double>(12, 100.0));
    // Sets high, low and close; the open stays at 100.
    auto poner = [&](Barra i, double h, double l, double c) {
        D.h[i] = h;
        D.l[i] = l;
        D.c[i] = c;
    };
    poner(5, 110, 90, 100);
    // Bar 6 spans 70 to 130 and would contain bar 7 as well, but with p = 1 the comparison skips
    // it.
    poner(6, 130, 70, 100);
    poner(7, 105, 95, 100);
    poner(8, 107, 99, 106);
    auto s = motor::senales(D, "interior", std::vector<double>{1});
    EXPECT_EQ(verdaderas(s.compra), (std::vector<Barra>{8}));
    EXPECT_TRUE(verdaderas(s.venta).empty());
    // Equal highs are not inside.
    D.h[7] = 110;
    s = motor::senales(D, "interior", std::vector<double>{1});
    EXPECT_TRUE(verdaderas(s.compra).empty());
    // Close below the inside bar's low: a sell.
    D.h[7] = 105;
    // The inside bar's low is 95, so 94 breaks it.
    D.c[8] = 94;
    s = motor::senales(D, "interior", std::vector<double>{1});
    EXPECT_EQ(verdaderas(s.venta), (std::vector<Barra>{8}));
}

TEST(Senales, PrimerCruceCuandoHayValor) {
    std::vector<double> subida;
    for (int i = 0; i < 30; ++i) subida.push_back(100 + i);
    Datos D = desde_cierres(subida);
    // EMA 5 is first defined at bar 4, already below EMA 2: the first comparison is a buy.
    auto s = motor::senales(D, "ema", std::vector<double>{2, 5});
    EXPECT_EQ(verdaderas(s.compra), (std::vector<Barra>{4}));
    EXPECT_TRUE(verdaderas(s.venta).empty());
    s = motor::senales(D, "momento", std::vector<double>{3});
    // Momentum over 3 bars first exists at bar 3, 103 against 100, and stays positive afterwards,
    // so the buy is not repeated.
    EXPECT_EQ(verdaderas(s.compra), (std::vector<Barra>{3}));
    // RSI 2: losses on bars 1 and 2 (RSI 0 at bar 2), a rise at bar 3 crosses 30.
    Datos R = desde_cierres({100, 99, 98, 103, 104, 105, 90});
    s = motor::senales(R, "rsi", std::vector<double>{2, 30});
    // With Wilder smoothing, bar 3 averages a gain of 2.5 and a loss of 0.5, an RSI of about 83,
    // up from 0. The drop from 105 to 90 then takes it from about 92 at bar 5 to about 8 at bar 6,
    // which gives the sell.
    EXPECT_EQ(verdaderas(s.compra), (std::vector<Barra>{3}));
    EXPECT_EQ(verdaderas(s.venta), (std::vector<Barra>{6}));
}

TEST(Senales, KeltnerConElAtrDelObjeto) {
    Datos D = desde_cierres(std::vector<double>(40, 100.0));
    D.atr.assign(D.n, 1.0);  // the object's own ATR, whatever the period
    D.c[30] = 103;           // EMA 20 at bar 30: 100 + 3 * 2 / 21 ~ 100.29, upper ~ 102.29
    auto s = motor::senales(D, "keltner", std::vector<double>{20, 2});
    EXPECT_EQ(verdaderas(s.compra), (std::vector<Barra>{30}));
    // Doubling the ATR moves the upper band to about 100.29 + 2 * 2 = 104.29, above the close of
    // 103, so the buy goes away. An ATR recomputed from the prices would not react to this.
    D.atr.assign(D.n, 2.0);
    s = motor::senales(D, "keltner", std::vector<double>{20, 2});
    EXPECT_TRUE(verdaderas(s.compra).empty());
}

TEST(Senales, EnvolventePorDefectoYParametrosQueFaltan) {
    // Bearish bar then a bullish bar engulfing it.
    Datos D = desde_cierres(std::vector<double>(20, 100.0));
    // Bar 10 falls from 101 to 99, and the body of bar 11, 98.5 to 101.5, covers it on both sides.
    D.o[10] = 101; D.c[10] = 99; D.h[10] = 101.2; D.l[10] = 98.8;
    D.o[11] = 98.5; D.c[11] = 101.5; D.h[11] = 101.7; D.l[11] = 98.3;
    auto a = motor::senales(D, "envolvente", std::vector<double>{});
    // The misspelt name is deliberate: an unknown family gives the engulfing signals and not an
    // error.
    auto b = motor::senales(D, "envolvnete", std::vector<double>{});
    EXPECT_EQ(a.compra, b.compra);
    EXPECT_EQ(a.venta, b.venta);
    EXPECT_TRUE(a.compra[11]);
    // A parameter list that is too short raises an index error: rsi needs two values and donchian
    // one.
    EXPECT_THROW(motor::senales(D, "rsi", std::vector<double>{14}), comun::ErrorIndice);
    EXPECT_THROW(motor::senales(D, "donchian", std::vector<double>{}), comun::ErrorIndice);
    EXPECT_THROW(motor::senales(D, "ema", std::vector<double>{1, 3}), ta::Error);  // TA-Lib's range
    // Parameters that arrive as JSON integers must act like the same values given as doubles.
    auto j = motor::senales(D, "donchian", motor::parametros(comun::Json::array({5})));
    EXPECT_EQ(j.compra, motor::senales(D, "donchian", std::vector<double>{5}).compra);
}

}  // namespace
