/*
 * Runs the download order and the task "corredor" against a fake terminal in a temporary data
 * folder and reads back what they leave on disk. An order goes from its items to contracts, from
 * there to pages of bars, and ends in one CSV file per item and bar size, with an entry in the
 * origins file for each file written. The fake copies the status file whenever history is
 * requested, which makes the progress in mid-run visible. The probe and the search answer through
 * the result file instead. The last test repeats a download with the real executable.
 */
#include "broker/descarga.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <map>
#include <mutex>

#include "broker/historia.hpp"
#include "broker/mensajes.hpp"
#include "broker/protocolo.hpp"
#include "broker/tarea.hpp"
#include "broker/tests/tws_falso.hpp"
#include "common/archivos.hpp"
#include "download/modulo.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace corredor {
namespace {

namespace fs = std::filesystem;
using prueba::Campos;
using prueba::Respuesta;

std::size_t caracteres(const std::string& s) {
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 continue a character.
    // The letter ñ is C3 B1: C3 counts and B1 does not, so it makes one.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
// A missing file gives a marker text, so a failed comparison shows the absence instead of raising
// an error.
std::string leer(const fs::path& p) { return comun::leer_texto(p).value_or("<ninguno>"); }
Json estado() { return comun::leer_json(leer(descargar::ESTADO())); }
Json fuentes() { return comun::leer_json(leer(rutas::USUARIO() / "fuentes_datos.json")); }

std::string sin_datos(const std::string& sim, const std::string& v) {
    return sim + " " + v + std::string(mensajes::SIN_DATOS);
}

// A fake terminal whose contracts are every conId but 404, each with `barras[conId]` bars
// (60 by default) of each size ending now; later pages are empty.
struct Descarga : ::testing::Test {
    ::prueba::CarpetaTemporal carpeta{"corredor_descarga"};
    // The folder is declared before the terminal, so it exists before the fake starts and is
    // removed after it ends; the fake's handler reads the status file there.
    prueba::TwsFalso tws;
    prueba::AjustesDePrueba ajustes{{tws.puerto()}};
    // HISTORIA is shared by the whole process. The copy is taken before SetUp changes it, and
    // TearDown puts it back for the tests that follow.
    AjustesHistoria antes = HISTORIA();
    std::map<std::int64_t, std::size_t> barras;
    // The status file as each history request arrived, kept by the fake terminal's thread.
    std::mutex m_estados;
    std::vector<Json> estados;
    std::vector<Json> estados_al_pedir() {
        std::lock_guard l(m_estados);
        return estados;
    }

    void SetUp() override {
        HISTORIA().pausa = std::chrono::milliseconds(0);
        // The fake answers at once; the limit only has to outlast a loaded machine.
        HISTORIA().limite_peticion = std::chrono::seconds(30);
        // Several tests put files here or list the folder before any download has had the chance
        // to create it.
        fs::create_directories(rutas::MERCADOS());
        tws.al_recibir(protocolo::REQ_CONTRACT_DATA, [](const Campos& m) {
            const auto id = std::stoll(m.at(2));
            Contract k = prueba::contrato_pedido(m);
            if (k.conId == 404) return Respuesta{prueba::fin_datos_contrato(id)};
            // The symbol X differs from the item's on purpose for the checks: file names and
            // status texts must follow the item, not the contract.
            k.symbol = "X";
            k.secType = "CASH";
            return Respuesta{prueba::datos_contrato(id, k) + prueba::fin_datos_contrato(id)};
        });
        tws.al_recibir(protocolo::REQ_HISTORICAL_DATA, [this](const Campos& m) {
            {
                // This runs on the fake's thread while the test may be reading the list, so both
                // sides take the lock. The status is copied before the answer goes out and shows
                // what was written ahead of this request.
                std::lock_guard l(m_estados);
                estados.push_back(estado());
            }
            const auto p = prueba::historia_pedida(m);
            // The first page asks without an end date; a page with one asks for older bars and
            // gets none, which ends that size. A size with bars therefore takes two requests.
            if (!p.fin.empty()) return Respuesta{prueba::barras(p.id, {})};
            const auto it = barras.find(p.conId);
            const std::size_t n = it == barras.end() ? 60 : it->second;
            const bool diaria = p.barra == "1 day";
            const std::int64_t paso = diaria ? 86400 : 3600;
            // Rounded down to the start of the current hour or day. With n = 60 hourly bars the
            // oldest opens 60 hours before that and the newest one hour before it, so the running
            // hour is left out.
            const std::int64_t fin = prueba::ahora() / paso * paso;
            std::vector<BarData> lista;
            for (std::size_t k = n; k > 0; --k) {
                const std::int64_t t = fin - static_cast<std::int64_t>(k) * paso;
                char d[16];
                const std::time_t tt = t;
                std::strftime(d, sizeof d, "%Y%m%d", std::gmtime(&tt));
                // Daily bars carry a date such as 20270319 and hourly ones the seconds since 1970.
                // The newest bar, k = 1, has volume -1 to see how it is written.
                lista.push_back({diaria ? std::string(d) : std::to_string(t), 1.1, 1.25, 1.0, 1.2, k == 1 ? -1.0 : 10.0, 0, 0});
            }
            return Respuesta{prueba::barras(p.id, lista)};
        });
    }
    void TearDown() override { HISTORIA() = antes; }

    Json item(const std::string& simbolo, std::int64_t conId, const std::string& clase = "forex") const {
        return Json{{"simbolo", simbolo}, {"tipo", "CASH"}, {"clase", clase}, {"conId", conId}};
    }
    Json orden(Json items, Json velas = Json()) const {
        Json o{{"items", std::move(items)}, {"puerto", tws.puerto()}};
        // The key is left out when no sizes are given, because an absent key and an empty choice
        // are different orders.
        if (!velas.is_null()) o["velas"] = std::move(velas);
        return o;
    }
};

TEST_F(Descarga, EurUsdSinVelas) {
    // Without sizes the order stands for 1h and 1d. The hourly file has the plain name and the
    // daily one a Y- before the symbol.
    descargar(orden(Json::array({item("EURUSD", 12087792)})));
    const std::string h = leer(rutas::MERCADOS() / "forex_EURUSD.csv");
    const std::string d = leer(rutas::MERCADOS() / "forex_Y-EURUSD.csv");
    ASSERT_NE(h, "<ninguno>");
    ASSERT_NE(d, "<ninguno>");
    const std::int64_t t0 = prueba::ahora() / 3600 * 3600 - 60 * 3600;
    // The first row is the oldest bar, with its opening time in seconds, then open, high, low,
    // close and volume.
    EXPECT_EQ(h.substr(0, h.find('\n') + 1), std::to_string(t0) + ",1.1,1.25,1.0,1.2,10.0\r\n");
    EXPECT_NE(h.find(",0.0\r\n"), std::string::npos);  // volume -1 written as 0
    EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 60);
    // As many carriage returns as line feeds: the rows end in CRLF.
    EXPECT_EQ(std::count(h.begin(), h.end(), '\r'), 60);
    EXPECT_EQ(leer(rutas::USUARIO() / "fuentes_datos.json"),
              "{\n \"forex_EURUSD\": {\n  \"fuente\": \"corredor\",\n  \"conId\": 12087792,\n  \"tipo\": \"CASH\"\n },\n"
              " \"forex_Y-EURUSD\": {\n  \"fuente\": \"corredor\",\n  \"conId\": 12087792,\n  \"tipo\": \"CASH\"\n }\n}");
    const std::string e = leer(descargar::ESTADO());
    EXPECT_EQ(e.find('\n'), std::string::npos);
    // The comparison stops before the start time, which differs in every run.
    EXPECT_EQ(e.substr(0, e.find("\"inicio\"")),
              R"({"en_marcha": false, "total": 2, "hechos": 2, "actual": "", "errores": [], )");
    EXPECT_TRUE(estado().contains("fin"));
    const auto vistos = estados_al_pedir();
    ASSERT_EQ(vistos.size(), 4u);  // two pages for each size
    EXPECT_EQ(vistos[0]["actual"], "EURUSD 1h · pidiendo a CORREDOR…");
    // rfind with position 0 tests the beginning of the text. The date of the oldest bar varies, so
    // just its century is compared. This is the second request, hence the 60 bars already counted.
    EXPECT_EQ(vistos[1]["actual"].get<std::string>().rfind("EURUSD 1h · 60 velas · desde 20", 0), 0u);
    EXPECT_EQ(vistos[2]["actual"], "EURUSD 1d · pidiendo a CORREDOR…");
    EXPECT_FALSE(vistos[0].contains("fin"));
    EXPECT_EQ(tws.mensajes(protocolo::REQ_HISTORICAL_DATA)[0].at(19), "MIDPOINT");
    EXPECT_EQ(tws.conexiones(), 1);
}

TEST_F(Descarga, PrimeraEscrituraConectando) {
    // The contract request comes after the first write and before any other.
    Json visto;
    // Replaces the handler from SetUp. The contract list ends empty, so no history is requested
    // and the status seen here is the first one written. Its total of 2 is one item by two sizes,
    // counted before the contract is known.
    tws.al_recibir(protocolo::REQ_CONTRACT_DATA, [&](const Campos& m) {
        visto = estado();
        return Respuesta{prueba::fin_datos_contrato(std::stoll(m.at(2)))};
    });
    descargar(orden(Json::array({item("EURUSD", 1)})));
    EXPECT_EQ(visto["actual"], "conectando con Interactive Brokers…");
    EXPECT_EQ(visto["en_marcha"], true);
    EXPECT_EQ(visto["total"], 2);
}

TEST_F(Descarga, TablaDeOrdenes) {
    struct Caso {
        Json velas;
        std::int64_t total;
        std::vector<std::string> archivos;
    };
    const Caso casos[] = {
        {Json::array({"1d", "4h"}), 1, {"forex_Y-EURUSD.csv"}},
        {Json::array({"1h", "1h"}), 2, {"forex_EURUSD.csv"}},
        {Json::array({"5m", 3}), 0, {}},
    };
    // Unknown sizes such as 4h, 5m or the number 3 are passed over and not counted. A repeated 1h
    // counts twice and leaves a single file. The folder is emptied for each case, and since the
    // fake's log keeps growing, the requests are compared with the number before the call.
    for (const auto& c : casos) {
        for (const auto& f : fs::directory_iterator(rutas::MERCADOS())) fs::remove(f.path());
        const std::size_t pedidos_antes = tws.mensajes(protocolo::REQ_CONTRACT_DATA).size();
        descargar(orden(Json::array({item("EURUSD", 7)}), c.velas));
        const Json e = estado();
        EXPECT_EQ(e["total"], c.total) << c.velas;
        EXPECT_EQ(e["hechos"], c.total) << c.velas;
        std::vector<std::string> hay;
        for (const auto& f : fs::directory_iterator(rutas::MERCADOS())) hay.push_back(f.path().filename().string());
        EXPECT_EQ(hay, c.archivos) << c.velas;
        EXPECT_EQ(tws.mensajes(protocolo::REQ_CONTRACT_DATA).size(), pedidos_antes + 1) << c.velas;  // still resolved
    }
    // No items: connects, writes the origins back as read, nothing counted.
    comun::escribir_atomico(rutas::USUARIO() / "fuentes_datos.json", "{\"a\": {\"fuente\": \"mt5\"}}");
    const int conexiones = tws.conexiones();
    descargar(orden(Json::array()));
    EXPECT_EQ(tws.conexiones(), conexiones + 1);
    EXPECT_EQ(estado()["total"], 0);
    EXPECT_EQ(fuentes(), comun::leer_json("{\"a\": {\"fuente\": \"mt5\"}}"));
}

TEST(OrdenCorredor, AnosClaseYSimbolo) {
    // Empty values fall back to 10 years; any number, also one given as text, is kept to 0.5..20.
    const std::pair<const char*, double> anos[] = {
        {"{}", 10},           {R"({"anos": 0})", 10},      {R"({"anos": 0.0})", 10},   {R"({"anos": ""})", 10},
        {R"({"anos": []})", 10}, {R"({"anos": false})", 10}, {R"({"anos": null})", 10},  {R"({"anos": 50})", 20},
        {R"({"anos": 0.1})", 0.5}, {R"({"anos": "3"})", 3},   {R"({"anos": "2.5"})", 2.5}, {R"({"anos": "25"})", 20},
        {R"({"anos": "0"})", 0.5}, {R"({"anos": "0.0"})", 0.5}, {R"({"anos": "-0"})", 0.5}, {R"({"anos": "0.1"})", 0.5}};
    // An empty value and a small one are told apart by type: the number 0 is empty and gives 10,
    // while the text "0" is a value and is raised to 0.5.
    for (const auto& [o, x] : anos) EXPECT_EQ(anos_orden(comun::leer_json(o)), x) << o;
    // Text that is no number and a list with content are refused, not replaced by the 10 years.
    for (const char* o : {R"({"anos": "mucho"})", R"({"anos": [3]})"})
        EXPECT_THROW(anos_orden(comun::leer_json(o)), ErrorCorredor) << o;
    EXPECT_EQ(clase_item(comun::leer_json(R"({"clase": "etf"})")), "accion");
    EXPECT_EQ(clase_item(comun::leer_json(R"({})")), "accion");
    EXPECT_EQ(clase_item(comun::leer_json(R"({"clase": "cripto"})")), "cripto");
    // The symbol is trimmed, put in upper case and stripped of the slash, which could not stand in
    // a file name; the dot stays. The ß becomes SS, so the text can grow, and the last case shows
    // the limit of 20 characters.
    EXPECT_EQ(simbolo_item(comun::leer_json(R"({"simbolo": " brk.b/x "})")), "BRK.BX");
    EXPECT_EQ(simbolo_item(comun::leer_json(R"({"simbolo": "straße"})")), "STRASSE");
    EXPECT_EQ(simbolo_item(comun::leer_json(R"({})")), "");
    EXPECT_EQ(simbolo_item(Json{{"simbolo", std::string(25, 'A')}}), std::string(20, 'A'));
}

TEST_F(Descarga, SufijoIbSiElArchivoEsDeOtraFuente) {
    const fs::path plano = rutas::MERCADOS() / "forex_EURUSD.csv";
    comun::escribir_atomico(plano, "ajeno\r\n");
    const std::string largo(25, 'Z');
    comun::escribir_atomico(rutas::MERCADOS() / ("forex_" + std::string(20, 'Z') + ".csv"), "ajeno\r\n");
    // The second round finds its own -IB file already there and must settle on the same name,
    // again without touching the plain file.
    for (int vez = 0; vez < 2; ++vez)
        descargar(orden(Json::array({item("EURUSD", 1), item(largo, 2)}), Json::array({"1h"})));
    EXPECT_EQ(leer(plano), "ajeno\r\n");
    EXPECT_NE(leer(rutas::MERCADOS() / "forex_EURUSD-IB.csv"), "<ninguno>");
    // The suffix counts towards the 20 characters: the symbol is cut to 17 so that -IB fits.
    EXPECT_NE(leer(rutas::MERCADOS() / ("forex_" + std::string(17, 'Z') + "-IB.csv")), "<ninguno>");
    const Json f = fuentes();
    EXPECT_EQ(f["forex_EURUSD-IB"]["fuente"], "corredor");
    EXPECT_FALSE(f.contains("forex_EURUSD"));
    // A plain file whose origin is this download is overwritten.
    comun::escribir_atomico(rutas::MERCADOS() / "forex_GBPUSD.csv", "viejo\r\n");
    // The origins file decides whose file it is, not the content: with the entry "corredor" the
    // plain name may be written again.
    comun::escribir_atomico(rutas::USUARIO() / "fuentes_datos.json", R"({"forex_GBPUSD": {"fuente": "corredor"}})");
    descargar(orden(Json::array({item("GBPUSD", 3)}), Json::array({"1h"})));
    EXPECT_NE(leer(rutas::MERCADOS() / "forex_GBPUSD.csv"), "viejo\r\n");
    EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "forex_GBPUSD-IB.csv"));
}

