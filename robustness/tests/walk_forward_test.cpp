/*
 * Exercises the window geometry, the walk-forward pass rule and the matrix's block rule with set
 * figures in place of real strategy runs. Falsa answers the evaluator's calls and logs them, while
 * patron answers for whole combinations of the matrix. The path of a walk-forward test runs
 * through correr: it computes the windows with the arguments the run will use, stores them in the
 * Falsa, then calls walk_forward. That order matters, because the fake evaluator recognises an
 * out-of-sample call by comparing its limits with the stored windows. The optimiser and the
 * measuring of the joined trades are the real ones.
 */
#include "robustness/walk_forward.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/constantes.hpp"
#include "robustness/tests/fixtura.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;
using namespace fixtura_robustez;
using robustez::Evaluacion;
using robustez::Ventana;

constexpr std::int64_t TA = prueba::ENERO_2015_NS;
// A span of 8e16 ns (about 2.5 years): its eighths are whole nanoseconds.
constexpr std::int64_t T = 80000000000000000LL;

// With 5 windows and a share of 0.25 the span equals two window lengths (0.75 + 5 × 0.25 = 2), so
// a window is T/2, its out-of-sample part T/8 and its in-sample part 3T/8. The minimum of trades
// is 30 × 3/8 = 11.25, cut to 11.
TEST(Ventanas, Geometria) {
    const auto v = robustez::ventanas(TA, TA + T, 5, 0.25, false);
    ASSERT_EQ(v.size(), 5u);
    for (std::int64_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const Ventana& w = v[static_cast<std::size_t>(k)];
        EXPECT_EQ(w.ini, TA + k * T / 8);
        EXPECT_EQ(w.fin_d, TA + 3 * T / 8 + k * T / 8);
        EXPECT_EQ(w.fin_f, TA + T / 2 + k * T / 8);
        EXPECT_EQ(w.min_ops, 11);
    }
    EXPECT_LE(std::abs(v.back().fin_f - (TA + T)), 1);

    // With a single window the divisor is 0.75 + 0.25 = 1, so the window is the whole span.
    const auto una = robustez::ventanas(TA, TA + T, 1, 0.25, false);
    ASSERT_EQ(una.size(), 1u);
    EXPECT_EQ(una[0].ini, TA);
    EXPECT_EQ(una[0].fin_d, TA + 3 * T / 4);
    EXPECT_EQ(una[0].fin_f, TA + T);

    const auto ancladas = robustez::ventanas(TA, TA + T, 5, 0.25, true);
    std::int64_t antes = 0;
    for (const Ventana& w : ancladas) {
        EXPECT_EQ(w.ini, TA);
        EXPECT_GT(w.min_ops, antes);  // grows with the in-sample part
        antes = w.min_ops;
    }
    // The last anchored in-sample part ends at 3T/8 + 4T/8 = 7T/8, and 30 × 7/8 = 26.25 is cut to
    // 26.
    EXPECT_EQ(ancladas.back().min_ops, 26);

    // A span under a year keeps the ratio of lengths and the floor of 5.
    const std::int64_t corto = 100 * prueba::DIA_NS;
    EXPECT_EQ(robustez::ventanas(TA, TA + corto, 5, 0.25, false)[0].min_ops, 11);
    // The in-sample part is 0.5 / 5.5 = 1/11 of the span; 30/11 is about 2.7, so the floor
    // applies.
    EXPECT_EQ(robustez::ventanas(TA, TA + corto, 10, 0.5, false)[0].min_ops, 5);
}

// A fake evaluation: in-sample runs give annual `dentro` (plus the genome's numbers / 1000
// when `mover`, so the optimiser leaves the original genome);
// out-of-sample run k (in time order) gets `fuera[k]` as its annual and, when `con_ops`,
// ten trades of +2 % and -1 % by turns.
struct Falsa {
    double dentro = 20.0;
    // Read with the same index as v, so it needs an entry for each window.
    std::vector<double> fuera;
    bool con_ops = true;
    bool mover = false;
    std::vector<Ventana> v;
    struct Llamada {
        std::int64_t a, z;
        Json y;
    };
    std::vector<Llamada> llamadas;

