/*
 * Pins the built-in catalogue returned by PLANTILLAS(): its order, the key order of its records,
 * the exact JSON form of its numbers and how records group under firma(). Most tests fetch a
 * record by id through plantilla(), which throws when the id is absent, so a renamed id fails the
 * test that names it. The last test builds its own records with cuentas() to show how amounts per
 * account replace the programme's percentages.
 */
#include <gtest/gtest.h>

#include <set>

#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"

using comun::Json;
using fondeo::PLANTILLAS;

namespace {

// The reference points into what PLANTILLAS() hands back, so that object has to outlive the call;
// a PLANTILLAS() returning by value would leave it dangling.
const Json& plantilla(const std::string& id) {
    for (const auto& r : PLANTILLAS())
        if (r["id"] == id) return r;
    throw std::runtime_error("sin plantilla " + id);
}

TEST(Plantillas, CuarentaYTresEnOrdenDeProgramasConIdsDistintos) {
    const Json& p = PLANTILLAS();
    ASSERT_EQ(p.size(), 43u);
    // The counts add up to 43. The index i runs on across programmes, so each block must be
    // contiguous and in this order: ftmo2 at 0 to 4, ftmo1 at 5 to 9, fn2 from 10.
    const std::pair<std::string, int> programas[] = {{"ftmo2", 5}, {"ftmo1", 5},   {"fn2", 6},
                                                     {"fn1", 6},   {"t5hs", 6},    {"topstep", 3},
                                                     {"apex", 4},  {"lucidflex", 4}, {"lucidpro", 4}};
    std::size_t i = 0;
    for (const auto& [prefijo, cuantos] : programas) {
        for (int k = 0; k < cuantos; ++k, ++i) {
            SCOPED_TRACE(p[i]["id"].get<std::string>());
            EXPECT_EQ(p[i]["id"].get<std::string>().rfind(prefijo + "_", 0), 0u);
        }
    }
    std::set<std::string> ids;
    for (const auto& r : p) ids.insert(r["id"].get<std::string>());
    EXPECT_EQ(ids.size(), 43u);
    EXPECT_EQ(p[0]["id"], "ftmo2_10k");
    EXPECT_EQ(p[0]["nombre"], "FTMO · 2 fases · 10K");
    const std::vector<std::string> claves = {"id",   "empresa", "programa",       "cuenta",      "nombre",
                                             "capital", "precio", "moneda",       "fases",       "perdida_diaria",
                                             "perdida_max", "arrastre", "bloqueo", "consistencia", "dias_min"};
    for (const auto& r : p) {
        // Keys are compared as a sequence, so a key that is present but out of place fails too.
        std::vector<std::string> tiene;
        for (const auto& [k, v] : r.items()) tiene.push_back(k);
        EXPECT_EQ(tiene, claves) << r["id"];
    }
}

TEST(Plantillas, ValoresYFormasDeNumeros) {
    const Json& t5 = plantilla("t5hs_2_5k");
    EXPECT_EQ(t5["nombre"], "The5ers · High Stakes · 2.5K");
    EXPECT_EQ(t5["cuenta"], "2.5K");

    const Json& apex = plantilla("apex_150k");
    EXPECT_TRUE(apex["perdida_max"].is_number_float());
    EXPECT_DOUBLE_EQ(apex["perdida_max"].get<double>(), 2.6667);
    EXPECT_DOUBLE_EQ(apex["bloqueo"].get<double>(), 0.0667);
    // Comparing the written text tells 6.0 from 6; Json equality treats both as the same number.
    EXPECT_EQ(comun::escribir_json(apex["fases"]), "[6.0]");
    EXPECT_TRUE(apex["perdida_diaria"].is_null());
    EXPECT_TRUE(apex["consistencia"].is_null());

    // Whole numbers stay whole, amounts worked out as percentages are decimals.
    const Json& ftmo1 = plantilla("ftmo1_10k");
    EXPECT_EQ(comun::escribir_json(ftmo1["bloqueo"]), "0");
    EXPECT_EQ(comun::escribir_json(plantilla("topstep_50k")["bloqueo"]), "0.0");
    EXPECT_EQ(comun::escribir_json(plantilla("ftmo2_100k")["fases"]), "[10, 5]");
    EXPECT_EQ(comun::escribir_json(plantilla("ftmo2_100k")["perdida_max"]), "10");
    EXPECT_EQ(comun::escribir_json(plantilla("ftmo2_100k")["capital"]), "100000");
    EXPECT_EQ(comun::escribir_json(plantilla("fn2_200k")["precio"]), "1099.99");
    EXPECT_EQ(comun::escribir_json(plantilla("fn1_200k")["precio"]), "1099.99");
    EXPECT_EQ(comun::escribir_json(plantilla("lucidflex_25k")["fases"]), "[5.0]");
    EXPECT_EQ(plantilla("apex_25k")["moneda"], "USD");
    EXPECT_EQ(plantilla("ftmo2_25k")["moneda"], "EUR");
}

TEST(Plantillas, DiecisieteFirmas) {
    // The set keeps one entry per distinct signature, so 43 records collapse to 17.
    std::set<fondeo::Firma> firmas;
    for (const auto& r : PLANTILLAS()) firmas.insert(fondeo::firma(r));
    EXPECT_EQ(firmas.size(), 17u);
    auto f = [](const char* id) { return fondeo::firma(plantilla(id)); };
    EXPECT_EQ(f("ftmo2_10k"), f("ftmo2_200k"));
    EXPECT_EQ(f("topstep_100k"), f("topstep_150k"));
    EXPECT_NE(f("topstep_50k"), f("topstep_100k"));
    // A signature ignores the company: accounts of two firms with the same rules share one.
    EXPECT_EQ(f("apex_50k"), f("lucidpro_50k"));
    EXPECT_EQ(f("apex_100k"), f("lucidpro_100k"));
    EXPECT_NE(f("lucidflex_150k"), f("lucidpro_150k"));
}

TEST(Plantillas, TablasDelModulo) {
    // A full record has 15 keys; the table holds 14, and fases is not one of them.
    EXPECT_EQ(fondeo::CAMPOS.size(), 14u);
    for (const auto& [campo, tipo] : fondeo::CAMPOS) EXPECT_NE(campo, "fases");
    std::map<std::string_view, std::string_view> alias(fondeo::ALIAS.begin(), fondeo::ALIAS.end());
    EXPECT_EQ(alias.at("lucid"), "lucidflex_50k");
    // An alias that points to no template makes plantilla() throw, which fails here with the old
    // name shown.
    for (const auto& [viejo, nuevo] : fondeo::ALIAS) EXPECT_NO_THROW(plantilla(std::string(nuevo))) << viejo;
}

TEST(Cuentas, MontosSustituyenLasReglasDelPrograma) {
    // The first account's amounts become percentages of its capital: 2000 of 50000 gives a target
    // of 4.0, and 2500 gives a maximum loss of 5.0. Its single target replaces both phases, while
    // arrastre still comes from the programme.
    Json programa = {{"fases", Json::array({8, 5})}, {"perdida_max", 10}, {"arrastre", "cierre"}};
    Json r = fondeo::cuentas("X", "P", "xp", "USD",
                             {{"50K", 50000, 100, Json{{"objetivo", 2000}, {"maxima", 2500}, {"bloqueo", 0}}},
                              {"1.5K", 1500, 9.5, Json()}},
                             programa);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(comun::escribir_json(r[0], comun::EstiloJson::respuesta()),
              R"({"id": "xp_50k", "empresa": "X", "programa": "P", "cuenta": "50K", "nombre": "X · P · 50K", )"
              R"("capital": 50000, "precio": 100, "moneda": "USD", "fases": [4.0], "perdida_diaria": null, )"
              R"("perdida_max": 5.0, "arrastre": "cierre", "bloqueo": 0.0, "consistencia": null, "dias_min": null})");
    // The account name is lower-cased and its dot becomes an underscore. With no amounts of its
    // own, this account keeps the programme's whole-number phases.
    EXPECT_EQ(r[1]["id"], "xp_1_5k");
    EXPECT_EQ(comun::escribir_json(r[1]["fases"]), "[8, 5]");
    EXPECT_EQ(fondeo::firma(r[1]), fondeo::firma(r[1]));
    EXPECT_NE(fondeo::firma(r[0]), fondeo::firma(r[1]));
}

}  // namespace