TEST_F(Descarga, UmbralYEntradasSinDatos) {
    // Number of bars by conId, set before the download because the fake looks it up at each
    // request. 50 is the smallest count that is written and 49 is one short.
    barras = {{50, 50}, {49, 49}, {1, 0}, {2, 0}};
    descargar(orden(Json::array({item("CINCUENTA", 50), item("EURUSD", 49), item("ESTX50", 1), item("ES", 2)})));
    EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "forex_CINCUENTA.csv"));
    EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "forex_Y-CINCUENTA.csv"));
    EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "forex_EURUSD.csv"));
    const Json e = estado();
    // One error for each item without data, naming 1h alone, although the daily size is missing
    // too.
    EXPECT_EQ(e["errores"], Json::array({sin_datos("EURUSD", "1h"), sin_datos("ESTX50", "1h"), sin_datos("ES", "1h")}));
    // Four items by two sizes: pairs without data count as done as well, or the progress would not
    // reach its total.
    EXPECT_EQ(e["hechos"], 8);
    EXPECT_EQ(e["total"], 8);
}

TEST_F(Descarga, ContratoQueFallaCuentaSusPares) {
    descargar(orden(Json::array({item("NADA", 404), item("EURUSD", 1), item("GBPUSD", 2)})));
    const auto vistos = estados_al_pedir();
    ASSERT_FALSE(vistos.empty());
    // The first history request belongs to the second item. By then both sizes of the failed one
    // are counted, although no bars were asked for.
    EXPECT_EQ(vistos[0]["hechos"], 2);
    const Json e = estado();
    EXPECT_EQ(e["hechos"], 6);
    EXPECT_EQ(e["total"], 6);
    EXPECT_EQ(e["errores"], Json::array({"NADA: " + std::string(mensajes::NO_RECONOCE) + "NADA"}));
}