    robustez::EvaluadorTramo ev() {
        // The lambda captures this, so the Falsa must outlive the evaluator; its log can then be
        // read after the run.
        return [this](const Json& y, std::int64_t a, std::int64_t z) {
            llamadas.push_back({a, z, y});
            for (std::size_t k = 0; k < v.size(); ++k) {
                // In-sample calls match no window because their length differs (3T/8 against T/8
                // with five windows), so they fall through to the last return.
                if (a != v[k].fin_d || z != v[k].fin_f) continue;
                Evaluacion e;
                e.m = medidas(con_ops ? 10 : 0, fuera[k]);
                // The joined measures are computed from these trades and not from fuera[k], so
                // changing fuera moves the count of winning windows and leaves the joined annual
                // alone.
                for (int i = 0; con_ops && i < 10; ++i) {
                    motor::Operacion o;
                    o.neto = i % 2 ? -0.01 : 0.02;
                    e.o.push_back(o);
                }
                return e;
            }
            return Evaluacion{medidas(40, mover ? dentro + suma(y) / 1000 : dentro), {}};
        };
    }
};

Json correr(Falsa& f, int tramos = 5) {
    f.v = robustez::ventanas(TA, TA + T, tramos, 0.25, false);
    if (f.fuera.empty()) f.fuera.assign(static_cast<std::size_t>(tramos), 10.0);
    // The seed is fixed, so runs with equal settings draw the same numbers and can be compared.
    comun::Azar azar(3);
    return robustez::walk_forward(f.ev(), genoma("rsi", Json::array({14})), TA, TA + T, {tramos, 0.25, 8, false},
                                  azar);
}

TEST(WalkForward, ClavesYFilas) {
    Falsa f;
    const Json r = correr(f);
    std::vector<std::string> claves;
    for (const auto& [k, _] : r.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"ok", "tramos", "fuera", "wfe", "tramos_ganadores", "dentro_medio"}));
    ASSERT_EQ(r["tramos"].size(), 5u);
    std::vector<std::string> fila;
    for (const auto& [k, _] : r["tramos"][0].items()) fila.push_back(k);
    EXPECT_EQ(fila, (std::vector<std::string>{"tramo", "dentro", "fuera", "desde", "hasta"}));
    EXPECT_EQ(r["tramos"][4]["tramo"], 5);
    EXPECT_EQ(r["tramos"][0]["desde"], "2015-12-14");  // ta + 3T/8
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_EQ(r["fuera"]["ops"], 50);  // the joined trades of five windows
}

// With mover on, a genome with larger numbers scores better, so the optimiser has a reason to end
// a window on another genome. If that result were carried into the next window, the first
// in-sample call there would not receive the original.
TEST(WalkForward, CadaTramoParteDelGenomaOriginal) {
    Falsa f;
    f.mover = true;
    correr(f);
    const Json x = genoma("rsi", Json::array({14}));
    for (const Ventana& w : f.v) {
        // The log is in call order, so the first match is the genome with which the window's
        // search began.
        auto primera = std::find_if(f.llamadas.begin(), f.llamadas.end(),
                                    [&](const auto& l) { return l.a == w.ini && l.z == w.fin_d; });
        ASSERT_NE(primera, f.llamadas.end());
        EXPECT_EQ(primera->y, x);
    }
}

TEST(WalkForward, ReglaDeAprobado) {
    struct Caso {
        const char* nombre;
        double dentro;
        std::vector<double> fuera;
        bool con_ops;
        bool ok;
        double ganadores;
    };
    // The joined trades are the same wherever con_ops is true, so the last two cases differ from
    // the first in the share of winners alone: 4/5 = 0.8 passes, 2/5 = 0.4 falls below 0.6.
    const Caso casos[] = {
        {"todo bien", 20.0, {10, 10, 10, 10, 10}, true, true, 1.0},
        {"sin operaciones fuera", 20.0, {10, 10, 10, 10, 10}, false, false, 1.0},
        {"dentro negativo", -5.0, {10, 10, 10, 10, 10}, true, false, 1.0},
        {"un cero no gana", 20.0, {10, 0, 10, 10, 10}, true, true, 0.8},
        {"dos ceros y uno negativo", 20.0, {10, 0, 0, -1, 10}, true, false, 0.4},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Falsa f;
        f.dentro = caso.dentro;
        f.fuera = caso.fuera;
        f.con_ops = caso.con_ops;
        const Json r = correr(f);
        EXPECT_EQ(r["ok"], caso.ok);
        EXPECT_DOUBLE_EQ(r["tramos_ganadores"].get<double>(), caso.ganadores);
        // The joined record is null without trades, yet tramos_ganadores stays at 1.0 because it
        // counts the windows' own annuals.
        if (!caso.con_ops) {
            EXPECT_TRUE(r["fuera"].is_null());
        }
        if (!caso.con_ops || caso.dentro <= 0) {
            EXPECT_EQ(r["wfe"].get<double>(), 0.0);
        }
    }
}

