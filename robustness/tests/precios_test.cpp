/*
 * Checks the Monte Carlo on prices, which repeats an evaluation over noisy copies of the candles
 * and judges the annual returns it gets. The pure judgement and the noisy copy are tested alone; a
 * fixture with two markets then runs the whole loop. During a repetition the lab serves the
 * copies, and afterwards it must hold its original data again, also when the evaluation throws.
 * The evaluation takes no arguments: it sees the noise through the shared lab.
 */
#include "robustness/precios.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "common/numeros.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;

TEST(MontecarloPrecios, Juicio) {
    // Two zeros and nineteen ones: the 5 % point of 21 values lies at 0.05 × 20 = 1, exactly on
    // the second zero. The winners, 19 of 21, are reported as 0.905, so it is the percentile of 0
    // that fails the case.
    std::vector<double> p5_cero(19, 1.0);
    p5_cero.insert(p5_cero.begin(), 2, 0.0);
    // 24 winners of 30 are exactly 0.8 and meet that condition, but the 5 % point lies at 1.45,
    // among the six losses, and sinks the result.
    std::vector<double> veinticuatro_de_treinta(24, 5.0);
    veinticuatro_de_treinta.insert(veinticuatro_de_treinta.end(), 6, -1.0);
    struct Caso {
        const char* nombre;
        std::vector<double> anuales;
        std::optional<double> base;
        bool ok;
        double ganadoras, mediana, p5;
    };
    // Three conditions act together: at least 0.8 of the returns above zero, a median no lower
    // than half the base, and a 5 % point above zero. With base 20 a median of 9.8 fails and 10
    // passes. With base -6 the median of 1 clears -3 easily; that row fails through its 0.6 of
    // winners and its negative percentile.
    const Caso casos[] = {
        {"todas ganan", {4, 5, 6, 7}, std::nullopt, true, 1.0, 5.5, 4.15},
        {"base 20: la mediana debe llegar a 10", {9, 9.6, 10, 11}, 20.0, false, 1.0, 9.8, 9.09},
        {"base 20: mediana justo 10", {9, 10, 10, 11}, 20.0, true, 1.0, 10.0, 9.15},
        {"base 0: listón 0", {1, 2, 3}, 0.0, true, 1.0, 2.0, 1.1},
        {"base -6: la mediana debe llegar a -3", {-3, -3, 1, 2, 3}, -6.0, false, 0.6, 1.0, -3.0},
        {"24 de 30 ganan: 0.8 pasa esa condición", veinticuatro_de_treinta, std::nullopt, false, 0.8, 5.0, -1.0},
        {"un 0 no gana; 0.8 basta", {0, 1, 1, 1, 1}, std::nullopt, true, 0.8, 1.0, 0.2},
        {"0.6 no basta", {0, 0, 1, 1, 1}, std::nullopt, false, 0.6, 1.0, 0.0},
        {"p5 justo 0 no pasa", p5_cero, std::nullopt, false, 0.905, 1.0, 0.0},
        {"ninguna con medidas", {}, 10.0, false, 0.0, 0.0, 0.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Json r = robustez::juzgar_precios(c.anuales, c.base);
        EXPECT_EQ(r["ok"], c.ok);
        EXPECT_EQ(r["repeticiones"], static_cast<std::int64_t>(c.anuales.size()));
        EXPECT_DOUBLE_EQ(r["ganadoras"].get<double>(), c.ganadoras);
        EXPECT_DOUBLE_EQ(r["mediana"].get<double>(), c.mediana);
        EXPECT_DOUBLE_EQ(r["p5"].get<double>(), c.p5);
    }
    // The reference is half the base with its sign kept, and 0 when there is no base.
    for (const auto& [base, ref] : std::vector<std::pair<std::optional<double>, double>>{
             {20.0, 10.0}, {-6.0, -3.0}, {0.0, 0.0}, {std::nullopt, 0.0}})
        EXPECT_EQ(robustez::referencia_precios(base), ref);
    EXPECT_EQ(robustez::juzgar_precios({1, 2}, std::nullopt).dump(),
              R"({"ok":true,"repeticiones":2,"ganadoras":1.0,"mediana":1.5,"p5":1.05})");
}

TEST(MontecarloPrecios, CopiaRuidosa) {
    const motor::Velas v = prueba::paseo(300, 3);
    const motor::Datos D(v);
    comun::Azar azar(4), testigo(4);
    const motor::DatosPtr R = robustez::copia_ruidosa(D, 0.5, azar);
    // The witness makes 300 normal draws with the same spread. If the copy drew more or fewer, the
    // next bits of the two generators would differ.
    for (int i = 0; i < 300; ++i) testigo.normal(0.0, 0.5);
    EXPECT_EQ(azar.bits(), testigo.bits());  // one draw per bar
    ASSERT_EQ(R->n, D.n);
    EXPECT_EQ(R->ts, D.ts);
    EXPECT_EQ(R->v, D.v);
    int movidas = 0;
    for (std::size_t i = 0; i < 300; ++i) {
        // Scaling must leave a well-formed bar, with its extremes still enclosing the open and the
        // close.
        EXPECT_GE(R->h[i], std::max(R->o[i], R->c[i]));
        EXPECT_LE(R->l[i], std::min(R->o[i], R->c[i]));
        // Every price of a bar scaled by the same factor.
        EXPECT_NEAR(R->o[i] / D.o[i], R->c[i] / D.c[i], 1e-12);
        movidas += R->c[i] != D.c[i];
    }
    EXPECT_EQ(movidas, 300);  // the first bars too, with the median range

    // With zero spread the factor is exactly 1, so the prices are compared for equality and not
    // within a margin.
    comun::Azar otra(4);
    const motor::DatosPtr igual = robustez::copia_ruidosa(D, 0.0, otra);
    EXPECT_EQ(igual->c, D.c);
    EXPECT_EQ(igual->h, D.h);
    EXPECT_EQ(igual->l, D.l);
}

// Holds a lab with two hourly markets, and the data pointers it served before each test as the
// mark to return to. The evaluation reads from the lab and leaves signals in its memo, which gives
// the final check something to find if the clean-up is skipped.
class Precios : public ::testing::Test {
protected:
    void SetUp() override {
        // The length of the symbol seeds the walk: 6 for the first and 7 for the second, so the
        // two members get different prices.
        for (const auto& k : mb_) lab_.poner_datos(k, "1h", prueba::datos(prueba::paseo(400, k.simbolo.size())));
        for (const auto& k : mb_) antes_.push_back(lab_.datos(k, "1h"));
    }
    // The annual return of a repetition: the move of both members' closes.
    std::optional<double> anual() {
        double s = 0;
        for (const auto& k : mb_) {
            const auto D = lab_.datos(k, "1h");
            lab_.sen(k, SENAL, *D);  // something in the signal memo
            s += D->c.back() / D->c.front() - 1;
        }
        return 100 * s;
    }
    // Compares pointers, not prices: the very objects from before must be back, since an equal
    // copy would not do. The memo must be empty too, because signals worked out on a noisy copy do
    // not belong to the original data.
    void sigue_igual() {
        for (std::size_t i = 0; i < mb_.size(); ++i) EXPECT_EQ(lab_.datos(mb_[i], "1h"), antes_[i]);
        EXPECT_EQ(lab_.tam_memo(), 0u);
    }

    const Json SENAL = {{"tf", "1h"}, {"fam", "ema"}, {"p", Json::array({10, 50})}};
    motor::Lab lab_{motor::Mercados{}};
    std::vector<motor::Clave> mb_{{"forex", "EURUSD"}, {"forex", "GBPJPY1"}};
    std::vector<motor::DatosPtr> antes_;
};

TEST_F(Precios, SinRuidoCadaRepeticionEsLaOriginal) {
    const double original = *anual();
    comun::Azar azar(2);
    int llamadas = 0;
    const Json r = robustez::montecarlo_precios(
        lab_, "1h", mb_,
        [&] {
            ++llamadas;
            // Even without noise the lab serves a separate object during a repetition, so the
            // pointers differ while the return below stays the same.
            EXPECT_NE(lab_.datos(mb_[0], "1h"), antes_[0]);  // a copy is in place
            EXPECT_DOUBLE_EQ(*anual(), original);
            return anual();
        },
        6, 0.0, std::nullopt, azar);
    EXPECT_EQ(llamadas, 6);
    EXPECT_EQ(r["repeticiones"], 6);
    // Six equal returns have the same value at any percentile, so both figures are the original
    // rounded to two decimals.
    EXPECT_EQ(r["mediana"], comun::redondear(original, 2));
    EXPECT_EQ(r["p5"], comun::redondear(original, 2));
    sigue_igual();
}

TEST_F(Precios, LosDatosVuelvenTambienTrasUnFallo) {
    comun::Azar azar(2);
    int llamadas = 0;
    EXPECT_THROW(robustez::montecarlo_precios(
                     lab_, "1h", mb_,
                     [&]() -> std::optional<double> {
                         // Fails on the third of ten calls, while noisy copies are in place. The
                         // exception has to reach the caller, with no further repetitions, and the
                         // data still has to be restored on the way out.
                         if (++llamadas == 3) throw std::runtime_error("a mitad");
                         return anual();
                     },
                     10, 0.1, std::nullopt, azar),
                 std::runtime_error);
    EXPECT_EQ(llamadas, 3);
    sigue_igual();

    // Repetitions without measures count for nothing.
    const Json nada = robustez::montecarlo_precios(
        lab_, "1h", mb_, []() -> std::optional<double> { return std::nullopt; }, 4, 0.1, 5.0, azar);
    EXPECT_EQ(nada.dump(), R"({"ok":false,"repeticiones":0,"ganadoras":0.0,"mediana":0.0,"p5":0.0})");
    sigue_igual();
}

TEST_F(Precios, ConRuidoLasRepeticionesDifieren) {
    comun::Azar a(8), b(8);
    std::vector<double> vistos;
    const Json r = robustez::montecarlo_precios(
        lab_, "1h", mb_,
        [&] {
            vistos.push_back(*anual());
            return anual();
        },
        5, 0.3, std::nullopt, a);
    // std::unique compares neighbours only, so the returns are sorted first to bring any repeated
    // ones together.
    std::sort(vistos.begin(), vistos.end());
    EXPECT_EQ(std::unique(vistos.begin(), vistos.end()), vistos.end());
    sigue_igual();
    // The same seed gives the same record.
    EXPECT_EQ(r, robustez::montecarlo_precios(lab_, "1h", mb_, [&] { return anual(); }, 5, 0.3, std::nullopt, b));
}

}  // namespace