TEST_F(Descarga, SinConexionNiTocarOrigenes) {
    const std::string antes = R"({"x": {"fuente": "mt5"}})";
    comun::escribir_atomico(rutas::USUARIO() / "fuentes_datos.json", antes);
    Json o = orden(Json::array({item("EURUSD", 1)}));
    // The order names a port where nobody listens, so the attempt ends there.
    o["puerto"] = prueba::puerto_cerrado();
    // A failed connection does not leave as an exception: it ends up as the one error in the
    // status, cut to 200 characters, with the run marked as finished.
    descargar(o);
    const Json e = estado();
    EXPECT_EQ(e["en_marcha"], false);
    EXPECT_TRUE(e.contains("fin"));
    ASSERT_EQ(e["errores"].size(), 1u);
    const std::string texto = e["errores"][0];
    EXPECT_EQ(texto.rfind(std::string(mensajes::SIN_TERMINAL), 0), 0u) << texto;
    EXPECT_LE(caracteres(texto), 200u);
    // The origins stay byte for byte as they were, not merely equal as JSON.
    EXPECT_EQ(leer(rutas::USUARIO() / "fuentes_datos.json"), antes);
}

TEST_F(Descarga, OrigenesDanadosParanAntesDeConectar) {
    comun::escribir_atomico(rutas::USUARIO() / "fuentes_datos.json", "{roto");
    EXPECT_THROW(descargar(orden(Json::array({item("EURUSD", 1)}))), ErrorCorredor);
    // Origins that cannot be read stop the order before it connects. Going on would end in writing
    // the file anew and would lose the entries of other sources.
    EXPECT_EQ(tws.conexiones(), 0);
    EXPECT_EQ(leer(rutas::USUARIO() / "fuentes_datos.json"), "{roto");
    // The status is written before the origins are read, so it still shows the connecting text.
    EXPECT_EQ(estado()["actual"], "conectando con Interactive Brokers…");
}

