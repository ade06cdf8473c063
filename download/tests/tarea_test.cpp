// The task "descargar" end to end, with every service pointed at one local server that
// answers by path pattern.
#include "download/tarea.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <mutex>

#include "common/archivos.hpp"
#include "common/fallos.hpp"
#include "common/plataforma.hpp"
#include "common/texto.hpp"
#include "download/mensajes.hpp"
#include "download/modulo.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "download/tests/fuentes_prueba.hpp"
#include "download/tests/autoridad_prueba.hpp"
#include "download/tests/servidor_prueba.hpp"
#include "download/tests/trozos_prueba.hpp"
#include "testing/red.hpp"
#include "paths/rutas.hpp"

namespace descargar {
namespace {

namespace ch = std::chrono;
namespace fs = std::filesystem;
using comun::Json;
using prueba::cuerpo;
using prueba::estado;

// The same day as AHORA; the two have to change together, since the test clock receives both.
constexpr ch::year_month_day HOY{ch::year{2018} / 3 / 15};
constexpr std::int64_t AHORA = 1521115200;  // 2018-03-15 12:00 UTC
// Dukascopy has to stay first: the loops add /datafeed/ to the address of VARIABLES[0] alone, and
// the handler and fuentes_pedidas recognise the source by that prefix.
const char* const VARIABLES[] = {"ORVANTA_URL_DUKASCOPY", "ORVANTA_URL_BINANCE_DATOS", "ORVANTA_URL_BINANCE_API",
                                 "ORVANTA_URL_YAHOO_GRAFICO", "ORVANTA_URL_YAHOO_BUSQUEDA"};

// A missing file gives a visible text instead of an empty one, so a failed comparison says what
// happened and a missing file differs from an empty file.
std::string contenido(const fs::path& p) { return comun::leer_texto(p).value_or("<no existe>"); }

// Searching backwards from position 0 can match at the start and nowhere else.
bool empieza(const std::string& t, const std::string& inicio) { return t.rfind(inicio, 0) == 0; }

class Tarea : public ::testing::Test {
protected:
    void SetUp() override {
        // Set at run time because the server's port changes from one run to the next.
        for (const char* v : VARIABLES) comun::fijar_entorno(v, srv.base() + (v == VARIABLES[0] ? "/datafeed/" : ""));
        reiniciar();
        // Answers by path prefix, whatever the symbol, interval or date, so a test needs a script
        // just for the paths that must behave differently. Anything else gets a 404.
        srv.manejador([](const prueba::Peticion& p) {
            if (empieza(p.camino, "/datafeed/")) return cuerpo(prueba::trozo({{0, 105, 106, 104, 107, 1.5f}}));
            if (empieza(p.camino, "/data/spot/monthly/klines/"))
                return cuerpo(prueba::zip("k.csv", prueba::klines(AHORA - 86400 * 3, 2, 3600)));
            // One daily bar dated three days before AHORA, at 1520856000, which is 12 March 2018
            // at noon.
            if (empieza(p.camino, "/v8/finance/chart/"))
                return cuerpo(prueba::grafico({{AHORA - 3 * 86400}, "[1]", "[1]", "[1]", "[1]", "[1]", std::nullopt}));
            return estado(404);
        });
        // What the interface action leaves before starting the task.
        comun::escribir_atomico(ESTADO(), "{\"en_marcha\": true, \"actual\": \"empezando…\"}");
    }
    // The variables hold the address of this test's server, which is destroyed right after, so
    // they are emptied here.
    void TearDown() override {
        for (const char* v : VARIABLES) comun::fijar_entorno(v, "");
        reiniciar();
    }
    Json estado_final() const { return comun::leer_json(contenido(ESTADO())); }
    // The sources in the order the task asked them.
    std::vector<std::string> fuentes_pedidas() const {
        // Neighbouring requests to one source collapse into a single entry, while a source that is
        // asked again later appears again: duka, duka, yahoo, duka gives duka, yahoo, duka. A path
        // with neither of the two prefixes counts as yahoo.
        std::vector<std::string> r;
        for (const auto& p : srv.peticiones()) {
            const std::string f = empieza(p.camino, "/datafeed/") ? "duka" : empieza(p.camino, "/data/") ? "binance" : "yahoo";
            if (r.empty() || r.back() != f) r.push_back(f);
        }
        return r;
    }
    // The status file as the first request found it. Requests come on the server's threads,
    // several at once for Dukascopy's chunks.
    std::string estado_en_primera_peticion(const std::vector<std::string>& args) {
        // Shared ownership, because the server keeps the handler after this function returns and
        // the handler still needs the mutex and the text.
        auto m = std::make_shared<std::mutex>();
        auto visto = std::make_shared<std::string>();
        // Takes the place of the handler from SetUp, so every source without a script gets a 404
        // during this run.
        srv.manejador([m, visto](const prueba::Peticion&) {
            std::lock_guard l(*m);
            // Empty text marks that no request has come yet. It also works without a status file,
            // for which contenido returns a non-empty text.
            if (visto->empty()) *visto = contenido(ESTADO());
            return estado(404);
        });
        tarea(args);
        std::lock_guard l(*m);
        return *visto;
    }

