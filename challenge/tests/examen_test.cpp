/*
 * Tests the evaluation from the bottom up: fase judges one phase over daily money results, resumir
 * turns outcome codes and durations into percentages, and examen runs attempts over a series of
 * daily fractions and returns that summary. fase answers with a code and the index of the day
 * after the deciding one, which is where a following phase starts. Fewer than 20 decided attempts
 * give no statistic, so the tests work on both sides of that number.
 */
#include <gtest/gtest.h>

#include "challenge/errores.hpp"
#include "challenge/examen.hpp"

using comun::Json;
using fondeo::Codigo;
using fondeo::FinFase;
using fondeo::Regla;

namespace {

// With a capital of 100000, 1 % is 1000 in the table of phases. That table hands fase its target
// as a separate argument.
Regla base_regla() {
    Regla r;
    r.capital = 100000;
    r.perdida_max = 10;
    r.fases = {100};
    return r;
}

TEST(Fase, TablaDeReglas) {
    struct Caso {
        const char* nombre;
        std::vector<double> v;
        Regla r;
        double objetivo;
        std::int64_t ini;
        // The index counts from the start of the series and not from ini: starting at 1 and
        // passing on the third day gives 3.
        FinFase esperado;
    };
    auto con = [](auto cambio) {
        Regla r = base_regla();
        cambio(r);
        return r;
    };
    // The limit is 5000 and inclusive: -5000 breaks it, -4999.99 does not.
    const Regla diaria5 = con([](Regla& r) { r.perdida_diaria = 5; });
    // With a limit of 0 a result of 0 already breaks it, even on a day without trades.
    const Regla diaria0 = con([](Regla& r) { r.perdida_diaria = 0; });
    // The floor trails the close by 5000: after 3000 + 3000 it stands at 1000, and -5000 lands on
    // it.
    const Regla cierre5 = con([](Regla& r) { r.cierre = true, r.perdida_max = 5; });
    // After +8000 the floor would rise to 3000 but stops at 0, so -8000 touches it and -7999 does
    // not.
    const Regla bloqueo0 = con([](Regla& r) { r.cierre = true, r.perdida_max = 5, r.bloqueo = 0; });
    // bloqueo is a percentage of capital: 0.2 % of 50000 is 100, where the floor stops instead of
    // climbing to 3000.
    const Regla bloqueo100 = con([](Regla& r) { r.capital = 50000, r.cierre = true, r.perdida_max = 10, r.bloqueo = 0.2; });
    // -6000 breaks both limits, and the daily one gives the code.
    const Regla diaria_y_suelo = con([](Regla& r) { r.perdida_diaria = 5, r.perdida_max = 5; });
    // The best day may make up 40 % of the profit at most: 3200 of 8000 just fits, while 3300
    // needs 3300 / 0.4 = 8250, reached by the final 1.
    const Regla consistencia = con([](Regla& r) { r.consistencia = 40; });
    // Flat days do not count: 9000 is there on day 4 with three traded days, and the pass comes on
    // day 6 with the fourth.
    const Regla minimo4 = con([](Regla& r) { r.dias_min = 4; });
    // The three-day minimum holds back the pass at 7000 and 8000. Day 3 then closes at 3000, above
    // the target of 1000 but on the floor, and the floor wins.
    const Regla suelo_y_meta = con([](Regla& r) { r.cierre = true, r.perdida_max = 5, r.dias_min = 3; });
    const Caso casos[] = {
        {"diaria justo en el límite", {-5000}, diaria5, 100, 0, {Codigo::diaria, 1}},
        {"diaria un céntimo dentro", {-4999.99}, diaria5, 100, 0, {Codigo::sin_terminar, 1}},
        {"diaria 0 salta con un día sin operar", {100, 0}, diaria0, 100, 0, {Codigo::diaria, 2}},
        {"suelo fijo justo en el límite", {-10000}, base_regla(), 100, 0, {Codigo::maxima, 1}},
        {"suelo fijo un céntimo dentro", {-9999.99}, base_regla(), 100, 0, {Codigo::sin_terminar, 1}},
        {"suelo fijo no sube", {9000, -19000}, base_regla(), 100, 0, {Codigo::maxima, 2}},
        {"suelo que sigue al cierre", {3000, 3000, -5000}, cierre5, 100, 0, {Codigo::maxima, 3}},
        {"suelo alzado vale desde el día siguiente", {3000, -4999}, cierre5, 100, 0, {Codigo::sin_terminar, 2}},
        {"bloqueo 0 para el suelo en el saldo inicial", {8000, -8000}, bloqueo0, 100, 0, {Codigo::maxima, 2}},
        {"bloqueo 0 sin tocar el saldo inicial", {8000, -7999}, bloqueo0, 100, 0, {Codigo::sin_terminar, 2}},
        {"bloqueo de 100 en 50000", {8000, -7900}, bloqueo100, 100, 0, {Codigo::maxima, 2}},
        {"bloqueo de 100 sin tocarlo", {8000, -7899}, bloqueo100, 100, 0, {Codigo::sin_terminar, 2}},
        {"diaria y suelo el mismo día", {-6000}, diaria_y_suelo, 100, 0, {Codigo::diaria, 1}},
        {"suelo y objetivo el mismo día", {7000, 1000, -5000}, suelo_y_meta, 1, 0, {Codigo::maxima, 3}},
        {"consistencia cumplida al llegar", {3200, 2400, 2400}, consistencia, 8, 0, {Codigo::aprueba, 3}},
        {"consistencia espera a 8250", {3300, 2350, 2350, 249, 1}, consistencia, 8, 0, {Codigo::aprueba, 5}},
        {"consistencia sin llegar a 8250", {3300, 2350, 2350, 249}, consistencia, 8, 0, {Codigo::sin_terminar, 4}},
        {"mínimo de días", {3000, 0, 3000, 3000, 0, 100}, minimo4, 8, 0, {Codigo::aprueba, 6}},
        {"mínimo de días sin objetivo", {3000, 0, 3000, 3000, -1101, 100}, minimo4, 8, 0, {Codigo::sin_terminar, 6}},
        {"objetivo inclusivo", {10000}, base_regla(), 10, 0, {Codigo::aprueba, 1}},
        {"desde un día intermedio", {-20000, 5000, 5000}, base_regla(), 10, 1, {Codigo::aprueba, 3}},
        {"inicio tras la serie", {1, 2, 3}, base_regla(), 10, 5, {Codigo::sin_terminar, 5}},
        {"inicio en el final", {1, 2, 3}, base_regla(), 10, 3, {Codigo::sin_terminar, 3}},
        {"tiempo a los 260 días", std::vector<double>(300, 1.0), base_regla(), 10, 0, {Codigo::tiempo, 260}},
        {"sin terminar a los 259", std::vector<double>(259, 1.0), base_regla(), 10, 0, {Codigo::sin_terminar, 259}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(fondeo::fase(c.v, c.ini, c.r.capital, c.objetivo, c.r), c.esperado);
    }
}

// Expands counts into one code per attempt, in the order written. Durations pair with codes by
// index, so this order matters.
std::vector<Codigo> codigos(std::initializer_list<std::pair<Codigo, int>> partes) {
    std::vector<Codigo> out;
    for (auto [c, n] : partes) out.insert(out.end(), static_cast<std::size_t>(n), c);
    return out;
}

TEST(Resumir, VeinteIntentosYClavesEnOrden) {
    auto c19 = codigos({{Codigo::aprueba, 10}, {Codigo::maxima, 9}});
    std::vector<std::int64_t> d19(19, 7);
    EXPECT_FALSE(fondeo::resumir(c19, d19, 89, 1.0).has_value());

    auto c20 = codigos({{Codigo::aprueba, 10}, {Codigo::diaria, 5}, {Codigo::maxima, 4}, {Codigo::tiempo, 1}});
    std::vector<std::int64_t> d20 = {3, 6, 5, 5, 5, 5, 5, 5, 5, 4};
    // The ten failed attempts get 99 days; a median of 5 shows that their durations stay out of
    // it.
    d20.resize(20, 99);
    auto e = fondeo::resumir(c20, d20, 89, 1.5);
    ASSERT_TRUE(e.has_value());
    // Comparing text fixes the key order and number format as well. The cost is 89 / 0.5 = 178.
    EXPECT_EQ(comun::escribir_json(fondeo::a_json(*e)),
              R"({"multiplicador": 1.5, "intentos": 20, "aprueba": 50.0, "diaria": 25.0, "maxima": 20.0, )"
              R"("tiempo": 5.0, "dias_mediana": 5, "coste_por_aprobada": 178})");

    auto nada = fondeo::resumir(codigos({{Codigo::maxima, 20}}), std::vector<std::int64_t>(20, 1), 89, 1.0);
    ASSERT_TRUE(nada);
    // No pass leaves no median and nothing to divide the price by, so both are null.
    EXPECT_EQ(comun::escribir_json(fondeo::a_json(*nada)),
              R"({"multiplicador": 1.0, "intentos": 20, "aprueba": 0.0, "diaria": 0.0, "maxima": 100.0, )"
              R"("tiempo": 0.0, "dias_mediana": null, "coste_por_aprobada": null})");
}

TEST(Resumir, RedondeosAlPar) {
    // One in 400 is exactly 0.25 %: the tie goes to the even tenth.
    auto e = fondeo::resumir(codigos({{Codigo::aprueba, 399}, {Codigo::diaria, 1}}), std::vector<std::int64_t>(400, 2),
                             0, 1.0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->diaria, 0.2);
    EXPECT_EQ(e->coste_por_aprobada, 0);
    // Median of an even count is the mean of the middle two, cut toward zero; 2.5 rounds to 2.
    auto f = fondeo::resumir(codigos({{Codigo::aprueba, 10}, {Codigo::maxima, 10}}),
                             std::vector<std::int64_t>{3, 3, 3, 3, 3, 6, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                             1.25, 1.0);
    ASSERT_TRUE(f);
    // (3 + 6) / 2 = 4.5 is cut to 4; the durations of 1 belong to failed attempts.
    EXPECT_EQ(f->dias_mediana, 4);
    EXPECT_EQ(f->coste_por_aprobada, 2);
}

// Leaves out the daily limit, trailing, lock, consistency and minimum days, so examen has to
// accept a rule without them.
Json regla_json(Json fases, double perdida_max = 10) {
    return {{"id", "r"}, {"capital", 100000}, {"precio", 50}, {"fases", fases}, {"perdida_max", perdida_max}};
}

TEST(Examen, IntentosContados) {
    std::vector<double> subida(300, 0.001);
    const Json una = regla_json({10});
    // Each start needs 100 days: without repetition only starts 0 to 200 finish.
    auto e = fondeo::examen(subida, una, 1.0);
    ASSERT_TRUE(e);
    // Later starts run out of data and are left out of the count instead of counting as failures.
    EXPECT_EQ(e->intentos, 201);
    EXPECT_EQ(e->aprueba, 100.0);
    EXPECT_EQ(e->dias_mediana, 100);
    EXPECT_EQ(e->coste_por_aprobada, 50);
    auto circ = fondeo::examen(subida, una, 1.0, true);
    ASSERT_TRUE(circ);
    EXPECT_EQ(circ->intentos, 300);
    // Multiplier 2 doubles each day, the limits stay.
    auto doble = fondeo::examen(subida, una, 2.0);
    ASSERT_TRUE(doble);
    EXPECT_EQ(doble->dias_mediana, 50);
    EXPECT_EQ(doble->multiplicador, 2.0);
    // Two phases: the second starts the day after the first passed, from zero.
    auto dos = fondeo::examen(std::vector<double>(40, 0.01), regla_json({10, 5}), 1.0);
    ASSERT_TRUE(dos);
    // An attempt needs 10 + 5 days at 1 %, so starts 0 to 25 of the 40 finish.
    EXPECT_EQ(dos->intentos, 26);
    EXPECT_EQ(dos->dias_mediana, 15);
}

TEST(Examen, DiecinueveIntentosNoDanEstadistica) {
    const Json r = regla_json({5});
    // Repetition lets each start finish its 5 days, so the series length is the number of
    // attempts.
    EXPECT_FALSE(fondeo::examen(std::vector<double>(19, 0.01), r, 1.0, true).has_value());
    auto e = fondeo::examen(std::vector<double>(20, 0.01), r, 1.0, true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->intentos, 20);
    EXPECT_EQ(e->dias_mediana, 5);
    EXPECT_FALSE(fondeo::examen(std::vector<double>{}, r, 1.0, true).has_value());
}

TEST(Examen, ReglaIncompletaNombraLaClave) {
    for (const char* clave : {"capital", "fases", "perdida_max"}) {
        Json r = regla_json({5});
        r.erase(clave);
        try {
            fondeo::examen(std::vector<double>(30, 0.01), r, 1.0);
            // Reached when examen returns without throwing.
            ADD_FAILURE() << clave;
        } catch (const fondeo::ErrorFondeo& e) {
            EXPECT_NE(std::string(e.what()).find(clave), std::string::npos) << e.what();
        }
    }
}

}  // namespace
