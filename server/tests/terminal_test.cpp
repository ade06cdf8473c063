// MetaTrader 5 state and actions, the broker routes and the market search, through the route
// and action tables with recording stand-ins for the modules behind them.
#include <gtest/gtest.h>

#include <thread>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "paths/rutas.hpp"
#include "server/origenes.hpp"
#include "tasks/tareas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each request is built as an Entrada and handed straight to filtrar or atender, so a test decides
// what the routes find by filling ORIGENES() before it calls get or pedir.
struct Terminal : ::testing::Test {
    prueba::CarpetaTemporal carpeta{"terminal"};
    // Atomic because the reload that bumps it may run on another thread while a test sleeps and
    // polls the count.
    std::atomic<int> recargas{0};

    void SetUp() override {
        preparar(9000);
        // The restore goes before the assignments below; after them it could undo the fakes just
        // set.
        restaurar_origenes();
        ORIGENES().exportados = [] { return Json::array(); };
        VECINOS().catalogo = [this] {
            ++recargas;
            return Json::object();
        };
    }
    // The fakes set during a test capture the fixture or locals of the test body by reference.
    // They are replaced here, before the fixture dies, so that a later call does not reach a dead
    // object.
    void TearDown() override {
        restaurar_origenes();
        VECINOS().catalogo = [] { return Json::object(); };
    }

    // Expects filtrar to answer by itself. If it gives nothing, the failure is recorded and an
    // empty Respuesta is returned, so the test goes on without reading an empty optional.
    static Respuesta get(const std::string& objetivo) {
        Entrada e{"GET", objetivo, "127.0.0.1:9000", TOKEN(), std::nullopt};
        auto r = filtrar(e, marco());
        EXPECT_TRUE(r);
        return r.value_or(Respuesta{});
    }
    static Json get_json(const std::string& objetivo) {
        auto r = get(objetivo);
        EXPECT_EQ(r.estado, 200) << objetivo;
        return comun::leer_json(r.cuerpo);
    }
    // Takes the object by value because it adds the action name to it. The fifth field announces
    // the body's length in bytes, and the reader passed to atender hands over the whole body
    // whatever size it is asked for. The status is not checked here, only the parsed body is
    // returned.
    static Json pedir(const char* accion_, Json d) {
        d["accion"] = accion_;
        auto cuerpo = comun::escribir_json(d);
        Entrada e{"POST", "/api/accion", "127.0.0.1:9000", TOKEN(), std::to_string(cuerpo.size())};
        return comun::leer_json(atender(e, marco(), [&](std::size_t) { return cuerpo; }).cuerpo);
    }
};

