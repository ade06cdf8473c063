/*
 * Checks the bar-by-bar event detectors that turn indicator series into buy or sell masks: leaving
 * an extreme zone, a change of direction, and the ADX rising through a level. Each detector
 * compares a bar with the one before it, so most cases are two-bar series whose answer is read at
 * index 1. The side argument picks which half of the rule applies, and the tables put values
 * exactly on the levels, where a strict and a loose comparison part ways.
 */
#include "generator/lab/eventos.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/velas.hpp"

namespace {

using generador::Serie;
using prueba::NaN;

// Unpacks a mask into one bool per bar, so that a comparison covers the length as well as the bits
// and a failure prints them.
std::vector<bool> bits(const motor::Mascara& m) {
    std::vector<bool> r;
    for (motor::Barra i = 0; i < m.size(); ++i) r.push_back(m[i]);
    return r;
}

struct Zona {
    const char* fam;
    std::vector<double> p;
    double bajo, alto;  // the levels the parameters give
};

// The level is the last parameter, given for one end and mirrored for the other: about 50 for mfi,
// so 20.5 gives 79.5, about 0 for cci and cmo, and about -50 for williams. Fractions in it are
// kept.
const Zona ZONAS[] = {
    {"mfi", {14, 20}, 20, 80},
    {"estocastico", {14.9, 20.5}, 20.5, 79.5},
    {"stochrsi", {14, 20}, 20, 80},
    {"cci", {20, 100}, -100, 100},
    {"cmo", {14, 40}, -40, 40},
    {"williams", {14, 20}, -80, -20},
    {"ultosc", {30}, 30, 70},
};

TEST(Zonas, NivelesDeCadaFamilia) {
    for (const auto& z : ZONAS) {
        SCOPED_TRACE(z.fam);
        const auto niveles = generador::niveles_zona(z.fam, z.p);
        // Stops the test here on failure, since the next lines read through the optional.
        ASSERT_TRUE(niveles.has_value());
        EXPECT_EQ(niveles->first, z.bajo);
        EXPECT_EQ(niveles->second, z.alto);
    }
    EXPECT_FALSE(generador::niveles_zona("macd", std::vector<double>{12, 26}).has_value());
}

TEST(Zonas, DentroSobreYFueraDeCadaNivel) {
    // Rows: the value at bar i-1; columns: the value at bar i; each inside the zone, on the
    // level, or just outside it. Leaving needs strictly inside before and not inside after.
    const bool SALE[3][3] = {{false, true, true}, {false, false, false}, {false, false, false}};
    const double eps = 0.01;
    for (const auto& z : ZONAS) {
        SCOPED_TRACE(z.fam);
        // Index 0 is inside the zone, 1 on the level and 2 outside, for both arrays. The high zone
        // is the mirror image, so its inside value lies above the level, and one SALE table serves
        // both sides.
        const double abajo[3] = {z.bajo - eps, z.bajo, z.bajo + eps};
        const double arriba[3] = {z.alto + eps, z.alto, z.alto - eps};
        for (int antes = 0; antes < 3; ++antes)
            for (int ahora = 0; ahora < 3; ++ahora) {
                SCOPED_TRACE(std::to_string(antes) + " -> " + std::to_string(ahora));
                const auto compra = generador::zona(z.fam, Serie{abajo[antes], abajo[ahora]}, z.p, 1);
                const auto venta = generador::zona(z.fam, Serie{arriba[antes], arriba[ahora]}, z.p, -1);
                EXPECT_EQ(compra[1], SALE[antes][ahora]);
                EXPECT_EQ(venta[1], SALE[antes][ahora]);
                // The other side never fires on the far zone's values.
                EXPECT_FALSE(generador::zona(z.fam, Serie{abajo[antes], abajo[ahora]}, z.p, -1)[1]);
                EXPECT_FALSE(generador::zona(z.fam, Serie{arriba[antes], arriba[ahora]}, z.p, 1)[1]);
            }
    }
}

struct Ejemplo {
    const char* fam;
    std::vector<double> p;
    Serie x;
    double lado;
    bool evento;
};

TEST(Zonas, EjemplosTrabajados) {
    // Series are given as bar i-1, then bar i. For example, mfi 19 to 20 buys because 19 is
    // strictly below 20 and 20 is no longer below it, while 20 to 25 does not, having started on
    // the level. An undefined value on either bar gives no event.
    const Ejemplo ejemplos[] = {
        {"williams", {14, 20}, {-85, -80}, 1, true},
        {"williams", {14, 20}, {-15, -20}, -1, true},
        {"williams", {14, 20}, {-20.5, -20}, -1, false},
        {"cci", {20, 100}, {-120, -100}, 1, true},
        {"cci", {20, 100}, {-100, -90}, 1, false},
        {"cci", {20, 100}, {130, 100}, -1, true},
        {"ultosc", {30}, {29, 31}, 1, true},
        {"ultosc", {30}, {71, 70}, -1, true},
        {"stochrsi", {14, 20}, {20, 35}, 1, false},
        {"mfi", {14, 20}, {19, 20}, 1, true},
        {"mfi", {14, 20}, {20, 25}, 1, false},
        {"mfi", {14, 20}, {81, 80}, -1, true},
        {"mfi", {14, 20.5}, {20, 20.5}, 1, true},
        {"mfi", {14, 20.5}, {80, 79.5}, -1, true},
        {"cmo", {14, 40}, {NaN, 0}, 1, false},
        {"cmo", {14, 40}, {-41, NaN}, 1, false},
        // lado 0 asks for the sell side, 2 for the buy side.
        {"ultosc", {30}, {71, 70}, 0, true},
        {"ultosc", {30}, {29, 31}, 2, true},
    };
    for (const auto& e : ejemplos) {
        SCOPED_TRACE(std::string(e.fam) + " " + std::to_string(e.x[0]) + " -> " + std::to_string(e.x[1]));
        EXPECT_EQ(generador::zona(e.fam, e.x, e.p, e.lado)[1], e.evento);
    }
}

// An event needs the asked direction now and anything else on the bar before, so 0 to 1 counts
// just as -1 to 1 does. Bar 0 has no predecessor and stays false even when it already points the
// asked way, as in {1, 1}.
TEST(Giro, CambiosDeDireccion) {
    struct Caso {
        Serie d;
        double lado;
        std::vector<bool> esperado;
    };
    const Caso casos[] = {
        {{0, 0, 1}, 1, {false, false, true}},
        {{1, -1}, -1, {false, true}},
        {{1, 1}, 1, {false, false}},
        {{1, 1}, -1, {false, false}},
        {{0, -1}, -1, {false, true}},
        {{-1, 1, -1}, 1, {false, true, false}},
        {{-1, 1, -1}, -1, {false, false, true}},
        {{1, 0, 1}, 1, {false, false, true}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::PrintToString(c.d) + " lado " + std::to_string(c.lado));
        EXPECT_EQ(bits(generador::gira(c.d, c.lado)), c.esperado);
    }
}

// The ADX must go from at or below 25 to strictly above it; the two lines then decide the side,
// the first one higher for a buy and the second for a sell. Equal or undefined lines satisfy
// neither comparison, so both sides stay false.
TEST(AdxGana, NivelYDireccion) {
    struct Caso {
        const char* nombre;
        Serie adx, mas, menos;
        bool compra, venta;
    };
    const Caso casos[] = {
        {"24 then 26, +DI above", {24, 26}, {30, 30}, {20, 20}, true, false},
        {"24 then 26, -DI above", {24, 26}, {20, 20}, {30, 30}, false, true},
        {"25 then 25.1: on the level before counts", {25, 25.1}, {30, 30}, {20, 20}, true, false},
        {"26 then 27: already above", {26, 27}, {30, 30}, {20, 20}, false, false},
        {"equal lines: neither side", {24, 26}, {25, 25}, {25, 25}, false, false},
        {"undefined line", {24, 26}, {30, NaN}, {20, 20}, false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(generador::adx_gana(c.adx, c.mas, c.menos, 25, 1)[1], c.compra);
        EXPECT_EQ(generador::adx_gana(c.adx, c.mas, c.menos, 25, -1)[1], c.venta);
    }
}

}  // namespace