    prueba::ServidorPrueba srv;
    prueba::CarpetaDatos datos;
    prueba::RelojPrueba reloj{HOY, static_cast<double>(AHORA)};
};

// Fixes the exact bytes of the status file: key order, spacing, and accents and quotes written as
// they are instead of as escapes. The keys inicio and fin are left out until they have a value.
TEST_F(Tarea, ElRegistroEnUnaLineaConTextoCrudo) {
    EstadoDescarga e;
    e.total = 2;
    e.actual = "empezando…";
    e.errores = {"EURUSD 1h: vuelve a pulsar «Descargar»"};
    escribir_estado(e);
    EXPECT_EQ(contenido(ESTADO()), "{\"en_marcha\": true, \"total\": 2, \"hechos\": 0, \"actual\": \"empezando…\", "
                                   "\"errores\": [\"EURUSD 1h: vuelve a pulsar «Descargar»\"]}");
    e.inicio = "01/02/2024 10:00";
    e.fin = "01/02/2024 10:05";
    e.en_marcha = false;
    escribir_estado(e);
    const std::string texto = contenido(ESTADO());
    EXPECT_EQ(texto.substr(texto.find(", \"inicio")),
              ", \"inicio\": \"01/02/2024 10:00\", \"fin\": \"01/02/2024 10:05\"}");
}

TEST_F(Tarea, BinanceYYahooAntesQueDukascopy) {
    // Dukascopy is listed first but asked last, while the other two keep the order of the list.
    // Hence yahoo, binance, duka.
    EXPECT_EQ(tarea({"duka:forex:EURUSD:1h,yahoo:etf:SPY:1d,binance:cripto:BTCUSDT:1h", "2.0"}), 0);
    EXPECT_EQ(fuentes_pedidas(), (std::vector<std::string>{"yahoo", "binance", "duka"}));
    const std::string texto = contenido(ESTADO());
    EXPECT_EQ(texto.find('\n'), std::string::npos);
    const Json e = comun::leer_json(texto);
    // Collected in file order, so the comparison below checks the order of the keys and not just
    // their presence.
    std::vector<std::string> claves;
    for (const auto& [k, v] : e.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"en_marcha", "total", "hechos", "actual", "errores", "inicio", "fin"}));
    EXPECT_EQ(e["en_marcha"], false);
    EXPECT_EQ(e["total"], 3);
    EXPECT_EQ(e["hechos"], 3);
    EXPECT_EQ(e["actual"], "");
    EXPECT_EQ(e["errores"], Json::array());
    EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "etf_Y-SPY.csv"));
    EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "cripto_BTCUSDT.csv"));
    EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "forex_EURUSD.csv"));
    // Matches the raw text up to the opening quote of inicio, whose value depends on the clock.
    EXPECT_EQ(texto.rfind("{\"en_marcha\": false, \"total\": 3, \"hechos\": 3, \"actual\": \"\", \"errores\": [], \"inicio\": \"", 0), 0u);
}

