/*
 * Runs fondeo::directo over short hand-made series and compares the Json record it returns. A test
 * builds a rule with regla, turns daily fractions of capital into trades and a time span with
 * operaciones, and hands both to directo. The record speaks in percent of capital, so a day of
 * 0.01 appears as 1.0. Balances restart from 0 after a passed phase, and the curve ends on the day
 * that decides the outcome.
 */
#include <gtest/gtest.h>

#include "challenge/directo.hpp"
#include "common/errores.hpp"
#include "operaciones.hpp"

using comun::Json;

namespace {

// The arguments are the limits the tests vary; the defaults leave a fixed floor, no lock and no
// daily limit. Consistency and minimum days are switched off, so they cannot hold back a pass.
Json regla(Json fases, Json perdida_max, const char* arrastre = "no", Json bloqueo = nullptr,
           Json perdida_diaria = nullptr) {
    return {{"id", "vivo"}, {"empresa", "Prueba"}, {"programa", "P"}, {"cuenta", "10K"}, {"nombre", "Prueba"},
            {"capital", 10000}, {"precio", 90}, {"moneda", "USD"}, {"fases", fases},
            {"perdida_diaria", perdida_diaria}, {"perdida_max", perdida_max}, {"arrastre", arrastre},
            {"bloqueo", bloqueo}, {"consistencia", nullptr}, {"dias_min", 0}};
}

TEST(Directo, EstadosYSuelos) {
    struct Caso {
        const char* nombre;
        std::vector<double> dias;  // percent of capital
        Json regla;
        const char* estado;
        int fase;
        Json objetivo;
        double saldo;
        const char* curva;
        // One floor per curve entry, as it stands after that day's close.
        const char* suelos;
        // Day counts at which a phase gave way to the next. Passing the last phase adds none, so
        // 6, 5, 3, 3 against targets 10 and 5 gives [2] and not [2, 4].
        const char* cortes;
        Json suelo;
    };
    const Json dos = regla({10, 5}, 10);
    const Caso casos[] = {
        {"pérdida máxima el primer día", {-11, 1, 1}, dos, "suspendido_maxima", 1, 10, -11.0, "[-11.0]", "[-10.0]",
         "[]", -10.0},
        {"pérdida diaria el primer día", {-6, 1, 1}, regla({10, 5}, 10, "no", nullptr, 5), "suspendido_diaria", 1, 10,
         -6.0, "[-6.0]", "[-10.0]", "[]", -10.0},
        {"fase 1 aprobada el último día", {4, 4, 3}, dos, "en_curso", 2, 5, 0.0, "[4.0, 8.0, 11.0]",
         "[-10.0, -10.0, -10.0]", "[3]", -10.0},
        {"dos fases aprobadas", {6, 5, 3, 3, 1, -1}, dos, "aprobado", 2, 5, 0.0, "[6.0, 11.0, 3.0, 6.0]",
         "[-10.0, -10.0, -10.0, -10.0]", "[2]", -10.0},
        {"fase 2 en curso", {6, 5, 3, -1}, dos, "en_curso", 2, 5, 2.0, "[6.0, 11.0, 3.0, 2.0]",
         "[-10.0, -10.0, -10.0, -10.0]", "[2]", -10.0},
        // +2 % closes the first day: the floor for the next day is -8; the day itself faced -10.
        {"arrastre: +2 % da suelo -8", {2, 1}, regla({10}, 10, "cierre"), "en_curso", 1, 10, 3.0, "[2.0, 3.0]",
         "[-8.0, -7.0]", "[]", -7.0},
        {"arrastre: -10.5 % el día 2 toca el suelo -8", {2, -10.5}, regla({10}, 10, "cierre"), "suspendido_maxima", 1,
         10, -8.5, "[2.0, -8.5]", "[-8.0, -8.0]", "[]", -8.0},
        {"sin arrastre -8.5 % sigue", {2, -10.5}, regla({10}, 10), "en_curso", 1, 10, -8.5, "[2.0, -8.5]",
         "[-10.0, -10.0]", "[]", -10.0},
        {"arrastre: un primer día de -9.5 % no suspende", {-9.5}, regla({10}, 10, "cierre"), "en_curso", 1, 10, -9.5,
         "[-9.5]", "[-10.0]", "[]", -10.0},
        {"bloqueo 0 detiene el suelo", {5, 6, 1}, regla({20}, 10, "cierre", 0), "en_curso", 1, 20, 12.0,
         "[5.0, 11.0, 12.0]", "[-5.0, 0.0, 0.0]", "[]", 0.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<double> fracciones;
        for (double x : c.dias) fracciones.push_back(x / 100.0);
        const auto o = operaciones(fracciones);
        Json d = fondeo::directo(o.ops, o.desde_ns, o.hasta_ns, c.regla);
        EXPECT_EQ(d["estado"], c.estado);
        EXPECT_EQ(d["fase"], c.fase);
        EXPECT_EQ(d["fases"], c.regla["fases"].size());
        EXPECT_EQ(d["objetivo"], c.objetivo);
        EXPECT_EQ(d["saldo"], c.saldo);
        // Equality is exact, so 4 + 4 + 3 has to arrive as 11.0 with no floating-point remainder.
        EXPECT_EQ(d["curva"], Json::parse(c.curva));
        EXPECT_EQ(d["suelos"], Json::parse(c.suelos));
        EXPECT_EQ(d["cortes"], Json::parse(c.cortes));
        EXPECT_EQ(d["suelo"], c.suelo);
        // Days after the decision still count: -11, 1, 1 fails on day 1 with one curve entry, yet
        // dias is 3.
        EXPECT_EQ(d["dias"], c.dias.size());
        EXPECT_EQ(d["fechas"].size(), c.dias.size());
        EXPECT_EQ(d["ops"], o.ops.size());
    }
}

TEST(Directo, RegistroCompleto) {
    const auto o = operaciones({0.01, 0.0, -0.005, 0.02});
    Json d = fondeo::directo(o.ops, o.desde_ns, o.hasta_ns, regla({10, 5}, 10));
    // Comparing whole objects also catches a missing or extra key. The flat second day has no
    // trade: it repeats 1.0 in the curve and counts in dias but not in dias_op.
    EXPECT_EQ(d, Json::parse(R"({"estado": "en_curso", "fase": 1, "fases": 2, "dias": 4, "dias_op": 3, "saldo": 2.5,
        "objetivo": 10, "suelo": -10.0, "curva": [1.0, 1.0, 0.5, 2.5], "suelos": [-10.0, -10.0, -10.0, -10.0],
        "cortes": [], "fechas": ["2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04"], "ops": 3})"));
}

TEST(Directo, MultiplicadorDuplicaResultados) {
    const auto o = operaciones({0.0123, 0.0, -0.0041, 0.0007, 0.0});
    Json uno = fondeo::directo(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10));
    Json doble = fondeo::directo(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10), 2.0);
    EXPECT_EQ(doble["curva"], Json::parse("[2.46, 2.46, 1.64, 1.78, 1.78]"));
    EXPECT_EQ(uno["curva"], Json::parse("[1.23, 1.23, 0.82, 0.89, 0.89]"));
    EXPECT_EQ(doble["dias_op"], 3);
    EXPECT_EQ(uno["dias_op"], 3);
    // The multiplier scales the results and leaves the limits alone, so the floors match.
    EXPECT_EQ(doble["suelos"], uno["suelos"]);
}

TEST(Directo, SinOperaciones) {
    const auto o = operaciones({0.01});
    Json d = fondeo::directo({}, o.desde_ns, o.hasta_ns, regla({8, 5}, 10));
    // Without trades the record shows phase 1 untouched and carries no suelos or cortes keys, even
    // though the span covers a day.
    EXPECT_EQ(d, Json::parse(R"({"estado": "en_curso", "fase": 1, "fases": 2, "dias": 0, "dias_op": 0, "saldo": 0.0,
        "objetivo": 8, "suelo": -10, "curva": [], "fechas": [], "ops": 0})"));
    EXPECT_EQ(fondeo::directo({}, o.desde_ns, o.hasta_ns, regla({8.0}, 6.5))["suelo"], -6.5);
    for (const char* k : {"capital", "fases", "perdida_max"}) {
        Json r = regla({8, 5}, 10);
        r.erase(k);
        EXPECT_THROW(fondeo::directo(o.ops, o.desde_ns, o.hasta_ns, r), comun::Error) << k;
        // An empty trade list must not skip the check of the rule.
        EXPECT_THROW(fondeo::directo({}, o.desde_ns, o.hasta_ns, r), comun::Error) << k;
    }
}

}  // namespace
