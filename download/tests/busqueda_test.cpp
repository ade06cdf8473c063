// The catalogue listing and the market search, with local stand-ins of Binance's price list
// and Yahoo's search service.
#include "download/busqueda.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "download/modulo.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "download/tests/fuentes_prueba.hpp"
#include "download/tests/servidor_prueba.hpp"
#include "paths/rutas.hpp"

namespace descargar {
namespace {

namespace ch = std::chrono;
namespace fs = std::filesystem;
using comun::Json;
using prueba::cuerpo;
using prueba::estado;

constexpr ch::year_month_day HOY{ch::year{2024} / 5 / 10};
const char* const TICKER = "/api/v3/ticker/price";
const char* const BUSQUEDA = "/v1/finance/search";

// Keeps the order of the list, so the tests check the order of the catalogue as well as the flags.
std::vector<std::string> ids_descargados(const Json& lista) {
    std::vector<std::string> r;
    for (const auto& e : lista)
        if (e["descargado"].get<bool>()) r.push_back(e["id"]);
    return r;
}

std::vector<std::string> simbolos(const Json& lista) {
    std::vector<std::string> r;
    for (const auto& e : lista) r.push_back(e["sim"]);
    return r;
}

TEST(Catalogo, CarpetasVaciasYArchivosPresentes) {
    prueba::CarpetaDatos datos;
    fs::create_directories(rutas::MERCADOS());
    fs::create_directories(rutas::MINUTOS());
    const Json vacio = catalogo();
    // One entry per market and bar size: 28 markets from duka and Binance with two sizes each make
    // 56, and 59 from Yahoo with three make 177, together 233.
    ASSERT_EQ(vacio.size(), 233u);
    EXPECT_EQ(vacio.front().dump(), R"({"id":"duka:forex:EURUSD:1h","clase":"forex","sim":"EURUSD","nombre":"EUR/USD","fuente":"duka","velas":"1h","descargado":false})");
    EXPECT_EQ(vacio.back()["id"], "yahoo:accion:GS:5m");
    EXPECT_TRUE(ids_descargados(vacio).empty());

    // The files are empty: presence under the exact name is what counts. Upper case in the name or
    // the extension, a trailing ".tmp.123" or ".vacios" and an added "_viejo" do not mark a market
    // as downloaded.
    for (const char* n : {"forex_EURUSD.csv", "etf_Y-SPY.csv", "FOREX_GBPUSD.CSV", "forex_USDJPY.CSV",
                          "forex_AUDUSD.csv.tmp.123", "forex_USDCAD.csv.vacios", "forex_USDCHF_viejo.csv"})
        comun::escribir_atomico(rutas::MERCADOS() / n, "");
    comun::escribir_atomico(rutas::MINUTOS() / "forex_EURUSD_1m.csv", "");
    EXPECT_EQ(ids_descargados(catalogo()),
              (std::vector<std::string>{"duka:forex:EURUSD:1h", "duka:forex:EURUSD:1m", "yahoo:etf:SPY:1d"}));

    // An empty folder is a normal state, but a folder that is gone throws instead of listing its
    // markets as not downloaded.
    fs::remove_all(rutas::MINUTOS());
    EXPECT_THROW(catalogo(), ErrorDescarga);
}

// One local server plays both Binance and Yahoo, told apart by path. The pair list outlives a
// search, so it is forgotten before and after each test; otherwise the request counts would depend
// on test order.
class Buscar : public ::testing::Test {
protected:
    void SetUp() override {
        comun::fijar_entorno("ORVANTA_URL_BINANCE_API", srv.base());
        comun::fijar_entorno("ORVANTA_URL_YAHOO_BUSQUEDA", srv.base());
        reiniciar();
        olvidar_pares();
        srv.guion(TICKER, {cuerpo(prueba::ticker({"BTCEUR", "ETHBTC", "SOLUSDT", "BTCUSDT", "SOLEUR", "BTCUSDC",
                                                  "SOLUSDC", "BTCUPUSDT"}))});
        srv.guion(BUSQUEDA, {cuerpo(prueba::busqueda({}))});
    }
    void TearDown() override {
        comun::fijar_entorno("ORVANTA_URL_BINANCE_API", "");
        comun::fijar_entorno("ORVANTA_URL_YAHOO_BUSQUEDA", "");
        olvidar_pares();
    }
    // The query of the last Yahoo search.
    std::string ultima_consulta() const {
        // Later matches overwrite earlier ones, so the latest query remains. It is empty if Yahoo
        // was not asked.
        std::string r;
        for (const auto& p : srv.peticiones())
            if (p.camino == BUSQUEDA) r = p.consulta;
        return r;
    }

