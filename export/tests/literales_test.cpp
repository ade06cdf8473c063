/*
 * Pins how JSON values become text in the generated code: f writes a double, _i a whole number,
 * and rellenar replaces $ tokens through a callback. Both number writers also accept numeric text,
 * and throw ErrorForjador when no usable number comes out.
 */
#include "export/literales.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/errores.hpp"

namespace {

using comun::Json;
using forjador::_i;
using forjador::f;

// x is Json so that one table can mix integers, decimals, text and booleans, as a gene may carry
// them.
struct Caso {
    const char* nombre;
    Json x;
    const char* esperado;
};

// Whole values keep a .0 because MQL5, like C, drops the fraction when it divides two integers.
// Minus zero loses its sign.
TEST(Literales, DobleComoLiteralMql5) {
    const Caso casos[] = {
        {"entero", 3, "3.0"},
        {"entero en decimal", 3.0, "3.0"},
        {"decimal", 2.75, "2.75"},
        {"negativo", -1.5, "-1.5"},
        {"negativo entero", -3.0, "-3.0"},
        {"décima", 0.1, "0.1"},
        {"bajo 1e-4 en exponente", 0.00001, "1e-05"},
        {"exponente con decimales", 0.000015, "1.5e-05"},
        {"justo 1e-4", 0.0001, "0.0001"},
        {"diez a la veinte con todas sus cifras", 1e20, "100000000000000000000.0"},
        {"menos cero", -0.0, "0.0"},
        {"cero entero", 0, "0.0"},
        {"texto con un decimal", "2.5", "2.5"},
        {"texto con un entero y blancos", " 14 ", "14.0"},
        {"verdadero", true, "1.0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(f(c.x), c.esperado);
    }
}

TEST(Literales, EnteroRedondeadoAlPar) {
    const Caso casos[] = {
        {"entero en decimal", 14.0, "14"},
        {"medio baja al par", 2.5, "2"},
        {"medio sube al par", 3.5, "4"},
        {"medio negativo al par", -2.5, "-2"},
        {"medio a cero", 0.5, "0"},
        {"por encima del medio", 7.6, "8"},
        {"texto", "2.5", "2"},
        {"entero", -7, "-7"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(_i(c.x), c.esperado);
    }
}

TEST(Literales, SinNumeroNoHayLiteral) {
    for (const Json& x : {Json("abc"), Json(""), Json("2.5x"), Json(nullptr), Json::array({1})}) {
        SCOPED_TRACE(x.dump());
        EXPECT_THROW(f(x), forjador::ErrorForjador);
        EXPECT_THROW(_i(x), forjador::ErrorForjador);
    }
    EXPECT_THROW(f(std::numeric_limits<double>::quiet_NaN()), forjador::ErrorForjador);
    EXPECT_THROW(f(INFINITY), forjador::ErrorForjador);
    // This value is finite but does not fit a 64-bit integer.
    EXPECT_THROW(_i(1e30), forjador::ErrorForjador);
}

TEST(Literales, FichasDeIzquierdaADerecha) {
    std::string orden;
    // The callback records each token, which shows the order of the calls as well as the text.
    // $Q$B must be read as two tokens although nothing separates them.
    const auto texto = forjador::rellenar("a$X0, $LIM) $Q$B;", [&](std::string_view ficha) {
        orden += std::string(ficha) + " ";
        return "<" + std::string(ficha) + ">";
    });
    EXPECT_EQ(texto, "a<X0>, <LIM>) <Q><B>;");
    EXPECT_EQ(orden, "X0 LIM Q B ");
}

}  // namespace
