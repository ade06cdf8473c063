// The import of terminal export files: clocks kept, set by hand or found, candle files in UTC,
// their names beside files of other sources, and the two JSON files of the data folder.
#include "import/importacion.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "binance_local.hpp"
#include "carpeta.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "common/numeros.hpp"
#include "import/errores.hpp"
#include "import/fechas.hpp"
#include "import/mensajes.hpp"
#include "paths/rutas.hpp"

namespace {

namespace fs = std::filesystem;
using pasavelas::Apertura;
using pasavelas::Detectores;
using pasavelas::Json;
using pasavelas::ResultadoReferencia;
using prueba::seg;

// One row to write into an export file. Prices are text, so that a test can also write values no
// number would give, such as a blank.
struct Fila {
    // Seconds on the server's clock, as the file holds them; they match UTC only if the server's
    // offset is 0.
    std::int64_t t;
    std::string precio;  // open, high, low and close
    // Empty means the same as precio, so a test that wants a blank low must pass " ".
    std::string low;     // low when different
};

class Importacion : public prueba::Carpetas {
protected:
    // The base runs first because casa_ is used right after. The market and minute folders are
    // made here so that tests can place files in them before any import.
    void SetUp() override {
        Carpetas::SetUp();
        const fs::path m = casa_ / ".wine" / "drive_c" / "Program Files" / "MetaTrader 5" / "MQL5";
        fs::create_directories(m / "Scripts");
        fs::create_directories(m / "Files" / "Orvanta");
        // In resolved form and taken after the folders exist, since canonical fails on a missing
        // path.
        exportes_ = fs::canonical(m) / "Files" / "Orvanta";
        fs::create_directories(rutas::MERCADOS());
        fs::create_directories(rutas::MINUTOS());
    }

    // An export file of our script; returns its path as the listing gives it.
    std::string exportar(const std::string& nombre, const std::string& cabecera, const std::vector<Fila>& filas) {
        std::string s = "#OV1 " + cabecera + "\r\ntime,open,high,low,close,volume,spread\r\n";
        for (const auto& f : filas)
            s += std::to_string(f.t) + "," + f.precio + "," + f.precio + "," + (f.low.empty() ? f.precio : f.low) + "," +
                 f.precio + ",10,0\r\n";
        escribir(exportes_ / nombre, s);
        return (exportes_ / nombre).string();
    }
    // Pairs times and closes by index, so cierres must be at least as long as t. The prices are
    // written with comun::repr, which lets a test look for exactly the same text in the candle
    // file.
    std::string exportar(const std::string& nombre, const std::string& cabecera, const std::vector<std::int64_t>& t,
                         const std::vector<double>& cierres) {
        std::vector<Fila> filas;
        for (std::size_t i = 0; i < t.size(); ++i) filas.push_back({t[i], comun::repr(cierres[i]), ""});
        return exportar(nombre, cabecera, filas);
    }
    // Some hourly bars of a server.
    std::string horas(const std::string& nombre, const std::string& simbolo, const std::string& servidor, int n = 48) {
        // Hourly bars from 2024-01-08 00:00 on the server's clock, with prices running from 1.10
        // to 1.19 and round again. The same nombre replaces the earlier file.
        std::vector<Fila> f;
        for (int i = 0; i < n; ++i) f.push_back({seg(2024, 1, 8) + i * 3600, "1.1" + std::to_string(i % 10), ""});
        return exportar(nombre, "simbolo=" + simbolo + " tf=H1 servidor=" + servidor, f);
    }

    static Json json(const fs::path& p) { return Json::parse(leer(p)); }
    static void guardar(const fs::path& p, const std::string& texto) { escribir(p, texto); }
    fs::path mercado(const std::string& nombre) const { return rutas::MERCADOS() / nombre; }

