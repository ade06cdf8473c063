// Candle-pattern, moving-average, breakout and level families: worked examples on small
// hand-made candles and on series made by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "generator/lab/eventos_precio.hpp"
#include "generator/lab/senal.hpp"
#include "generator/lab/series.hpp"
#include "generator/tests/fixtura_lab.hpp"
#include "testing/velas.hpp"
#include "ta/ta.hpp"

namespace {

using motor::Barra;
using motor::Mascara;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Barra> verdaderas(const Mascara& m) {
    std::vector<Barra> r;
    m.recorrer(0, m.size(), [&](Barra i) { r.push_back(i); });
    return r;
}
using Barras = std::vector<Barra>;

Mascara senal(const motor::Datos& D, const char* fam, std::vector<double> p, double lado) {
    return generador::senal(D, fam, p, lado);
}

// ---- candle patterns

TEST(FamiliasVelas, CadaLadoLeeSuFuncion) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(3000));
    const auto martillo = ta::CDLHAMMER(D->o, D->h, D->l, D->c);
    const auto fugaz = ta::CDLSHOOTINGSTAR(D->o, D->h, D->l, D->c);
    const auto envolvente = ta::CDLENGULFING(D->o, D->h, D->l, D->c);
    const Mascara venta = senal(*D, "vela_martillo", {0}, -1);
    const Mascara compra = senal(*D, "vela_martillo", {0}, 1);
    const Mascara env_compra = senal(*D, "envolvente", {0}, 1);
    const Mascara env_venta = senal(*D, "envolvente", {0}, -1);
    for (Barra i = 0; i < D->n; ++i) {
        EXPECT_EQ(venta[i], fugaz[i] < 0) << i;
        EXPECT_EQ(compra[i], martillo[i] > 0) << i;
        EXPECT_EQ(env_compra[i], envolvente[i] > 0) << i;
        EXPECT_EQ(env_venta[i], envolvente[i] < 0) << i;
    }
    EXPECT_GT(env_compra.contar(), 0);
    EXPECT_GT(env_venta.contar(), 0);
}

TEST(FamiliasVelas, PatronEligeSuFila) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(3000));
    EXPECT_EQ(senal(*D, "patron", {0}, 1), senal(*D, "vela_martillo", {0}, 1));
    EXPECT_EQ(senal(*D, "patron", {0}, -1), senal(*D, "vela_martillo", {0}, -1));
    // 3.9 is row 3 (harami on both sides); -1 counts from the end (row 4).
    EXPECT_EQ(senal(*D, "patron", {3.9}, -1), senal(*D, "vela_harami", {0}, -1));
    EXPECT_EQ(senal(*D, "patron", {-1}, 1), senal(*D, "vela_penetrante", {0}, 1));
    EXPECT_THROW(senal(*D, "patron", {5}, 1), comun::ErrorIndice);
    EXPECT_THROW(senal(*D, "patron", {-6}, 1), comun::ErrorIndice);
    EXPECT_THROW(senal(*D, "patron", {}, 1), comun::ErrorIndice);
}

// ---- moving averages

TEST(FamiliasMedias, PrecioCruzaSuMedia) {
    const auto D = fixtura::cierres({10, 11, 10, 12});
    EXPECT_EQ(verdaderas(senal(*D, "precio_media", {2}, 1)), (Barras{3}));
    EXPECT_EQ(verdaderas(senal(*D, "precio_media", {2}, -1)), (Barras{2}));
    // A fractional period acts as its whole part.
    EXPECT_EQ(senal(*D, "precio_media", {2.7}, 1), senal(*D, "precio_media", {2}, 1));
    // Period 3: the average starts at bar 2, so bar 3 is the first possible event.
    const auto E = fixtura::cierres({5, 5, 5, 9});
    EXPECT_EQ(verdaderas(senal(*E, "precio_media", {3}, 1)), (Barras{3}));
}