TEST_F(Terminal, EstadoMt5) {
    const auto raiz = rutas::USUARIO() / "mt5_prueba";
    fs::remove_all(raiz);
    const auto a = raiz / "A" / "MQL5", b = raiz / "B" / "MQL5";
    fs::create_directories(a / "Scripts");
    fs::create_directories(b / "Scripts");
    comun::escribir_atomico(a / "Scripts" / "Orvanta_Exportar.mq5", "fuente");  // only the source
    comun::escribir_atomico(b / "Scripts" / "Orvanta_Exportar.ex5", "binario");
    const auto relojes = raiz / "servidores_mt5.json";
    // The stored "viejo" must not come back: the route is expected to replace it with what the
    // describer makes of the offset, here GMT+2.
    comun::escribir_archivo_json(relojes, Json::parse(R"({"Zeta-Live": {"desfase": 2, "texto": "viejo", "regla": "europa"},
                                                          "Alfa-Demo": {}})"));
    std::vector<std::string> instalaciones;
    auto& o = ORIGENES();
    // Both lambdas capture by reference, so filling the list or rewriting the clock file later
    // changes the next reply without setting the fakes again.
    o.instalaciones = [&] { return instalaciones; };
    o.servidores = [&] { return relojes; };
    o.describir = [](const Json& r) { return "GMT+" + comun::forma_texto(comun::valor_o(r, "desfase", "?")); };

    auto r = get_json("/api/mt5_estado");
    EXPECT_EQ(comun::escribir_json(r), comun::escribir_json(Json::parse(R"({
        "instalaciones": [], "script": [], "exportados": [],
        "servidores": {"Zeta-Live": {"desfase": 2, "texto": "GMT+2", "regla": "europa"},
                       "Alfa-Demo": {"texto": "sin averiguar"}}})")));

    instalaciones = {a.string(), b.string()};
    o.exportados = [] { return Json::array({{{"ruta", "/x.csv"}, {"simbolo", "EURUSD"}}}); };
    r = get_json("/api/mt5_estado");
    EXPECT_EQ(r["instalaciones"], Json::array({a.string(), b.string()}));
    // One flag per installation, in the same order: A holds only the .mq5 source and gives false,
    // B holds the compiled .ex5 and gives true.
    EXPECT_EQ(r["script"], Json::array({false, true}));
    EXPECT_EQ(r["exportados"][0]["ruta"], "/x.csv");

    // No clocks stored, or a damaged file: an empty map.
    comun::escribir_atomico(relojes, "{");
    EXPECT_EQ(get_json("/api/mt5_estado")["servidores"], Json::object());
    fs::remove(relojes);
    EXPECT_EQ(get_json("/api/mt5_estado")["servidores"], Json::object());
    fs::remove_all(raiz);
}

// Only a record with an offset reaches the describer; the rest, whatever else they hold, are
// described as not found yet instead of failing the whole route.
TEST_F(Terminal, RelojesSinDesfaseConocido) {
    const auto relojes = carpeta.raiz() / "servidores_mt5.json";
    auto& o = ORIGENES();
    o.instalaciones = [] { return std::vector<std::string>{}; };
    o.servidores = [&] { return relojes; };
    // This describer throws on anything but a numeric offset, so a route that passed it an
    // incomplete record could not give the expected text.
    o.describir = [](const Json& r) {
        if (!r.contains("desfase") || !r["desfase"].is_number()) throw comun::ErrorValor("sin desfase");
        return "GMT+" + comun::forma_texto(r["desfase"]);
    };
    // Pairs of stored record and expected text. An offset stored as the text "2" counts as unknown
    // here, although the import action accepts that same text in its manual clocks.
    const std::pair<const char*, const char*> casos[] = {
        {R"({})", "sin averiguar"},
        {R"({"texto": "x"})", "sin averiguar"},
        {R"({"desfase": null, "regla": "europa"})", "sin averiguar"},
        {R"({"desfase": "2", "regla": "europa"})", "sin averiguar"},
        {R"({"desfase": 2, "regla": "europa"})", "GMT+2"},
    };
    for (const auto& [reloj, texto] : casos) {
        SCOPED_TRACE(reloj);
        comun::escribir_archivo_json(relojes, Json{{"Srv", Json::parse(reloj)}});
        const auto r = get("/api/mt5_estado");
        // Stops at the first bad status, since the body read next would then not hold the server
        // map.
        ASSERT_EQ(r.estado, 200);
        EXPECT_EQ(comun::leer_json(r.cuerpo)["servidores"]["Srv"]["texto"], texto);
    }
}

TEST_F(Terminal, InstalarScript) {
    std::vector<std::string> hechas;
    ORIGENES().instalar_script = [&] { return hechas; };
    // The expected object is wrapped in parentheses because the preprocessor does not treat braces
    // as grouping: its commas would otherwise split the macro's arguments.
    EXPECT_EQ(pedir("mt5_instalar_script", Json::object()),
              (Json{{"ok", false},
                    {"texto", "No encuentro MetaTrader 5 en este ordenador. Instálalo (versión de escritorio) y ábrelo "
                              "una vez."}}));
    hechas = {"/a/MQL5", "/b/MQL5"};
    EXPECT_EQ(pedir("mt5_instalar_script", Json::object()),
              (Json{{"ok", true},
                    {"texto", "Script instalado en 2 MetaTrader 5. Ábrelo y busca «Orvanta_Exportar» en Navegador → "
                              "Scripts."}}));
}

// The arguments of one call to the importer, kept so that a test can check what got through the
// action's filter.
struct Importacion {
    std::vector<std::string> rutas;
    Json manual;
};

TEST_F(Terminal, ImportarSoloLoExportado) {
    std::vector<Importacion> llamadas;
    ORIGENES().exportados = [] { return Json::array({{{"ruta", "/t/a.csv"}}, {{"ruta", "/t/b.csv"}}}); };
    ORIGENES().importar = [&](const std::vector<std::string>& r, const Json& m) {
        llamadas.push_back({r, m});
        return ImportacionMt5{false, "0 de 1 archivos importados. ", Json::array()};
    };
    // No list, a list without a single exported path, and a string in place of a list all count as
    // nothing chosen. "/t/a.csv/../b.csv" would resolve to the exported /t/b.csv, yet it is
    // refused: a path has to match as it was listed.
    for (const auto& d : {Json::object(), Json{{"rutas", {"/t/otro.csv", "/t/a.csv/../b.csv", 5}}},
                          Json{{"rutas", "/t/a.csv"}}}) {
        EXPECT_EQ(pedir("mt5_importar", d), (Json{{"ok", false}, {"texto", "Marca algún archivo exportado."}})) << d;
    }
    EXPECT_TRUE(llamadas.empty());
    auto r = pedir("mt5_importar", {{"rutas", {"/t/b.csv", "/x", "/t/a.csv", "/t/b.csv"}}});
    EXPECT_EQ(r, (Json{{"ok", false}, {"texto", "0 de 1 archivos importados. "}}));
    ASSERT_EQ(llamadas.size(), 1u);
    // Unknown paths drop out, while the order of the request and its duplicates are kept: of four
    // paths, "/x" goes and b, a, b remain.
    EXPECT_EQ(llamadas[0].rutas, (std::vector<std::string>{"/t/b.csv", "/t/a.csv", "/t/b.csv"}));
}

TEST_F(Terminal, ImportarConRelojesAMano) {
    std::vector<Importacion> llamadas;
    ORIGENES().exportados = [] { return Json::array({{{"ruta", "/t/a.csv"}}}); };
    ORIGENES().importar = [&](const std::vector<std::string>& r, const Json& m) {
        llamadas.push_back({r, m});
        return ImportacionMt5{false, "nada", Json::array()};
    };
    // Pairs of clocks sent and clocks the importer receives. The text "2" becomes 2, " +3 "
    // becomes 3, and the number -2.9 is cut towards zero to -2. An entry with an unknown rule
    // ("asia", or "Europa" with a capital) is dropped even if it has no offset, and a map left
    // empty arrives as null.
    const std::vector<std::pair<Json, Json>> casos{
        {Json(), Json()},
        {Json::object(), Json()},
        {Json::parse(R"({"A": {"desfase": "2", "regla": "europa"}, "B": {"desfase": 3, "regla": "asia"}})"),
         Json::parse(R"({"A": {"desfase": 2, "regla": "europa"}})")},
        {Json::parse(R"({"B": {"desfase": -2.9, "regla": "ninguno"}, "A": {"desfase": " +3 ", "regla": "eeuu"}})"),
         Json::parse(R"({"B": {"desfase": -2, "regla": "ninguno"}, "A": {"desfase": 3, "regla": "eeuu"}})")},
        {Json::parse(R"({"A": {"regla": "Europa"}})"), Json()},
    };
    for (const auto& [manual, recibe] : casos) {
        llamadas.clear();
        Json d{{"rutas", {"/t/a.csv"}}};
        // A null case leaves the key out of the request altogether, which is not the same as
        // sending null.
        if (!manual.is_null()) d["manual"] = manual;
        EXPECT_EQ(pedir("mt5_importar", d)["texto"], "nada") << manual;
        ASSERT_EQ(llamadas.size(), 1u);
        EXPECT_EQ(comun::escribir_json(llamadas[0].manual), comun::escribir_json(recibe)) << manual;
    }
    llamadas.clear();
    // With a known rule the offset must be usable: a word, a missing offset or the text "2.5"
    // fails, although a fractional number is accepted above. An entry or a whole map of the wrong
    // type fails too.
    for (const char* malo : {R"({"A": {"desfase": "dos", "regla": "eeuu"}})", R"({"A": {"regla": "eeuu"}})",
                             R"({"A": {"desfase": "2.5", "regla": "eeuu"}})", R"({"A": 5})", R"([1])"}) {
        auto r = pedir("mt5_importar", {{"rutas", {"/t/a.csv"}}, {"manual", Json::parse(malo)}});
        EXPECT_EQ(r["ok"], false);
        // rfind with position 0 can match only at the start, so this checks the prefix and leaves
        // the reason free.
        EXPECT_EQ(r["texto"].get<std::string>().rfind("Error: ", 0), 0u) << r;
    }
    EXPECT_TRUE(llamadas.empty());
}

// The import's failure reaches the page whole, reason included, and without the kind of failure.
TEST_F(Terminal, ImportarFallidoDiceElMotivoEntero) {
    ORIGENES().exportados = [] { return Json::array({{{"ruta", "/t/a.csv"}}}); };
    // The filler makes the reason long enough for a shortened message to show in the comparison.
    const std::string motivo = "No puedo leer las velas de «" + std::string(180, 'x') +
                               ".csv»: la hora de la línea 503 (1704160879000) cae fuera de las fechas que se pueden "
                               "guardar (años 1678 a 2262)";
    // The return type is spelled out because the body only throws, and the lambda would otherwise
    // be deduced to return void.
    ORIGENES().importar = [&](const std::vector<std::string>&, const Json&) -> ImportacionMt5 {
        throw comun::ErrorArchivo(motivo);
    };
    EXPECT_EQ(pedir("mt5_importar", {{"rutas", {"/t/a.csv"}}}), (Json{{"ok", false}, {"texto", "Error: " + motivo}}));
}

TEST_F(Terminal, ImportarRecargaSoloSiImporto) {
    bool ok = false;
    ORIGENES().exportados = [] { return Json::array({{{"ruta", "/t/a.csv"}}}); };
    ORIGENES().importar = [&](const std::vector<std::string>&, const Json&) {
        return ImportacionMt5{ok, ok ? "1 de 1 archivos importados. " : "0 de 1 archivos importados. ", Json::array()};
    };
    EXPECT_EQ(pedir("mt5_importar", {{"rutas", {"/t/a.csv"}}})["ok"], false);
    // A wrong reload could start late, so the count is read after a pause and not straight after
    // the reply.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recargas, 0);
    ok = true;
    EXPECT_EQ(pedir("mt5_importar", {{"rutas", {"/t/a.csv"}}}), (Json{{"ok", true}, {"texto", "1 de 1 archivos importados. "}}));
    // Polls for up to 200 x 10 ms, about 2 seconds, and leaves as soon as the count moves, so a
    // slow machine does not fail the test and a fast one does not wait.
    for (int i = 0; i < 200 && recargas == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(recargas, 1);
}

TEST_F(Terminal, RutasDelCorredor) {
    std::vector<std::vector<std::string>> enviados;
    ORIGENES().corredor = [&](const std::vector<std::string>& a) {
        enviados.push_back(a);
        return Json::parse(R"({"ok": false, "texto": "Interactive Brokers dice: ñ"})");
    };
    // 35 characters but 36 bytes, as ñ takes two. The 31 bytes expected below are 26 letters, ñ
    // and "1234", less the last digit: 26 + 2 + 3, which makes 30 characters.
    const std::string q35 = "abcdefghijklmnopqrstuvwxyzñ12345678";
    // The port travels as text: "+7497 " is cleaned to 7497, a missing or non-numeric one becomes
    // 0, and 1234567 keeps its first five digits.
    const std::vector<std::pair<std::string, std::vector<std::string>>> casos{
        {"/api/corredor_probar?puerto=%2B7497%20", {"probar", "7497"}},
        {"/api/corredor_probar", {"probar", "0"}},
        {"/api/corredor_probar?puerto=4002", {"probar", "4002"}},
        {"/api/corredor_probar?puerto=abc", {"probar", "0"}},
        {"/api/corredor_probar?puerto=1234567", {"probar", "12345"}},
        {"/api/corredor_buscar?puerto=7496&q=" + q35, {"buscar", "7496", q35.substr(0, 31)}},
        {"/api/corredor_buscar", {"buscar", "0", ""}},
    };
    for (const auto& [objetivo, args] : casos) {
        enviados.clear();
        auto r = get(objetivo);
        EXPECT_EQ(r.estado, 200);
        // Compared as text, so the spacing and the unescaped ñ of the reply are checked too.
        EXPECT_EQ(r.cuerpo, R"({"ok": false, "texto": "Interactive Brokers dice: ñ"})");
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(enviados[0], args) << objetivo;
    }
}

TEST_F(Terminal, BuscarMercado) {
    std::vector<std::pair<std::string, ParesMercado>> busquedas;
    std::vector<std::string> sin_respuesta;
    // Records the query and the known pairs, and derives "descargado" from those pairs, so the
    // reply shows whether the route passed the right set.
    ORIGENES().buscar = [&](const std::string& q, const ParesMercado& hay) {
        busquedas.emplace_back(q, hay);
        return Origenes::Busqueda{Json::array({{{"clase", "forex"}, {"sim", "EURUSD"}, {"descargado", hay.count({"forex", "EURUSD"}) > 0}}}),
                                  sin_respuesta};
    };
    // With no catalogue there are no pairs. Below, the entry without "tfs" still yields its pair.
    EXPECT_TRUE(pares_mercado(nullptr).empty());
    EXPECT_EQ(pares_mercado(std::make_shared<const Json>(Json::parse(
                  R"([{"clase": "forex", "sim": "EURUSD", "tfs": ["1h"]}, {"clase": "accion", "sim": "SAN"}])"))),
              (ParesMercado{{"accion", "SAN"}, {"forex", "EURUSD"}}));

    prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::paseo(2400, 3));
    cargar_mercados();
    std::string q;
    for (int i = 0; i < 45; ++i) q += "ñ";
    auto r = get_json("/api/buscar_mercado?q=" + q);
    EXPECT_EQ(r[0]["descargado"], true);
    ASSERT_EQ(busquedas.size(), 1u);
    EXPECT_EQ(busquedas[0].first, q.substr(0, 80));  // 40 characters of two bytes
    EXPECT_TRUE(busquedas[0].second.count({"forex", "EURUSD"}));
    // Deleting the file is followed by a fresh load before the search is expected to report the
    // market as not downloaded.
    fs::remove(rutas::MERCADOS() / "forex_EURUSD.csv");
    cargar_mercados();
    EXPECT_EQ(get_json("/api/buscar_mercado")[0]["descargado"], false);
    EXPECT_EQ(busquedas.back().first, "");
    // The sources that gave no answer go in a header; the list stays the reply.
    EXPECT_TRUE(get("/api/buscar_mercado?q=oro").cabeceras.empty());
    // The fake reads this list by reference, so the next search reports two silent sources, joined
    // with a comma and a space in the header.
    sin_respuesta = {"Binance", "Yahoo"};
    const auto sin = get("/api/buscar_mercado?q=oro");
    EXPECT_EQ(sin.cabeceras, (decltype(sin.cabeceras){{"X-Fuentes-Sin-Respuesta", "Binance, Yahoo"}}));
    EXPECT_EQ(comun::leer_json(sin.cuerpo)[0]["sim"], "EURUSD");
}

}  // namespace
}  // namespace servidor
