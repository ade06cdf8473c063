/*
 * Tests who gets into the bank of strategies. The filter tests check a record of measures against
 * thresholds, first as a yes or no and then as a distance with a list of failures. The bank tests
 * build entries with small helpers, offer a newcomer to al_banco and check its answer together
 * with what stayed in the list, which the call changes in place. They cover the limit per family,
 * the limit of the whole bank and the entries that are protected from leaving.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/errores.hpp"
#include "generator/banco/admision.hpp"

using comun::Json;
using namespace generador;

namespace {

// A null threshold switches its filter off. The drawdown limit is negative like the measure
// itself, so a worse drawdown is a smaller number.
Json cfg_defecto() {
    return Json{{"min_ops", 30}, {"min_anual", 10.0}, {"min_pf", 1.3}, {"max_caida", -30.0},
                {"min_sqn", nullptr}, {"min_ret_dd", nullptr}, {"min_estabilidad", nullptr}};
}

Json registro(Json ops, Json anual, Json pf, Json caida) {
    return Json{{"ops", ops}, {"anual", anual}, {"pf", pf}, {"caida", caida}};
}

TEST(Filtros, BasicosYOpcionales) {
    Json bueno = registro(40, 20.0, 1.5, -10.0);
    Json con_sqn = bueno;
    con_sqn["sqn"] = 0;
    Json sqn_negativo = bueno;
    sqn_negativo["sqn"] = -0.1;
    Json sqn_nulo = bueno;
    sqn_nulo["sqn"] = nullptr;
    Json pide_sqn = cfg_defecto();
    // Zero is a real threshold, unlike null: a record whose sqn is missing or null must fail it,
    // while an sqn of exactly 0 passes.
    pide_sqn["min_sqn"] = 0;
    Json pide_estab = cfg_defecto();
    pide_estab["min_estabilidad"] = "0.5";  // a threshold that is not a number fails loudly
    struct Caso {
        const char* nombre;
        Json m;
        Json cfg;
        bool pasa;
    };
    // The two edge cases differ: a drawdown equal to its limit fails, but an annual figure equal
    // to its minimum passes.
    const Caso casos[] = {
        {"pasa los cuatro", bueno, cfg_defecto(), true},
        {"caída justo en el límite", registro(40, 20.0, 1.5, -30.0), cfg_defecto(), false},
        {"anual en el mínimo pasa", registro(40, 10.0, 1.5, -10.0), cfg_defecto(), true},
        {"pocas operaciones", registro(29, 20.0, 1.5, -10.0), cfg_defecto(), false},
        {"pf bajo", registro(40, 20.0, 1.29, -10.0), cfg_defecto(), false},
        {"min_sqn 0 sin sqn", bueno, pide_sqn, false},
        {"min_sqn 0 con sqn nulo", sqn_nulo, pide_sqn, false},
        {"min_sqn 0 con sqn -0.1", sqn_negativo, pide_sqn, false},
        {"min_sqn 0 con sqn 0", con_sqn, pide_sqn, true},
        {"min_ret_dd nulo no se pide", bueno, cfg_defecto(), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(pasa_filtros(c.m, c.cfg), c.pasa);
    }
    Json estab = bueno;
    estab["estabilidad"] = 0.9;
    EXPECT_THROW(pasa_filtros(estab, pide_estab), comun::ErrorValor);
    // It stops at the first failing filter: keys behind it are not needed.
    EXPECT_FALSE(pasa_filtros(Json{{"ops", 1}}, Json{{"min_ops", 30}}));
    // With 40 operations the first filter passes, so the next measure is needed and its absence
    // throws.
    EXPECT_THROW(pasa_filtros(Json{{"ops", 40}}, cfg_defecto()), comun::ErrorClave);
}

TEST(Filtros, FaltaParaFiltros) {
    Falta cuatro = falta_para_filtros(registro(12, 5, 1.1, -40), cfg_defecto());
    // Each shortfall is divided by the size of its threshold and the parts are added: annual (10 -
    // 5) / 10 = 0.5, profit factor 0.2 / 1.3 = 0.154, drawdown 10 / 30 = 0.333, operations 18 / 30
    // = 0.6, in total 1.587.
    EXPECT_NEAR(cuatro.distancia, 0.5 + 0.2 / 1.3 + 10.0 / 30.0 + 0.6, 1e-12);
    EXPECT_NEAR(cuatro.distancia, 1.587, 1e-3);
    EXPECT_EQ(comun::escribir_json(fallos_json(cuatro), comun::EstiloJson::respuesta()),
              "[[\"rentabilidad anual\", 5, 10.0], [\"factor de beneficio\", 1.1, 1.3], "
              "[\"caída máxima\", -40, -30.0], [\"operaciones\", 12, 30]]");

    Falta limite = falta_para_filtros(registro(40, 20.0, 1.5, -30.0), cfg_defecto());
    // A distance of 0 does not mean that the record passes: the drawdown sits on its limit, which
    // adds nothing but is still listed as a failure.
    EXPECT_EQ(limite.distancia, 0.0);
    ASSERT_EQ(limite.fallos.size(), 1u);
    EXPECT_EQ(limite.fallos[0].etiqueta, "caída máxima");
    EXPECT_EQ(limite.fallos[0].valor, Json(-30.0));
    EXPECT_EQ(limite.fallos[0].umbral, Json(-30.0));

    // Optional thresholds stay out of the distance: the missing sqn makes pasa_filtros refuse, yet
    // no failure is listed.
    Json solo_opcional = registro(40, 20.0, 1.5, -10.0);
    Json pide_sqn = cfg_defecto();
    pide_sqn["min_sqn"] = 1.0;
    Falta nada = falta_para_filtros(solo_opcional, pide_sqn);
    EXPECT_FALSE(pasa_filtros(solo_opcional, pide_sqn));
    EXPECT_EQ(nada.distancia, 0.0);
    EXPECT_TRUE(nada.fallos.empty());
}

// Null exam and reserve leave the entry unprotected, so it counts for its family and may be pushed
// out.
Json entrada(const std::string& id, const std::string& fam, double nota) {
    return Json{{"id", id}, {"gen", {{"fam", fam}}}, {"nota", nota}, {"examen", nullptr}, {"reserva", nullptr}};
}
Json aprobada(Json e) {
    e["examen"] = {{"aprobado", true}};
    return e;
}
Json con_reserva(Json e) {
    e["reserva"] = {{"aprobada", false}, {"hora", "01/12/2026 10:00"}};
    return e;
}

std::string ids(const Json& banco) {
    std::string t;
    // The space after each id keeps a search for "E5 " from matching E50.
    for (const Json& e : banco) t += e["id"].get<std::string>() + " ";
    return t;
}

TEST(AlBanco, LimiteDeFamilia) {
    Json banco = Json::array();
    // Fifty entries fill the family, with F7 and F20 sharing its lowest score. O1 scores lower
    // still but is of another family, so it must not be the one to leave.
    for (int i = 0; i < 50; ++i) banco.push_back(entrada("F" + std::to_string(i), "ema", i == 7 || i == 20 ? 1.2 : 2.0));
    banco.push_back(entrada("O1", "rsi", 0.1));
    const Json antes = banco;

    // A tie with the lowest of a full family is not enough; the newcomer must score higher, and a
    // refusal leaves the bank as it was.
    EXPECT_FALSE(al_banco(banco, entrada("N1", "ema", 1.2)));
    EXPECT_EQ(banco, antes);

    EXPECT_TRUE(al_banco(banco, entrada("N2", "ema", 1.3)));
    EXPECT_EQ(banco.size(), antes.size());
    EXPECT_EQ(ids(banco).find("F7 "), std::string::npos);  // the first of the lowest leaves
    EXPECT_NE(ids(banco).find("F20 "), std::string::npos);
    EXPECT_EQ(banco.back()["id"], "N2");
}

TEST(AlBanco, LasProtegidasNoCuentanParaLaFamilia) {
    Json banco = Json::array();
    for (int i = 0; i < 45; ++i) banco.push_back(entrada("F" + std::to_string(i), "ema", 2.0));
    for (int i = 0; i < 5; ++i) banco.push_back(aprobada(entrada("A" + std::to_string(i), "ema", 0.1)));
    for (int i = 0; i < 5; ++i) banco.push_back(con_reserva(entrada("R" + std::to_string(i), "ema", 0.1)));
    EXPECT_TRUE(al_banco(banco, entrada("N", "ema", 0.5)));
    // The family holds 55 entries but only 45 unprotected ones, below its limit of 50, so the
    // newcomer is added and nobody leaves.
    EXPECT_EQ(banco.size(), 56u);
}

TEST(AlBanco, LimiteDelBanco) {
    // 400 protected entries: the newcomer goes in and out again.
    Json llenas = Json::array();
    // Twenty families of 20 entries keep each one under the family limit, so only the limit of 400
    // acts.
    for (int i = 0; i < 400; ++i) llenas.push_back(aprobada(entrada("P" + std::to_string(i), "f" + std::to_string(i % 20), 0.1)));
    EXPECT_FALSE(al_banco(llenas, entrada("N", "ema", 9.0)));
    EXPECT_EQ(llenas.size(), 400u);

    // Equal lowest scores: the older entry leaves before the newcomer. A failed reserve protects.
    Json banco = Json::array();
    for (int i = 0; i < 400; ++i) banco.push_back(entrada("E" + std::to_string(i), "f" + std::to_string(i % 20), 3.0));
    banco[5]["nota"] = 1.0;
    banco[9]["nota"] = 0.5;
    // E9 now has the lowest score but is protected, which leaves E5 as the lowest that can go,
    // level with the newcomer's 1.0.
    banco[9] = con_reserva(banco[9]);
    EXPECT_TRUE(al_banco(banco, entrada("N", "nueva", 1.0)));
    EXPECT_EQ(banco.size(), 400u);
    EXPECT_EQ(ids(banco).find("E5 "), std::string::npos);
    EXPECT_NE(ids(banco).find("E9 "), std::string::npos);
    EXPECT_EQ(banco.back()["id"], "N");

    // A newcomer scoring lowest among the unprotected leaves at once.
    EXPECT_FALSE(al_banco(banco, entrada("M", "otra", 0.2)));
    EXPECT_EQ(banco.size(), 400u);
    EXPECT_EQ(banco.back()["id"], "N");
}

TEST(AlBanco, FallosLlegan) {
    // The stored entry has no "gen", so its family cannot be read; the call must throw instead of
    // passing over it.
    Json banco = Json::array({Json{{"id", "X"}, {"nota", 1.0}}});
    EXPECT_THROW(al_banco(banco, entrada("N", "ema", 1.0)), comun::ErrorClave);
}

}  // namespace
