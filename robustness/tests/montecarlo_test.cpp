/*
 * Checks the Monte Carlo on a list of trade returns from its parts up: the drawdown of one
 * sequence, the order a row of draws gives the trades, whole runs, the reference return and the
 * pass conditions. Random runs become checkable because the caller hands in the generator: a
 * second one with the same seed replays the draws, or shows through its next bits how far the
 * first advanced. Trade returns are fractions, 0.01 for 1 %, while drawdowns and annual figures
 * come out in percent.
 */
#include "robustness/montecarlo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/numeros.hpp"

namespace {

using comun::Json;
using robustez::PercentilesMontecarlo;

// The drawdown is the deepest fall of the compounded capital from its highest point so far, in
// percent and zero or negative.
TEST(MontecarloOperaciones, Caida) {
    struct Caso {
        std::vector<double> r;
        double caida;
    };
    // In the first row capital goes 1, 1.1, 0.55, 0.66, and the fall from 1.1 to 0.55 is the -50.
    // In the last it goes 1, 1.5, 1.2, 1.32, 0.99: the partial recovery to 1.32 sets no new peak,
    // so the fall is measured from 1.5 and gives -34.
    const Caso casos[] = {
        {{0.1, -0.5, 0.2}, -50.0},
        {{-0.2}, -20.0},   // the starting capital is a peak
        {{0.1, 0.2}, 0.0},
        {{0.5, -0.2, 0.1, -0.25}, -100.0 * (1 - 1.2 * 1.1 * 0.75 / 1.5)},
    };
    for (const auto& c : casos) EXPECT_NEAR(robustez::_caida(c.r), c.caida, 1e-9);
}

TEST(MontecarloOperaciones, BarajarOrdenaPorLosSorteos) {
    struct Caso {
        std::vector<double> sorteos;
        std::vector<double> orden;
    };
    const std::vector<double> r = {10, 20, 30, 40};
    // Draw j belongs to trade j, and the trades come out by rising draw. In the first row the
    // smallest draw, 0.1, sits on trade 20, then 0.2 on 40, 0.3 on 10 and 0.4 on 30.
    const Caso casos[] = {
        {{0.3, 0.1, 0.4, 0.2}, {20, 40, 10, 30}},
        {{0.9, 0.7, 0.5, 0.1}, {40, 30, 20, 10}},
        {{0.1, 0.2, 0.3, 0.4}, {10, 20, 30, 40}},
        {{0.5, 0.2, 0.5, 0.0}, {40, 20, 10, 30}},  // equal draws keep their trades' order
    };
    // One object serves all the rows, so nothing it keeps from one call may show in the next
    // order.
    robustez::OrdenPorSorteo barajar;
    for (const auto& c : casos) {
        const auto orden = barajar(r, c.sorteos);
        EXPECT_EQ(std::vector<double>(orden.begin(), orden.end()), c.orden) << ::testing::PrintToString(c.sorteos);
    }
}

// One run: its reshuffled drawdown is that of the trades in the order that sorts the first row
// of draws.
TEST(MontecarloOperaciones, UnaBarajaSigueElOrdenDeLosSorteos) {
    const std::vector<double> r = {0.3, -0.2, 0.1, -0.4, 0.25, 0.05, -0.1, 0.2, -0.3, 0.15};
    for (std::uint64_t semilla : {1u, 2u, 3u, 11u}) {
        SCOPED_TRACE(semilla);
        // This generator replays what the run below will draw. That holds as long as the reshuffle
        // takes the first numbers of the stream, one uniform per trade in trade order; drawing
        // anything earlier would shift the row and break the match.
        comun::Azar copia(semilla);
        std::vector<std::pair<double, std::size_t>> sorteos;
        // Pairing each draw with its index makes the sort settle equal draws by trade position,
        // the same rule the order test above asks for.
        for (std::size_t j = 0; j < r.size(); ++j) sorteos.emplace_back(copia.uniforme(), j);
        std::sort(sorteos.begin(), sorteos.end());
        std::vector<double> orden;
        for (const auto& [u, j] : sorteos) orden.push_back(r[j]);

        comun::Azar azar(semilla);
        const Json res = robustez::montecarlo_operaciones(r, 1.0, azar, 1);
        // With a single repetition the percentile has one value to choose from, so it must equal
        // that drawdown rounded to two decimals.
        EXPECT_EQ(res["caida_95"], comun::redondear(robustez::_caida(orden), 2));
    }
}

TEST(MontecarloOperaciones, PocasOperacionesNoSortea) {
    comun::Azar azar(5);
    const std::vector<double> nueve(9, 0.01);
    EXPECT_EQ(robustez::montecarlo_operaciones(nueve, 1.0, azar).dump(),
              R"({"ok":false,"motivo":"pocas operaciones"})");
    // A refused run must leave the generator where it was, so the next number still equals the
    // first one of a fresh generator with seed 5.
    EXPECT_EQ(azar.bits(), comun::Azar(5).bits());

    // Ten trades is the smallest list that gets simulated; the nine above are turned away.
    const std::vector<double> diez(10, 0.01);
    const Json r = robustez::montecarlo_operaciones(diez, 1.0, azar, 2500);
    std::vector<std::string> claves;
    for (const auto& [k, v] : r.items()) claves.push_back(k);
    // The names are compared in the order the record yields them, so moving a field fails here
    // even if its value is right.
    EXPECT_EQ(claves, (std::vector<std::string>{"ok", "caida_real", "caida_95", "remuestreo_anual_p5",
                                                "remuestreo_caida_95", "anual_saltando_10pct_p5", "anual_desliz_p5",
                                                "repeticiones"}));
    EXPECT_EQ(r["repeticiones"], 2500);
    EXPECT_TRUE(r["repeticiones"].is_number_integer());
}

TEST(MontecarloOperaciones, OperacionesIgualesDanCifrasExactas) {
    // Ten equal winners over one year: every reshuffle and every resample is the real run.
    comun::Azar azar(1);
    const std::vector<double> r(10, 0.01);
    // 1.01 to the tenth is about 1.1046, so the real annual return is 10.46 after rounding. Exact
    // comparison is possible below because reordering or resampling equal trades multiplies the
    // same ten factors.
    const double real = comun::redondear(100 * (std::pow(1.01, 10) - 1), 2);
    const Json sin_coste = robustez::montecarlo_operaciones(r, 1.0, azar, 300, 0.0);
    EXPECT_EQ(sin_coste["caida_real"], 0.0);
    EXPECT_EQ(sin_coste["caida_95"], 0.0);
    EXPECT_EQ(sin_coste["remuestreo_caida_95"], 0.0);
    EXPECT_EQ(sin_coste["remuestreo_anual_p5"], real);
    EXPECT_EQ(sin_coste["anual_desliz_p5"], real);
    // Leaving out a winner can only lower the return, so the low percentile has to fall under the
    // full run.
    EXPECT_LT(sin_coste["anual_saltando_10pct_p5"].get<double>(), real);
    // Never losing fails the strict drawdown condition.
    EXPECT_EQ(sin_coste["ok"], false);

    const Json con_coste = robustez::montecarlo_operaciones(r, 1.0, azar, 300, 0.001);
    EXPECT_LT(con_coste["anual_desliz_p5"].get<double>(), real);
    // The lower bound is the return if each trade lost 0.002, twice the cost passed in: 0.008 per
    // trade compounds to about 8.29 % against 10.46 %.
    EXPECT_GT(con_coste["anual_desliz_p5"].get<double>(), 100 * (std::pow(1.008, 10) - 1));
}

TEST(MontecarloOperaciones, MismaSemillaMismoResultado) {
    std::vector<double> r;
    // One trade in three loses 0.012, at regular intervals, and the others win between 0.009 and
    // 0.013. Losses this evenly spread keep the real drawdown shallow, whereas a reshuffle can
    // bunch them.
    for (int i = 0; i < 60; ++i) r.push_back(i % 3 == 0 ? -0.012 : 0.009 + 0.001 * (i % 5));
    comun::Azar a(9), b(9);
    const Json x = robustez::montecarlo_operaciones(r, 2.0, a, 1500);
    EXPECT_EQ(x, robustez::montecarlo_operaciones(r, 2.0, b, 1500));
    // Drawdowns are negative, so less or equal means at least as deep as the real one.
    EXPECT_LE(x["caida_95"].get<double>(), x["caida_real"].get<double>() + 1e-9);
    // The generator advanced the same way in both.
    EXPECT_EQ(a.bits(), b.bits());
}

TEST(MontecarloOperaciones, Referencia) {
    const std::vector<double> r(10, 0.01);
    // The reference is half an annual return. A given base is halved, 20 to 10 and -6 to -3; a
    // base of zero or none falls back on the trades' own annual return. Over two years that return
    // takes the exponent 10 / 2 = 5.
    const double propia = 100 * (std::pow(1.01, 10) - 1) / 2;
    EXPECT_DOUBLE_EQ(robustez::referencia_montecarlo(r, 1.0, 20.0), 10.0);
    EXPECT_DOUBLE_EQ(robustez::referencia_montecarlo(r, 1.0, -6.0), -3.0);
    EXPECT_NEAR(robustez::referencia_montecarlo(r, 1.0, 0.0), propia, 1e-9);
    EXPECT_NEAR(robustez::referencia_montecarlo(r, 1.0, std::nullopt), propia, 1e-9);
    EXPECT_NEAR(robustez::referencia_montecarlo(r, 2.0, std::nullopt), 100 * (std::pow(1.01, 5) - 1) / 2, 1e-9);
    // No span counts as 1e-9 years: the annual return explodes rather than divides by zero.
    EXPECT_TRUE(std::isinf(robustez::referencia_montecarlo(r, 0.0, std::nullopt)));
}

TEST(MontecarloOperaciones, Condiciones) {
    // The values are, in order, the reshuffled drawdown, the annual return with skipped trades,
    // the one with slippage, the resampled annual return and the resampled drawdown.
    const PercentilesMontecarlo bueno{-20.0, 12.0, 11.0, 3.0, -30.0};
    struct Caso {
        const char* nombre;
        PercentilesMontecarlo p;
        double caida_real, referencia;
        bool ok;
    };
    // The drawdown limits fit 2.5 times the real one, never deeper than -40: -10 gives -25, -16
    // gives -40, and -20 stays at -40 instead of -50. Touching a drawdown limit fails, while a
    // return equal to the reference passes. Each failing row spoils one condition of a good set,
    // so a wrong comparison shows up by name.
    const Caso casos[] = {
        {"todo bien", bueno, -10.0, 10.0, true},
        {"caída real -10: límite -25", {-24.99, 12, 11, 3, -30}, -10.0, 10.0, true},
        {"caída real -10: -25 no pasa", {-25.0, 12, 11, 3, -30}, -10.0, 10.0, false},
        {"caída real -20: límite -40", {-39.99, 12, 11, 3, -30}, -20.0, 10.0, true},
        {"caída real -20: -40 no pasa", {-40.0, 12, 11, 3, -30}, -20.0, 10.0, false},
        {"caída real -16: límite -40", {-39.0, 12, 11, 3, -30}, -16.0, 10.0, true},
        {"nunca pierde", {0.0, 12, 11, 3, 0.0}, 0.0, 10.0, false},
        {"saltando justo la referencia", {-20, 10.0, 11, 3, -30}, -10.0, 10.0, true},
        {"saltando bajo la referencia", {-20, 9.99, 11, 3, -30}, -10.0, 10.0, false},
        {"desliz bajo la referencia", {-20, 12, 9.99, 3, -30}, -10.0, 10.0, false},
        {"remuestreo anual 0", {-20, 12, 11, 0.0, -30}, -10.0, 10.0, false},
        {"remuestreo caída -40", {-20, 12, 11, 3, -40.0}, -10.0, 10.0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(robustez::pasa_montecarlo(c.p, c.caida_real, c.referencia), c.ok);
    }
}

}  // namespace