TEST(WalkForward, LaReglaLeeElWfeSinRedondear) {
    Falsa f;
    // The joined annual does not depend on dentro, so this first run gives the value from which
    // the next ones set an exact ratio: 2 × anual inside makes wfe 0.5.
    const double anual = correr(f)["fuera"]["anual"].get<double>();
    ASSERT_GT(anual, 0);
    // wfe exactly 0.5 passes; 0.4999 is written 0.5 but fails.
    for (const auto& [escala, ok] : {std::pair{1.0, true}, std::pair{1.0002, false}}) {
        Falsa g;
        g.dentro = 2 * anual * escala;
        const Json r = correr(g);
        EXPECT_EQ(r["wfe"].get<double>(), 0.5) << escala;
        EXPECT_EQ(r["ok"].get<bool>(), ok) << escala;
    }
}

// A fake walk-forward whose "ok" follows a pattern of cells (rows: windows, columns: shares).
robustez::CorridaWF patron(std::vector<std::string> filas) {
    // Captures the rows by value, since the returned function outlives the parameter.
    return [filas](int t, double f) {
        const std::size_t fila = t == 3 ? 0 : t == 5 ? 1 : t == 7 ? 2 : 3;
        // The limits lie between the tested shares, so 0.15, 0.2, 0.25 and 0.3 fall in columns 0
        // to 3 without comparing doubles for equality.
        const std::size_t col = f < 0.16 ? 0 : f < 0.21 ? 1 : f < 0.26 ? 2 : 3;
        const bool ok = filas[fila][col] == 'x';
        return Json{{"ok", ok}, {"wfe", 0.83}, {"fuera", ok ? Json{{"anual", 12.5}} : Json()}};
    };
}

TEST(Matriz, BloqueDeTresPorTres) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> celdas;
        std::vector<int> tramos;
        bool ok;
        std::int64_t aprobadas;
    };
    const std::vector<int> todos = robustez::TRAMOS_MATRIZ;
    // The cases cover a block at the edge of the grid, a single hole that breaks it, and two rows
    // where eight of eight pass but no block of three rows fits.
    const Caso casos[] = {
        {"nueve en bloque", {"....", "xxx.", "xxx.", "xxx."}, todos, true, 9},
        {"ocho", {"....", "xxx.", "xx..", "xxx."}, todos, false, 8},
        {"esquina inferior derecha", {"....", ".xxx", ".xxx", ".xxx"}, todos, true, 9},
        {"dos números de tramos", {"xxxx", "xxxx", "xxxx", "xxxx"}, {3, 5}, false, 8},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        std::ostringstream salida;
        const Json r = robustez::matriz_con(patron(caso.celdas), caso.tramos, robustez::FUERAS_MATRIZ, salida);
        EXPECT_EQ(r["ok"], caso.ok);
        EXPECT_EQ(r["aprobadas"], caso.aprobadas);
        EXPECT_EQ(r["total"], static_cast<std::int64_t>(caso.tramos.size() * 4));
    }
}

TEST(Matriz, ClavesYLineasDeProgreso) {
    std::ostringstream salida;
    const Json r = robustez::matriz_con(patron({"x...", "....", "....", "...x"}), robustez::TRAMOS_MATRIZ,
                                        robustez::FUERAS_MATRIZ, salida);
    std::vector<std::string> claves;
    for (const auto& [k, _] : r["detalle"].items()) claves.push_back(k);
    ASSERT_EQ(claves.size(), 16u);
    // Keys keep the order of the runs: the share changes fastest, then the number of windows.
    EXPECT_EQ(claves.front(), "3×15%");
    EXPECT_EQ(claves[1], "3×20%");
    EXPECT_EQ(claves.back(), "10×30%");
    EXPECT_EQ(r["detalle"]["3×15%"], Json::array({true, 0.83, 12.5}));
    EXPECT_EQ(r["detalle"]["3×20%"], Json::array({false, 0.83, nullptr}));

    std::istringstream lineas(salida.str());
    std::string primera, segunda;
    std::getline(lineas, primera);
    std::getline(lineas, segunda);
    EXPECT_EQ(primera, "    matriz WF 3 tramos × 15 % fuera: ✔ · WFE 0.83 · fuera 12.5 %/año");
    EXPECT_EQ(segunda, "    matriz WF 3 tramos × 20 % fuera: ✘ · WFE 0.83 · fuera None %/año");
}

TEST(Matriz, NumerosEnteros) {
    std::ostringstream salida;
    // The annual is a JSON integer and must print bare, while the real 1.0 keeps its decimal.
    const auto wf = [](int, double) { return Json{{"ok", false}, {"wfe", 1.0}, {"fuera", {{"anual", -100}}}}; };
    robustez::matriz_con(wf, {10}, {0.3}, salida);
    EXPECT_EQ(salida.str(), "    matriz WF 10 tramos × 30 % fuera: ✘ · WFE 1.0 · fuera -100 %/año\n");
}

}  // namespace
