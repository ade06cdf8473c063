/*
 * Checks the data behind the Monte Carlo chart: its refusal of short samples, the sampled points
 * of the curves, the percentile bands, the histograms and the edge cases. The tests build lists of
 * trade returns whose outcome can be worked out by hand or bounded, pass them through one helper
 * with fixed identity and dates, and read the resulting JSON.
 */
#include "robustness/grafico.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "common/numeros.hpp"

namespace {

using comun::Json;

Json grafico(const std::vector<double>& r, std::int64_t n = 300, std::int64_t lineas = 60, std::int64_t puntos = 120) {
    return robustez::grafico_montecarlo("G00012", r, 1.0, "2020-01-01", "2023-01-01", n, lineas, puntos);
}

// Every third return, starting with the first, is a loss of 1 %; the others gain between 0.8 % and
// 1.1 %. The mix gives runs that differ, without any randomness in the test.
std::vector<double> mezcla(std::size_t N) {
    std::vector<double> r;
    for (std::size_t i = 0; i < N; ++i) r.push_back(i % 3 == 0 ? -0.01 : 0.008 + 0.001 * static_cast<double>(i % 4));
    return r;
}

TEST(GraficoMontecarlo, PocasOperaciones) {
    // 9 trades are refused and 10 accepted. Comparing the dumped text and the list of keys also
    // fixes the order of the fields.
    EXPECT_EQ(grafico(std::vector<double>(9, 0.01)).dump(),
              R"({"ok":false,"texto":"Pocas operaciones para un Montecarlo."})");
    const Json diez = grafico(std::vector<double>(10, 0.01));
    EXPECT_EQ(diez["ok"], true);
    std::vector<std::string> claves;
    for (const auto& [k, v] : diez.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"ok", "id", "operaciones", "simulaciones", "x", "real", "lineas",
                                                "banda", "caidas", "caida_real", "caida_p5", "anuales", "anual_real",
                                                "anual_p5", "anual_p50", "pierde", "desde", "hasta"}));
    EXPECT_EQ(diez["id"], "G00012");
    EXPECT_EQ(diez["desde"], "2020-01-01");
    EXPECT_EQ(diez["hasta"], "2023-01-01");
}

TEST(GraficoMontecarlo, PuntosDeMuestra) {
    const auto r = mezcla(50);
    const Json g = grafico(r);
    // 50 trades fit under the limit of 120 points, so each step is kept, with the start as point
    // 0: 51 points.
    std::vector<std::int64_t> todos(51);
    std::iota(todos.begin(), todos.end(), 0);
    EXPECT_EQ(g["x"], Json(todos));
    double capital = 1;
    for (double v : r) capital *= 1 + v;
    EXPECT_EQ(g["real"].back(), comun::redondear((capital - 1) * 100, 2));
    EXPECT_EQ(g["real"].front(), 0.0);

    for (std::int64_t N : {119, 120, 1000, 12345}) {
        const auto x = robustez::puntos_muestra(N, 120);
        EXPECT_LE(x.size(), 120u);
        EXPECT_EQ(x.front(), 0);
        EXPECT_EQ(x.back(), N);
        // Looks for a neighbour pair that does not increase; finding none proves strict order and
        // no repeated point.
        EXPECT_TRUE(std::adjacent_find(x.begin(), x.end(), std::greater_equal<>()) == x.end());
    }
    // The largest case with nothing dropped: 119 trades and the start make exactly 120.
    EXPECT_EQ(robustez::puntos_muestra(119, 120).size(), 120u);
}

TEST(GraficoMontecarlo, SimulacionesBandaEHistogramas) {
    const Json g = grafico(mezcla(40), 2500, 7);
    EXPECT_EQ(g["simulaciones"], 2500);
    EXPECT_EQ(g["operaciones"], 40);
    EXPECT_EQ(g["lineas"].size(), 7u);
    for (const char* k : {"5", "50", "95"}) EXPECT_EQ(g["banda"][k].size(), g["x"].size());
    for (std::size_t j = 0; j < g["x"].size(); ++j) {
        EXPECT_LE(g["banda"]["5"][j].get<double>(), g["banda"]["50"][j].get<double>());
        EXPECT_LE(g["banda"]["50"][j].get<double>(), g["banda"]["95"][j].get<double>());
    }
    for (const char* h : {"caidas", "anuales"}) {
        EXPECT_EQ(g[h]["cuentas"].size(), 28u);
        EXPECT_EQ(g[h]["bordes"].size(), 29u);
        std::int64_t total = 0;
        for (const auto& c : g[h]["cuentas"]) total += c.get<std::int64_t>();
        // The counts add up to the number of simulations, so the extreme runs fall inside the
        // outer edges too.
        EXPECT_EQ(total, 2500);
    }
    // The same trades, the same chart.
    EXPECT_EQ(g, grafico(mezcla(40), 2500, 7));
}

TEST(GraficoMontecarlo, CasosDeBorde) {
    // Every run the same: one bin, edges around the value.
    const Json iguales = grafico(std::vector<double>(12, 0.01), 200);
    // Equal trades give the same return in any order, so the range has no width and is opened by
    // 0.5 to each side.
    const double v = iguales["anual_real"].get<double>();
    EXPECT_EQ(iguales["anuales"]["bordes"].front(), comun::redondear(v - 0.5, 2));
    EXPECT_EQ(iguales["anuales"]["bordes"].back(), comun::redondear(v + 0.5, 2));
    const auto& cuentas = iguales["anuales"]["cuentas"];
    EXPECT_EQ(std::count(cuentas.begin(), cuentas.end(), Json(200)), 1);

    // A first loss is no drawdown: the starting capital is no peak here.
    std::vector<double> primero_pierde{-0.1};
    // One loss of 10 % and then eleven gains: measured from the capital after the first trade, the
    // curve only rises.
    primero_pierde.resize(12, 0.02);
    EXPECT_EQ(grafico(primero_pierde)["caida_real"], 0.0);

    // Below -0.99 counts as -0.99, the real curve too.
    std::vector<double> ruina(12, 0.0);
    ruina[0] = -1.5;
    // Point 0 is the start, so index 1 is the capital after the first trade: 0.01 of it left, or
    // -99 %.
    EXPECT_EQ(grafico(ruina)["real"][1], -99.0);

    // An annual return of exactly 0 loses.
    EXPECT_EQ(grafico(std::vector<double>(12, 0.0))["pierde"], 100.0);
}

}  // namespace