TEST_F(Descarga, ElPasoFinalCorreSiEscapaUnError) {
    // The second item is no object: the loop ends, the end step still runs.
    EXPECT_THROW(descargar(orden(Json::array({item("EURUSD", 1), 5}), Json::array({"1h"}))), ErrorCorredor);
    // The end step marks the run as finished, saves the origin of the item already written and
    // closes the connection. The count stays at 1 of 2, since the broken item was not processed.
    const Json e = estado();
    EXPECT_EQ(e["en_marcha"], false);
    EXPECT_EQ(e["hechos"], 1);
    EXPECT_EQ(e["total"], 2);
    EXPECT_EQ(fuentes()["forex_EURUSD"]["conId"], 1);
    EXPECT_TRUE(tws.esperar_cierres(1));
}

// The task's answers.
struct Tarea : ::testing::Test {
    ::prueba::CarpetaTemporal carpeta{"corredor_tarea"};
    prueba::TwsFalso tws;
    // The closed port comes first, so an order without a port must move on to the second to reach
    // the fake.
    prueba::AjustesDePrueba ajustes{{prueba::puerto_cerrado(), tws.puerto()}};

    Json correr(std::vector<std::string> args) {
        // The exit code is 0 for failures as well; whether the order worked is told by "ok" in the
        // answer file.
        EXPECT_EQ(tarea(args), 0);
        return comun::leer_json(leer(RESULTADO()));
    }
};