    // Finders that answer from a script and record what they were asked.
    struct Guion {
        // Answers are handed out from the front, one for each question, and removed. Once the list
        // is empty the finder reports nothing found.
        std::vector<std::optional<ResultadoReferencia>> referencias;
        std::vector<std::optional<Apertura>> aperturas;
        // Filled before the answer is chosen, so questions that found nothing are recorded too, in
        // the order asked.
        std::vector<std::string> pares;
        std::vector<int> anclas;
        // The two functions keep a pointer to this Guion, so it must stay alive and in place while
        // the import uses them.
        Detectores detectores() {
            Detectores d;
            d.referencia = [this](auto, auto, const std::string& par) {
                pares.push_back(par);
                if (referencias.empty()) return std::optional<ResultadoReferencia>();
                auto r = referencias.front();
                referencias.erase(referencias.begin());
                return r;
            };
            d.apertura = [this](auto, int ancla) {
                anclas.push_back(ancla);
                if (aperturas.empty()) return std::optional<Apertura>();
                auto r = aperturas.front();
                aperturas.erase(aperturas.begin());
                return r;
            };
            return d;
        }
    };

    fs::path exportes_;
};

TEST_F(Importacion, RelojPorBinanceHorasEnUtcYDiasDelServidor) {
    descargar::prueba::RelojPrueba reloj{std::chrono::year{2025} / 7 / 1};
    // 18 * 730 is 13140 hours, or 547.5 days, which from 2024-01-01 reach 2025-07-01: the day set
    // on the clock above and the last day expected in the detail.
    const auto p = prueba::paseo(seg(2024, 1, 1), 18 * 730, 7);
    // The local server offers the walk as EURUSDT, and the export below holds the same walk
    // stamped with a clock of GMT+2 and European summer time. Comparing the two must therefore
    // give back 2 and "europa".
    prueba::BinanceLocal binance("EURUSDT", p);
    const auto h1 = exportar("EURUSD_H1.csv", "simbolo=EURUSD tf=H1 servidor=Broker-Demo descripcion=Euro vs Dólar",
                             prueba::sellado(p, 2, "europa"), p.cierre);
    // A daily file of the same server, whose days must come through without any shift.
    const auto d1 = exportar("GBPUSD_D1.csv", "simbolo=GBPUSD tf=D1 servidor=Broker-Demo",
                             std::vector<Fila>{{seg(2024, 3, 15), "1.27", ""}, {seg(2024, 3, 18), "1.28", ""}});

    const auto r = pasavelas::importar({h1, d1});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.mensaje.starts_with("2 de 2 archivos importados. Broker-Demo: GMT+2 en invierno, con horario de "
                                      "verano europeo (averiguado comparando con Binance)"))
        << r.mensaje;

    const Json srv = json(pasavelas::SERVIDORES());
    const Json& reg = srv.at("Broker-Demo");
    // Gathered in the order the file holds them, so the vector comparison also checks the order of
    // the keys.
    std::vector<std::string> claves;
    for (const auto& [k, v] : reg.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"desfase", "regla", "correlacion", "auto", "metodo", "referencia"}));
    EXPECT_EQ(reg["desfase"], 2);
    EXPECT_EQ(reg["regla"], "europa");
    EXPECT_GE(reg["correlacion"].get<double>(), 0.99);
    EXPECT_EQ(reg["auto"], true);
    EXPECT_EQ(reg["metodo"], "referencia");
    EXPECT_EQ(reg["referencia"], "EURUSD");

    // The hourly file in UTC: the walk's own hours.
    const std::string velas = leer(mercado("forex_EURUSD.csv"));
    // The export stamps 00:00 UTC as 02:00 in winter, so finding the walk's first time shows that
    // the offset was taken off. Open equals close because each exported row repeats a single
    // price.
    EXPECT_TRUE(velas.starts_with(std::to_string(p.utc.front()) + "," + comun::repr(p.cierre.front()) + ","));
    EXPECT_NE(velas.find("\n" + std::to_string(p.utc.back()) + ","), std::string::npos);
    // Daily bars keep midnight of the server's day, with no two hours taken off, and the file name
    // carries "Y-" before the symbol.
    EXPECT_EQ(leer(mercado("forex_Y-GBPUSD.csv")),
              std::to_string(seg(2024, 3, 15)) + ",1.27,1.27,1.27,1.27,10\n" + std::to_string(seg(2024, 3, 18)) +
                  ",1.28,1.28,1.28,1.28,10\n");
    // One entry for each candle file, keyed by the file's name without its extension.
    EXPECT_EQ(json(pasavelas::FUENTES()),
              Json::parse(R"({"forex_EURUSD": {"fuente": "mt5", "servidor": "Broker-Demo", "simbolo_bróker": "EURUSD"},
                              "forex_Y-GBPUSD": {"fuente": "mt5", "servidor": "Broker-Demo", "simbolo_bróker": "GBPUSD"}})"));
    // The bar count is copied from the result itself, so this compares the other fields and the
    // set of keys but not the number.
    EXPECT_EQ(r.detalle[0], Json::parse(R"({"simbolo": "EURUSD", "tf": "1h", "clase": "forex", "ok": true,
        "velas": )" + std::to_string(r.detalle[0]["velas"].get<int>()) + R"(, "desde": "2024-01-01", "hasta": "2025-07-01"})"));

    // A clock found by reference is never looked for again.
    binance.servidor().olvidar();
    // The requests were cleared just before, so an empty list afterwards means that the stored
    // clock was enough.
    EXPECT_TRUE(pasavelas::importar({h1}).ok);
    EXPECT_TRUE(binance.pedidos().empty());
}

