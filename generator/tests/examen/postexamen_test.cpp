/*
 * Checks what follows an exam: generador::postexamen exports the strategy, runs the stress tests
 * and stores a record under the strategy's id, then reports one line through the callback. The
 * first tests build the records directly with registro_estres and registro_estres_error; the
 * fixture tests run the whole path on a temporary data folder with a fixed clock. Order matters
 * along that path, since the export comes before the new record is saved and survives a stress
 * test that fails. Failures end up in the record and in the line instead of reaching the caller.
 */
#include "generator/examen/postexamen.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/tests/examen/fixtura_examen.hpp"

namespace {

namespace fs = std::filesystem;
using comun::Json;
using fixtura_examen::entrada;

// Gives the keys in the order the object iterates them, so the comparisons below check the order
// of the fields and not just their presence.
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> r;
    for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
    return r;
}

Json J(const char* t) { return comun::leer_json(t); }

TEST(RegistroEstres, DelResultadoDelEstres) {
    const Json completo = J(R"({"fuera": {"pasa": true}, "sensibilidad": [{"pasa": true}, {"pasa": true}],
        "costes": {"pasa": false}, "sin_mejores": {"pasa": true}, "racha": {"pasa": true},
        "veredicto": "Volver al paso 2", "fallos": 1})");
    struct Caso {
        const char* nombre;
        Json estres;
        const char* pruebas;
    };
    // Each variant changes one thing in a full result, so a difference in the flags has a single
    // cause.
    Json sin_costes = completo;
    sin_costes.erase("costes");
    Json costes_vacio = completo;
    costes_vacio["costes"] = Json::object();
    Json sens_vacia = completo;
    sens_vacia["sensibilidad"] = Json::array();
    Json sens_falla = completo;
    sens_falla["sensibilidad"][1]["pasa"] = false;
    Json sens_nula = completo;
    sens_nula["sensibilidad"][0]["pasa"] = nullptr;
    // A missing or empty test gives null, which is kept apart from false. Sensitivity is joined
    // over its list instead: all must pass, so an empty list, or no stress result at all, gives
    // true, and a null pasa counts as a failure.
    const Caso casos[] = {
        {"completo", completo,
         R"({"fuera": true, "costes": false, "sin_mejores": true, "racha": true, "sensibilidad": true})"},
        {"sin costes", sin_costes,
         R"({"fuera": true, "costes": null, "sin_mejores": true, "racha": true, "sensibilidad": true})"},
        {"costes vacío", costes_vacio,
         R"({"fuera": true, "costes": null, "sin_mejores": true, "racha": true, "sensibilidad": true})"},
        {"sensibilidad vacía", sens_vacia,
         R"({"fuera": true, "costes": false, "sin_mejores": true, "racha": true, "sensibilidad": true})"},
        {"una sensibilidad falla", sens_falla,
         R"({"fuera": true, "costes": false, "sin_mejores": true, "racha": true, "sensibilidad": false})"},
        {"una sensibilidad nula", sens_nula,
         R"({"fuera": true, "costes": false, "sin_mejores": true, "racha": true, "sensibilidad": false})"},
        {"sin estrés", nullptr,
         R"({"fuera": null, "costes": null, "sin_mejores": null, "racha": null, "sensibilidad": true})"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const Json r = generador::registro_estres(k.estres, "exportadas/G00001.json", nullptr, "02/03/2024 10:05");
        EXPECT_EQ(claves(r), (std::vector<std::string>{"hora", "veredicto", "fallos", "exportada", "lectura", "pruebas"}));
        EXPECT_EQ(comun::escribir_json(r["pruebas"]), k.pruebas);
    }
    EXPECT_EQ(comun::escribir_json(generador::registro_estres(nullptr, nullptr, nullptr, "02/03/2024 10:05")),
              R"({"hora": "02/03/2024 10:05", "veredicto": null, "fallos": null, "exportada": null, "lectura": null, )"
              R"("pruebas": {"fuera": null, "costes": null, "sin_mejores": null, "racha": null, "sensibilidad": true}})");
    Json sin_pasa = completo;
    sin_pasa["sensibilidad"][0].erase("pasa");
    // A null pasa is a failed test, but an entry without the key is malformed and must throw.
    EXPECT_THROW(generador::registro_estres(sin_pasa, nullptr, nullptr, "x"), comun::ErrorClave);
}

TEST(RegistroEstres, ErrorCortadoA200) {
    // The two-byte ñ comes after 162 plain characters, before the cut at 200, so counting bytes
    // and counting characters would keep different lengths. The expected text comes from
    // comun::cortar_utf8, which ties the record to that function's count.
    const std::string largo(150, 'a');
    const std::string fallo = "ErrorValor: " + largo + "ñ" + largo;
    const Json r = generador::registro_estres_error("02/03/2024 10:05", fallo);
    EXPECT_EQ(claves(r), (std::vector<std::string>{"hora", "veredicto", "error"}));
    EXPECT_EQ(r["veredicto"], "error");
    EXPECT_EQ(r["error"], comun::cortar_utf8(fallo, 200));
}