TEST_F(Tarea, ListasVaciasNoPidenNadaYTerminan) {
    // The last list has one flaw in each id: no interval, an interval that Yahoo is not asked for,
    // a source in capitals, and a symbol that would climb out of the folder. Such ids are dropped
    // without an error line and do not count in total, yet the task ends with 0 and writes a
    // finished status.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {""}, {","}, {"duka:forex:EURUSD,yahoo:etf:SPY:1m,DUKA:forex:EURUSD:1h,yahoo:etf:../x:1d"}}) {
        SCOPED_TRACE(args.empty() ? "(nada)" : args[0]);
        std::string primera_escritura;
        EXPECT_EQ(tarea(args), 0);
        const Json e = estado_final();
        EXPECT_EQ(e["en_marcha"], false);
        EXPECT_EQ(e["total"], 0);
        EXPECT_EQ(e["hechos"], 0);
        EXPECT_EQ(e["errores"], Json::array());
        EXPECT_TRUE(e.contains("inicio") && e.contains("fin"));
    }
    // Checked once after the loop, so it covers the four lists together.
    EXPECT_TRUE(srv.peticiones().empty());
}

TEST_F(Tarea, YahooAvisaAntesDeSuPeticion) {
    // Yahoo names the item in the status before asking for it, so a slow answer does not leave the
    // earlier text on screen.
    const std::string visto = estado_en_primera_peticion({"yahoo:etf:SPY:1d"});
    // The progress report "SPY 1d" was written before the request.
    EXPECT_EQ(comun::leer_json(visto)["actual"], "SPY 1d");
    EXPECT_EQ(comun::leer_json(visto)["en_marcha"], true);
}

TEST_F(Tarea, ElRegistroDeLaTareaAntesDeLaPrimeraPeticion) {
    // Dukascopy reports only once a chunk is dealt with.
    const std::string visto = estado_en_primera_peticion({"duka:forex:EURUSD:1h"});
    const Json e = comun::leer_json(visto);
    EXPECT_EQ(e["en_marcha"], true);
    // total and inicio are missing from the text that SetUp writes, so finding them here proves
    // that the task itself wrote the status before its first request.
    EXPECT_EQ(e["total"], 1);
    EXPECT_EQ(e["hechos"], 0);
    EXPECT_TRUE(e.contains("inicio")) << visto;
}

TEST_F(Tarea, AnosNoValidosTerminanAntesDeEscribir) {
    const std::string antes = contenido(ESTADO());
    // Some of these parse as numbers and are still refused: inf, nan, 1e9 and 100.5. As 100 is
    // accepted further down, the upper limit lies at 100 or just above it. An empty text is an
    // error, unlike leaving the argument out.
    for (const char* anos : {"x", "inf", "nan", "1e9", "", "2,0", "100.5"}) {
        SCOPED_TRACE(anos);
        EXPECT_NE(tarea({"yahoo:etf:SPY:1d", anos}), 0);
        // The status keeps the text from SetUp, so a refused call leaves no half-started record.
        EXPECT_EQ(contenido(ESTADO()), antes);
    }
    EXPECT_TRUE(srv.peticiones().empty());
    // Surrounding spaces, a plus sign and an exponent are accepted.
    EXPECT_EQ(leer_anos(" 0.5 "), 0.5);
    EXPECT_EQ(leer_anos("100"), 100.0);
    EXPECT_EQ(leer_anos("+1e1"), 10.0);
}

TEST_F(Tarea, MedioAnoPideCientoOchentaYDosDias) {
    // Binance 5m: 2018-03-15 − 182 days = 2017-09-14, so the first month asked is 2017-09.
    EXPECT_EQ(tarea({"binance:cripto:ETHUSDT:5m", "0.5"}), 0);
    const auto p = srv.peticiones();
    ASSERT_FALSE(p.empty());
    // Both edges are checked: September 2017 must be asked for, and August 2017 must not. Counting
    // 0.5 years as 182 days drops the half of 182.5.
    bool septiembre = false;
    for (const auto& x : p) septiembre |= x.camino.find("ETHUSDT-5m-2017-09.zip") != std::string::npos;
    EXPECT_TRUE(septiembre);
    for (const auto& x : p) EXPECT_EQ(x.camino.find("2017-08"), std::string::npos);
}

