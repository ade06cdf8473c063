/*
 * Pins the figures that motor::medir and motor::tramos give for small lists of results worked out
 * by hand. Each table row holds an input and its expected output, and SCOPED_TRACE puts the row's
 * name into a failure message. medir is compared through its JSON text, tramos number by number
 * with a tolerance.
 */
#include "engine/medir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using comun::Json;

TEST(Medir, Tabla) {
    struct Caso {
        const char* nombre;
        std::vector<double> r;
        double anos;
        const char* esperado;  // compared as text: integers and decimals differ
    };
    // Results compound: -0.2 then 0.5 gives 0.8 * 1.5 = 1.2, hence 20.0, and the fall counts from
    // the starting capital. A gain of 0.10 in 0.05 years gives 159.37, which is 1.1^10 - 1, so the
    // time counts as 0.1 years. The -1.5 is cut to -0.99 before both the product, 0.01 * 1.99 =
    // 0.0199, and the ratio, 0.99 / 0.99 = 1.0.
    const Caso casos[] = {
        {"sin operaciones", {}, 1.0, R"({"ops": 0, "anual": -100, "pf": 0, "caida": -100})"},
        {"una ganancia en 0.05 años", {0.10}, 0.05, R"({"ops": 1, "anual": 159.37, "pf": 99, "caida": 0.0})"},
        {"solo ganancias", {0.01, 0.02}, 1.0, R"({"ops": 2, "anual": 3.02, "pf": 99, "caida": 0.0})"},
        {"solo pérdidas", {-0.1, -0.1}, 1.0, R"({"ops": 2, "anual": -19.0, "pf": 0.0, "caida": -19.0})"},
        {"primera pérdida ya es caída", {-0.2, 0.5}, 1.0, R"({"ops": 2, "anual": 20.0, "pf": 2.5, "caida": -20.0})"},
        {"recorte a -0.99", {-1.5, 0.99}, 1.0, R"({"ops": 2, "anual": -98.01, "pf": 1.0, "caida": -99.0})"},
        {"el cero no cuenta", {0.0, 0.1, -0.05}, 2.0, R"({"ops": 3, "anual": 2.23, "pf": 2.0, "caida": -5.0})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(comun::escribir_json(motor::medir(c.r, c.anos).json()), c.esperado);
    }
}

}  // namespace

namespace {

TEST(Tramos, CuatroPartesMayoresPrimero) {
    const double e1 = std::exp(1.0) - 1;  // each result adds 1 to its part's score
    struct Caso {
        const char* nombre;
        std::vector<double> r;
        std::array<double, 4> puntos;
        int positivos;
        double ultimo;
    };
    const Caso casos[] = {
        {"30 results: 8, 8, 7, 7", std::vector<double>(30, e1), {8, 8, 7, 7}, 4, 7},
        {"4 results: one each", {e1, e1, -0.5, e1}, {1, 1, std::log(0.5), 1}, 3, 1},
        {"3 results: no parts", {e1, e1, e1}, {0, 0, 0, 0}, 0, -1.0},
        {"a score of exactly 0 is not positive", {0.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const motor::Tramos t = motor::tramos(c.r);
        for (std::size_t g = 0; g < 4; ++g) EXPECT_NEAR(t.puntos[g], c.puntos[g], 1e-12) << g;
        EXPECT_EQ(t.positivos, c.positivos);
        EXPECT_NEAR(t.ultimo, c.ultimo, 1e-12);
    }
    // A result of -1 or less leaves its part at -inf or NaN: never positive.
    const motor::Tramos t = motor::tramos(std::vector<double>{e1, -1.0, e1, -1.5});
    EXPECT_EQ(t.positivos, 2);
    EXPECT_TRUE(std::isinf(t.puntos[1]));
    // The last part is log(1 - 1.5), a NaN, which compares false with any number, so the check
    // denies "greater than 0" instead of asking for "0 or less".
    EXPECT_FALSE(t.ultimo > 0);
}

}  // namespace
