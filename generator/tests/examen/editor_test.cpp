/*
 * Checks the editor's two entry points: probar_editor, which validates a genome and measures it on
 * one market without saving, and guardar_editor, which measures it again, numbers it and appends
 * it to the bank. The fixture writes synthetic hourly candles into a temporary folder and starts
 * the engine before each test. Expected figures are mostly recomputed through preparar and the
 * laboratory instead of being written down. The saving tests follow the state shared through the
 * bank, state, results and archive files: numbers are not reused, refusals leave files byte for
 * byte as they were, and a second process may write in between.
 */
#include "generator/examen/editor.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"
#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/bucle/aptitud.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/examen/validar_gen.hpp"
#include "generator/tests/examen/fixtura_examen.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/genoma/reglas.hpp"
#include "generator/lab/preparar.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace fs = std::filesystem;
using comun::Json;
using namespace generador;

namespace {

// Keeps the order in which the object yields its keys, so a comparison with a vector checks the
// order of the written fields as well as their presence.
std::vector<std::string> claves_de(const Json& o) {
    std::vector<std::string> v;
    for (const auto& [k, _] : o.items()) v.push_back(k);
    return v;
}

// An unreadable or absent file becomes a fixed text instead of an error, so before and after
// comparisons work for files that may not exist.
std::string bytes(const fs::path& ruta) { return comun::leer_texto(ruta).value_or("(no existe)"); }

// Shared ground for the tests: two forex markets with two years of hourly bars, 2 * 365 * 24 =
// 17520 each, generated from different seeds so their prices are not the same series.
class Editor : public ::testing::Test {
protected:
    // The candle files are written before motor::iniciar, so the engine starts with both markets
    // already on disk. A test that adds a market later has to repeat the start and empty the
    // laboratories again.
    void SetUp() override {
        const auto velas = prueba::mercado_horario({.semilla = 5, .barras = 2 * 365 * 24});
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", velas);
        prueba::escribir_velas(rutas::MERCADOS() / "forex_GBPUSD.csv",
                               prueba::mercado_horario({.semilla = 9, .barras = 2 * 365 * 24}));
        motor::iniciar();
        iniciar();
        reiniciar_archivos();
        vaciar_labs();  // laboratories of an earlier test read another data folder
        fs::create_directories(BASE());
    }
    // Runs before the members are destroyed, so laboratories are dropped while the temporary
    // folder still exists.
    void TearDown() override { vaciar_labs(); }