TEST_F(Tarea, CadaFalloEsUnaLineaYLaSiguienteSigue) {
    // Scripts win over the handler, so just these three paths fail, each in its own way: a server
    // error, bytes that begin like a zip but are not one, and a chart without a result. The last
    // two ids are answered as usual.
    srv.guion("/data/spot/monthly/klines/BTCUSDT/1h/BTCUSDT-1h-2018-02.zip", {estado(500)});
    srv.guion("/data/spot/monthly/klines/ETHUSDT/1h/ETHUSDT-1h-2018-01.zip", {cuerpo("PK\x03\x04 roto «…»")});
    srv.guion("/v8/finance/chart/QQQ", {cuerpo(R"({"chart":{"result":null}})")});
    EXPECT_EQ(tarea({"binance:cripto:BTCUSDT:1h,binance:cripto:ETHUSDT:1h,yahoo:etf:QQQ:1d,yahoo:etf:IWM:1h,"
                     "yahoo:etf:SPY:1d"}),
              0);
    const Json e = estado_final();
    // hechos counts the ids that were dealt with, failed ones included, so it reaches total.
    EXPECT_EQ(e["hechos"], 5);
    EXPECT_EQ(e["total"], 5);
    ASSERT_EQ(e["errores"].size(), 3u) << e.dump();
    // A source that gives no usable answer has a fixed sentence after the symbol and interval.
    // Failures that arrive as an exception start with the full id and the type's name instead.
    EXPECT_EQ(e["errores"][0], "BTCUSDT 1h: la fuente no respondió (se retomará la próxima vez)");
    for (int i : {1, 2}) {
        const std::string l = e["errores"][i];
        // The limit of 160 is the same one that escribir_estado's readers see in the other tests,
        // measured here with comun::largo.
        EXPECT_LE(comun::largo(l), 160u);
        EXPECT_TRUE(empieza(l, i == 1 ? "binance:cripto:ETHUSDT:1h: ErrorDescarga: " : "yahoo:etf:QQQ:1d: ErrorDescarga: "))
            << l;
    }
    EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "etf_Y-SPY.csv"));
}

TEST_F(Tarea, TodoFallaYHechosLlegaATotal) {
    srv.manejador([](const prueba::Peticion&) { return estado(500); });
    // SPY is listed twice and handled twice: the repeat is not merged, so total is 3 and there are
    // three error lines.
    EXPECT_EQ(tarea({"yahoo:etf:SPY:1d,yahoo:accion:AAPL:5m,yahoo:etf:SPY:1d"}), 0);
    const Json e = estado_final();
    EXPECT_EQ(e["hechos"], 3);
    EXPECT_EQ(e["total"], 3);
    EXPECT_EQ(e["errores"].size(), 3u);
    EXPECT_EQ(e["errores"][1], "AAPL 5m: la fuente no respondió (se retomará la próxima vez)");
}

TEST_F(Tarea, ArchivoDeOtroOrigenNoSeMezcla) {
    const fs::path eurusd = rutas::MERCADOS() / "forex_EURUSD.csv";
    const std::string antes = "1514764800,1.2001,1.2002,1.2,1.2001,10\n";
    comun::escribir_atomico(eurusd, antes);
    comun::escribir_atomico(rutas::MINUTOS() / "etf_SPY_5m.csv", antes);
    // Records where each file came from. The first two belong to other origins and already exist
    // on disk; etf_Y-SPY is marked as csv but has no file yet, and its download goes ahead.
    comun::escribir_atomico(rutas::USUARIO() / "fuentes_datos.json",
                            R"({"forex_EURUSD": {"fuente": "mt5"}, "etf_SPY_5m": {"fuente": "corredor"}, "etf_Y-SPY": {"fuente": "csv"}})");
    EXPECT_EQ(tarea({"duka:forex:EURUSD:1h,yahoo:etf:SPY:5m,yahoo:etf:SPY:1d"}), 0);
    // The refused files must keep their bytes exactly; the refusal goes to errores and the
    // remaining ids continue.
    EXPECT_EQ(contenido(eurusd), antes);
    EXPECT_EQ(contenido(rutas::MINUTOS() / "etf_SPY_5m.csv"), antes);
    EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "etf_Y-SPY.csv"));
    const Json e = estado_final();
    EXPECT_EQ(e["hechos"], 3);
    // Yahoo's line comes first although EURUSD heads the list, because Dukascopy's ids are handled
    // last.
    EXPECT_EQ(e["errores"], Json::array({
        "yahoo:etf:SPY:5m: el archivo etf_SPY_5m.csv viene de Interactive Brokers y tiene otras unidades de precio; no se mezcla con la descarga",
        "duka:forex:EURUSD:1h: el archivo forex_EURUSD.csv viene de MetaTrader 5 y tiene otras unidades de precio; no se mezcla con la descarga"}));
    for (const auto& l : e["errores"]) EXPECT_LE(comun::largo(l.get<std::string>()), 160u);
    // One chart request for two SPY ids: the 5m one was refused before anything was asked.
    EXPECT_EQ(srv.cuantas("/v8/finance/chart/SPY"), 1u);
}

