/*
 * Checks the quick measure of a list of returns and the rule that compares one measure with a
 * base. Tables of cases pin the exact JSON text of a measure and the values on both sides of each
 * limit. A scripted lab returns fixed results and records each run, so the arguments that reach it
 * can be read back.
 */
#include "generator/examen/rapida.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/json.hpp"
#include "generator/tests/examen/lab_guion.hpp"

using comun::Json;
using generador::Medida;

namespace {

TEST(MedidaRapida, TablaDeCorridas) {
    struct Caso {
        const char* nombre;
        // Returns are fractions and compound: 0.1, -0.05 and 0.02 give 1.1 × 0.95 × 1.02 = 1.0659,
        // so neto is 6.59; pf is gains over losses, 0.12 / 0.05 = 2.4.
        std::vector<double> r;
        const char* esperado;
    };
    const Caso casos[] = {
        {"sin operaciones", {}, R"({"ops": 0, "neto": -100.0, "pf": 0.0, "caida": -100.0})"},
        {"todas en cero", {0.0, 0.0}, R"({"ops": 2, "neto": 0.0, "pf": 99.0, "caida": 0.0})"},
        {"una pérdida del 5 %: el pico empieza en la primera",
         {-0.05},
         R"({"ops": 1, "neto": -5.0, "pf": 0.0, "caida": 0.0})"},
        {"sin pérdidas", {0.01, 0.0, 0.02}, R"({"ops": 3, "neto": 3.02, "pf": 99.0, "caida": 0.0})"},
        {"caída tras el primer pico",
         {0.1, -0.05, 0.02},
         R"({"ops": 3, "neto": 6.59, "pf": 2.4, "caida": -5.0})"},
        {"pérdida primero y luego ganancia",
         {-0.1, 0.2},
         R"({"ops": 2, "neto": 8.0, "pf": 2.0, "caida": 0.0})"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const Json m = generador::medida(caso.r).json();
        // Comparing text also fixes the key order and the decimals.
        EXPECT_EQ(comun::escribir_json(m), caso.esperado);
    }
}

TEST(MedidaRapida, CorreConLosValoresPorDefecto) {
    prueba::LabGuion lab([](const prueba::Corrida&) { return std::vector<double>{0.1, -0.05, 0.02}; });
    const Json c = {{"tf", "1h"}};
    const Medida m = generador::_medida(lab, c, {}, 10, 20);
    EXPECT_EQ(m.ops, 3);
    EXPECT_EQ(m.caida, -5.0);
    ASSERT_EQ(lab.corridas.size(), 1u);
    EXPECT_EQ(lab.corridas[0].ta, 10);
    EXPECT_EQ(lab.corridas[0].tb, 20);
    // The call passes no multiplier, so this is the default.
    EXPECT_EQ(lab.corridas[0].mult, 1.0);
    EXPECT_EQ(lab.corridas[0].c, c);
}

TEST(RomperContraBase, LimitesEstrictos) {
    struct Caso {
        const char* nombre;
        double pf, caida, caida_base;
        bool rompe;
    };
    // A drop breaks only when it is deeper than both -2.0 and twice the base's: for a base of -3.0
    // the limit is -6.0, so -5.9 holds and -6.01 breaks.
    const Caso casos[] = {
        {"límite -2.0 aunque la base caiga menos", 1.5, -1.5, -0.5, false},
        {"más hondo que -2.0", 1.5, -2.1, -0.5, true},
        {"justo en -2.0 no rompe", 1.5, -2.0, -0.5, false},
        {"factor exactamente 1 no rompe", 1.0, 0.0, -0.5, false},
        {"factor bajo 1 rompe", 0.99, 0.0, -0.5, true},
        {"el doble de una base honda", 2.0, -5.9, -3.0, false},
        {"más del doble de una base honda", 2.0, -6.01, -3.0, true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Medida m{10, 1.0, caso.pf, caso.caida};
        Medida base{10, 1.0, 2.0, caso.caida_base};
        EXPECT_EQ(generador::_rompe(m, base), caso.rompe);
    }
}

}  // namespace