TEST_F(Importacion, ServidorSinReloj) {
    Guion g;
    // A minute file needs the server's clock, yet neither it nor the daily file starts a search:
    // both lists of the script are still empty after the import.
    const auto m1 = exportar("EURUSD_M1.csv", "simbolo=EURUSD tf=M1 servidor=Sin-Reloj",
                             std::vector<Fila>{{seg(2024, 1, 8, 10), "1.1", ""}});
    // Rows: a good day, the same day again, a close of 0, an empty low, another good day.
    const auto d1 = exportar("EURUSD_D1.csv", "simbolo=EURUSD tf=D1 servidor=Sin-Reloj",
                             std::vector<Fila>{{seg(2024, 1, 9, 0), "1.1", ""},
                                               {seg(2024, 1, 9, 13), "1.2", ""},
                                               {seg(2024, 1, 10), "0", ""},
                                               {seg(2024, 1, 11), "1.3", " "},
                                               {seg(2024, 1, 8), "1.05", ""}});
    // One imported file is enough for ok, even though the other fails.
    const auto r = pasavelas::importar({m1, d1}, Json(), g.detectores());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.mensaje, "1 de 2 archivos importados. Sin-Reloj: sin averiguar. No se pudo averiguar la hora de "
                         "Sin-Reloj: exporta también un par de divisas (por ejemplo EURUSD en H1) o elígela a mano.");
    EXPECT_EQ(r.detalle[0], Json::parse(R"({"simbolo": "EURUSD", "tf": "1m", "ok": false,
                                            "texto": "hora del servidor sin averiguar"})"));
    // Two of the five rows remain. They are sorted by time, so 8 January comes first although it
    // was written last.
    EXPECT_EQ(r.detalle[1], Json::parse(R"({"simbolo": "EURUSD", "tf": "1d", "clase": "forex", "ok": true, "velas": 2,
                                            "desde": "2024-01-08", "hasta": "2024-01-09"})"));
    // For the repeated 9 January the first row wins: 1.1 from midnight is kept and 1.2 from 13:00
    // dropped, since both fall on the same day.
    EXPECT_EQ(leer(mercado("forex_Y-EURUSD.csv")),
              std::to_string(seg(2024, 1, 8)) + ",1.05,1.05,1.05,1.05,10\n" + std::to_string(seg(2024, 1, 9)) +
                  ",1.1,1.1,1.1,1.1,10\n");
    // The failed file leaves nothing behind, not even an empty one.
    EXPECT_FALSE(fs::exists(rutas::MINUTOS() / "forex_EURUSD_1m.csv"));
    EXPECT_TRUE(g.pares.empty() && g.anclas.empty());

    // Only daily files: no closing sentence; a server without a name shows as "servidor".
    const auto sin_nombre = exportar("GBPUSD_D1.csv", "simbolo=GBPUSD tf=D1", std::vector<Fila>{{seg(2024, 1, 9), "1.2", ""}});
    // The Sin-Reloj file is given first but named second in the message, so the servers do not
    // follow the order of the files.
    const auto r2 = pasavelas::importar({d1, sin_nombre}, Json(), g.detectores());
    EXPECT_EQ(r2.mensaje, "2 de 2 archivos importados. servidor: sin averiguar · Sin-Reloj: sin averiguar");
    const auto r3 = pasavelas::importar({sin_nombre, m1,
                                         exportar("X_M5.csv", "simbolo=EURUSD tf=M5", std::vector<Fila>{{1, "1", ""}})},
                                        Json(), g.detectores());
    EXPECT_EQ(r3.mensaje, "1 de 3 archivos importados. servidor: sin averiguar · Sin-Reloj: sin averiguar. No se pudo "
                          "averiguar la hora de , Sin-Reloj: exporta también un par de divisas (por ejemplo EURUSD en "
                          "H1) o elígela a mano.");
}

