// The chance-test core with scripted outcomes and scripted draws.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "common/azar.hpp"
#include "engine/azar_lab.hpp"

namespace {

using motor::prueba_azar;
using motor::RangoSorteo;
using motor::Reentrada;

// Draws the first bar of the range for the first `perdedoras` rounds of `por_ronda` draws,
// then the second bar.
struct SorteoGuionado {
    int por_ronda = 1;
    int perdedoras = 0;
    int sorteos = 0;
    std::int64_t operator()(std::int64_t a, std::int64_t) { return sorteos++ / por_ronda < perdedoras ? a : a + 1; }
};

TEST(PruebaAzar, SinOperacionesDaUno) {
    const std::vector<double> reales;
    const std::vector<Reentrada> entradas;
    const std::vector<RangoSorteo> rangos;
    auto neto = [](std::size_t, int, std::int64_t) -> std::optional<double> { return 0.5; };
    int rondas = 0;
    auto sortear = [&](std::int64_t a, std::int64_t) {
        ++rondas;
        return a;
    };
    EXPECT_EQ(prueba_azar(reales, entradas, rangos, 0.01, 2000, neto, sortear), 1.0);
    // Every round reaches 0: with a bar under n it stops early, else it plays every round.
    EXPECT_EQ(prueba_azar(reales, entradas, rangos, 1.0, 50, neto, sortear), 1.0);
    EXPECT_EQ(rondas, 0);
}

TEST(PruebaAzar, NuncaSuperadaDaUnoEntreNMasUno) {
    const std::vector<double> reales = {0.02, 0.03};
    const std::vector<Reentrada> entradas = {{0, 1}, {0, 1}};
    const std::vector<RangoSorteo> rangos = {{210, 400}};
    auto neto = [](std::size_t, int, std::int64_t barra) -> std::optional<double> {
        return barra % 2 ? std::optional<double>(-0.01) : std::nullopt;
    };
    comun::Azar azar(7);
    auto sortear = [&](std::int64_t a, std::int64_t b) { return azar.entero(a, b - 1); };
    EXPECT_EQ(prueba_azar(reales, entradas, rangos, 0.01, 2000, neto, sortear), 1.0 / 2001);
    EXPECT_EQ(prueba_azar(reales, entradas, rangos, 0.004, 20000, neto, sortear), 1.0 / 20001);
}

TEST(PruebaAzar, ParadaTempranaRedondeaACincoDecimales) {
    // Rounds 0..8 fall short, every later round reaches the real result: the count passes
    // 20.01 at the 30th round.
    const std::vector<double> reales = {0.01};
    const std::vector<Reentrada> entradas = {{0, -1}};
    const std::vector<RangoSorteo> rangos = {{300, 500}};
    auto neto = [](std::size_t, int, std::int64_t barra) -> std::optional<double> {
        return barra == 300 ? -0.01 : 0.01;  // 0.01 ties the real result, which counts
    };
    SorteoGuionado sortear{1, 9};
    EXPECT_EQ(prueba_azar(reales, entradas, rangos, 0.01, 2000, neto, sortear), 0.70968);
    EXPECT_EQ(sortear.sorteos, 30);
}

TEST(PruebaAzar, CadaReentradaSeSimulaUnaVezPorMercadoLadoYBarra) {
    const std::vector<double> reales = {0.0, 0.0, 0.0};
    const std::vector<Reentrada> entradas = {{0, 1}, {1, -1}, {0, -1}};
    const std::vector<RangoSorteo> rangos = {{210, 260}, {1000, 1003}};
    std::map<std::tuple<std::size_t, int, std::int64_t>, int> llamadas;
    auto neto = [&](std::size_t m, int lado, std::int64_t barra) -> std::optional<double> {
        ++llamadas[{m, lado, barra}];
        return 0.001;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> pedidos;
    comun::Azar azar(11);
    auto sortear = [&](std::int64_t a, std::int64_t b) {
        pedidos.emplace_back(a, b);
        return azar.entero(a, b - 1);
    };
    prueba_azar(reales, entradas, rangos, 1.0, 500, neto, sortear);  // no early stop
    for (const auto& [clave, veces] : llamadas) EXPECT_EQ(veces, 1);
    // Each trade draws from its own market's range, in the order of the trades.
    ASSERT_EQ(pedidos.size(), 1500u);
    EXPECT_EQ(pedidos[0], std::make_pair(std::int64_t{210}, std::int64_t{260}));
    EXPECT_EQ(pedidos[1], std::make_pair(std::int64_t{1000}, std::int64_t{1003}));
    EXPECT_EQ(pedidos[2], std::make_pair(std::int64_t{210}, std::int64_t{260}));
    // Market 1 has three bars on one side: at most three simulations.
    int en_uno = 0;
    for (const auto& [clave, veces] : llamadas)
        if (std::get<0>(clave) == 1) ++en_uno;
    EXPECT_LE(en_uno, 3);
}

TEST(PruebaAzar, UnaPerdidaRuinosaNoHaceAprobarLaEstrategia) {
    // A real trade that loses 150 % of capital: ln(1 + net) would be NaN and no random round
    // could ever reach it, so the test would pass a ruinous strategy. Clipped at -0.99 its
    // growth is ln(0.01), which every mildly losing random round beats.
    const std::vector<double> reales = {0.05, -1.5, 0.05};
    const std::vector<Reentrada> entradas = {{0, -1}, {0, -1}, {0, -1}};
    const std::vector<RangoSorteo> rangos = {{210, 400}};
    auto neto = [](std::size_t, int, std::int64_t) -> std::optional<double> { return -0.02; };
    comun::Azar azar(3);
    auto sortear = [&](std::int64_t a, std::int64_t b) { return azar.entero(a, b - 1); };
    EXPECT_EQ(prueba_azar(reales, entradas, rangos, 0.01, 2000, neto, sortear), 1.0);
    // A loss of exactly the whole capital is clipped the same way.
    const std::vector<double> total = {-1.0};
    EXPECT_EQ(prueba_azar(total, std::vector<Reentrada>{{0, 1}}, rangos, 0.01, 2000, neto, sortear), 1.0);
    EXPECT_DOUBLE_EQ(motor::crecimiento_log(-3.0), std::log(0.01));
    EXPECT_DOUBLE_EQ(motor::crecimiento_log(0.1), std::log(1.1));
}

TEST(PruebaAzar, ReentradaRechazadaNoSuma) {
    // Refused re-entries add 0: with a real growth of exactly 0 every round ties and counts.
    const std::vector<double> reales = {0.0};
    const std::vector<Reentrada> entradas = {{0, 1}};
    const std::vector<RangoSorteo> rangos = {{210, 300}};
    auto neto = [](std::size_t, int, std::int64_t) -> std::optional<double> { return std::nullopt; };
    comun::Azar azar(5);
    auto sortear = [&](std::int64_t a, std::int64_t b) { return azar.entero(a, b - 1); };
    EXPECT_EQ(prueba_azar(reales, entradas, rangos, 0.01, 2000, neto, sortear), 1.0);
}

}  // namespace

namespace {

TEST(UniformeEn, CubreElRangoSinSalirseYPorIgual) {
    comun::Azar azar(42);
    std::vector<int> cuentas(7, 0);
    for (int i = 0; i < 70000; ++i) {
        const auto x = motor::uniforme_en(azar, 210, 217);
        ASSERT_GE(x, 210);
        ASSERT_LT(x, 217);
        ++cuentas[static_cast<std::size_t>(x - 210)];
    }
    for (int c : cuentas) EXPECT_NEAR(c, 10000, 500);
    EXPECT_EQ(motor::uniforme_en(azar, 5, 6), 5);
    const std::int64_t grande = std::int64_t{1} << 62;
    for (int i = 0; i < 1000; ++i) {
        const auto x = motor::uniforme_en(azar, -grande, grande);
        ASSERT_GE(x, -grande);
        ASSERT_LT(x, grande);
    }
}

}  // namespace
