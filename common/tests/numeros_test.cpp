/*
 * Pins how the number helpers of comun print and round doubles, mainly through tables of an input
 * and its exact expected result. Three text forms are covered (round-trip, Spanish separators and
 * six significant digits), then rounding and truncation. Comparisons are exact, so a change in a
 * single digit or in the sign of a zero in the text fails.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "common/errores.hpp"
#include "common/numeros.hpp"

namespace {

TEST(Numeros, Repr) {
    // The rows sit on both sides of each switch of notation: 0.0001 stays positional but 1e-05
    // does not, and 9999999999999998.0 stays positional but 1e16 does not. Whole values keep ".0".
    const std::pair<double, const char*> casos[] = {
        {2.0, "2.0"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {0.1, "0.1"},
        {-1.5, "-1.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {123456789.125, "123456789.125"},
        {1.5e16, "1.5e+16"},
        {2.5e-7, "2.5e-07"},
        {1e100, "1e+100"},
        {78.60000000000001, "78.60000000000001"},
        {9999999999999998.0, "9999999999999998.0"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (auto [x, txt] : casos) EXPECT_EQ(comun::repr(x), txt);
}

TEST(Numeros, SeparadoresEspanoles) {
    // The minimum has no positive counterpart in 64 bits, so code that negates first and then
    // prints would overflow on it.
    const std::pair<std::int64_t, const char*> enteros[] = {
        {0, "0"}, {999, "999"}, {1000, "1.000"}, {1234, "1.234"}, {-1234567, "-1.234.567"},
        {std::numeric_limits<std::int64_t>::min(), "-9.223.372.036.854.775.808"}};
    for (auto [n, txt] : enteros) EXPECT_EQ(comun::entero_es(n), txt) << n;
    struct Caso {
        double x;
        int decimales;
        const char* texto;
    };
    // Exact ties go to the even digit: 0.875 gives 0,88 but 12.5 gives 12. A negative that rounds
    // to zero loses its sign, as -0.004 does, and 999999.996 carries into a new thousands group.
    const Caso decimales[] = {
        {2.3149, 2, "2,31"},      {0.875, 2, "0,88"},         {1234.5, 2, "1.234,50"},
        {-99.0, 2, "-99,00"},     {-0.004, 2, "0,00"},        {-0.006, 2, "-0,01"},
        {999999.996, 2, "1.000.000,00"}, {12.5, 0, "12"},     {-1234.25, 1, "-1.234,2"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "nan"}};
    for (const auto& c : decimales) EXPECT_EQ(comun::decimal_es(c.x, c.decimales), c.texto) << c.x;
}

TEST(Numeros, General) {
    EXPECT_EQ(comun::general(78.60000000000001), "78.6");
    EXPECT_EQ(comun::general(3.0), "3");
    EXPECT_EQ(comun::general(0.0001), "0.0001");
    EXPECT_EQ(comun::general(1234567.0), "1.23457e+06");
    EXPECT_EQ(comun::general(1e-5), "1e-05");
}

TEST(Numeros, RedondeoExactoConEmpatesAPar) {
    struct Caso {
        double x;
        int n;
        double esperado;
    };
    // The stored binary value decides, not the decimal as typed: 2.675 is held slightly below the
    // tie and gives 2.67, while 0.125 is an exact tie and goes to the even 0.12. Negative n rounds
    // left of the point, so 1350 with -2 gives 1400.
    const Caso casos[] = {
        {2.675, 2, 2.67}, {0.15, 1, 0.1},  {0.25, 1, 0.2},  {0.35, 1, 0.3}, {1.005, 2, 1.0},
        {2.5, 0, 2.0},    {3.5, 0, 4.0},   {-2.5, 0, -2.0}, {1234.5, -1, 1230.0}, {1250.0, -2, 1200.0},
        {1350.0, -2, 1400.0}, {41.4213562, 2, 41.42}, {0.125, 2, 0.12}, {0.375, 2, 0.38},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(comun::repr(c.x));
        EXPECT_EQ(comun::redondear(c.x, c.n), c.esperado);
    }
    EXPECT_EQ(comun::redondear_entero(2.5), 2);
    EXPECT_EQ(comun::redondear_entero(3.5), 4);
    EXPECT_EQ(comun::redondear_entero(-0.5), 0);
    EXPECT_TRUE(std::isnan(comun::redondear(std::nan(""), 2)));
    EXPECT_THROW(comun::redondear_entero(std::nan("")), comun::ErrorValor);
}

TEST(Numeros, TruncarHaciaCero) {
    EXPECT_EQ(comun::truncar(2.9), 2);
    EXPECT_EQ(comun::truncar(-2.9), -2);
    EXPECT_EQ(comun::truncar(-0.5), 0);
    // Infinity and 1e300 have no integer result, so both must raise ErrorValor.
    EXPECT_THROW(comun::truncar(std::numeric_limits<double>::infinity()), comun::ErrorValor);
    EXPECT_THROW(comun::truncar(1e300), comun::ErrorValor);
}

}  // namespace