TEST_F(Importacion, EleccionDelReloj) {
    // A hand-set clock replaces one found by reference; nothing is compared, now or later.
    guardar(pasavelas::SERVIDORES(), R"({"Srv": {"desfase": 1, "regla": "eeuu", "correlacion": 0.9, "auto": true,
                                                  "metodo": "referencia", "referencia": "EURUSD"}})");
    {
        Guion g;
        const auto f = horas("EURUSD_H1.csv", "EURUSD", "Srv");
        // The hand-set clock takes the place of the whole entry: correlacion, metodo and
        // referencia disappear and auto becomes false.
        pasavelas::importar({f}, Json::parse(R"({"Srv": {"desfase": 3, "regla": "ninguno"}})"), g.detectores());
        EXPECT_EQ(json(pasavelas::SERVIDORES())["Srv"], Json::parse(R"({"desfase": 3, "regla": "ninguno", "auto": false})"));
        // A second import without a hand-set clock must leave that entry alone, and pares stays
        // empty through both calls.
        pasavelas::importar({f}, Json(), g.detectores());
        EXPECT_TRUE(g.pares.empty());
        EXPECT_EQ(json(pasavelas::SERVIDORES())["Srv"], Json::parse(R"({"desfase": 3, "regla": "ninguno", "auto": false})"));
    }
    // A week-opens clock gives way only to a comparison of at least 0.3 and 0.03.
    const std::string apertura = R"({"Ap": {"desfase": 1, "regla": "eeuu", "auto": true, "metodo": "apertura", "referencia": "GBPUSD"}})";
    guardar(pasavelas::SERVIDORES(), apertura);
    const auto eur = horas("EURUSD_H1.csv", "EURUSD", "Ap");
    {
        Guion g;
        // Each answer misses just one limit: the first has 0.5 but only 0.02, the second has 0.5
        // but only 0.29. Neither may replace the stored clock.
        g.referencias = {ResultadoReferencia{2, "europa", 0.5, 0.02}, ResultadoReferencia{2, "europa", 0.29, 0.5}};
        pasavelas::importar({eur}, Json(), g.detectores());
        pasavelas::importar({eur}, Json(), g.detectores());
        EXPECT_EQ(json(pasavelas::SERVIDORES()), Json::parse(apertura));
        EXPECT_TRUE(g.anclas.empty());  // week opens are not searched again
        // Exactly on both limits, so the limits themselves are accepted. The new entry gains a
        // correlacion and no longer says "apertura".
        g.referencias = {ResultadoReferencia{2, "europa", 0.3, 0.03}};
        pasavelas::importar({eur}, Json(), g.detectores());
        EXPECT_EQ(json(pasavelas::SERVIDORES())["Ap"],
                  Json::parse(R"({"desfase": 2, "regla": "europa", "correlacion": 0.3, "auto": true,
                                  "metodo": "referencia", "referencia": "EURUSD"})"));
    }
    // Week opens: 0.9 is accepted, 0.899 is not and the next hourly file is tried.
    for (double primero : {0.899, 0.9}) {
        SCOPED_TRACE(primero);
        guardar(pasavelas::SERVIDORES(), "{}");
        // No reference answers are scripted, so comparing finds nothing and the week opens get
        // their turn.
        Guion g;
        // The second answer is used only when the first is refused; with 0.9 it is never asked
        // for.
        g.aperturas = {Apertura{2, "eeuu", primero}, Apertura{3, "europa", 0.95}};
        const auto r = pasavelas::importar(
            {horas("GBPUSD_H1.csv", "GBPUSD", "Sem"), horas("AAPL_H1.csv", "AAPL", "Sem"), horas("USDJPY_H1.csv", "USDJPY", "Sem")},
            Json(), g.detectores());
        // Three files lead to two questions at most. AAPL, between the two currency pairs, is
        // passed over: the second answer is stored under USDJPY.
        EXPECT_EQ(g.anclas, (primero < 0.9 ? std::vector<int>{17, 17} : std::vector<int>{17}));
        EXPECT_EQ(json(pasavelas::SERVIDORES())["Sem"],
                  primero < 0.9 ? Json::parse(R"({"desfase": 3, "regla": "europa", "auto": true, "metodo": "apertura", "referencia": "USDJPY"})")
                                : Json::parse(R"({"desfase": 2, "regla": "eeuu", "auto": true, "metodo": "apertura", "referencia": "GBPUSD"})"));
        EXPECT_EQ(r.ok, true);
    }
    // Reference markets in the table's order, whatever the file order; letters only decide.
    {
        Guion g;
        guardar(pasavelas::SERVIDORES(), "{}");
        // Gold is given first, yet EURUSDT is asked before PAXGUSDT. Both questions are seen
        // because the empty script finds nothing for the first.
        pasavelas::importar({horas("XAUUSD_H1.csv", "XAUUSD", "Oro"), horas("EURUSD_H1.csv", "EURUSD", "Oro")}, Json(),
                            g.detectores());
        EXPECT_EQ(g.pares, (std::vector<std::string>{"EURUSDT", "PAXGUSDT"}));
    }
    {
        Guion g;
        g.referencias = {ResultadoReferencia{2, "europa", 0.9, 0.2}};
        // The symbol comes from the header, not from the file name, and is matched to a market
        // despite its lower case, slash and suffix.
        const auto r = pasavelas::importar({horas("raro.csv", "eur/usd.m#", "Raro")}, Json(), g.detectores());
        EXPECT_EQ(g.pares, std::vector<std::string>{"EURUSDT"});
        // The shown symbol is in capitals without "/" and "#", whereas the stored referencia below
        // keeps the broker's own spelling.
        EXPECT_EQ(r.detalle[0]["simbolo"], "EURUSD.M");
        EXPECT_EQ(json(pasavelas::SERVIDORES())["Raro"]["referencia"], "eur/usd.m#");
    }
}