TEST(FamiliasMedias, HullGira) {
    struct Caso {
        std::vector<double> hm;
        bool compra;
        Barras eventos;
    } casos[] = {
        {{5, 4, 3, 4}, true, {3}}, {{5, 4, 3, 4}, false, {}},
        {{3, 3, 4}, true, {2}},  // a flat bar counts as not rising
        {{4, 4, 3}, false, {2}},   {{NaN, 4, 5}, true, {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(::testing::PrintToString(caso.hm));
        EXPECT_EQ(verdaderas(generador::hull_gira(caso.hm, caso.compra)), caso.eventos);
    }
}

TEST(FamiliasMedias, TresMediasPrimeraBarraAlineada) {
    // Aligned on bars 5, 6, 7, broken on 8, again on 9; the slow average is undefined before 5.
    std::vector<double> a(11, 0.5), b(11, 1), d(11, 0);
    for (int i : {5, 6, 7, 9, 10}) a[i] = 2;
    for (int i = 0; i < 5; ++i) d[i] = NaN;
    a[0] = 2;  // in order at bar 0 but the slow average is undefined
    EXPECT_EQ(verdaderas(generador::primeras_alineadas(a, b, d, true)), (Barras{5, 9}));
    EXPECT_TRUE(verdaderas(generador::primeras_alineadas(a, b, d, false)).empty());
    std::vector<double> baja(11, 1.5);
    EXPECT_EQ(verdaderas(generador::primeras_alineadas(std::vector<double>(11, 0), b, baja, false)),
              (Barras{0}));
}

TEST(FamiliasMedias, TresMediasAlineadasAlPasarDePalabra) {
    // Runs that cross or start on a 64-bar boundary: only a run's first bar fires.
    const std::size_t n = 200;
    std::vector<double> a(n, 0.5), b(n, 1), d(n, 0);
    for (std::size_t i : {0, 63}) a[i] = 2;
    for (std::size_t i = 60; i < 70; ++i) a[i] = 2;
    for (std::size_t i = 128; i < 130; ++i) a[i] = 2;
    for (std::size_t i = 191; i < n; ++i) a[i] = 2;
    a[127] = 0.5;
    EXPECT_EQ(verdaderas(generador::primeras_alineadas(a, b, d, true)), (Barras{0, 60, 128, 191}));
    std::vector<double> palabra(n, 0.5);
    for (std::size_t i = 64; i < 128; ++i) palabra[i] = 2;
    EXPECT_EQ(verdaderas(generador::primeras_alineadas(palabra, b, d, true)), (Barras{64}));
}

TEST(FamiliasMedias, AroonYFamiliasDeCeroSobreDatos) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(2000));
    const auto ar = ta::AROON(D->h, D->l, 20);
    const Mascara compra = senal(*D, "aroon", {20.7}, 1);
    for (Barra i = 1; i < D->n; ++i)
        EXPECT_EQ(compra[i], ar.arriba[i] > ar.abajo[i] && ar.arriba[i - 1] <= ar.abajo[i - 1]) << i;
    const auto t = ta::TRIX(D->c, 15);
    const Mascara venta = senal(*D, "trix", {15}, -1);
    for (Barra i = 1; i < D->n; ++i) EXPECT_EQ(venta[i], t[i] < 0 && t[i - 1] >= 0) << i;
    EXPECT_GT(compra.contar(), 0);
    EXPECT_GT(venta.contar(), 0);
}

// ---- gap, squeeze, narrow range

TEST(FamiliasRuptura, Hueco) {
    // Bar 1 opens at the previous high (none); bar 2 opens above it and falls back (an event).
    const auto D = fixtura::datos(fixtura::velas(fixtura::horas(4), {10, 11, 12, 8}, {11, 11.5, 12.5, 9},
                                                 {9, 10, 10, 7.5}, {10, 11, 11, 8}));
    EXPECT_EQ(verdaderas(senal(*D, "hueco", {0}, 1)), (Barras{2}));
    EXPECT_EQ(verdaderas(senal(*D, "hueco", {0}, -1)), (Barras{3}));
}

TEST(FamiliasRuptura, MemoriaDeLaCompresion) {
    // The close crosses above the upper band at bar 10.
    std::vector<double> c(12, 0), u(12, 1), d(12, -1);
    c[10] = 2;
    struct Caso {
        int on;
        Barras eventos;
    } casos[] = {{10, {}}, {5, {10}}, {9, {10}}, {4, {}}, {-1, {}}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.on);
        Mascara on(12);
        if (caso.on >= 0) on.poner(caso.on);
        EXPECT_EQ(verdaderas(generador::sale_de_compresion(c, u, d, on, true)), caso.eventos);
    }
    // A breakout at bar 3 has no complete memory window.
    std::vector<double> c3(12, 0);
    c3[3] = 2;
    Mascara todo(12);
    for (Barra i = 0; i < 12; ++i) todo.poner(i);
    EXPECT_TRUE(verdaderas(generador::sale_de_compresion(c3, u, d, todo, true)).empty());
    // Selling: the close crosses below the lower band.
    std::vector<double> cv(12, 0);
    cv[8] = -2;
    EXPECT_EQ(verdaderas(generador::sale_de_compresion(cv, u, d, todo, false)), (Barras{8}));
}