TEST_F(Tarea, Ordenes) {
    const Json desconocida{{"ok", false}, {"texto", "Orden desconocida"}};
    EXPECT_EQ(correr({}), desconocida);
    EXPECT_EQ(correr({"PROBAR"}), desconocida);
    EXPECT_EQ(leer(RESULTADO()), R"({"ok": false, "texto": "Orden desconocida"})");
    // No port, an empty one and "0" are the same for the task: it goes through the list. conectar
    // by itself would refuse the text "0".
    for (const auto& args : std::vector<std::vector<std::string>>{{"probar"}, {"probar", ""}, {"probar", "0"}}) {
        const Json r = correr(args);
        EXPECT_EQ(r["ok"], true);
        EXPECT_EQ(r["puerto"], tws.puerto());
    }
    // Holds as long as nothing listens on port 4002 of the machine that runs the test.
    const Json uno = correr({"probar", "4002"});
    EXPECT_EQ(uno["ok"], false);
    EXPECT_NE(uno["texto"].get<std::string>().find("4002"), std::string::npos) << uno;
    const Json x = correr({"probar", "x"});
    EXPECT_EQ(x["ok"], false);
    EXPECT_EQ(x["texto"], mensajes::puerto_no_valido("x"));
    tws.al_recibir(protocolo::REQ_MATCHING_SYMBOLS, [](const Campos& m) {
        return Respuesta{prueba::muestras(std::stoll(m.at(1)), {})};
    });
    const Json b = correr({"buscar", "0"});
    EXPECT_EQ(b["ok"], true);
    // The argument behind buscar is the port, here none, and the text that was not given is
    // searched as empty.
    EXPECT_EQ(tws.mensajes(protocolo::REQ_MATCHING_SYMBOLS).back().at(2), "");
    // A long failure arrives cut.
    tws.al_recibir(protocolo::REQ_MATCHING_SYMBOLS, [](const Campos& m) {
        return Respuesta{prueba::error(std::stoll(m.at(1)), 321, std::string(400, 'e'))};
    });
    const Json largo = correr({"buscar", std::to_string(tws.puerto()), "eur"});
    EXPECT_EQ(largo["ok"], false);
    // The 400 letters and the words before them are cut to RESPUESTA_MAX, counted in characters.
    EXPECT_EQ(caracteres(largo["texto"].get<std::string>()), 300u);
    // The download order: no answer file, the error leaves.
    fs::remove(RESULTADO());
    // Without the order JSON there is nothing to run. The old answer was removed first, so that a
    // file found afterwards could only come from this call.
    EXPECT_ANY_THROW(tarea({"descargar"}));
    EXPECT_FALSE(fs::exists(RESULTADO()));
}

