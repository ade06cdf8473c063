/*
 * Tests how flujo::filtrar chooses strategies from their ciegas figures. A test writes entries to
 * the bank or archives, lays its own thresholds over the defaults and passes the ids to try. It
 * then compares the ids returned, order included, and often the last log line kept in the shared
 * state e_. Unreadable values must reach the caller as ErrorFlujo, so the wrapper lets exceptions
 * through.
 */
#include <string>

#include "common/errores.hpp"
#include "workflows/flujo.hpp"
#include "workflows/tests/prueba.hpp"

namespace {

using namespace prueba;
using comun::Json;

class Filtrar : public Datos {
protected:
    // A definition with the default thresholds and the given ones over them.
    static Json definicion(const Json& filtro = Json::object()) {
        // f is a copy, so the overlay leaves the shared defaults untouched for later calls.
        Json f = flujo::POR_DEFECTO();
        for (auto& [k, v] : filtro.items()) f["filtro"][k] = v;
        return f;
    }
    // Figures that barely pass: ops, anual and pf equal the default minimums (30, 10.0, 1.3) and
    // caida is 0.1 above its -25.0 limit. Changing one key is enough to fail a case.
    static Json buenas(Json cambios = Json::object()) {
        Json c = {{"ops", 30}, {"anual", 10.0}, {"pf", 1.3}, {"caida", -24.9}};
        for (auto& [k, v] : cambios.items()) c[k] = v;
        return c;
    }
    void banco(const std::vector<Json>& entradas) {
        escribir_texto(generador::BANCO(), comun::escribir_json(Json(entradas)));
    }
    // Ends the capture on both paths, because googletest allows one stdout capture at a time, and
    // rethrows so that EXPECT_THROW sees the error.
    std::vector<std::string> filtrar(const Json& f, const std::vector<std::string>& ids) {
        testing::internal::CaptureStdout();
        try {
            auto r = flujo::filtrar("w", f, e_, ids);
            testing::internal::GetCapturedStdout();
            return r;
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
    }
    std::string ultima() const {
        std::string l = e_["registro"].back();
        // The separator is four bytes in UTF-8, as the middle dot takes two.
        return l.substr(l.find(" · ") + 4);
    }
    Json e_ = Json::object();
};

TEST_F(Filtrar, Umbrales) {
    struct Caso {
        const char* nombre;
        Json filtro, ciegas;
        bool pasa;
    };
    // Minimums are inclusive, but caida must stay strictly above its limit. anual must also exceed
    // zero: 0 fails even against a minimum of 0. A null min_sqn disables that check; once it is
    // set, a missing or null sqn fails.
    std::vector<Caso> casos = {
        {"justo en los minimos", {}, buenas(), true},
        {"ops por debajo", {}, buenas({{"ops", 29}}), false},
        {"anual por debajo", {}, buenas({{"anual", 9.99}}), false},
        {"pf por debajo", {}, buenas({{"pf", 1.29}}), false},
        {"caida igual al limite", {}, buenas({{"caida", -25.0}}), false},
        {"anual 0 con min_anual 0", {{"min_anual", 0}}, buenas({{"anual", 0}}), false},
        {"anual 0.01 con min_anual -5", {{"min_anual", -5}}, buenas({{"anual", 0.01}}), true},
        {"min_anual como texto", {{"min_anual", " 12.5 "}}, buenas({{"anual", 12.0}}), false},
        {"sin sqn y min_sqn nulo", {}, buenas(), true},
        {"sin sqn y min_sqn puesto", {{"min_sqn", 1.0}}, buenas(), false},
        {"sqn nulo y min_sqn puesto", {{"min_sqn", 1.0}}, buenas({{"sqn", nullptr}}), false},
        {"sqn suficiente", {{"min_sqn", 1.0}}, buenas({{"sqn", 1.0}}), true},
        {"sin estabilidad y minimo puesto", {{"min_estabilidad", 0.5}}, buenas(), false},
        {"estabilidad suficiente", {{"min_estabilidad", 0.5}}, buenas({{"estabilidad", 0.7}}), true},
        {"ciegas vacias", {}, Json::object(), false},
    };
    for (const auto& c : casos) {
        banco({entrada("G00001", {{"nota", 1.0}, {"ciegas", c.ciegas}})});
        auto r = filtrar(definicion(c.filtro), {"G00001"});
        EXPECT_EQ(r.size(), c.pasa ? 1u : 0u) << c.nombre;
    }
    banco({entrada("G00001", {{"nota", 1.0}})});  // no ciegas at all
    EXPECT_TRUE(filtrar(definicion(), {"G00001"}).empty());
}

TEST_F(Filtrar, OrdenCorteYLinea) {
    std::vector<Json> entradas;
    std::vector<std::string> ids;
    // Ids run from G00010 to G00024 with nota 0 to 14, so the best ten are notas 14 down to 5,
    // ending at G00015.
    for (int i = 0; i < 15; ++i) {
        std::string id = "G000" + std::to_string(10 + i);
        entradas.push_back(entrada(id, {{"nota", i}, {"ciegas", buenas()}}));
        ids.push_back(id);
    }
    banco(entradas);
    auto r = filtrar(definicion({{"top", 10}}), ids);
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r.front(), "G00024");
    EXPECT_EQ(r.back(), "G00015");
    EXPECT_EQ(ultima().substr(0, 30), "Filtro a ciegas: pasan 10 de 1");
    // A top of zero or null means ten, not "none" or "no limit".
    EXPECT_EQ(filtrar(definicion({{"top", 0}}), ids).size(), 10u);
    EXPECT_EQ(filtrar(definicion({{"top", nullptr}}), ids).size(), 10u);
    EXPECT_EQ(filtrar(definicion({{"top", 3}}), ids).size(), 3u);

