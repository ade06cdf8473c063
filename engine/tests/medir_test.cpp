#include "engine/medir.hpp"

#include <gtest/gtest.h>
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
        EXPECT_EQ(comun::escribir_json(motor::medir(c.r, c.anos)), c.esperado);
    }
}

}  // namespace
