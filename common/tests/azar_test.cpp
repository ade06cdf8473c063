/*
 * Pins the exact output of comun::Azar for fixed seeds, then checks the ranges, the errors and the
 * repeatability of its draws. Each test builds its own generators, so no state passes between
 * tests.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <set>

#include "common/azar.hpp"

namespace {

// Golden draws: a change here changes every seeded genome and study.
TEST(Azar, VectorDoradoDeUnaSemilla) {
    comun::Azar a(42);
    std::vector<std::int64_t> enteros;
    for (int i = 0; i < 8; ++i) enteros.push_back(a.entero(1, 100));
    EXPECT_EQ(enteros, (std::vector<std::int64_t>{43, 3, 10, 94, 77, 85, 55, 8}));
    // All calls share one generator, so each expected value depends on the draws before it;
    // adding, removing or reordering a call shifts the rest.
    EXPECT_EQ(a.uniforme(), 0.76137438100576338);
    EXPECT_EQ(a.muestra_indices(10, 4), (std::vector<std::size_t>{5, 2, 7, 0}));
    EXPECT_EQ(a.permutacion(6), (std::vector<std::size_t>{4, 0, 1, 3, 2, 5}));
    EXPECT_EQ(a.con_reemplazo(3, 6), (std::vector<std::size_t>{1, 1, 1, 0, 2, 0}));
}

TEST(Azar, RangosYErrores) {
    comun::Azar a(7);
    std::set<std::int64_t> vistos;
    // Both ends are inclusive: -3 to 3 gives seven values, and 2000 draws leave practically no
    // chance of missing one.
    for (int i = 0; i < 2000; ++i) {
        auto x = a.entero(-3, 3);
        ASSERT_GE(x, -3);
        ASSERT_LE(x, 3);
        vistos.insert(x);
        double u = a.uniforme();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    EXPECT_EQ(vistos.size(), 7u);
    EXPECT_EQ(a.entero(5, 5), 5);
    EXPECT_THROW(a.entero(2, 1), comun::ErrorValor);
    EXPECT_THROW(a.muestra_indices(3, 4), comun::ErrorValor);
    EXPECT_THROW(a.elegir(std::vector<int>{}), comun::ErrorIndice);
    // Drawing 20 of 20 without repetition must give every index once, so the sorted sample equals
    // 0 to 19.
    auto m = a.muestra_indices(20, 20);
    std::sort(m.begin(), m.end());
    std::vector<std::size_t> todos(20);
    std::iota(todos.begin(), todos.end(), 0u);
    EXPECT_EQ(m, todos);
}

TEST(Azar, MismaSemillaMismasTiradas) {
    comun::Azar a(123), b(123), c(124);
    bool distinto = false;
    for (int i = 0; i < 100; ++i) {
        auto x = a.bits();
        EXPECT_EQ(x, b.bits());
        distinto |= x != c.bits();
    }
    EXPECT_TRUE(distinto);
}

}  // namespace
