/*
 * Checks the portfolio's arithmetic on hand-made vectors of daily returns: the measures of one
 * series, a rounding helper, the weights and blend of several series, and the lookup of one
 * measure by name. The tests share no state and need no data folder. Returns go in as fractions,
 * 0.01 for one percent, while annual return and drawdown come out as percentages. A measure
 * without a value is an empty optional in the struct and null in JSON.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "common/numeros.hpp"
#include "portfolio/cartera.hpp"

namespace {

using cartera::Json;
using cartera::Medidas;
using V = std::vector<double>;

// Reads m.v at the key's index in CLAVES_MEDIDAS, so the two must keep the same order. An unknown
// key is recorded as a failure, since the nullopt returned could otherwise pass for an expected
// empty measure.
std::optional<double> en(const Medidas& m, std::string_view clave) {
    for (std::size_t i = 0; i < cartera::CLAVES_MEDIDAS.size(); ++i)
        if (cartera::CLAVES_MEDIDAS[i] == clave) return m.v[i];
    ADD_FAILURE() << "sin clave " << clave;
    return std::nullopt;
}

TEST(Medidas, DiecinueveValoresNoDanNadaYVeinteSi) {
    const auto m19 = cartera::medidas(V(19, 0.001));
    for (const auto& v : m19.v) EXPECT_FALSE(v);
    EXPECT_EQ(m19.json().dump(),
              R"({"anual":null,"caida":null,"sharpe":null,"ret_dd":null,"estabilidad":null,"ulcer":null,"volatilidad":null})");
    V r(20, 0.001);
    r[3] = -0.002;  // some spread so every measure has a value
    const auto m20 = cartera::medidas(r);
    for (const auto& v : m20.v) EXPECT_TRUE(v);
}

TEST(Medidas, TablaDeSeries) {
    struct Caso {
        const char* nombre;
        V r;
        std::vector<std::pair<const char*, std::optional<double>>> esperado;
    };
    V diez(252, std::pow(1.10, 1.0 / 252) - 1);
    // With the loss on the very first day, caida is -5.0 only if the peak counts the capital held
    // before it.
    V caida(40, 0.0);
    caida[0] = -0.05;
    V cuatro(252, 0.001);
    cuatro[100] = -0.004;  // a drawdown of about 0.4 %
    V cayendo(60, -0.002);
    const Caso casos[] = {
        {"252 de 0.001", V(252, 0.001),
         {{"anual", 28.64},
          {"caida", 0.0},
          {"sharpe", std::nullopt},
          {"ret_dd", 28.64},
          {"estabilidad", 1.0},
          {"ulcer", 0.0},
          {"volatilidad", 0.0}}},
        {"30 de -0.002", V(30, -0.002), {{"sharpe", std::nullopt}, {"volatilidad", 0.0}}},
        {"20 de 0.1", V(20, 0.1), {{"sharpe", std::nullopt}, {"volatilidad", 0.0}}},
        {"producto 1.10", diez, {{"anual", 10.0}}},
        {"todo ceros",
         V(30, 0.0),
         {{"anual", 0.0},
          {"caida", 0.0},
          {"sharpe", std::nullopt},
          {"ret_dd", 0.0},
          {"estabilidad", 0.0},
          {"ulcer", 0.0},
          {"volatilidad", 0.0}}},
        {"primer día -5 %", caida, {{"caida", -5.0}}},
        {"curva que cae", cayendo, {{"estabilidad", -1.0}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto m = cartera::medidas(c.r);
        for (const auto& [clave, v] : c.esperado) {
            SCOPED_TRACE(clave);
            EXPECT_EQ(en(m, clave), v);
        }
    }
    // A drawdown of about 0.4 used as the divisor would make ret_dd some 2.5 times anual; equality
    // shows that the divisor is not allowed below 1.
    const auto m = cartera::medidas(cuatro);
    EXPECT_GT(*en(m, "caida"), -1.0);
    EXPECT_LT(*en(m, "caida"), 0.0);
    EXPECT_EQ(en(m, "ret_dd"), en(m, "anual"));
}

// 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit. 2.675 is
// stored slightly below its decimal value, so it is no tie and rounds down.
TEST(Medidas, RedondeoMitadAlParSobreElValorBinario) {
    EXPECT_EQ(comun::redondear(0.125, 2), 0.12);
    EXPECT_EQ(comun::redondear(0.375, 2), 0.38);
    EXPECT_EQ(comun::redondear(2.675, 2), 2.67);
}

// Weights follow the inverse of the deviation: 1/0.01 and 1/0.02 are 100 and 50, giving 2/3 and
// 1/3. A flat column gets 0 unless all are flat, when they share equally. The mode is
// case-sensitive, and other text means equal weights.
TEST(Pesos, TablaDeModos) {
    const V a{0.01, -0.01, 0.01, -0.01}, b{0.02, -0.02, 0.02, -0.02}, plana(4, 0.003), c{0.0, 0.01, 0.0, 0.01};
    // Thirty days of 0.001: a mean taken through the sum misses 0.001 in the last place.
    const V plana_30(30, 0.001);
    V a_30(30);
    for (std::size_t i = 0; i < a_30.size(); ++i) a_30[i] = i % 2 ? -0.01 : 0.01;
    struct Caso {
        const char* nombre;
        std::vector<const V*> columnas;
        const char* modo;
        V pesos;
    };
    const Caso casos[] = {
        {"volatilidad 0.01 y 0.02", {&a, &b}, "volatilidad", {2.0 / 3, 1.0 / 3}},
        {"una plana", {&a, &plana, &b}, "volatilidad", {2.0 / 3, 0.0, 1.0 / 3}},
        {"nada varía", {&plana, &plana}, "volatilidad", {0.5, 0.5}},
        {"plana de 30 días", {&plana_30, &a_30}, "volatilidad", {0.0, 1.0}},
        {"solo planas de 30 días", {&plana_30, &plana_30, &plana}, "volatilidad", {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"iguales", {&a, &b, &c}, "iguales", {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"otro texto", {&a, &b, &c}, "Volatilidad", {1.0 / 3, 1.0 / 3, 1.0 / 3}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        const auto w = cartera::pesos_de(k.columnas, k.modo);
        ASSERT_EQ(w.size(), k.pesos.size());
        for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], k.pesos[i], 1e-12);
    }
}

TEST(Pesos, CombinarRepartePorDia) {
    const V a{0.02, 0.0}, b{-0.01, 0.0};
    const auto [r, w] = cartera::combinar({&a, &b}, "iguales");
    EXPECT_NEAR(r[0], 0.005, 1e-15);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(w, (V{0.5, 0.5}));
}

// The floor value ranks a missing measure below real ones. Thirty zeros lack only some measures,
// sharpe among them; five are too few for any.
TEST(Valor, MedidaNulaOAusenteValeMenosMilMillones) {
    Json m = Json::parse(R"({"anual": 3.5, "sharpe": null})");
    EXPECT_EQ(cartera::valor(m, "sharpe"), -1000000000.0);
    EXPECT_EQ(cartera::valor(m, "ret_dd"), -1000000000.0);
    EXPECT_EQ(cartera::valor(m, "anual"), 3.5);
    EXPECT_EQ(cartera::valor(cartera::medidas(V(30, 0.0)), "sharpe"), -1000000000.0);
    EXPECT_EQ(cartera::valor(cartera::medidas(V(5, 0.0)), "anual"), -1000000000.0);
}

}  // namespace