    // 2 and 2.0 tie, and a tie keeps the order of the ids passed in, as the two calls below show
    // by swapping them.
    banco({entrada("G00007", {{"nota", 2}, {"ciegas", buenas()}}),
           entrada("G00012", {{"nota", 2.0}, {"ciegas", buenas()}}),
           entrada("G00003", {{"nota", 1}, {"ciegas", buenas({{"pf", 1.0}})}})});
    EXPECT_EQ(filtrar(definicion(), {"G00012", "G00007", "G00003"}), (std::vector<std::string>{"G00012", "G00007"}));
    EXPECT_EQ(ultima(), "Filtro a ciegas: pasan 2 de 3 (G00012, G00007)");
    // G99999 exists nowhere: it is skipped without an error but still counts in "de 3".
    EXPECT_EQ(filtrar(definicion(), {"G00007", "G00012", "G99999"}), (std::vector<std::string>{"G00007", "G00012"}));
    EXPECT_EQ(ultima(), "Filtro a ciegas: pasan 2 de 3 (G00007, G00012)");
    EXPECT_TRUE(filtrar(definicion(), {}).empty());
    EXPECT_EQ(ultima(), "Filtro a ciegas: pasan 0 de 0");
    EXPECT_EQ(flujo::estado("w")["registro"].back(), e_["registro"].back());
}

TEST_F(Filtrar, EntradaSoloEnArchivo) {
    anexar_entrada(probadas(), entrada("G00005", {{"nota", 3}, {"ciegas", buenas()}}));
    anexar_entrada(suspendidas(), entrada("G00006", {{"nota", 3}, {"ciegas", buenas({{"ops", 1}})}}));
    EXPECT_EQ(filtrar(definicion(), {"G00005", "G00006"}), std::vector<std::string>{"G00005"});
}

TEST_F(Filtrar, ValoresIlegiblesLleganAlLlamador) {
    banco({entrada("G00001", {{"nota", "alta"}, {"ciegas", buenas()}})});
    EXPECT_THROW(filtrar(definicion(), {"G00001"}), flujo::ErrorFlujo);
    banco({entrada("G00001", {{"nota", 1}, {"ciegas", buenas()}})});
    // These four thresholds are mandatory, so null is an error here, unlike in min_sqn.
    for (const char* clave : {"min_ops", "min_pf", "max_caida", "min_anual"}) {
        EXPECT_THROW(filtrar(definicion({{clave, nullptr}}), {"G00001"}), flujo::ErrorFlujo) << clave;
    }
    EXPECT_THROW(filtrar(definicion({{"min_anual", "diez"}}), {"G00001"}), flujo::ErrorFlujo);
}

}  // namespace