TEST(FamiliasRuptura, RangoEstrechoDeSiete) {
    // Ranges 5, 4, 6, 7, 5, 6, 4 on bars 0..6: bar 6 ties the smallest and is a narrowest bar.
    const std::vector<double> rg = {5, 4, 6, 7, 5, 6, 4, 10, 3};
    std::vector<double> h, l;
    for (double r : rg) {
        h.push_back(100 + r / 2);
        l.push_back(100 - r / 2);
    }
    std::vector<double> c(rg.size(), 100);
    c[7] = 102.5;  // above the high of bar 6 (102)
    c[8] = 104;    // above bar 6's high, but bar 7 was not narrow
    const auto D = fixtura::datos(fixtura::velas(fixtura::horas(rg.size()), c, h, l, c));
    EXPECT_EQ(verdaderas(senal(*D, "nr7", {0}, 1)), (Barras{7}));
    c[7] = 101.9;
    const auto E = fixtura::datos(fixtura::velas(fixtura::horas(rg.size()), c, h, l, c));
    EXPECT_TRUE(verdaderas(senal(*E, "nr7", {0}, 1)).empty());
}

// ---- levels

// Winter New-York days of hourly bars from 14:00 UTC (09:00 New York): one vector per day.
motor::Velas dias(const std::vector<std::vector<std::array<double, 4>>>& barras_por_dia) {
    motor::Velas d;
    d.tiene_volumen = false;
    for (std::size_t k = 0; k < barras_por_dia.size(); ++k)
        for (std::size_t j = 0; j < barras_por_dia[k].size(); ++j) {
            const auto& [o, h, l, c] = barras_por_dia[k][j];
            d.t_ns.push_back(fixtura::T2024 + static_cast<std::int64_t>(k) * fixtura::DIA +
                             14 * fixtura::HORA + static_cast<std::int64_t>(j) * fixtura::HORA);
            d.open.push_back(o);
            d.high.push_back(h);
            d.low.push_back(l);
            d.close.push_back(c);
        }
    return d;
}
std::array<double, 4> vela(double c) {
    return {c, c, c, c};
}

TEST(FamiliasNiveles, Pivote) {
    // Day 1: high 110, low 100, close 105. Pivot 105, first resistance 110, first support 100.
    const auto D = fixtura::datos(dias({
        {{104, 110, 104, 106}, {106, 106, 100, 101}, {101, 106, 101, 105}},
        {vela(104), vela(106), vela(109), vela(111), vela(104), vela(99)},
    }));
    EXPECT_EQ(verdaderas(senal(*D, "pivote", {0}, 1)), (Barras{4}));
    EXPECT_EQ(verdaderas(senal(*D, "pivote", {0}, -1)), (Barras{7}));
    EXPECT_EQ(verdaderas(senal(*D, "pivote", {1}, 1)), (Barras{6}));
    EXPECT_EQ(verdaderas(senal(*D, "pivote", {0.9}, -1)), (Barras{7}));  // whole part 0: the pivot
    EXPECT_EQ(verdaderas(senal(*D, "pivote", {1}, -1)), (Barras{8}));
    // No event on the first day, nor on the first bar of the second (level undefined before).
    EXPECT_EQ(verdaderas(senal(*D, "dia_anterior", {0}, 1)), (Barras{6}));
    EXPECT_EQ(verdaderas(senal(*D, "dia_anterior", {0}, -1)), (Barras{8}));
}

TEST(FamiliasNiveles, DiaAnteriorEnLaPrimeraBarra) {
    // Day 3 opens above day 2's high: an event only if the previous close was at or below the
    // level in force then (day 1's high).
    const auto D =
        fixtura::datos(dias({{vela(100), vela(110)}, {vela(108), vela(105)}, {vela(112), vela(113)}}));
    EXPECT_EQ(verdaderas(senal(*D, "dia_anterior", {0}, 1)), (Barras{4}));
    // Bar 3 (close 105) is above day 1's high 104, so bar 4 is no crossing; bar 2 is none
    // either, the level of bar 1 being undefined.
    const auto E = fixtura::datos(dias({{vela(100), vela(104)}, {vela(108), vela(105)}, {vela(112)}}));
    EXPECT_TRUE(verdaderas(senal(*E, "dia_anterior", {0}, 1)).empty());
}

