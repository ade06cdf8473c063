/*
 * Checks the confidence verdict that confianza builds for one strategy: mark, colour, reason,
 * provisional flag and pending tests. Small builders make a strategy entry from a blind block and
 * optional test records, and a table compares the complete JSON answer as text, so key order and
 * number format count as well. The table passes the stored results as the second argument, while
 * the fixture tests leave it out and make confianza look them up in the results file by the
 * strategy's id. Those file tests depend on their order, because the last step overwrites the file
 * that the earlier ones filled.
 */
#include "generator/examen/confianza.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/errores.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/tests/examen/fixtura_examen.hpp"

namespace {

using comun::Json;

// The arguments are Json rather than numbers so that a test can pass a wrong type, such as text
// for ops. The default anual equals the 20.0 that estrategia gives the selection, which makes the
// ratio of blind to selection exactly 1.
Json ciegas(Json ops, Json anual = 20.0, Json pf = 1.5) { return {{"ops", ops}, {"anual", anual}, {"pf", pf}}; }

// A strategy with blind statistics and whatever test records are given.
Json estrategia(Json blind, Json pruebas = Json::object()) {
    // The selection's anual of 20.0 is the divisor behind the expected marks: a blind 15.0 is
    // 15/20 = 0.75 and a blind 8.0 is 0.4.
    Json x = {{"id", "G00001"}, {"eleccion", {{"ops", 90}, {"anual", 20.0}, {"pf", 1.6}}}, {"ciegas", std::move(blind)}};
    // Runs after the base entry is built, so a key in pruebas replaces the whole block of that
    // name instead of merging into it. The row that passes its own eleccion therefore has a
    // selection with anual only, without ops or pf.
    for (auto it = pruebas.begin(); it != pruebas.end(); ++it) x[it.key()] = it.value();
    return x;
}

// The exam record uses the key aprobado and the reserve record uses aprobada; the two are not
// interchangeable. The stress and robustness records carry a veredicto text instead.
const Json EXAMEN_OK = {{"aprobado", true}};
const Json EXAMEN_MAL = {{"aprobado", false}};
const Json RESERVA_OK = {{"aprobada", true}};
const Json RESERVA_MAL = {{"aprobada", false}};
const Json DEMO = {{"veredicto", "Pasar a demo"}};
const Json ROBUSTA = {{"veredicto", "ROBUSTA"}};

// Every row gives its stored results explicitly, even when they are an empty object, so its
// outcome depends on the row alone.
TEST(Confianza, Tabla) {
    struct Caso {
        const char* nombre;
        Json x;
        Json res;
        // Texts whose reason ends in a closing parenthesis need the delimiter j, because the
        // parenthesis and quote together would end a plain raw string early.
        const char* esperado;  // compared as text: the mark is a whole number or null
    };
    // The mark is a percentage of the parts that can be judged, not of all of them. With 12 blind
    // trades the blind part is left out, so a passed exam alone gives 100, and a stress record
    // worth 4 of 10 alone gives 40. From 30 trades on the blind ratio counts: 15 of 20 gives 75,
    // and 25 of 20 is held at full marks. A pf of 1.1 pulls that same 75 down to 25, while exactly
    // 1.2 costs nothing. A failed exam or reserve holds the mark at 35, however good the rest is.
    const Caso casos[] = {
        {"12 blind trades, no test", estrategia(ciegas(12)), Json::object(),
         R"({"nota": null, "color": "gris", "motivo": "solo 12 operaciones a ciegas: aún no se puede juzgar", )"
         R"("provisional": true, "faltan": ["30 operaciones a ciegas", "examen", "robustez profesional", "reserva"]})"},
        {"12 blind trades and a passed exam", estrategia(ciegas(12), {{"examen", EXAMEN_OK}}), Json::object(),
         R"({"nota": 100, "color": "gris", "motivo": "solo 12 operaciones a ciegas: aún no se puede juzgar", )"
         R"("provisional": true, "faltan": ["30 operaciones a ciegas", "robustez profesional", "reserva"]})"},
        {"30 losing blind trades", estrategia(ciegas(30, -4.0)), Json::object(),
         R"({"nota": 0, "color": "rojo", "motivo": "pierde dinero a ciegas", "provisional": true, )"
         R"("faltan": ["examen", "robustez profesional", "reserva"]})"},
        {"blind 15 of 20 with pf 1.5", estrategia(ciegas(40, 15.0, 1.5)), Json::object(),
         R"({"nota": 75, "color": "gris", "motivo": "faltan pruebas: examen, robustez profesional, reserva", )"
         R"("provisional": true, "faltan": ["examen", "robustez profesional", "reserva"]})"},
        {"blind 15 of 20 with pf 1.1", estrategia(ciegas(40, 15.0, 1.1)), Json::object(),
         R"({"nota": 25, "color": "gris", "motivo": "a ciegas gana menos que en elección", )"
         R"("provisional": true, "faltan": ["examen", "robustez profesional", "reserva"]})"},
        {"blind far below selection", estrategia(ciegas(40, 8.0, 1.5)), Json::object(),
         R"({"nota": 40, "color": "gris", "motivo": "a ciegas gana mucho menos que en el tramo de elección", )"
         R"("provisional": true, "faltan": ["examen", "robustez profesional", "reserva"]})"},
        {"every test passed, pf exactly 1.2",
         estrategia(ciegas(40, 25.0, 1.2), {{"examen", EXAMEN_OK}, {"estres", DEMO}, {"pro", ROBUSTA},
                                            {"reserva", RESERVA_OK}}),
         Json::object(),
         R"({"nota": 100, "color": "verde", "motivo": "supera todas las pruebas hechas", "provisional": false, )"
         R"("faltan": []})"},
        {"a failed reserve caps the mark and colours it red",
         estrategia(ciegas(40, 25.0), {{"examen", EXAMEN_OK}, {"estres", DEMO}, {"pro", ROBUSTA},
                                       {"reserva", RESERVA_MAL}}),
         Json::object(),
         R"j({"nota": 35, "color": "rojo", "motivo": "falla en la reserva (datos que nadie había mirado)", )j"
         R"("provisional": false, "faltan": []})"},
        {"failed exam and reserve: the earlier part is the reason",
         estrategia(ciegas(40, 25.0), {{"examen", EXAMEN_MAL}, {"reserva", RESERVA_MAL}}), Json::object(),
         R"j({"nota": 35, "color": "rojo", "motivo": "suspende el examen (azar, costes o tramos)", )j"
         R"("provisional": true, "faltan": ["robustez profesional"]})"},
        {"quick ORIENTATIVA (0.6) is never the reason",
         estrategia(ciegas(40, 25.0), {{"examen", EXAMEN_OK}}), {{"pro_rapida", {{"veredicto", "ORIENTATIVA"}}}},
         R"({"nota": 87, "color": "verde", "motivo": "faltan pruebas: reserva", "provisional": true, )"
         R"("faltan": ["reserva"]})"},
        {"the full verdict takes the quick one's place",
         estrategia(ciegas(40, 25.0), {{"pro", {{"veredicto", "DUDOSA"}}}}),
         {{"pro_rapida", {{"veredicto", "ORIENTATIVA"}}}},
         R"({"nota": 76, "color": "verde", "motivo": "la robustez profesional no la da por robusta", )"
         R"("provisional": true, "faltan": ["examen", "reserva"]})"},
        {"a quick verdict that finds faults", estrategia(ciegas(40, 25.0)), {{"pro_rapida", {{"veredicto", "FRÁGIL"}}}},
         R"({"nota": 55, "color": "ambar", "motivo": "la robustez rápida encuentra fallos", "provisional": true, )"
         R"("faltan": ["examen", "reserva"]})"},
        {"a stress record of the error form scores 4 of 10",
         estrategia(ciegas(12), {{"estres", {{"hora", "01/02/2025 10:00"}, {"veredicto", "error"}, {"error", "x"}}}}),
         Json::object(),
         R"({"nota": 40, "color": "gris", "motivo": "la prueba de estrés no la deja pasar a demo", )"
         R"("provisional": true, "faltan": ["30 operaciones a ciegas", "examen", "robustez profesional", "reserva"]})"},
        {"results fill what the entry lacks or leaves empty",
         estrategia(ciegas(40, 25.0), {{"examen", Json::object()}, {"reserva", nullptr}}),
         {{"examen", EXAMEN_OK}, {"estres", DEMO}, {"pro", ROBUSTA}, {"reserva", RESERVA_OK}},
         R"({"nota": 100, "color": "verde", "motivo": "supera todas las pruebas hechas", "provisional": false, )"
         R"("faltan": []})"},
        {"missing and null values take their defaults",
         Json{{"id", "G00001"}, {"ciegas", {{"ops", 30}, {"anual", nullptr}}}}, Json::object(),
         R"({"nota": 0, "color": "rojo", "motivo": "pierde dinero a ciegas", "provisional": true, )"
         R"("faltan": ["examen", "robustez profesional", "reserva"]})"},
        {"a selection that lost divides by 1", estrategia(ciegas(40, 1.0, 1.5), {{"eleccion", {{"anual", -5.0}}}}),
         Json::object(),
         R"({"nota": 100, "color": "gris", "motivo": "faltan pruebas: examen, robustez profesional, reserva", )"
         R"("provisional": true, "faltan": ["examen", "robustez profesional", "reserva"]})"},
        // 18.75 of 30 and 63.5 of 100: ties to the even whole number.
        {"62.5 rounds to 62", estrategia(ciegas(40, 12.5, 1.5)), Json::object(),
         R"({"nota": 62, "color": "gris", "motivo": "faltan pruebas: examen, robustez profesional, reserva", )"
         R"("provisional": true, "faltan": ["examen", "robustez profesional", "reserva"]})"},
        {"63.5 rounds to 64",
         estrategia(ciegas(40, 13.0, 1.1), {{"examen", EXAMEN_OK}, {"estres", DEMO}, {"pro", {{"veredicto", "DUDOSA"}}},
                                            {"reserva", RESERVA_OK}}),
         Json::object(),
         R"({"nota": 64, "color": "ambar", "motivo": "a ciegas gana menos que en elección", "provisional": false, )"
         R"("faltan": []})"},
    };
    for (const auto& caso : casos) {
        // Adds the row's name to a failure message, since all rows share one assertion.
        SCOPED_TRACE(caso.nombre);
        // The respuesta style fixes the spacing and number format that the expected texts are
        // written in; another style would break each row without any change in the verdict.
        EXPECT_EQ(comun::escribir_json(generador::confianza(caso.x, caso.res), comun::EstiloJson::respuesta()),
                  caso.esperado);
    }
}

// Text where a number belongs is an error, unlike a missing or null value, which the table shows
// taking its default.
TEST(Confianza, ValorDeTipoEquivocadoFalla) {
    EXPECT_THROW(generador::confianza(estrategia(ciegas("muchas")), Json::object()), comun::ErrorValor);
}

using ConfianzaArchivo = fixtura_examen::CarpetaExamen;

// Covers the call with one argument, which reads the results file. The id is the link: records are
// saved under G00001, the id that estrategia writes into its entries.
TEST_F(ConfianzaArchivo, SinResultadosLeeElArchivo) {
    generador::guardar_resultado("G00001", "examen", EXAMEN_OK);
    generador::guardar_resultado("G00001", "pro_rapida", Json{{"veredicto", "ORIENTATIVA"}});
    // Same inputs as the table's quick ORIENTATIVA row, now coming from the file, so the same 87
    // and the same single pending test are expected.
    const Json c = generador::confianza(estrategia(ciegas(40, 25.0)));
    EXPECT_EQ(c["nota"], 87);
    EXPECT_EQ(c["faltan"], Json::array({"reserva"}));
    // Another strategy's entry does not count; a damaged file counts as empty.
    Json otra = estrategia(ciegas(40, 25.0));
    // Nothing is stored for this id, so only the blind part counts: 25 against 20 is held at 100.
    // Had G00001's records leaked in, the mark would be 87.
    otra["id"] = "G00002";
    EXPECT_EQ(generador::confianza(otra)["nota"], 100);
    EXPECT_THROW(generador::confianza(Json{{"ciegas", ciegas(40)}}), comun::ErrorClave);  // no id to look up
    // Cuts the JSON off in the middle, which also destroys the records saved above, so this step
    // has to stay last.
    comun::escribir_atomico(generador::RESULTADOS(), "{\"G00001\": ");
    // Three pending tests instead of one show that the stored exam and quick verdict are gone and
    // that the unreadable file raised no error.
    EXPECT_EQ(generador::confianza(estrategia(ciegas(40, 25.0)))["faltan"].size(), 3u);
}

}  // namespace