// A reader polling the answer file while answers are written finds none or a whole one.
TEST_F(Tarea, LectorQueSondeaVeRespuestasEnteras) {
    // Shared by both threads, hence atomic.
    std::atomic<bool> fin{false};
    std::atomic<int> leidas{0}, rotas{0};
    std::thread lector([&] {
        while (!fin) {
            const auto texto = comun::leer_texto(RESULTADO());
            // No file is a valid state before the first answer. What counts as broken is a file
            // that is there and does not read as a JSON object.
            if (!texto) continue;
            try {
                if (!comun::leer_json(*texto).is_object()) ++rotas;
            } catch (...) {
                // An exception that left the thread function would end the whole program, so it is
                // counted here instead.
                ++rotas;
            }
            ++leidas;
        }
    });
    // Successes and failures alternate and differ in length, so a file overwritten in place would
    // show remains of the longer one or a cut text.
    for (int i = 0; i < 40; ++i) correr({i % 2 ? "probar" : "PROBAR"});
    // The reader loops until this is set, so it has to come before join.
    fin = true;
    lector.join();
    // Without at least one reading, the zero below would prove nothing.
    EXPECT_GT(leidas, 0);
    EXPECT_EQ(rotas, 0);
}

// The real program's task against the fake terminal: files, origins, status, and no message
// outside the read-only list reaches the terminal (the fake fails the test otherwise).
TEST_F(Descarga, DeExtremoAExtremoConElPrograma) {
    // The executable is another process and does not see the settings this fixture changed; the
    // port inside the order is what leads it to the fake.
    Json o = orden(Json::array({item("EURUSD", 12087792)}), Json::array({"1d"}));
    const std::string orden_texto = comun::escribir_json(o);
    const std::string orden_ruta = (rutas::USUARIO() / "orden.json").string();
    comun::escribir_atomico(orden_ruta, orden_texto);
    // The order is read back from a file inside double quotes, so the shell passes its JSON quotes
    // on untouched as one argument. ORVANTA_DATOS points the program at the folder that this test
    // reads, and timeout turns a hang into an exit code other than 0.
    const std::string mando = "ORVANTA_DATOS='" + rutas::USUARIO().string() + "' timeout 60 " ORVANTA_BIN_DIR
                              "/orvanta --tarea corredor descargar \"$(cat '" + orden_ruta + "')\" > /dev/null 2>&1";
    EXPECT_EQ(std::system(mando.c_str()), 0);
    EXPECT_EQ(estados_al_pedir().size(), 2u);  // one page of bars, then an empty one
    const std::string d = leer(rutas::MERCADOS() / "forex_Y-EURUSD.csv");
    EXPECT_EQ(std::count(d.begin(), d.end(), '\r'), 60) << d.substr(0, 200);
    EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "forex_EURUSD.csv"));
    EXPECT_EQ(fuentes()["forex_Y-EURUSD"], (Json{{"fuente", "corredor"}, {"conId", 12087792}, {"tipo", "CASH"}}));
    const Json e = estado();
    EXPECT_EQ(e["en_marcha"], false);
    EXPECT_EQ(e["hechos"], 1);
    EXPECT_EQ(e["total"], 1);
    EXPECT_EQ(e["errores"], Json::array());
}

}  // namespace
}  // namespace corredor