// Adds to the data folder a list that collects the reported lines and a clock stopped at one local
// minute, so that whole lines and records can be compared as text.
class Postexamen : public fixtura_examen::CarpetaExamen {
protected:
    std::vector<std::string> lineas;
    generador::Decir decir() {
        // The callback holds a pointer to the fixture, so it is valid only while the test is
        // running.
        return [this](const std::string& l) { lineas.push_back(l); };
    }
    static generador::Ahora reloj() {
        return [] { return fixtura_examen::local(2024, 3, 2, 10, 5); };
    }
    // Reads the results file again on each call, so a test sees what was saved to disk and not a
    // copy in memory.
    Json resultado(const std::string& id) { return leer(generador::RESULTADOS())[id]; }
    fs::path exportada(const std::string& id, const char* ext) { return raiz_ / "exportadas" / (id + ext); }
};

TEST_F(Postexamen, GuardaElRegistroYLaSegundaVezLoReemplaza) {
    poner_banco(Json::array({entrada("G00001")}));
    generador::postexamen("G00001", reloj(), decir());
    const Json primero = resultado("G00001")["estres"];
    EXPECT_EQ(claves(primero), (std::vector<std::string>{"hora", "veredicto", "fallos", "exportada", "lectura", "pruebas"}));
    // The record carries the year while the reported line below leaves it out, though both come
    // from the same clock.
    EXPECT_EQ(primero["hora"], "02/03/2024 10:05");
    EXPECT_EQ(primero["exportada"], exportada("G00001", ".json").string());
    EXPECT_TRUE(primero["lectura"].is_object());
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0], "02/03 10:05 estrés G00001 " + primero["veredicto"].get<std::string>());
    // The first rule file was written before any stress record.
    EXPECT_TRUE(leer(exportada("G00001", ".json"))["estres"].is_null());

    generador::postexamen("G00001", [] { return fixtura_examen::local(2024, 3, 3, 11, 0); }, decir());
    EXPECT_EQ(resultado("G00001")["estres"]["hora"], "03/03/2024 11:00");
    // The second export holds the record of the first run, because it is written before the second
    // one replaces it in the results. The exported file is therefore one run behind.
    EXPECT_EQ(leer(exportada("G00001", ".json"))["estres"], primero);
    EXPECT_TRUE(fs::exists(exportada("G00001", ".txt")));
}

TEST_F(Postexamen, SinOperacionesDaNulosYNone) {
    // A blind winner whose genome now never trades: a month filter on no month.
    poner_banco(Json::array({entrada("G00001", fixtura_examen::solo_meses(Json::array()))}));
    generador::postexamen("G00001", reloj(), decir());
    // Having no trades is not an error here: generador::lectura throws on empty lists, but the
    // record must hold a null reading and still name the exported file. The null verdict appears
    // as None in the line.
    EXPECT_EQ(comun::escribir_json(resultado("G00001")["estres"]),
              R"({"hora": "02/03/2024 10:05", "veredicto": null, "fallos": null, "exportada": ")" +
                  exportada("G00001", ".json").string() +
                  R"(", "lectura": null, "pruebas": {"fuera": null, "costes": null, "sin_mejores": null, "racha": null, "sensibilidad": true}})");
    EXPECT_EQ(lineas, (std::vector<std::string>{"02/03 10:05 estrés G00001 None"}));
}

TEST_F(Postexamen, SoloEnElArchivoExportaYGuardaElError) {
    poner_banco(Json::array());
    Json archivada = entrada("G00002");
    archivada["estres"] = nullptr;
    // The archive holds one JSON object per line, hence the newline at the end. With the bank
    // empty, this is the one place where the strategy can be found.
    comun::escribir_atomico(generador::BASE() / "archivo_probadas.jsonl", comun::escribir_json(archivada) + "\n");
    generador::postexamen("G00002", reloj(), decir());
    // The export accepts an archived strategy but the stress test needs it in the bank, so both
    // files exist although the run ends in an error.
    EXPECT_TRUE(fs::exists(exportada("G00002", ".json")));
    EXPECT_TRUE(fs::exists(exportada("G00002", ".txt")));
    const std::string fallo = "ErrorEstrategiaAusente: La estrategia G00002 no está en el banco.";
    // Equality with the whole object also proves that an error record has no exported path, even
    // though the files were written.
    EXPECT_EQ(resultado("G00002")["estres"],
              (Json{{"hora", "02/03/2024 10:05"}, {"veredicto", "error"}, {"error", fallo}}));
    EXPECT_EQ(lineas, (std::vector<std::string>{"02/03 10:05 error en el estrés o la exportación de G00002 " + fallo}));
}

TEST_F(Postexamen, FalloLargoEnteroEnLaLineaCortadoEnElRegistro) {
    Json gen = fixtura_examen::genoma();
    // The 250 letters exceed the cut at 200 on their own, so the name can appear whole in the line
    // but not in the record.
    gen["fam"] = std::string(250, 'x');
    poner_banco(Json::array({entrada("G00003", gen)}));
    generador::postexamen("G00003", reloj(), decir());
    ASSERT_EQ(lineas.size(), 1u);
    const std::string prefijo = "02/03 10:05 error en el estrés o la exportación de G00003 ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It has to stop the test on failure, because the substr below takes the prefix length for
    // granted.
    ASSERT_EQ(lineas[0].rfind(prefijo, 0), 0u) << lineas[0];
    const std::string fallo = lineas[0].substr(prefijo.size());
    EXPECT_NE(fallo.find(std::string(250, 'x')), std::string::npos) << fallo;
    const Json error = resultado("G00003")["estres"];
    EXPECT_EQ(error["veredicto"], "error");
    EXPECT_EQ(error["error"], comun::cortar_utf8(fallo, 200));
}

}  // namespace