    // The smallest configuration a test needs. It leaves out min_ops, sizing, ranking and basket
    // on purpose, so whatever the answer shows for them comes from the defaults.
    static Json cfg(int lado = 1, const char* tf = "1h") {
        return {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", tf}, {"lado", lado}};
    }
    // Only the first period varies; the second stays at 30. Two different n therefore give two
    // different strategies, which the saving tests need to get past the duplicate check.
    static Json gen(int n = 14) {
        return comun::leer_json(R"({"fam": "rsi", "p": [)" + std::to_string(n) +
                                R"(, 30], "filtros": [], "stop": 2, "barras": 20, "salida": "fija", "tp": 2})");
    }
    // Two opposite filters: nothing ever trades.
    static Json gen_muda() {
        Json x = gen();
        // The same 50-bar trend is demanded both above and below, so no bar can meet both
        // conditions and the genome is valid yet idle.
        x["filtros"] = {{{"t", "tendencia"}, {"n", 50}, {"sobre", true}}, {{"t", "tendencia"}, {"n", 50}, {"sobre", false}}};
        return x;
    }
    // A fixed clock handed to guardar_editor, so the stored time can be compared as text: it comes
    // out as "05/03/2025 10:07".
    static std::chrono::system_clock::time_point reloj() { return fixtura_examen::local(2025, 3, 5, 10, 7); }

    // Constructed before SetUp and destroyed after TearDown, so the folder outlives whatever the
    // test body does with it.
    prueba::CarpetaTemporal carpeta_{"editor_test"};
};

TEST_F(Editor, RechazoYSoloReglasNoCorrenNada) {
    // Without clase or sim nothing can be prepared: these forms never reach a laboratory.
    const Json sin_mercado = {{"tf", "1h"}, {"lado", -1}};
    Json malo = gen();
    // Just under the lower limit of 0.25 that the message states.
    malo["stop"] = 0.2;
    // Both modes must give the same refusal, which shows that validation comes before the choice
    // between rules only and a full run.
    for (bool solo : {false, true}) {
        const Json r = probar_editor(sin_mercado, malo, solo);
        EXPECT_EQ(comun::escribir_json(r), R"({"ok": false, "texto": "El stop va de 0,25 a 10 ATR."})");
    }
    const Json r = probar_editor(sin_mercado, gen(), true);
    // With the third argument true the answer stops after the rules: no measurements, dates or
    // candle counts are present.
    EXPECT_EQ(claves_de(r), (std::vector<std::string>{"ok", "reglas", "gen"}));
    EXPECT_EQ(r["ok"], true);
    // The answer carries the validated genome, not the one sent in, and the rules are written from
    // that validated form with the side of the configuration, here -1.
    EXPECT_EQ(r["gen"], validar_gen(gen(), sin_mercado).gen);
    EXPECT_EQ(r["reglas"], reglas(r["gen"], -1));
}

TEST_F(Editor, PruebaCompletaSobreEleccionYCiegas) {
    const Json r = probar_editor(cfg(), gen());
    // The rest of the test reads fields that exist only in a successful answer, so it stops here
    // otherwise and prints the answer.
    ASSERT_EQ(r["ok"], true) << r;
    EXPECT_EQ(claves_de(r), (std::vector<std::string>{"ok", "reglas", "gen", "eleccion", "ciegas", "curva", "corte",
                                                      "nota", "desde", "hasta", "velas"}));
    // The segments the bank entry preparation forms for the same market.
    Json desc = {{"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1}, {"gen", r["gen"]}};
    // Prepared from the validated genome in the answer, so both sides of the comparisons below
    // start from identical genes and segment limits.
    const Preparada p = preparar(desc);
    const motor::Datos& D = *p.lab->datos(p.mb.front(), "1h");
    // Counts are taken over half-open stretches that meet at corte, so the bar at the cut belongs
    // to the blind segment alone. The minimum of 50 is reported beside them.
    EXPECT_EQ(r["velas"], (Json{{"eleccion", motor::barras_del_tramo(D, p.seg.t0, p.seg.corte)},
                                {"ciegas", motor::barras_del_tramo(D, p.seg.corte, p.seg.tr)}, {"minimo", 50}}));
    // Guards against a comparison that would hold trivially on a tiny blind segment.
    EXPECT_GT(r["velas"]["ciegas"].get<std::int64_t>(), 1000);
    EXPECT_EQ(r["desde"], fecha_utc(p.seg.t0));
    EXPECT_EQ(r["corte"], fecha_utc(p.seg.corte));
    EXPECT_EQ(r["hasta"], fecha_utc(p.seg.tr));
    EXPECT_EQ(r["desde"].get<std::string>().size(), 10u);

    const auto ops_eleccion = r["eleccion"]["ops"].get<std::int64_t>();
    const auto ops_ciegas = r["ciegas"]["ops"].get<std::int64_t>();
    EXPECT_GT(ops_eleccion, 0);
    EXPECT_GT(ops_ciegas, 0);
    // The segments run: selection [t0, corte) and blind [corte, tr).
    EXPECT_EQ(ops_eleccion, static_cast<std::int64_t>(p.lab->correr(p.c, p.mb, p.seg.t0, p.seg.corte).size()));
    EXPECT_EQ(ops_ciegas, static_cast<std::int64_t>(p.lab->correr(p.c, p.mb, p.seg.corte, p.seg.tr).size()));
    // Nothing of the reserve: every trade of the curve closed before it.
    ASSERT_FALSE(r["curva"].empty());
    // The dates are compared as text, which follows time order only because they are written with
    // the year first.
    EXPECT_LE(r["curva"].back()[0].get<std::string>(), r["hasta"].get<std::string>());
    // The reserve does hold trades for this genome, so their absence from the curve is a real
    // exclusion and not an empty stretch.
    const auto reserva = p.lab->correr(p.c, p.mb, p.seg.tr, p.seg.tb);
    EXPECT_FALSE(reserva.empty());

    // The score reads the configuration laid over the defaults.
    EXPECT_EQ(r["nota"], comun::redondear(nota(r["eleccion"], con_defectos(cfg())), 3));
    Json exigente = cfg();
    // One more trade than the selection has. The trades stay identical and only the score may
    // change, which separates the measuring from the scoring.
    exigente["min_ops"] = ops_eleccion + 1;
    const Json r2 = probar_editor(exigente, gen());
    EXPECT_EQ(r2["eleccion"], r["eleccion"]);
    EXPECT_EQ(r2["nota"], comun::redondear(nota(r["eleccion"], con_defectos(exigente)), 3));
    EXPECT_NE(r2["nota"], r["nota"]);

    // A basket in the configuration changes nothing: the test runs on sim alone.
    Json cesta = cfg();
    cesta["cartera"] = {"EURUSD", "GBPUSD"};
    // Comparing the whole answer also covers the curve, the dates and the candle counts, not just
    // the score.
    EXPECT_EQ(probar_editor(cesta, gen()), r);
}

// Two ways of having nothing to show: a valid genome without trades is still an accepted answer,
// while a market without candles is a refusal with a text.
TEST_F(Editor, GenomaQueNuncaOperaYMercadoSinDatos) {
    const Json r = probar_editor(cfg(), gen_muda());
    ASSERT_EQ(r["ok"], true);
    EXPECT_EQ(r["eleccion"]["ops"], 0);
    // Without trades the annual figure is -100 and not 0, so an idle genome does not look like one
    // that breaks even.
    EXPECT_EQ(r["eleccion"]["anual"], -100);
    EXPECT_EQ(r["ciegas"]["ops"], 0);
    EXPECT_EQ(r["curva"], Json::array());

    struct Caso {
        const char* clase;
        const char* sim;
        const char* tf;
        const char* texto;
    };
    const Caso casos[] = {
        {"materia", "XAUUSD", "1h", "XAUUSD no tiene datos en 1h."},  // a class without files
        {"forex", "USDJPY", "1h", "USDJPY no tiene datos en 1h."},    // a symbol without files
        {"forex", "EURUSD", "5m", "EURUSD no tiene datos en 5m."},    // a market without minute data
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        Json c = cfg();
        c["clase"] = caso.clase;
        c["sim"] = caso.sim;
        c["tf"] = caso.tf;
        const Json sin = probar_editor(c, gen());
        // Compares the serialised text, so key order and the absence of further fields are checked
        // too. The message is built from the symbol and time frame asked for.
        EXPECT_EQ(comun::escribir_json(sin, comun::EstiloJson::respuesta()),
                  std::string(R"({"ok": false, "texto": ")") + caso.texto + "\"}");
    }
}

// 420 hourly bars: 210 of warm-up, a selection of about 70 and a blind segment too short to run.
TEST_F(Editor, MercadoCortoDiceLasVelasDeCadaTramo) {
    prueba::escribir_velas(rutas::MERCADOS() / "forex_CORTO.csv", prueba::mercado_horario({.semilla = 3, .barras = 420}));
    // The new file appears after SetUp has run, so the engine is started again and the
    // laboratories are emptied before the market is used.
    motor::iniciar();
    vaciar_labs();
    Json c = cfg();
    c["sim"] = "CORTO";
    const Json r = probar_editor(c, gen());
    ASSERT_EQ(r["ok"], true) << r;
    const auto eleccion = r["velas"]["eleccion"].get<std::int64_t>(), ciegas = r["velas"]["ciegas"].get<std::int64_t>();
    EXPECT_GE(eleccion, 50);
    EXPECT_GT(ciegas, 0);
    EXPECT_LT(ciegas, 50);
    // The two segments together cover bars 210 to 315, that is 105 bars. The last 105 of the 420
    // stay outside both. With at least 50 in the selection and fewer than 50 blind, only the first
    // segment reaches the minimum.
    EXPECT_EQ(eleccion + ciegas, 315 - 210) << r["velas"];
    // A blind segment under the minimum gives zero trades instead of turning the whole answer into
    // a refusal.
    EXPECT_EQ(r["ciegas"]["ops"], 0);
}

TEST_F(Editor, PrimeraGuardadaEnCarpetaVacia) {
    const Guardado g = guardar_editor(cfg(), gen(), reloj);
    EXPECT_TRUE(g.aceptada);
    EXPECT_EQ(g.texto, "G00001 guardada en el banco. Si gana a ciegas, el examinador la examinará solo.");
    EXPECT_EQ(g.id, "G00001");
    // Starting from no state file, the save creates one holding just the next number: 1 was given,
    // so 2 follows.
    EXPECT_EQ(bytes(ESTADO()), R"({"siguiente": 2})");

    const Json banco = leer(BANCO(), nullptr);
    ASSERT_EQ(banco.size(), 1u);
    const Json& e = banco[0];
    EXPECT_EQ(claves_de(e), (std::vector<std::string>{"id", "clave", "cartera", "hora", "mercado", "clase", "tf",
                                                      "lado", "gen", "tamano", "riesgo_pct", "grupo", "reglas",
                                                      "eleccion", "ciegas", "nota", "ranking", "generacion", "origen",
                                                      "curva", "corte", "examen", "reserva"}));
    // The bank entry must equal what a plain test of the same genome reports, so saving may not
    // alter the measurements on the way.
    const Json t = probar_editor(cfg(), gen());
    EXPECT_EQ(e["id"], "G00001");
    // The key joins market, time frame, side and the key of the validated genome. Duplicate
    // detection rests on it, so a change of format would make stored strategies look new.
    EXPECT_EQ(e["clave"], "EURUSD|1h|1|" + clave(t["gen"]));
    EXPECT_EQ(e["cartera"], nullptr);
    EXPECT_EQ(e["hora"], "05/03/2025 10:07");
    EXPECT_EQ(e["mercado"], "EURUSD");
    EXPECT_EQ(e["clase"], "forex");
    EXPECT_EQ(e["tamano"], "capital");
    // Compared as text because 1.0 and 1 are equal as JSON numbers; the file has to keep the
    // decimal form here and the whole form for generacion.
    EXPECT_EQ(comun::escribir_json(e["riesgo_pct"]), "1.0");
    EXPECT_EQ(e["grupo"], "Osciladores");
    EXPECT_EQ(e["ranking"], "nota");
    EXPECT_EQ(comun::escribir_json(e["generacion"]), "0");
    EXPECT_EQ(e["origen"], "editor");
    // Both stay null at saving time; the editor stores neither an exam result nor a reserve
    // measurement.
    EXPECT_EQ(e["examen"], nullptr);
    EXPECT_EQ(e["reserva"], nullptr);
    for (const char* k : {"gen", "reglas", "eleccion", "ciegas", "nota", "curva", "corte"}) EXPECT_EQ(e[k], t[k]) << k;

    // The configuration's sizing and ranking are stored.
    Json otra = cfg();
    otra["tamano"] = "riesgo";
    otra["riesgo_pct"] = 0.5;
    otra["ranking"] = "sharpe";
    // A different period is needed, since gen() with the same market, time frame and side would be
    // refused as known. The new entry goes to the end, hence index 1 below.
    ASSERT_TRUE(guardar_editor(otra, gen(20)).aceptada);
    const Json e2 = leer(BANCO(), nullptr)[1];
    EXPECT_EQ(e2["tamano"], "riesgo");
    EXPECT_EQ(e2["riesgo_pct"], 0.5);
    EXPECT_EQ(e2["ranking"], "sharpe");
}

TEST_F(Editor, NumeracionSobreTodoLoUsado) {
    Json banco = Json::array();
    for (int i = 1; i <= 7; ++i) banco.push_back(Json{{"id", id_banco(i)}, {"clave", "k" + std::to_string(i)}});
    escribir(BANCO(), banco);
    // Result keys count as used numbers even when the bank lacks them. Of these only G00009 is "G"
    // plus digits; the other two are passed over, so 99 does not raise the numbering.
    escribir(RESULTADOS(), Json{{"G00009", {{"pro", 1}}}, {"G00099x", Json::object()}, {"Gxyz", Json::object()}});
    escribir(_arch().second, Json::array({"G00003", "G0004a"}));
    escribir(ESTADO(), Json{{"en_marcha", false}, {"siguiente", 8}, {"generacion", 12}});

    const Guardado g = guardar_editor(cfg(), gen(), reloj);
    // The highest number among bank (7), results (9), archive (3) and stored next number (8) is 9,
    // so the save gets 10 and leaves 11. The other state fields keep their values and places.
    EXPECT_EQ(g.id, "G00010");
    EXPECT_EQ(bytes(ESTADO()), R"({"en_marcha": false, "siguiente": 11, "generacion": 12})");
    const Json despues = leer(BANCO(), nullptr);
    ASSERT_EQ(despues.size(), 8u);
    EXPECT_EQ(despues[7]["id"], "G00010");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(despues[i]["id"], id_banco(i + 1));
}

// The stored next number is read as a whole number whatever its form; a bank id that is not "G"
// and digits stops the save, since the number it hides could be given again.
TEST_F(Editor, NumeracionConIdsYSiguienteFueraDeLoComun) {
    // The stored number counts as used, so "12" over a bank at 7 gives max(7, 12) + 1 = 13, and a
    // bank at 20 gives 21. 12.9 is cut to 12 and so also gives 13; rounding up would give 14.
    struct Caso {
        const char* nombre;
        Json id_en_banco;  // null: the entry has no id
        Json siguiente;
        const char* id;  // nullptr: the save fails and writes nothing
    };
    const Caso casos[] = {
        {"siguiente como texto", "G00007", "12", "G00013"},
        {"siguiente como texto con blancos", "G00007", " 12 ", "G00013"},
        {"siguiente decimal", "G00007", 12.9, "G00013"},
        {"banco por encima", "G00020", "12", "G00021"},
        {"siguiente ilegible", "G00007", "doce", nullptr},
        {"id sin la G", "X00005", 1, nullptr},
        {"id con letras", "G12a", 1, nullptr},
        {"entrada sin id", Json(), 1, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json entrada = {{"clave", "otra"}};
        // A null in the table leaves the key out altogether, which is not the same input as an id
        // stored as null.
        if (!c.id_en_banco.is_null()) entrada["id"] = c.id_en_banco;
        escribir(BANCO(), Json::array({entrada}));
        escribir(ESTADO(), Json{{"siguiente", c.siguiente}});
        // Taken before the call so a failed save can be shown to leave both files untouched.
        const std::string banco = bytes(BANCO()), estado = bytes(ESTADO());
        if (!c.id) {
            EXPECT_THROW(guardar_editor(cfg(), gen()), comun::Error);
            EXPECT_EQ(bytes(BANCO()), banco);
            EXPECT_EQ(bytes(ESTADO()), estado);
            continue;
        }
        const Guardado g = guardar_editor(cfg(), gen());
        EXPECT_EQ(g.id, c.id);
        // Drops the "G" and reads the digits, leading zeros included: "G00013" gives 13, and the
        // state must then announce 14.
        const std::int64_t n = std::stoll(std::string(c.id).substr(1));
        EXPECT_EQ(leer(ESTADO(), nullptr)["siguiente"], n + 1);
    }
}

TEST_F(Editor, EstrategiaYaConocida) {
    ASSERT_TRUE(guardar_editor(cfg(), gen()).aceptada);
    const std::string banco = bytes(BANCO()), estado = bytes(ESTADO());
    // The same genes written otherwise are the same strategy.
    Json igual = gen();
    // Validation turns the text "14" into a number, 30.0 into the same period as 30, and drops the
    // unknown field. The keys then coincide although the JSON sent in differs.
    igual["p"] = {"14", 30.0};
    igual["otra"] = true;
    const Guardado g = guardar_editor(cfg(), igual);
    EXPECT_FALSE(g.aceptada);
    EXPECT_EQ(g.texto, "Esa estrategia ya está en el banco o en el archivo.");
    EXPECT_FALSE(g.id);
    EXPECT_EQ(bytes(BANCO()), banco);
    EXPECT_EQ(bytes(ESTADO()), estado);

    // Other side, other time frame: other strategies. The stored "siguiente" counts as a number
    // in use, so each save passes over the one it announced.
    EXPECT_EQ(guardar_editor(cfg(-1), gen()).id, "G00003");
    EXPECT_EQ(guardar_editor(cfg(1, "4h"), gen()).id, "G00005");

    // A strategy of the failed-exam archive stays out of the bank as well.
    const Json t = probar_editor(cfg(), gen(20));
    // Only the archive line is written, with a key built exactly as the bank builds it, so the
    // refusal below can come from nothing but that line.
    comun::anexar(_arch().first, linea_archivo(Json{{"id", "G00040"}, {"clave", "EURUSD|1h|1|" + clave(t["gen"])}}));
    const std::string antes = bytes(BANCO());
    EXPECT_EQ(guardar_editor(cfg(), gen(20)).texto, "Esa estrategia ya está en el banco o en el archivo.");
    EXPECT_EQ(bytes(BANCO()), antes);
}

TEST_F(Editor, RechazosNoEscribenNada) {
    Json malo = gen();
    malo["barras"] = 0;
    Guardado g = guardar_editor(cfg(), malo);
    EXPECT_FALSE(g.aceptada);
    EXPECT_EQ(g.texto, "El tiempo máximo va de 1 a 1.000 velas.");
    EXPECT_FALSE(g.id);
    Json sin_datos = cfg();
    sin_datos["sim"] = "USDJPY";
    g = guardar_editor(sin_datos, gen());
    EXPECT_EQ(g.texto, "USDJPY no tiene datos en 1h.");
    // A refusal on an empty folder must not even create the files, neither for bad genes nor for
    // missing candles.
    EXPECT_FALSE(fs::exists(BANCO()));
    EXPECT_FALSE(fs::exists(ESTADO()));

    // Damaged files are refused and kept.
    struct Caso {
        fs::path ruta;
        const char* texto;
    };
    // Three texts are cut off in the middle; "[3]" is valid JSON but not an object, so the state
    // has to be refused for its shape too.
    for (const Caso& caso : {Caso{BANCO(), "[{\"id\": \"G0"}, Caso{ESTADO(), "{\"siguiente\": "},
                             Caso{ESTADO(), "[3]"}, Caso{RESULTADOS(), "{\"G00001\""}}) {
        SCOPED_TRACE(caso.texto);
        // Clears the files of the previous round so that exactly one damaged file is present each
        // time.
        fs::remove(BANCO());
        fs::remove(ESTADO());
        fs::remove(RESULTADOS());
        comun::escribir_atomico(caso.ruta, caso.texto);
        EXPECT_THROW(guardar_editor(cfg(), gen()), comun::ErrorArchivo);
        EXPECT_EQ(bytes(caso.ruta), caso.texto);
        // When the damage is in the state or the results, no bank may have appeared: those files
        // are read before the bank is written.
        if (caso.ruta != BANCO()) {
            EXPECT_FALSE(fs::exists(BANCO()));
        }
    }
    // The locks were released on the way out.
    fs::remove(RESULTADOS());
    // The last round left the results damaged, hence the removal above. A lock still held after
    // one of the exceptions would keep this save from completing.
    EXPECT_TRUE(guardar_editor(cfg(), gen()).aceptada);
}

TEST_F(Editor, GuardarMientrasOtroProcesoReescribeElBanco) {
    // The other process's entries, far above the editor's own numbers.
    const auto ajena = [](int i) { return id_banco(500000 + i); };
    // Its mere existence tells the child to stop; the content is not read.
    const fs::path fin = BASE() / "fin";
    // The child appends entries one by one through reescribir_banco while the parent saves through
    // guardar_editor, so both go through a read, change and write of the same file.
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        int i = 0;
        try {
            // The cap ends the child even if the stop file never appears. Leaving through _exit
            // skips destructors and test teardown, which in the child would act on the parent's
            // temporary folder.
            for (; i < 20000 && !fs::exists(fin); ++i)
                reescribir_banco([&](Json& b) { b.push_back(Json{{"id", ajena(i)}}); });
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    std::vector<std::string> guardadas;
    for (int n : {10, 14, 20}) {
        const Guardado g = guardar_editor(cfg(), gen(n));
        EXPECT_TRUE(g.aceptada) << g.texto;
        if (g.id) guardadas.push_back(*g.id);
    }
    comun::escribir_atomico(fin, "");
    int estado = 0;
    // The bank is read only after the child has ended, so no write can be in progress. Exit code 1
    // would mean that one of its rewrites threw.
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);

    std::set<std::string> ids;
    int ajenas = 0;
    for (const Json& e : leer(BANCO(), nullptr)) {
        const std::string id = e["id"].get<std::string>();
        ids.insert(id);
        // The editor numbers above the highest id it finds, so its own saves can also reach 500000
        // or more. They are left out of the count of the other process's entries.
        const bool propia = std::find(guardadas.begin(), guardadas.end(), id) != guardadas.end();
        if (numero_id(id) >= 500000 && !propia) ++ajenas;
    }
    for (const auto& id : guardadas) EXPECT_TRUE(ids.count(id)) << id;
    // Every append of the other process is still there, none lost in between.
    ASSERT_GT(ajenas, 0);
    // The child numbers from 0 without gaps, so with n entries counted, 0 to n - 1 must be there;
    // one lost in the middle leaves a hole below n.
    for (int i = 0; i < ajenas; ++i) EXPECT_TRUE(ids.count(ajena(i))) << i;
}

}  // namespace
