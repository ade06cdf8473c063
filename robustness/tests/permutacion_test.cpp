/*
 * Checks the permutation test, which reruns a strategy with its numbers moved and asks whether the
 * neighbours still earn. The judgement is tested first on plain samples, then the list of
 * variants, and last the whole path in which spp builds variants, evaluates them and judges the
 * annual returns. Fake evaluators replace the backtest, so the sample is known in advance and the
 * number of runs can be counted.
 */
#include "robustness/permutacion.hpp"

#include <gtest/gtest.h>

#include "engine/robusto.hpp"
#include "generator/examen/parametros.hpp"
#include "robustness/tests/fixtura.hpp"

namespace {

using comun::Json;
using namespace fixtura_robustez;
using robustez::Evaluacion;

const Json TRES = genoma("rsi", Json::array({14}));  // p, stop, barras: 12 single-number variants

TEST(Permutacion, Juicio) {
    struct Caso {
        const char* nombre;
        std::vector<double> muestra;
        Json original;
        bool ok;
        double ganadoras, mediana, p5;
    };
    // Percentiles interpolate between sorted values: for four values the 5 % point lies at 0.05 ×
    // 3 = 0.15, giving 1.15. The bar for the median is half the original, so a median of 10 passes
    // against 20 and fails against 20.5, whose half is 10.25. At least 80 % must be above zero,
    // and 0.8 itself is enough.
    const Caso casos[] = {
        {"percentil interpolado", {1, 2, 3, 4}, 2.0, true, 1.0, 2.5, 1.15},
        {"80 % justo, el cero no gana", {0, 10, 10, 10, 10}, 20.0, true, 0.8, 10.0, 2.0},
        {"mediana bajo la mitad del original", {0, 10, 10, 10, 10}, 20.5, false, 0.8, 10.0, 2.0},
        {"original negativo baja el listón", {5, 6, 7, 8, 9}, -30.0, true, 1.0, 7.0, 5.2},
        {"original ausente: listón 0", {5, 6, 7, 8, 9}, nullptr, true, 1.0, 7.0, 5.2},
        {"muestra vacía", {}, 12.0, false, 0.0, 0.0, 0.0},
        {"menos del 80 %", {-1, 10, 10, 10}, 1.0, false, 0.75, 10.0, 0.65},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const Json r = robustez::juzgar_permutacion(caso.muestra, caso.original);
        EXPECT_EQ(r["ok"], caso.ok);
        EXPECT_EQ(r["variantes"], static_cast<std::int64_t>(caso.muestra.size()));
        EXPECT_DOUBLE_EQ(r["ganadoras"].get<double>(), caso.ganadoras);
        EXPECT_DOUBLE_EQ(r["mediana"].get<double>(), caso.mediana);
        EXPECT_DOUBLE_EQ(r["p5"].get<double>(), caso.p5);
        // The original is handed back as it came, so an absent one stays null and is not turned
        // into the 0 used as its bar.
        EXPECT_EQ(r["original"], caso.original);
    }
    EXPECT_DOUBLE_EQ(motor::percentil({1, 2, 3, 4}, 5 / 100.0), 1.15);
}

TEST(Permutacion, VariantesDeUnNumeroEnOrden) {
    comun::Azar azar(1);
    const std::uint64_t siguiente = comun::Azar(1).bits();
    const auto v = robustez::variantes(TRES, 5, azar);
    std::vector<Json> esperadas;
    // The expected order takes one number through the four factors before going on to the next
    // number.
    for (const auto& p : generador::_parametros(TRES))
        for (double f : robustez::FACTORES_PERMUTACION) esperadas.push_back(*generador::_mover(TRES, p.camino, f));
    // The full dozen is checked before cutting to five; a refused move or a changed factor table
    // would otherwise alter what the cut leaves.
    ASSERT_EQ(esperadas.size(), 12u);
    esperadas.resize(5);
    EXPECT_EQ(v, esperadas);
    EXPECT_EQ(azar.bits(), siguiente);  // no random variant was drawn

    // Past the single-number variants come mutations, repeats kept, up to n.
    comun::Azar otra(1);
    const auto largas = robustez::variantes(TRES, 40, otra);
    EXPECT_EQ(largas.size(), 40u);
}

TEST(Permutacion, MuestraPorOperaciones) {
    // Variant runs in order: 10 trades at 5 %, 9 trades at 5 %, 10 trades at exactly 0 %;
    // then the original at 4 %.
    const std::vector<std::pair<std::int64_t, double>> corridas = {{10, 5.0}, {9, 5.0}, {10, 0.0}, {50, 4.0}};
    std::size_t i = 0;
    // Answers by order of call and ignores the genome, so the test also fixes that the variants
    // run before the original. A fifth call would throw from at().
    const robustez::EvaluadorTramo ev = [&](const Json&, std::int64_t, std::int64_t) {
        const auto [ops, anual] = corridas.at(i++);
        return Evaluacion{medidas(ops, anual), {}};
    };
    comun::Azar azar(1);
    const Json r = robustez::spp(ev, TRES, 0, 1, 3, azar);
    EXPECT_EQ(i, 4u);
    EXPECT_EQ(r["variantes"], 2);          // the 9-trade run is left out
    EXPECT_EQ(r["ganadoras"], 0.5);        // the 0 % run is in the sample, not winning
    EXPECT_EQ(r["original"], 4.0);
    // One winner in a sample of two is 0.5, under the 0.8 required.
    EXPECT_FALSE(r["ok"].get<bool>());
}

TEST(Permutacion, SinNumerosMovibles) {
    int corridas = 0;
    const robustez::EvaluadorTramo ev = [&](const Json&, std::int64_t, std::int64_t) {
        ++corridas;
        return Evaluacion{medidas(50, 7.5), {}};
    };
    comun::Azar azar(1);
    // With no movable numbers there is neither a single-number variant nor a mutation to fill the
    // 120 asked for, so the search for variants has to give up.
    const Json r = robustez::spp(ev, TRES, 0, 1, 120, azar, NADA_SE_MUEVE);
    EXPECT_EQ(corridas, 1);  // the original only
    // An empty sample still yields the complete record, with zeros for its figures and the
    // original's return filled in.
    EXPECT_EQ(r, (Json{{"ok", false}, {"variantes", 0}, {"ganadoras", 0.0}, {"mediana", 0.0}, {"p5", 0.0},
                       {"original", 7.5}}));
}

TEST(Permutacion, OriginalFallido) {
    const robustez::EvaluadorTramo ev = [](const Json& y, std::int64_t, std::int64_t) {
        // An empty evaluation stands for a run that failed. It is returned for the unmodified
        // genome alone, so the twelve variants keep their measures.
        if (y == TRES) return Evaluacion{};
        return Evaluacion{medidas(20, 3.0), {}};
    };
    comun::Azar azar(1);
    const Json r = robustez::spp(ev, TRES, 0, 1, 12, azar);
    EXPECT_TRUE(r["original"].is_null());
    EXPECT_EQ(r["variantes"], 12);
    EXPECT_TRUE(r["ok"].get<bool>());  // median 3 against a bar of 0
}

}  // namespace