    prueba::ServidorPrueba srv;
    prueba::CarpetaDatos datos;
    prueba::RelojPrueba reloj{HOY, 1e9};
    std::set<motor::Clave> hay;
};

TEST_F(Buscar, ConsultaCortaNoPideNada) {
    // Blanks are trimmed first and length is counted in characters, not bytes: "é" takes two bytes
    // in UTF-8 but is still one character, too short to search.
    for (const char* q : {" a ", "", "é", "  \t\n"}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(buscar(q, hay), Json::array());
    }
    EXPECT_TRUE(srv.peticiones().empty());
}

TEST_F(Buscar, CatalogoBinanceYTraducciones) {
    struct Caso {
        const char* q;
        std::vector<std::string> sims;
        const char* consulta;  // sent to Yahoo
    };
    // Known words are translated before Yahoo is asked, whatever their case or accents: "PETRÓLEO"
    // goes out as "crude oil". Other text keeps its case and loses its outer blanks. A part of a
    // word is not translated: "go" finds AVGO and GOOGL by symbol, but not gold. In the query a
    // space becomes "+", and "/" and accented letters are percent-encoded.
    const Caso casos[] = {
        {"Oro", {"XAUUSD"}, "q=gold&quotesCount=12&newsCount=0"},
        {"gold", {"XAUUSD"}, "q=gold&quotesCount=12&newsCount=0"},
        {"go", {"AVGO", "GOOGL"}, "q=go&quotesCount=12&newsCount=0"},
        {"bitcoin", {"BTCUSDT", "BTCEUR", "BTCUSDC"}, "q=bitcoin&quotesCount=12&newsCount=0"},
        {"btc/usdt", {"BTCUSDT"}, "q=btc%2Fusdt&quotesCount=12&newsCount=0"},
        {"sol", {"SOLUSDT", "SOLEUR", "SOLUSDC"}, "q=sol&quotesCount=12&newsCount=0"},
        {"Gas Natural", {"GASCMDUSD"}, "q=natural+gas&quotesCount=12&newsCount=0"},
        {"ibex", {}, "q=ibex+35&quotesCount=12&newsCount=0"},
        {"PETRÓLEO", {"BRENTCMDUSD", "LIGHTCMDUSD"}, "q=crude+oil&quotesCount=12&newsCount=0"},
        {"  Apple Inc ", {}, "q=Apple+Inc&quotesCount=12&newsCount=0"},
        {"Crème", {}, "q=Cr%C3%A8me&quotesCount=12&newsCount=0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.q);
        EXPECT_EQ(simbolos(buscar(c.q, hay)), c.sims);
        EXPECT_EQ(ultima_consulta(), c.consulta);
    }
    // The eleven searches share one download of the pair list.
    EXPECT_EQ(srv.cuantas(TICKER), 1u);

    const Json oro = buscar("Oro", hay);
    EXPECT_EQ(comun::escribir_json(oro.front(), comun::EstiloJson::respuesta()),
              R"({"clase": "materia", "sim": "XAUUSD", "nombre": "Oro", "fuente": "duka", "origen": "catálogo", "ids": ["duka:materia:XAUUSD:1h"], "descargado": false})");
    const Json btc = buscar("bitcoin", hay);
    EXPECT_EQ(btc[1]["nombre"], "BTC/EUR · Binance");
    EXPECT_EQ(btc[1]["origen"], "Binance");
    // A pair outside the catalogue offers hourly candles alone.
    EXPECT_EQ(btc[1]["ids"], Json::array({"binance:cripto:BTCEUR:1h"}));
    EXPECT_EQ(btc[2]["nombre"], "BTC/USDC · Binance");
}

TEST_F(Buscar, CotizacionesDeYahoo) {
    // Of the nine quotes three survive, which with the catalogue row makes four results. A symbol
    // that is missing, contains a blank or a line break, or has 25 characters drops the quote. The
    // name comes from shortname, then longname, then the symbol, skipping null and empty values;
    // the exchange follows after " · " when there is one.
    srv.guion(BUSQUEDA, {cuerpo(prueba::busqueda({
                            prueba::quote("SPY", "ETF", "SPDR S&P 500"),           // catalogue gave it under etf: dropped
                            prueba::quote("SPY", "EQUITY", "  SPY acción  "),       // another class: kept
                            prueba::quote("SPX", "OPTION", "opción"),               // unknown type
                            R"({"quoteType":"ETF","shortname":"sin símbolo"})",
                            prueba::quote("A B", "EQUITY", "blanco"),
                            prueba::quote("ABCDEFGHIJKLMNOPQRSTUVWXY", "EQUITY", "25"),
                            prueba::quote("SPYX\\n", "EQUITY", "salto"),
                            R"({"quoteType":"INDEX","symbol":"^GSPC","longname":"S&P 500 Index","exchDisp":""})",
                            R"({"quoteType":"FUTURE","symbol":"GC=F","shortname":null,"longname":"","exchDisp":"COMEX"})",
                        }))});
    // The key carries the class and the "Y-" of the daily file name, so the share SPY counts as
    // downloaded while the fund SPY does not.
    hay = {{"accion", "Y-SPY"}};
    const Json r = buscar("spy", hay);
    ASSERT_EQ(r.size(), 4u) << r.dump();
    EXPECT_EQ(r[0]["origen"], "catálogo");
    EXPECT_EQ(r[0]["ids"], Json::array({"yahoo:etf:SPY:1h", "yahoo:etf:SPY:1d"}));
    EXPECT_FALSE(r[0]["descargado"]);
    EXPECT_EQ(r[1].dump(), R"({"clase":"accion","sim":"SPY","nombre":"SPY acción · NYSEArca","fuente":"yahoo","origen":"Yahoo","ids":["yahoo:accion:SPY:1h","yahoo:accion:SPY:1d"],"descargado":true})");
    EXPECT_EQ(r[2]["nombre"], "S&P 500 Index");
    EXPECT_EQ(r[2]["clase"], "indice");
    EXPECT_EQ(r[3]["nombre"], "GC=F · COMEX");
}

TEST_F(Buscar, CuarentaComoMuchoYYahooSeCortaPrimero) {
    std::vector<std::string> quotes;
    for (int i = 0; i < 30; ++i) quotes.push_back(prueba::quote("Z" + std::to_string(i), "EQUITY", "z"));
    srv.guion(BUSQUEDA, {cuerpo(prueba::busqueda(quotes))});
    // "us" stands in 23 catalogue symbols.
    const Json u = buscar("us", hay);
    // The 23 catalogue rows leave 17 places, so of the 30 quotes Z0 to Z16 fit and the rest are
    // cut.
    ASSERT_EQ(u.size(), 40u);
    EXPECT_EQ(u[22]["origen"], "catálogo");
    EXPECT_EQ(u[23]["sim"], "Z0");
    EXPECT_EQ(u.back()["sim"], "Z16");
}

TEST_F(Buscar, CacheDeParesConReloj) {
    // The installed clock keeps a copy of the lambda, so the time is held by a shared pointer and
    // stays valid after this function returns.
    auto ahora = std::make_shared<std::atomic<double>>(1e9);
    Reloj r;
    r.ahora = [ahora] { return ahora->load(); };
    r.dormir = [](double) {};
    instalar_reloj(r);
    buscar("sol", hay);
    *ahora = 1e9 + 86400;
    buscar("sol", hay);
    // A list exactly 86400 seconds old is still used; half a second more makes it stale.
    EXPECT_EQ(srv.cuantas(TICKER), 1u);
    *ahora = 1e9 + 86400.5;
    buscar("sol", hay);
    EXPECT_EQ(srv.cuantas(TICKER), 2u);

    // No answer: the old list serves, and the next search asks again.
    srv.guion(TICKER, {estado(500), estado(500), cuerpo(prueba::ticker({"SOLEUR"}))});
    *ahora = 1e9 + 3 * 86400;
    EXPECT_EQ(simbolos(buscar("sol", hay)), (std::vector<std::string>{"SOLUSDT", "SOLEUR", "SOLUSDC"}));
    // The failed refresh took two attempts, from 2 requests to 4. It did not renew the age of the
    // old list, so the next search asks again and makes 5.
    EXPECT_EQ(srv.cuantas(TICKER), 4u);
    EXPECT_EQ(simbolos(buscar("sol", hay)), (std::vector<std::string>{"SOLUSDT", "SOLEUR"}));
    EXPECT_EQ(srv.cuantas(TICKER), 5u);
}

TEST_F(Buscar, TickerQueNoEsJsonYBusquedasALaVez) {
    srv.guion(TICKER, {cuerpo("<html>mantenimiento</html>")});
    // The catalogue row still comes back and Yahoo is still asked: a broken pair list costs the
    // search just its Binance part.
    EXPECT_EQ(simbolos(buscar("sol", hay)), std::vector<std::string>{"SOLUSDT"});
    EXPECT_EQ(srv.cuantas(BUSQUEDA), 1u);

    olvidar_pares();
    srv.olvidar();
    prueba::Respuesta lenta = cuerpo(prueba::ticker({"SOLEUR"}));
    // The delay keeps the first request open while the other searches arrive. They must wait for
    // its result rather than send their own, hence one request for four threads.
    lenta.demora = 0.3;
    srv.guion(TICKER, {lenta});
    std::vector<std::thread> hilos;
    // Sized before the threads start. Each thread writes its own element and nothing reallocates,
    // so no lock is needed.
    std::vector<Json> res(4);
    for (int i = 0; i < 4; ++i) hilos.emplace_back([&, i] { res[i] = buscar("sol", hay); });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(srv.cuantas(TICKER), 1u);
    for (const auto& x : res) EXPECT_EQ(simbolos(x), (std::vector<std::string>{"SOLUSDT", "SOLEUR"}));
}

TEST_F(Buscar, YahooCalladoDevuelveElCatalogo) {
    prueba::Respuesta callada = cuerpo(prueba::busqueda({prueba::quote("GLD2", "ETF", "tarde")}));
    callada.demora = 12;
    srv.guion(BUSQUEDA, {callada});
    const double t0 = comun::reloj_monotono();
    std::vector<std::string> sin_respuesta;
    EXPECT_EQ(simbolos(buscar("oro", hay, &sin_respuesta)), std::vector<std::string>{"XAUUSD"});
    const double t = comun::reloj_monotono() - t0;
    EXPECT_GE(t, 7.5);
    // The limit lies below the 12 second delay, so passing means the search gave up on Yahoo
    // instead of waiting for the late answer.
    EXPECT_LT(t, 11.0);
    EXPECT_EQ(reloj.esperas(), std::vector<double>{4});
    EXPECT_EQ(sin_respuesta, std::vector<std::string>{"Yahoo"});
}

// The sources that could not be asked, for the page to say so: an answer 404 or an old pair
// list is an answer; no pair list at all, or a broken one, is not.
TEST_F(Buscar, FuentesSinRespuesta) {
    std::vector<std::string> sin;
    buscar("sol", hay, &sin);
    EXPECT_TRUE(sin.empty());
    srv.guion(BUSQUEDA, {estado(404)});
    buscar("sol", hay, &sin);
    EXPECT_TRUE(sin.empty());
    olvidar_pares();
    // Two answers, because a failed download of the list is tried twice. With the list forgotten
    // there is no old one to fall back on.
    srv.guion(TICKER, {estado(500), estado(500)});
    buscar("sol", hay, &sin);
    EXPECT_EQ(sin, std::vector<std::string>{"Binance"});
    // Emptied by hand, so the name found below must come from the next search. The pairs need no
    // forgetting here, as the failed attempts left no list behind.
    sin.clear();
    srv.guion(TICKER, {cuerpo("<html>mantenimiento</html>")});
    buscar("sol", hay, &sin);
    EXPECT_EQ(sin, std::vector<std::string>{"Binance"});
}

}  // namespace
}  // namespace descargar
