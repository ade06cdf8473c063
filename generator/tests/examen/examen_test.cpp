/*
 * Checks how an exam record is built from finished runs and how the exam task stores it. The first
 * tests fill run results by hand, pass them to registro_examen and read back the criteria, so
 * limits can be tried without market data. The later ones use a fixture folder: they write a bank,
 * run the exam by command line or direct call, and mostly compare the bank file with the results
 * file. The clock given to the exam doubles as a hook, since it is read after the runs and before
 * the store, which lets a test change the files at that moment.
 */
#include "generator/examen/examen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "engine/medir.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/lab/preparar.hpp"
#include "generator/tests/examen/fixtura_examen.hpp"

namespace {

using comun::Json;
using fixtura_examen::CarpetaExamen;
using fixtura_examen::entrada;
using generador::CorridasExamen;
using generador::registro_examen;

// The order is part of the contract: textos_de is compared with this list element by element.
// Position 7, counted from zero, is the buy-and-hold criterion, and two tests erase begin() + 7 to
// get the list of a minute frame, so a criterion added or moved ahead of it must change those
// erasures too.
const std::vector<std::string> CRITERIOS_1H = {"30 operaciones a ciegas",
                                               "+10 %/año",
                                               "factor de beneficio 1,4",
                                               "caída menor de 25 %",
                                               "gana con costes dobles",
                                               "3 de 4 tramos positivos",
                                               "el último tramo (lo más reciente) gana",
                                               "gana a comprar y mantener",
                                               "supera al azar (p < 0.01)",
                                               "banco robusto"};

// Keys come out in the order the object iterates them. The expected lists are not alphabetical
// ("hora" stands before "criterios"), so these checks also pin that Json keeps insertion order.
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> r;
    for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
    return r;
}
// Each criterion is a two-element array: c[0] holds its text and c[1] whether it passed.
std::vector<std::string> textos_de(const Json& registro) {
    std::vector<std::string> r;
    for (const Json& c : registro["criterios"]) r.push_back(c[0].get<std::string>());
    return r;
}
// The truth of the criterion of that text; fails the test when the record lacks it.
bool criterio(const Json& registro, const std::string& texto) {
    // A text that is not found records a failure besides returning false; otherwise a case that
    // expects false would pass for a criterion the record does not have.
    for (const Json& c : registro["criterios"])
        if (c[0] == texto) return c[1].get<bool>();
    ADD_FAILURE() << "sin criterio " << texto;
    return false;
}

// Runs that pass every criterion: 30 blind gains of 2 % in a year.
CorridasExamen aprobadas() {
    // Base for the limit cases, which each replace one of these values. With anos at 1.0 the
    // return of a single trade is also the annual figure, so 0.10 reads as 10 %. mercado stays
    // empty, which counts as a pass.
    CorridasExamen r;
    r.ciegas.assign(30, 0.02);
    r.dobles.assign(30, 0.015);
    r.anos = 1.0;
    r.p = 0.001;
    r.robusto = Json{{"vecinos", 1.0}, {"por_ano", {{"2023", 60.0}}}, {"fallos", Json::array()}};
    return r;
}

TEST(RegistroExamen, ClavesYCriteriosEnOrden) {
    const Json r = registro_examen(aprobadas(), "1h", "05/03/2025 10:07");
    EXPECT_EQ(claves(r), (std::vector<std::string>{"hora", "criterios", "aprobado", "p", "mercado", "robusto", "por_ano"}));
    EXPECT_EQ(r["hora"], "05/03/2025 10:07");
    EXPECT_EQ(textos_de(r), CRITERIOS_1H);
    EXPECT_TRUE(r["aprobado"].get<bool>());
    EXPECT_EQ(r["p"], 0.001);
    EXPECT_TRUE(r["mercado"].is_null());
    // por_ano was given inside robusto; the record must carry it as a key of its own and leave
    // only the rest here. Comparing the written text also fixes the number format, 1.0 and not 1.
    EXPECT_EQ(comun::escribir_json(r["robusto"]), R"({"vecinos": 1.0, "fallos": []})");
    EXPECT_EQ(comun::escribir_json(r["por_ano"]), R"({"2023": 60.0})");

    // A minute frame has no buy-and-hold criterion.
    std::vector<std::string> sin_mercado = CRITERIOS_1H;
    sin_mercado.erase(sin_mercado.begin() + 7);
    EXPECT_EQ(textos_de(registro_examen(aprobadas(), "15m", "")), sin_mercado);
    EXPECT_EQ(textos_de(registro_examen(aprobadas(), "1d", "")), CRITERIOS_1H);
}