TEST(FamiliasNiveles, RangoDeApertura) {
    const auto D = fixtura::datos(dias({
        // Range of the first three bars: high 12, low 9.
        {{10, 11, 9, 10},
         {10, 12, 10, 11},
         {11, 11, 10, 10},
         vela(12),
         vela(13),
         vela(11),
         vela(12.5),
         vela(8)},
        {{10, 11, 9, 10}, {10, 12, 10, 11}, vela(13)},  // exactly three bars: no event
        {{10, 11, 9, 10}, {10, 12, 10, 11}, {11, 11, 10, 10}, vela(12.5)},
    }));
    // Bar 3 closes at the range high (none); bar 4 breaks it from there; bar 6 again after a
    // close back inside.
    EXPECT_EQ(verdaderas(senal(*D, "rango_apertura", {3}, 1)), (Barras{4, 6, 14}));
    EXPECT_EQ(verdaderas(senal(*D, "rango_apertura", {3.8}, -1)), (Barras{7}));
}

TEST(FamiliasNiveles, Fibonacci) {
    // n = 4: older part bars i-4, i-3; recent part i-2, i-1.
    auto largo = fixtura::velas(fixtura::horas(5), {102, 102, 105, 108, 103.6}, {105, 105, 110, 110, 104.5},
                                {100, 100, 101, 102, 103.5}, {102, 102, 108, 105, 104});
    // Older low 100, recent high 110, level 0.618: 103.82.
    auto D = fixtura::datos(largo);
    EXPECT_EQ(verdaderas(senal(*D, "fib_rebote", {4, 2}, 1)), (Barras{4}));
    largo.open[4] = 104.2;  // a down bar is no bounce
    D = fixtura::datos(largo);
    EXPECT_TRUE(verdaderas(senal(*D, "fib_rebote", {4, 2}, 1)).empty());

    // Older high 110, recent low 100, level 0.5: 105.
    const auto corto = fixtura::datos(fixtura::velas(fixtura::horas(5), {106, 106, 104, 102, 105.2},
                                                     {110, 110, 108, 104, 105.5}, {104, 104, 100, 101, 104.3},
                                                     {106, 106, 101, 103, 104.5}));
    EXPECT_EQ(verdaderas(senal(*corto, "fib_rebote", {4, 1}, -1)), (Barras{4}));
    EXPECT_TRUE(verdaderas(senal(*corto, "fib_rebote", {4, 0}, -1)).empty());  // the close stays above 103.82
    EXPECT_THROW(senal(*corto, "fib_rebote", {4, 4}, -1), comun::ErrorIndice);
}

TEST(FamiliasNiveles, FibonacciRupturaYPrimeraBarra) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(3000));
    const Mascara rebote = senal(*D, "fib_rebote", {20, 1}, 1);
    const Mascara ruptura = senal(*D, "fib_ruptura", {20, 1}, 1);
    EXPECT_EQ(rebote.siguiente(0, 20), 20);
    EXPECT_EQ(ruptura.siguiente(0, 21), 21);
    EXPECT_GT(rebote.contar(), 0);
    EXPECT_GT(ruptura.contar(), 0);
    EXPECT_GT(senal(*D, "fib_ruptura", {20, 1}, -1).contar(), 0);
}

