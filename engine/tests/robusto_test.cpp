// The data-free pieces of the robust bank: variants, resampling and the failure list.
#include <gtest/gtest.h>

#include "engine/robusto.hpp"

namespace {

using comun::Json;

// The values a list of variants changes, as (key, JSON text of the value).
std::vector<std::pair<std::string, std::string>> cambios(const Json& c, const std::vector<Json>& ws) {
    std::vector<std::pair<std::string, std::string>> r;
    for (const auto& w : ws) {
        EXPECT_EQ(w.size(), c.size());
        std::string clave, valor;
        for (const auto& [k, v] : w.items())
            if (comun::escribir_json(v) != comun::escribir_json(c.at(k))) {
                EXPECT_TRUE(clave.empty()) << "more than one key changed";
                clave = k;
                valor = comun::escribir_json(v);
            }
        r.emplace_back(clave, valor);
    }
    return r;
}

TEST(Variantes, TablaDeVecinos) {
    struct Caso {
        const char* c;
        std::vector<std::pair<std::string, std::string>> esperado;  // "" key: equal to c
    };
    const Caso casos[] = {
        // Fixed exit: six exit variants, whole numbers stay whole, decimals stay decimal.
        {R"({"stop": 2, "barras": 25, "salida": "fija", "tp": 1.5, "p": [14, 2.0]})",
         {{"stop", "1"}, {"", ""}, {"barras", "12"}, {"barras", "50"}, {"tp", "1.125"}, {"tp", "1.875"},
          {"p", "[11, 2.0]"}, {"p", "[17, 2.0]"}, {"p", "[14, 1.6]"}, {"p", "[14, 2.4]"}}},
        {R"({"stop": 2.0, "barras": 1, "salida": "arrastre", "p": [3, 0, 1]})",
         {{"stop", "1.5"}, {"stop", "2.5"}, {"", ""}, {"barras", "2"}, {"p", "[2, 0, 1]"}, {"p", "[4, 0, 1]"}}},
        // stop 1: int(0.75) = 0 keeps 1, int(1.25) = 1; both still counted.
        {R"({"stop": 1, "barras": 10, "salida": "contraria", "p": [5, 0.0]})",
         {{"", ""}, {"", ""}, {"barras", "5"}, {"barras", "20"}, {"p", "[4, 0.0]"}, {"p", "[6, 0.0]"}}},
        {R"({"stop": 3, "barras": 8, "salida": "contraria", "p": []})",
         {{"stop", "2"}, {"", ""}, {"barras", "4"}, {"barras", "16"}}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.c);
        const Json c = comun::leer_json(caso.c);
        const auto ws = motor::variantes(c);
        EXPECT_EQ(cambios(c, ws), caso.esperado);
        for (const auto& w : ws) EXPECT_TRUE(w["p"].is_array());
    }
}

TEST(Variantes, ClaveQueFaltaEsUnError) {
    EXPECT_THROW(motor::variantes(comun::leer_json(R"({"stop": 2, "salida": "fija", "p": []})")), comun::ErrorClave);
    EXPECT_THROW(motor::variantes(comun::leer_json(R"({"stop": 2, "barras": 5, "salida": "fija", "p": []})")),
                 comun::ErrorClave);  // "tp" of the fixed exit
}

TEST(Robusto, OperacionesPorAnoSimulado) {
    EXPECT_EQ(motor::operaciones_por_ano(25, 10.0), 2);  // 2.5 to even
    EXPECT_EQ(motor::operaciones_por_ano(35, 10.0), 4);  // 3.5 to even
    EXPECT_EQ(motor::operaciones_por_ano(31, 10.0), 3);
    EXPECT_EQ(motor::operaciones_por_ano(1, 100.0), 1);  // never below one
}

TEST(Robusto, PercentilConInterpolacionLineal) {
    EXPECT_DOUBLE_EQ(motor::percentil({4, 1, 3, 2}, 0.05), 1.15);
    EXPECT_DOUBLE_EQ(motor::percentil({4, 1, 3, 2}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(motor::percentil({7}, 0.05), 7);
    EXPECT_DOUBLE_EQ(motor::percentil({0, 10}, 1.0), 10);
}

TEST(Robusto, RemuestreoDeOperaciones) {
    comun::Azar azar(1);
    // Gains only: no drawdown, no losing year.
    auto a = motor::remuestrear_operaciones(std::vector<double>{0.01, 0.02, 0.03}, 2, azar);
    EXPECT_EQ(a.caida_95, 0.0);
    EXPECT_EQ(a.riesgo, 0.0);
    // Two losses of 10 % in any order fall 19 %; every simulated year loses.
    auto b = motor::remuestrear_operaciones(std::vector<double>{-0.1, -0.1}, 3, azar);
    EXPECT_NEAR(b.caida_95, -19.0, 1e-12);
    EXPECT_EQ(b.riesgo, 1.0);
    // Unclipped: a loss beyond the capital drives equity below zero.
    auto c = motor::remuestrear_operaciones(std::vector<double>{-1.5}, 1, azar);
    EXPECT_NEAR(c.caida_95, -150.0, 1e-9);
    // One gain and one loss of equal size: a year of one trade loses half the time.
    auto d = motor::remuestrear_operaciones(std::vector<double>{0.1, -0.1}, 1, azar, 20000);
    EXPECT_NEAR(d.riesgo, 0.5, 0.02);
    EXPECT_THROW(motor::remuestrear_operaciones(std::vector<double>{}, 1, azar), std::exception);
}

TEST(Robusto, FallosEnSuOrdenYSusLimites) {
    struct Caso {
        motor::MedidasRobustas m;
        std::vector<std::string> esperado;
    };
    const motor::MedidasRobustas bien{0.7, 0.6, 0.1, 0.1, -34.9, 0.249, std::nullopt};
    const Caso casos[] = {
        {bien, {}},
        {{0.0, 0.0, 0.0, 0.0, -35.0, 0.25, 0.39}, {"vecinos", "años", "retraso", "costes", "montecarlo", "capital", "mercados"}},
        {{0.69, 0.6, 0.1, 0.1, -34.9, 0.249, 0.4}, {"vecinos"}},
        {{0.7, 0.59, 0.1, -0.1, -34.9, 0.249, 1.0}, {"años", "costes"}},
        {{0.7, 0.6, 0.1, 0.1, -50.0, 0.249, std::nullopt}, {"montecarlo"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::PrintToString(c.esperado));
        EXPECT_EQ(motor::fallos(c.m), c.esperado);
    }
}

}  // namespace