TEST(RegistroExamen, CriteriosEnSusLimites) {
    // Measured from the same trades and years as the cases, so the market can be set to precisely
    // the strategy's own figure. Equality must fail and 0.01 less must pass, which makes the
    // comparison strict.
    const double anual_aprobadas = motor::medir(aprobadas().ciegas, 1.0).anual;
    struct Caso {
        const char* nombre;
        // std::function and not a plain pointer, since some changes capture values: a trade list
        // or anual_aprobadas.
        std::function<void(CorridasExamen&)> cambio;
        const char* criterio;
        bool esperado;
    };
    // Builds a change that replaces the blind trades. The inner lambda holds its own copy of the
    // list, because the parameter is gone by the time the loop calls it.
    const auto ciegas = [](std::vector<double> r) { return [r](CorridasExamen& c) { c.ciegas = r; }; };
    // The limits apply to the stored, rounded figures: 0.09996 is 9.996 %, stored as 10.0, and
    // passes, while 9.99 stays below 10. The same rounding turns -24.996 into -25.0, which fails
    // because the drop must be under 25. The profit factor is gains over losses: 0.14 / 0.10 =
    // 1.4. Eight trades make four parts of two, so {0.5, -1.0} and {0.5, -1.5} leave two positive
    // parts where three are needed.
    const Caso casos[] = {
        {"anual exactly 10 passes", ciegas({0.10}), "+10 %/año", true},
        {"9.996 % is stored as 10.0 and passes", ciegas({0.09996}), "+10 %/año", true},
        {"9.99 % fails", ciegas({0.0999}), "+10 %/año", false},
        {"pf exactly 1.4 passes", ciegas({0.14, -0.10}), "factor de beneficio 1,4", true},
        {"pf 1.39 fails", ciegas({0.139, -0.10}), "factor de beneficio 1,4", false},
        {"drawdown exactly -25 fails", ciegas({-0.25}), "caída menor de 25 %", false},
        {"-24.996 % is stored as -25.0 and fails", ciegas({-0.24996}), "caída menor de 25 %", false},
        {"-24.99 % passes", ciegas({-0.2499}), "caída menor de 25 %", true},
        {"double-cost anual exactly 0 fails", [](CorridasExamen& c) { c.dobles = {0.0}; }, "gana con costes dobles",
         false},
        {"double cost without trades fails", [](CorridasExamen& c) { c.dobles.clear(); }, "gana con costes dobles",
         false},
        {"double-cost anual 0.1 passes", [](CorridasExamen& c) { c.dobles = {0.001}; }, "gana con costes dobles",
         true},
        {"p exactly 0.01 fails", [](CorridasExamen& c) { c.p = 0.01; }, "supera al azar (p < 0.01)", false},
        {"p just below 0.01 passes", [](CorridasExamen& c) { c.p = 0.0099; }, "supera al azar (p < 0.01)", true},
        {"29 trades fail", ciegas(std::vector<double>(29, 0.02)), "30 operaciones a ciegas", false},
        {"3 trades: no parts", ciegas({0.5, 0.5, 0.5}), "3 de 4 tramos positivos", false},
        {"3 trades: no last part", ciegas({0.5, 0.5, 0.5}), "el último tramo (lo más reciente) gana", false},
        {"4 trades, one each: three gain", ciegas({0.1, 0.1, 0.1, -0.1}), "3 de 4 tramos positivos", true},
        {"4 trades, one each: the last loses", ciegas({0.1, 0.1, 0.1, -0.1}),
         "el último tramo (lo más reciente) gana", false},
        {"parts holding a trade of -1 or less are not positive", ciegas({0.5, -1.0, 0.5, -1.5, 0.1, 0.1, 0.1, 0.1}),
         "3 de 4 tramos positivos", false},
        {"a last part of -1 is not positive", ciegas({0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.5, -1.0}),
         "el último tramo (lo más reciente) gana", false},
        {"no buy-and-hold to beat passes", [](CorridasExamen& c) { c.ciegas = {-0.1}; },
         "gana a comprar y mantener", true},
        {"equal to buy-and-hold fails", [&](CorridasExamen& c) { c.mercado = anual_aprobadas; },
         "gana a comprar y mantener", false},
        {"above buy-and-hold passes", [&](CorridasExamen& c) { c.mercado = anual_aprobadas - 0.01; },
         "gana a comprar y mantener", true},
        {"a failed robust test fails", [](CorridasExamen& c) { c.robusto["fallos"] = {"vecinos"}; }, "banco robusto",
         false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        CorridasExamen r = aprobadas();
        caso.cambio(r);
        const Json registro = registro_examen(r, "1h", "");
        EXPECT_EQ(criterio(registro, caso.criterio), caso.esperado);
        // The overall verdict is recomputed as the AND of the listed criteria, so it has to agree
        // with the list in passing and failing cases alike.
        bool todos = true;
        for (const Json& c : registro["criterios"]) todos = todos && c[1].get<bool>();
        EXPECT_EQ(registro["aprobado"].get<bool>(), todos);
    }
}

TEST(RegistroExamen, SinOperacionesCiegasSoloPasaElMercadoNulo) {
    // ciegas, dobles, p and mercado keep their defaults. The record then shows p as 1.0, which
    // cannot pass the test against chance, and por_ano as null because robusto brings none.
    CorridasExamen r;
    r.anos = 0.5;
    r.robusto = Json{{"fallos", {"sin operaciones"}}};
    const Json registro = registro_examen(r, "4h", "");
    for (const Json& c : registro["criterios"])
        EXPECT_EQ(c[1].get<bool>(), c[0] == "gana a comprar y mantener") << c[0];
    EXPECT_FALSE(registro["aprobado"].get<bool>());
    EXPECT_EQ(comun::escribir_json(registro["p"]), "1.0");
    EXPECT_EQ(comun::escribir_json(registro["robusto"]), R"({"fallos": ["sin operaciones"]})");
    EXPECT_TRUE(registro["por_ano"].is_null());

    // Once there is a market figure, having no trades stops passing: no gain exists that could
    // beat 3.5.
    r.mercado = 3.5;
    EXPECT_FALSE(criterio(registro_examen(r, "4h", ""), "gana a comprar y mantener"));
}

using Examen = CarpetaExamen;

TEST_F(Examen, TareaGuardaElMismoRegistroEnAmbosArchivos) {
    poner_banco(Json::array({entrada("G00001")}));
    ASSERT_EQ(correr({"generador", "examen", "G00001"}), 0) << registro();
    const Json resultados = leer(generador::RESULTADOS());
    const Json& reg = resultados["G00001"]["examen"];
    const Json banco = leer(generador::BANCO());
    // The size is asserted first because banco[0] needs an element to read.
    ASSERT_EQ(banco.size(), 1u);
    EXPECT_EQ(banco[0]["examen"], reg);
    EXPECT_EQ(claves(reg), (std::vector<std::string>{"hora", "criterios", "aprobado", "p", "mercado", "robusto", "por_ano"}));
    EXPECT_EQ(textos_de(reg), CRITERIOS_1H);
    bool todos = true;
    for (const Json& c : reg["criterios"]) todos = todos && c[1].get<bool>();
    EXPECT_EQ(reg["aprobado"].get<bool>(), todos);
    EXPECT_TRUE(reg["mercado"].is_null());  // forex has no buy-and-hold
    EXPECT_TRUE(reg["robusto"].contains("fallos"));
    EXPECT_FALSE(reg["robusto"].contains("por_ano"));
    EXPECT_TRUE(reg["por_ano"].is_object());
    // No clock can be passed through the command line, so only the length is compared: 10
    // characters of date, a space and 5 of time make 16.
    EXPECT_EQ(reg["hora"].get<std::string>().size(), 16u);  // "%d/%m/%Y %H:%M"
}

TEST_F(Examen, TablaDeArgumentosDeLaTarea) {
    // The generation stops at once on a market without data (exit 1), leaving its status file
    // behind.
    generador::escribir(generador::CONFIG(), Json{{"clase", "forex"}, {"sim", "NADA"}, {"tf", "1h"}});
    poner_banco(Json::array({entrada("G00001")}));
    // genera and examina are judged by the files left behind. The table shows that a call without
    // an identifier starts a generation, that an unknown identifier ends with 1 and does not fall
    // back to generating, and that words after the identifier are ignored.
    struct Caso {
        std::vector<std::string> args;
        int salida;
        bool genera;
        bool examina;
    };
    const Caso casos[] = {
        {{"generador"}, 1, true, false},
        {{"generador", "generar"}, 1, true, false},
        {{"generador", "examen"}, 1, true, false},
        {{"generador", "reserva"}, 1, true, false},
        {{"generador", "examen", "G09999"}, 1, false, false},
        {{"generador", "examen", "G00001", "y", "más"}, 0, false, true},
    };
    for (const auto& caso : casos) {
        // The word count tells the three "examen" cases apart as "examen 2", "examen 3" and
        // "examen 5".
        SCOPED_TRACE(caso.args.size() > 1 ? caso.args[1] + " " + std::to_string(caso.args.size()) : "sin argumentos");
        // Both files go before each run, so the checks below see only what this case wrote.
        std::filesystem::remove(generador::ESTADO());
        std::filesystem::remove(generador::RESULTADOS());
        EXPECT_EQ(correr(caso.args), caso.salida) << registro();
        const Json estado = leer(generador::ESTADO());
        const bool sin_datos = estado.is_object() && estado["error"].is_string() &&
                               estado["error"].get<std::string>().find(generador::textos::SIN_DATOS) != std::string::npos;
        EXPECT_EQ(sin_datos, caso.genera);
        const Json resultados = leer(generador::RESULTADOS());
        // is_object comes first: a case that examines nothing may leave no results object, and the
        // key lookup must not run then.
        EXPECT_EQ(resultados.is_object() && resultados["G00001"].contains("examen"), caso.examina);
    }
    // Read after the loop, so the message of the fifth case must still be in the log once the
    // sixth has run.
    EXPECT_NE(registro().find("La estrategia G09999 no está en el banco."), std::string::npos) << registro();
}

TEST_F(Examen, FallosQueNoTocanNingunArchivo) {
    Json sin_gen = entrada("G00002");
    sin_gen.erase("gen");
    poner_banco(Json::array({entrada("G00001"), sin_gen}));
    generador::guardar_resultado("G00001", "pro", Json{{"veredicto", "DUDOSA"}});
    const std::string banco = bytes(generador::BANCO()), resultados = bytes(generador::RESULTADOS());
    // Compares bytes and not parsed values, so rewriting the same data in another layout would
    // also count as a change. The results file was given a record beforehand so that there is
    // content to lose.
    const auto sin_cambios = [&] {
        EXPECT_EQ(bytes(generador::BANCO()), banco);
        EXPECT_EQ(bytes(generador::RESULTADOS()), resultados);
    };

    // A try block instead of EXPECT_THROW because the identifier and the message are checked too;
    // ADD_FAILURE covers a run that throws nothing.
    try {
        generador::examen("G09999");
        ADD_FAILURE() << "G09999 no debería examinarse";
    } catch (const generador::ErrorEstrategiaAusente& e) {
        EXPECT_EQ(e.ident(), "G09999");
        EXPECT_STREQ(e.what(), "La estrategia G09999 no está en el banco.");
    }
    sin_cambios();

    // A missing gene is a missing key, not a missing strategy.
    try {
        // The handler for an absent strategy stands ahead of the one for a missing key, so a
        // mix-up of the two is reported as the wrong class even if one derives from the other.
        generador::examen("G00002");
        ADD_FAILURE() << "G00002 no tiene gen";
    } catch (const generador::ErrorEstrategiaAusente&) {
        ADD_FAILURE() << "clase equivocada";
    } catch (const comun::ErrorClave& e) {
        EXPECT_EQ(e.clave(), "gen");
    }
    sin_cambios();
    EXPECT_THROW(generador::preparar(sin_gen), comun::ErrorClave);

    // A damaged bank or results file stays as it is.
    comun::escribir_atomico(generador::BANCO(), "[{\"id\": \"G00001\"");
    EXPECT_THROW(generador::examen("G00001"), comun::ErrorArchivo);
    EXPECT_EQ(bytes(generador::BANCO()), "[{\"id\": \"G00001\"");
    EXPECT_EQ(bytes(generador::RESULTADOS()), resultados);
    // The bank is repaired before the results file is damaged, so the next failure can come only
    // from the results. The bank must stay unchanged here as well: the exam may not store its half
    // there and then find the other file unreadable.
    poner_banco(Json::array({entrada("G00001")}));
    comun::escribir_atomico(generador::RESULTADOS(), "{\"G00001\": ");
    const std::string banco_bueno = bytes(generador::BANCO());
    EXPECT_THROW(generador::examen("G00001"), comun::ErrorArchivo);
    EXPECT_EQ(bytes(generador::BANCO()), banco_bueno);
    EXPECT_EQ(bytes(generador::RESULTADOS()), "{\"G00001\": ");
}

TEST_F(Examen, BancoReescritoPorOtroProcesoDuranteLasCorridas) {
    poner_banco(Json::array({entrada("G00001")}));
    // The clock is read between the runs and the store: another writer goes there.
    const Json ajena = entrada("G00077");
    // Runs in place of the clock, with the runs done and nothing stored yet. The exam therefore
    // has to reread both files when it stores; writing back a copy loaded at the start would drop
    // G00077.
    const generador::Ahora otro_proceso = [&] {
        generador::reescribir_banco([&](Json& banco) { banco.push_back(ajena); });
        generador::guardar_resultado("G00077", "pro", Json{{"veredicto", "ROBUSTA"}});
        return fixtura_examen::local(2025, 3, 5, 10, 7);
    };
    generador::examen("G00001", otro_proceso);
    const Json banco = leer(generador::BANCO());
    // buscar gives a null pointer for an identifier that is not in the bank, so this is asserted
    // before the pointer is used.
    ASSERT_NE(buscar(banco, "G00077"), nullptr);
    EXPECT_EQ(buscar(banco, "G00077")->at("gen"), ajena["gen"]);
    EXPECT_EQ(buscar(banco, "G00001")->at("examen")["hora"], "05/03/2025 10:07");
    const Json resultados = leer(generador::RESULTADOS());
    EXPECT_EQ(resultados["G00077"]["pro"]["veredicto"], "ROBUSTA");
    EXPECT_EQ(resultados["G00001"]["examen"], buscar(banco, "G00001")->at("examen"));
}

TEST_F(Examen, EstrategiaQueSaleAntesDeGuardarNoSeGuarda) {
    poner_banco(Json::array({entrada("G00001")}));
    const generador::Ahora la_quitan = [&] {
        poner_banco(Json::array());
        return std::chrono::system_clock::now();
    };
    // The strategy is there when the exam starts and gone once the clock is read, so its presence
    // has to be checked again at the store. "<ausente>" is what bytes reports for a file that does
    // not exist: the results must not be written ahead of that check.
    EXPECT_THROW(generador::examen("G00001", la_quitan), generador::ErrorEstrategiaAusente);
    EXPECT_EQ(bytes(generador::RESULTADOS()), "<ausente>");
}

TEST_F(Examen, SinOperacionesCiegasEnElLaboratorio) {
    // Trades only from November to February: the blind segment (late March to September 2023)
    // has none.
    poner_banco(Json::array({entrada("G00001", fixtura_examen::solo_meses({11, 12, 1, 2}))}));
    // Without blind trades the exam still stores a record instead of failing, with the same values
    // as the hand-built runs: p 1.0, one fault in robusto and a null por_ano.
    generador::examen("G00001");
    const Json reg = leer(generador::RESULTADOS())["G00001"]["examen"];
    EXPECT_EQ(comun::escribir_json(reg["p"]), "1.0");
    EXPECT_EQ(comun::escribir_json(reg["robusto"]), R"({"fallos": ["sin operaciones"]})");
    EXPECT_TRUE(reg["por_ano"].is_null());
    for (const Json& c : reg["criterios"]) EXPECT_EQ(c[1].get<bool>(), c[0] == "gana a comprar y mantener") << c[0];
}

TEST_F(Examen, MercadoSoloParaAccionesAlAlza) {
    // Two years of hourly candles: 2 * 365 * 24 = 17520 rows, 3600 seconds apart.
    comun::escribir_atomico(raiz_ / "mercados" / "accion_ACME.csv",
                            fixtura_examen::velas_csv(2L * 365 * 24, fixtura_examen::ENERO_2022, 3600, 5));
    Json b = entrada("G00001");
    b["clase"] = "accion";
    b["mercado"] = "ACME";
    const generador::Preparada p = generador::preparar(b);
    // The side is passed apart from the prepared data, so one preparation serves both runs. The
    // long side (1) gets a market figure and the short one (-1) gets none.
    EXPECT_TRUE(generador::correr_examen(p, 1).mercado.has_value());
    EXPECT_FALSE(generador::correr_examen(p, -1).mercado.has_value());
}

TEST_F(Examen, MarcoDeMinutosSinCriterioDeMercado) {
    // 200 days of five-minute candles: a market with minute data only.
    std::filesystem::create_directories(raiz_ / "minutos");
    // A day holds 288 five-minute candles (288 * 300 s = 86400 s), which makes 57600 rows. The
    // strategy runs on 15m, so its candles have to be put together from these.
    comun::escribir_atomico(raiz_ / "minutos" / "forex_GBPUSD_5m.csv",
                            fixtura_examen::velas_csv(200L * 288, fixtura_examen::ENERO_2022, 300, 3));
    poner_banco(Json::array({entrada("G00001", fixtura_examen::genoma(), "15m", 1, "GBPUSD")}));
    generador::examen("G00001");
    const Json reg = leer(generador::RESULTADOS())["G00001"]["examen"];
    std::vector<std::string> esperado = CRITERIOS_1H;
    esperado.erase(esperado.begin() + 7);
    EXPECT_EQ(textos_de(reg), esperado);
}

}  // namespace