TEST(FamiliasNiveles, FibonacciComoLasSeriesDelNivel) {
    // The families against the level drawn from whole shifted window series, every level on
    // one data object, so later levels and the other side read the swing bars kept there.
    const auto D = fixtura::datos(prueba::paseo_con_eventos(3000));
    const double fib[] = {0.382, 0.5, 0.618, 0.786};
    for (int n : {20, 31}) {
        const int m2 = n / 2;
        const auto hi1 = generador::ant(generador::rmax(D->h, n - m2), m2 + 1), hi2 = generador::ant(generador::rmax(D->h, m2), 1);
        const auto lo1 = generador::ant(generador::rmin(D->l, n - m2), m2 + 1), lo2 = generador::ant(generador::rmin(D->l, m2), 1);
        for (int pos = 0; pos < 4; ++pos)
            for (bool compra : {true, false}) {
                SCOPED_TRACE(std::to_string(n) + " " + std::to_string(pos) + (compra ? " compra" : " venta"));
                const double r = fib[pos];
                std::vector<double> nivel(static_cast<std::size_t>(D->n));
                Mascara imp(D->n);
                for (Barra i = 0; i < D->n; ++i) {
                    nivel[i] = compra ? hi2[i] - r * (hi2[i] - lo1[i]) : lo2[i] + r * (hi1[i] - lo2[i]);
                    if (compra ? (lo1[i] < lo2[i] && hi2[i] > hi1[i]) : (hi1[i] > hi2[i] && lo2[i] < lo1[i])) imp.poner(i);
                }
                Mascara ruptura = compra ? generador::cruza(D->c, nivel) : generador::cruza(nivel, D->c);
                ruptura &= imp;
                Mascara rebote(D->n);
                for (Barra i = 0; i < D->n; ++i)
                    if (imp[i] && (compra ? D->l[i] <= nivel[i] && D->c[i] > nivel[i] && D->c[i] > D->o[i]
                                          : D->h[i] >= nivel[i] && D->c[i] < nivel[i] && D->c[i] < D->o[i]))
                        rebote.poner(i);
                const double lado = compra ? 1 : -1;
                EXPECT_EQ(senal(*D, "fib_ruptura", {static_cast<double>(n), static_cast<double>(pos)}, lado), ruptura);
                EXPECT_EQ(senal(*D, "fib_rebote", {static_cast<double>(n), static_cast<double>(pos)}, lado), rebote);
                EXPECT_GT(ruptura.contar(), 0);
                EXPECT_GT(rebote.contar(), 0);
            }
    }
}

TEST(FamiliasNiveles, DobleSueloTolerancia) {
    // n = 6: older part bars i-6..i-4, recent part i-3..i-1, neckline the highest high of both.
    struct Caso {
        double bajo_reciente;
        double cierre;
        Barras eventos;
    } casos[] = {
        {100.4, 106, {7}},  // 0.4 <= 0.005 x 100
        {100.6, 106, {}},   // 0.6 > 0.5
        {100.4, 105, {}},   // a close equal to the neckline
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.bajo_reciente);
        const std::vector<double> l = {101, 100, 102, 101, caso.bajo_reciente, 102, 103, 104};
        const std::vector<double> h = {104, 103, 105, 104, 103, 104, 104.5, 106};
        std::vector<double> c = {103, 102, 103, 102, 102, 103, 104, caso.cierre};
        const auto D = fixtura::datos(fixtura::velas(fixtura::horas(8), c, h, l, c));
        EXPECT_EQ(verdaderas(senal(*D, "doble_suelo", {6, 5}, 1)), caso.eventos);
    }
    // Tolerances asked one after another on one data object share its neckline crossings.
    const std::vector<double> l = {101, 100, 102, 101, 100.4, 102, 103, 104};
    const std::vector<double> h = {104, 103, 105, 104, 103, 104, 104.5, 106};
    const std::vector<double> c = {103, 102, 103, 102, 102, 103, 104, 106};
    const auto D = fixtura::datos(fixtura::velas(fixtura::horas(8), c, h, l, c));
    EXPECT_EQ(verdaderas(senal(*D, "doble_suelo", {6, 3}, 1)), Barras{});
    EXPECT_EQ(verdaderas(senal(*D, "doble_suelo", {6, 5}, 1)), (Barras{7}));
    EXPECT_EQ(verdaderas(senal(*D, "doble_suelo", {6, 5}, -1)), Barras{});
}

TEST(FamiliasNiveles, DobleTecho) {
    const std::vector<double> h = {101, 110, 108, 109, 110.3, 108, 107, 104};
    const std::vector<double> l = {99, 106, 105, 104, 105, 106, 105.5, 103};
    const std::vector<double> c = {100, 108, 106, 107, 108, 107, 106, 103.5};
    const auto D = fixtura::datos(fixtura::velas(fixtura::horas(8), c, h, l, c));
    // Highs 110 and 110.3 within 0.5 %; the close breaks below the lowest low 104 of bars 1..6.
    EXPECT_EQ(verdaderas(senal(*D, "doble_suelo", {6, 5}, -1)), (Barras{7}));
    EXPECT_TRUE(verdaderas(senal(*D, "doble_suelo", {6, 2}, -1)).empty());
}

}  // namespace