// No source can be reached: every id ends with its source's error, each source stopping after
// its first fetches, and the task ends well within a minute and a half (waits are injected).
TEST(TareaSinConexion, CadaFuenteTerminaConSuErrorEnEspanol) {
    // The server's certificate is signed by autoridad, while ORVANTA_CA will point to otra, so the
    // connection opens and the trust check fails.
    prueba::AutoridadPrueba autoridad, otra;
    prueba::ServidorPrueba seguro{autoridad, "127.0.0.1"};
    const ::prueba::PuertoCerrado cerrado;
    const std::string cerrada = cerrado.base();
    struct Caso {
        const char* nombre;
        std::string base;
        const char* ante_la_fuente;  // what follows the id, up to the source's name
        std::string tras_la_fuente;
    };
    // The messages show host and port without the scheme, so 7 characters are cut from the http
    // address and 8 from the https one. The second text stops at the open parenthesis, because the
    // detail after it is not fixed.
    const Caso casos[] = {
        {"conexión rechazada", cerrada, "ErrorDescarga: No hay conexión con ",
         ": " + cerrada.substr(7) + " rechaza la conexión o no se puede llegar a él"},
        {"certificado de otra autoridad", seguro.base(), "ErrorDescarga: El certificado de ",
         " no es de confianza (" + seguro.base().substr(8) + ": "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        prueba::CarpetaDatos datos;
        otra.escribir_pem(datos.ruta() / "otra.pem");
        comun::fijar_entorno("ORVANTA_CA", (datos.ruta() / "otra.pem").string());
        for (const char* v : VARIABLES) comun::fijar_entorno(v, c.base + (v == VARIABLES[0] ? "/datafeed/" : ""));
        reiniciar();
        prueba::RelojPrueba reloj{HOY, static_cast<double>(AHORA)};
        const auto t0 = ch::steady_clock::now();
        EXPECT_EQ(tarea({"duka:forex:EURUSD:1h,yahoo:etf:SPY:1d,binance:cripto:BTCUSDT:1h,duka:forex:GBPUSD:1m"}), 0);
        // Real time, not the test clock: the waits between tries are recorded instead of slept, so
        // what remains is the time of the connections themselves.
        EXPECT_LT(ch::steady_clock::now() - t0, ch::seconds(90));
        const Json e = comun::leer_json(contenido(ESTADO()));
        EXPECT_EQ(e["en_marcha"], false);
        EXPECT_EQ(e["hechos"], 4);
        ASSERT_EQ(e["errores"].size(), 4u) << e.dump();
        // Expected order of the errors, not of the request: Yahoo and Binance as listed, then both
        // Dukascopy ids as listed.
        const std::pair<const char*, const char*> lineas[] = {{"yahoo:etf:SPY:1d", "Yahoo"},
                                                              {"binance:cripto:BTCUSDT:1h", "Binance"},
                                                              {"duka:forex:EURUSD:1h", "Dukascopy"},
                                                              {"duka:forex:GBPUSD:1m", "Dukascopy"}};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string l = e["errores"][i];
            const std::string inicio = std::string(lineas[i].first) + ": " + c.ante_la_fuente + lineas[i].second + c.tras_la_fuente;
            // The expected start is cut to 160 like the line itself, since a long start could
            // otherwise never match. Comparing only that many characters leaves the TLS detail
            // free.
            EXPECT_EQ(l.substr(0, inicio.size()), comun::cortar_utf8(inicio, 160)) << l;
        }
        // Each source waited for at most its first fetches' tries, not for every chunk's.
        EXPECT_LE(reloj.esperas().size(), 4u * 2 + 3 + 4 * 3) << reloj.esperas().size();
        // Cleared at the end of each case, because the addresses belong to servers and ports that
        // live no longer than this test.
        for (const char* v : VARIABLES) comun::fijar_entorno(v, "");
        ::unsetenv("ORVANTA_CA");
        reiniciar();
    }
}

}  // namespace
}  // namespace descargar