TEST_F(Importacion, NombresJuntoAArchivosDeOtrasFuentes) {
    // A hand-set clock of 0 avoids any search and leaves the times unmoved, so only the naming is
    // under test.
    const Json manual = Json::parse(R"({"Srv": {"desfase": 0, "regla": "ninguno"}})");
    struct Caso {
        const char* nombre;
        const char* origen;  // nullptr: no entry
        const char* simbolo;
    };
    // The plain name is used again only when the origins file ties it to the same server. With no
    // entry, another server or another source, the import takes the name with "-MT5".
    const Caso casos[] = {
        {"sin origen", nullptr, "EURUSD-MT5"},
        {"otro servidor", R"({"fuente": "mt5", "servidor": "Otro", "simbolo_bróker": "EURUSD"})", "EURUSD-MT5"},
        {"del bróker", R"({"fuente": "corredor", "conId": 12087792, "tipo": "CASH"})", "EURUSD-MT5"},
        {"el mismo servidor", R"({"fuente": "mt5", "servidor": "Srv", "simbolo_bróker": "EURUSD"})", "EURUSD"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Removes what the previous case wrote, so that the check for this file below speaks of
        // this case alone.
        fs::remove(mercado("forex_EURUSD-MT5.csv"));
        escribir(mercado("forex_EURUSD.csv"), "viejo\n");
        guardar(pasavelas::FUENTES(), c.origen ? std::string(R"({"forex_EURUSD": )") + c.origen + "}" : "{}");
        const auto r = pasavelas::importar({horas("EURUSD_H1.csv", "EURUSD", "Srv")}, manual);
        EXPECT_EQ(r.detalle[0]["simbolo"], c.simbolo);
        // Compares two truths: the old text must survive exactly when the import chose another
        // name, and must be replaced when it kept the plain one.
        EXPECT_EQ(leer(mercado("forex_EURUSD.csv")) == "viejo\n", std::string(c.simbolo) != "EURUSD");
        EXPECT_TRUE(fs::exists(mercado(std::string("forex_") + c.simbolo + ".csv")));
        EXPECT_EQ(json(pasavelas::FUENTES())[std::string("forex_") + c.simbolo]["servidor"], "Srv");
    }
    // Long symbols keep apart from the plain name whatever their length.
    const std::string letras = "ABCDEFGHIJKLMNOPQRST";
    // Names end at 20 characters. "-MT5" is added and the result cut: 17 letters leave room for
    // "-MT" and 19 for "-". With 20 letters the cut would give back the plain name, so the symbol
    // is first shortened to 16.
    const std::pair<std::size_t, std::string> largos[] = {
        {16, "ABCDEFGHIJKLMNOP-MT5"}, {17, "ABCDEFGHIJKLMNOPQ-MT"}, {19, "ABCDEFGHIJKLMNOPQRS-"}, {20, "ABCDEFGHIJKLMNOP-MT5"}};
    for (const auto& [n, esperado] : largos) {
        SCOPED_TRACE(n);
        const std::string s = letras.substr(0, n);
        // Takes the plain name with no entry in the origins file, which forces the import to find
        // another one. These letters match no known symbol, hence the "accion_" prefix.
        escribir(mercado("accion_" + s + ".csv"), "de otra fuente\n");
        const auto r = pasavelas::importar({horas("largo.csv", s, "Srv")}, manual);
        EXPECT_EQ(r.detalle[0]["simbolo"], esperado);
        EXPECT_EQ(leer(mercado("accion_" + s + ".csv")), "de otra fuente\n");
    }
}

TEST_F(Importacion, NadaSeEscribeSinMotivo) {
    // Kept as text and compared as text later, so even a rewrite with the same content but other
    // spacing would show.
    const std::string servidores = R"({"Srv": {"desfase": 0, "regla": "ninguno", "auto": false}})";
    const std::string fuentes = R"({"forex_EURUSD": {"fuente": "mt5", "servidor": "Srv", "simbolo_bróker": "EURUSD"}})";
    guardar(pasavelas::SERVIDORES(), servidores);
    guardar(pasavelas::FUENTES(), fuentes);
    escribir(mercado("forex_EURUSD.csv"), "1,1,1,1,1,1\n");

    // An empty request is answered with a message, not an exception, and leaves both JSON files as
    // they were.
    const auto vacia = pasavelas::importar({});
    EXPECT_FALSE(vacia.ok);
    EXPECT_EQ(vacia.mensaje, pasavelas::mensajes::SIN_ARCHIVOS);
    EXPECT_EQ(vacia.detalle, Json::array());
    EXPECT_EQ(leer(pasavelas::SERVIDORES()), servidores);
    EXPECT_EQ(leer(pasavelas::FUENTES()), fuentes);

    // Every close 0: the good file stays as it was.
    const auto ceros = exportar("EURUSD_H1.csv", "simbolo=EURUSD tf=H1 servidor=Srv",
                                std::vector<Fila>{{seg(2024, 1, 8), "0", ""}, {seg(2024, 1, 8, 1), "0", ""}});
    const auto r = pasavelas::importar({ceros});
    EXPECT_FALSE(r.ok);
    // A file without usable bars is reported in the detail, unlike the requests further down,
    // which throw.
    EXPECT_EQ(r.detalle, Json::parse(R"([{"simbolo": "EURUSD", "tf": "1h", "ok": false, "texto": "sin velas válidas"}])"));
    EXPECT_TRUE(r.mensaje.starts_with("0 de 1 archivos importados. "));
    EXPECT_EQ(leer(mercado("forex_EURUSD.csv")), "1,1,1,1,1,1\n");
    EXPECT_EQ(leer(pasavelas::FUENTES()), fuentes);

    // A damaged origins file stops the import before anything is written.
    const auto bueno = horas("GBPUSD_H1.csv", "GBPUSD", "Srv");
    // Cut off in the middle, so it cannot be parsed.
    guardar(pasavelas::FUENTES(), "{\"forex_EURUSD\": ");
    const std::string antes = leer(pasavelas::SERVIDORES());
    // The call also brings a new clock for Srv. That the servers file stays the same proves the
    // origins file is read before the clock is saved.
    EXPECT_THROW(pasavelas::importar({bueno}, Json::parse(R"({"Srv": {"desfase": 1, "regla": "eeuu"}})")),
                 pasavelas::ErrorPasavelas);
    EXPECT_EQ(leer(pasavelas::FUENTES()), "{\"forex_EURUSD\": ");
    EXPECT_EQ(leer(pasavelas::SERVIDORES()), antes);
    EXPECT_FALSE(fs::exists(mercado("forex_GBPUSD.csv")));
    guardar(pasavelas::FUENTES(), fuentes);
    // The same with the servers file damaged: its text must remain for the user and not be
    // replaced by a new table.
    guardar(pasavelas::SERVIDORES(), "[1, 2");
    EXPECT_THROW(pasavelas::importar({bueno}), pasavelas::ErrorPasavelas);
    EXPECT_EQ(leer(pasavelas::SERVIDORES()), "[1, 2");
    // Both files are valid again from here, so the exceptions below can only come from the
    // requested paths and headers.
    guardar(pasavelas::SERVIDORES(), servidores);

    // Paths the script did not leave, and headers without a symbol.
    escribir(raiz_ / "fuera.csv", "#OV1 simbolo=EURUSD tf=H1 servidor=Srv\ntime,open,high,low,close,volume\n1,1,1,1,1,1\n");
    // The header and rows are good; only the place is wrong, outside the export folder.
    EXPECT_THROW(pasavelas::importar({(raiz_ / "fuera.csv").string()}), pasavelas::ErrorPasavelas);
    const auto anonimo = exportar("anonimo.csv", "tf=H1 servidor=Srv", std::vector<Fila>{{seg(2024, 1, 8), "1", ""}});
    // The good file comes first, yet nothing of it is written: every requested file is checked
    // before the first write.
    EXPECT_THROW(pasavelas::importar({bueno, anonimo}), pasavelas::ErrorPasavelas);
    EXPECT_FALSE(fs::exists(mercado("forex_GBPUSD.csv")));
    EXPECT_EQ(leer(pasavelas::SERVIDORES()), servidores);
    EXPECT_EQ(leer(pasavelas::FUENTES()), fuentes);
}

TEST_F(Importacion, UnaHoraQueLasVelasNoGuardanDejaElMercadoComoEstaba) {
    // The server runs an hour behind UTC: its times are moved forward on import.
    guardar(pasavelas::SERVIDORES(), R"({"Srv": {"desfase": -1, "regla": "ninguno", "auto": false}})");
    // Gives the market a real candle file and an origins entry, which every case below must leave
    // byte for byte the same.
    ASSERT_TRUE(pasavelas::importar({horas("EURUSD_H1.csv", "EURUSD", "Srv", 500)}).ok);
    const std::string antes = leer(mercado("forex_EURUSD.csv"));
    const std::string fuentes = leer(pasavelas::FUENTES());
    struct Caso {
        const char* nombre;
        std::int64_t t;
    };
    // In the last case the time is 1800 seconds under the limit on the server's clock. Taking off
    // an offset of -1 hour adds 3600, which puts it 1800 seconds over, so the check must also look
    // at the time in UTC.
    const Caso casos[] = {
        {"año 2300", 10413792000},
        {"año 1600", -11676096000},
        {"legible como hora del servidor, no en UTC", importar::TOPE_SEGUNDOS - 1800},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<Fila> f;
        // Five rows remain good, so a market left untouched means that one bad time stops the
        // whole file.
        for (int i = 0; i < 6; ++i) f.push_back({seg(2024, 2, 1) + i * 3600, "1.2", ""});
        f[3].t = c.t;  // line 6: the header and the column names come first
        const std::string ruta = exportar("EURUSD_H1.csv", "simbolo=EURUSD tf=H1 servidor=Srv", f);
        try {
            pasavelas::importar({ruta});
            // Unlike FAIL, this lets the case go on, so the files on disk are still checked.
            ADD_FAILURE() << "importado";
        } catch (const pasavelas::ErrorPasavelas& e) {
            const std::string texto = e.what();
            // The message names the file alone; the full path must not appear in it.
            EXPECT_NE(texto.find("«EURUSD_H1.csv»"), std::string::npos) << texto;
            EXPECT_EQ(texto.find(ruta), std::string::npos) << texto;
            EXPECT_NE(texto.find("la hora de la línea 6 ("), std::string::npos) << texto;
        }
        EXPECT_EQ(leer(mercado("forex_EURUSD.csv")), antes);
        EXPECT_EQ(leer(pasavelas::FUENTES()), fuentes);
    }
}

TEST_F(Importacion, ArchivosDeReferenciaSoloDeLaPrimeraCarpeta) {
    Guion g;
    // A single answer, so a second question would find nothing, though it would still be recorded
    // in pares.
    g.referencias = {ResultadoReferencia{2, "eeuu", 0.9, 0.3}};
    // A reference file of a server no chosen file names still finds and stores its clock.
    horas("_ref_EURUSD.csv", "EURUSD", "Ref");
    // Only this file is requested. Its own server, Otro, has no stored clock and brings no
    // question to the reference finder.
    const auto r = pasavelas::importar({horas("GBPUSD_D1x.csv", "GBPUSD", "Otro")}, Json(), g.detectores());
    EXPECT_EQ(g.pares, std::vector<std::string>{"EURUSDT"});
    EXPECT_EQ(json(pasavelas::SERVIDORES())["Ref"]["metodo"], "referencia");
    // The clock of Ref is stored, but the message and the detail speak only of the requested file,
    // and no EURUSD candles are written.
    EXPECT_EQ(r.mensaje.find("Ref"), std::string::npos);
    EXPECT_EQ(r.detalle.size(), 1u);
    EXPECT_FALSE(fs::exists(mercado("forex_EURUSD.csv")));
}

TEST_F(Importacion, DosProcesosAnotanOrigenesALaVez) {
    constexpr int N = 40;
    // Every call adds one key to the same JSON file. If two processes read and rewrote it without
    // taking turns, one would wipe out keys the other had just added.
    auto anotar = [](const std::string& quien) {
        for (int i = 0; i < N; ++i)
            pasavelas::anotar_fuentes(Json{{quien + std::to_string(i), {{"fuente", "mt5"}, {"servidor", quien}}}});
    };
    // The child shares the folders on disk but not the memory, so the two writers meet only in the
    // file.
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        // The child must leave through _exit on every path: returning would run the rest of the
        // tests and the cleanup of the shared folders a second time. An exception becomes exit
        // status 1, which the parent checks.
        try {
            anotar("hijo");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    // Runs while the child is writing; waiting for the child first would remove the overlap under
    // test.
    anotar("padre");
    int estado = 0;
    // The file is read only after the child has ended, so both sets of keys must be complete.
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    const Json f = json(pasavelas::FUENTES());
    // 40 keys from each process, 80 in all. The loop below then looks for each name, so a lost key
    // is caught by both checks.
    EXPECT_EQ(f.size(), 2u * N);
    for (int i = 0; i < N; ++i) EXPECT_TRUE(f.contains("hijo" + std::to_string(i)) && f.contains("padre" + std::to_string(i)));
}

}  // namespace
