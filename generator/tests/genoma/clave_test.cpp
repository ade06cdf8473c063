/*
 * Pins the text that clave builds to tell genomes apart: a JSON list of the genes in fixed order,
 * with each filter written as a text of its own. The tests change a copy of ejemplo() and check
 * whether the key stays the same. Order of keys and of filters must not matter, while parameter
 * order and the number kind must.
 */
#include <gtest/gtest.h>

#include "generator/genoma/genoma.hpp"

namespace {

using comun::Json;
using generador::clave;

// The adx filter comes before hora here, the reverse of their order in the key, so the example
// itself exercises the sorting.
Json ejemplo() {
    return comun::leer_json(
        R"({"fam": "rsi", "p": [14, 25], "filtros": [{"t": "adx", "sobre": true, "lim": 25},)"
        R"( {"t": "hora", "sobre": true, "desde": 0, "hasta": 3}], "salida": "fija", "stop": 1.5, "tp": 2,)"
        R"( "barras": 24, "be": 0, "sesion": false})");
}

TEST(Clave, EjemploExacto) {
    Json x = ejemplo();
    // Keys are sorted inside each filter, then the filter texts are sorted: the one starting with
    // "desde" goes before the one starting with "lim".
    EXPECT_EQ(clave(x),
              R"(["rsi", [14, 25], ["{\"desde\": 0, \"hasta\": 3, \"sobre\": true, \"t\": \"hora\"}", )"
              R"("{\"lim\": 25, \"sobre\": true, \"t\": \"adx\"}"], "fija", 1.5, 2, 24, 0, false])");
    // A set entry order adds a tenth element, again with sorted keys, so "k" comes first. Without
    // one the list ends at sesion.
    x["entrada"] = {{"tipo", "stop"}, {"k", 0.25}, {"vence", 3}};
    EXPECT_EQ(clave(x),
              R"(["rsi", [14, 25], ["{\"desde\": 0, \"hasta\": 3, \"sobre\": true, \"t\": \"hora\"}", )"
              R"("{\"lim\": 25, \"sobre\": true, \"t\": \"adx\"}"], "fija", 1.5, 2, 24, 0, false, )"
              R"("{\"k\": 0.25, \"tipo\": \"stop\", \"vence\": 3}"])");
}

TEST(Clave, IgualdadesYDiferencias) {
    const std::string base = clave(ejemplo());
    struct Caso {
        const char* nombre;
        void (*cambio)(Json&);
        bool igual;
    };
    const Caso casos[] = {
        {"filtros en otro orden", [](Json& x) { std::swap(x["filtros"][0], x["filtros"][1]); }, true},
        {"claves de un filtro en otro orden",
         [](Json& x) {
             x["filtros"][0] = {{"lim", 25}, {"t", "adx"}, {"sobre", true}};
         },
         true},
        {"claves del genoma en otro orden",
         [](Json& x) {
             // Rebuilds the genome with its keys inserted in reverse, so a key that followed
             // insertion order would change.
             Json y = Json::object();
             for (auto k : {"sesion", "be", "barras", "tp", "stop", "salida", "filtros", "p", "fam"})
                 y[k] = x[k];
             x = y;
         },
         true},
        {"sin be es be 0", [](Json& x) { x.erase("be"); }, true},
        {"sin sesion es false", [](Json& x) { x.erase("sesion"); }, true},
        {"entrada nula", [](Json& x) { x["entrada"] = nullptr; }, true},
        {"entrada vacía", [](Json& x) { x["entrada"] = Json::object(); }, true},
        {"be 0.0 no es 0", [](Json& x) { x["be"] = 0.0; }, false},
        {"sesion true no es 1", [](Json& x) { x["sesion"] = true; }, false},
        {"tp 2.0 no es 2", [](Json& x) { x["tp"] = 2.0; }, false},
        {"parámetros en otro orden",
         [](Json& x) {
             x["p"] = {25, 14};
         },
         false},
        {"filtro en marco superior", [](Json& x) { x["filtros"][0]["tf"] = "1d"; }, false},
        {"entrada a mercado cuenta",
         [](Json& x) {
             // A market entry changes the key, unlike a null or empty one. Two otherwise equal
             // genomes match only if both carry it or neither does.
             x["entrada"] = {{"tipo", "mercado"}};
         },
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json x = ejemplo();
        c.cambio(x);
        if (c.igual)
            EXPECT_EQ(clave(x), base);
        else
            EXPECT_NE(clave(x), base);
    }
    // The table compares with a base whose sesion is false, so telling 1 from true needs two
    // genomes of its own.
    Json sesion1 = ejemplo(), sesion_true = ejemplo();
    sesion1["sesion"] = 1;
    sesion_true["sesion"] = true;
    EXPECT_NE(clave(sesion1), clave(sesion_true));
}

TEST(Clave, FormaDelTexto) {
    Json x = ejemplo();
    x["filtros"] = Json::array();
    x["fam"] = "señal \"x\"\n";
    x["stop"] = 1e-05;
    // The key is plain ASCII: ñ becomes an escape, as do the quotes and the line break, and the
    // small stop keeps its exponent form.
    EXPECT_EQ(clave(x), R"(["se\u00f1al \"x\"\n", [14, 25], [], "fija", 1e-05, 2, 24, 0, false])");
}

TEST(Clave, FaltaUnGenFalla) {
    // These seven genes are required. be, sesion and entrada are absent from the list because they
    // have defaults.
    for (auto k : {"fam", "p", "filtros", "salida", "stop", "tp", "barras"}) {
        SCOPED_TRACE(k);
        Json x = ejemplo();
        x.erase(k);
        EXPECT_THROW(clave(x), comun::ErrorClave);
    }
}

}  // namespace
