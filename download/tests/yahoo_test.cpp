// The Yahoo download against a local stand-in of the chart service.
#include "download/yahoo.hpp"

#include <gtest/gtest.h>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "download/tests/fuentes_prueba.hpp"
#include "download/tests/servidor_prueba.hpp"
#include "paths/rutas.hpp"

namespace descargar {
namespace {

namespace ch = std::chrono;
namespace fs = std::filesystem;
using prueba::cuerpo;
using prueba::estado;

constexpr ch::year_month_day HOY{ch::year{2024} / 5 / 10};
constexpr std::int64_t AHORA = 1715342400;  // 2024-05-10 12:00 UTC
constexpr std::int64_t D = 86400, H = 3600;
// 1715000000 is 46400 seconds past midnight, so DIA is 1714953600. A daily bar at DIA + 2 * D ends
// at DIA + 3 * D, still before AHORA, so the closing rule drops none of the daily rows built on
// it.
constexpr std::int64_t DIA = 1715000000 - 1715000000 % D;  // a midnight days before AHORA

// The marker keeps a file that was never written distinct from one that exists but is empty.
std::string contenido(const fs::path& p) { return comun::leer_texto(p).value_or("<no existe>"); }

// Flattens the rows into one string, each ended by a bar, so a single comparison checks their
// number, order and exact text.
std::string lineas(const Filas& f) {
    std::string r;
    f.recorrer([&](std::int64_t, std::string_view l) { r.append(l).append("|"); });
    return r;
}

// Values are compared as text because the number kind matters: adjusted prices come out as
// decimals (100 * 0.95 is 95.0), while unadjusted ones keep the form they had in the answer.
TEST(FilasYahoo, AjusteNulosYTiposDeNumero) {
    const std::string t0 = std::to_string(DIA), t1 = std::to_string(DIA + D), t2 = std::to_string(DIA + 2 * D);
    struct Caso {
        const char* nombre;
        prueba::Grafico g;
        std::string esperado;
    };
    // The lists after the times are open, high, low, close, volume and adjclose. In the null or
    // zero close case only the third row has a usable factor, 2 / 4 = 0.5, which turns 3 into 1.5
    // and 4 into 2.0.
    const Caso casos[] = {
        {"factor 0.95", {{DIA}, "[98]", "[101]", "[97]", "[100]", "[5000]", "[95]"}, t0 + ",93.1,95.94999999999999,92.14999999999999,95.0,5000|"},
        {"sin adjclose: tal cual, 150 sigue 150",
         {{DIA, DIA + D}, "[150, 150.5]", "[151, 152.0]", "[149, 150]", "[150, 151]", "[10, null]", std::nullopt},
         t0 + ",150,151,149,150,10|" + t1 + ",150.5,152.0,150,151,0|"},
        {"cierre nulo o cero: la fila cae",
         {{DIA, DIA + D, DIA + 2 * D}, "[1, 2, 3]", "[1, 2, 3]", "[1, 2, 3]", "[null, 0, 4]", "[1, 1, 1]", "[1, 1, 2]"},
         t2 + ",1.5,1.5,1.5,2.0,1|"},
        {"adjclose nulo: la fila cae",
         {{DIA, DIA + D}, "[1, 2]", "[1, 2]", "[1, 2]", "[1, 2]", "[1, 1]", "[null, 4]"},
         t1 + ",4.0,4.0,4.0,4.0,1|"},
        {"sin volumen: 0", {{DIA}, "[1]", "[1]", "[1]", "[1]", std::nullopt, "[]"}, t0 + ",1,1,1,1,0|"},
        {"precio nulo: la fila cae", {{DIA, DIA + D}, "[null, 2]", "[1, 2]", "[1, 2]", "[1, 2]", "[1, 2]", std::nullopt},
         t1 + ",2,2,2,2,2|"},
        {"listas cortas: hasta la más corta", {{DIA, DIA + D}, "[1, 2]", "[1]", "[1, 2]", "[1, 2]", "[0, 0]", std::nullopt},
         t0 + ",1,1,1,1,0|"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(lineas(filas_yahoo(prueba::grafico(c.g), "1d", AHORA)), c.esperado);
    }
}

// Two separate rules are exercised: a bar must have closed by AHORA, and the last intraday row
// must sit on the grid. The row at h0 + H + 1234 has already closed, so only the grid rule removes
// it (1234 % 3600 is not 0). The five-minute row at AHORA - 10 falls to the closing rule instead.
TEST(FilasYahoo, LaVelaAunAbiertaNoSeGuarda) {
    struct Caso {
        const char* v;
        std::vector<std::int64_t> tiempos;
        std::string esperado;
    };
    // Three hours back, so the bar at h0 + 2 * H ends at exactly AHORA and tests the boundary.
    const std::int64_t h0 = AHORA - 3 * H;
    const Caso casos[] = {
        // Today's daily bar closes tomorrow.
        {"1d", {AHORA - D - 3600, AHORA - 3600}, std::to_string(AHORA - D - 3600) + ",1,1,1,1,0|"},
        // The last hour closes exactly now: stored. The live quote off the grid: dropped.
        {"1h", {h0, h0 + H, h0 + 2 * H}, std::to_string(h0) + ",1,1,1,1,0|" + std::to_string(h0 + H) + ",1,1,1,1,0|" +
                                             std::to_string(h0 + 2 * H) + ",1,1,1,1,0|"},
        {"1h", {h0, h0 + H, h0 + H + 1234}, std::to_string(h0) + ",1,1,1,1,0|" + std::to_string(h0 + H) + ",1,1,1,1,0|"},
        {"5m", {AHORA - 900, AHORA - 600, AHORA - 300, AHORA - 10},
         std::to_string(AHORA - 900) + ",1,1,1,1,0|" + std::to_string(AHORA - 600) + ",1,1,1,1,0|" +
             std::to_string(AHORA - 300) + ",1,1,1,1,0|"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.v);
        // One list of ones, as long as the times, serves as all four price lists, so a case
        // differs only in its timestamps.
        std::string l = "[";
        for (std::size_t i = 0; i < c.tiempos.size(); ++i) l += i ? ",1" : "1";
        l += "]";
        EXPECT_EQ(lineas(filas_yahoo(prueba::grafico({c.tiempos, l, l, l, l, std::nullopt, std::nullopt}), c.v, AHORA)),
                  c.esperado);
    }
}

// The bodies break at different depths: no JSON at all, no chart, a null or empty result, an empty
// quote, no timestamp, no close, and a price given as a string. All must end in ErrorDescarga,
// unlike a null price, which only costs its row.
TEST(FilasYahoo, RespuestasSinLasPartes) {
    for (const std::string& malo :
         {std::string("no es json"), std::string("{}"), std::string(R"({"chart":{"result":null,"error":{}}})"),
          std::string(R"({"chart":{"result":[]}})"),
          std::string(R"({"chart":{"result":[{"timestamp":[1],"indicators":{"quote":[]}}]}})"),
          std::string(R"({"chart":{"result":[{"indicators":{"quote":[{"open":[1],"high":[1],"low":[1],"close":[1]}]}}]}})"),
          std::string(R"({"chart":{"result":[{"timestamp":[1],"indicators":{"quote":[{"open":[1],"high":[1],"low":[1]}]}}]}})"),
          std::string(R"({"chart":{"result":[{"timestamp":[1],"indicators":{"quote":[{"open":["1"],"high":[1],"low":[1],"close":[1]}]}}]}})")}) {
        SCOPED_TRACE(malo);
        EXPECT_THROW(filas_yahoo(malo, "1h", AHORA), ErrorDescarga);
    }
}

// Each test gets its own server, data folder, clock and list of notices. SetUp sends chart
// requests to the local server, and TearDown overwrites that address before the server member is
// destroyed.
class Yahoo : public ::testing::Test {
protected:
    void SetUp() override {
        comun::fijar_entorno("ORVANTA_URL_YAHOO_GRAFICO", srv.base());
        reiniciar();
    }
    void TearDown() override { comun::fijar_entorno("ORVANTA_URL_YAHOO_GRAFICO", ""); }
    // The callback holds this, so it must not be called after the fixture is gone.
    Aviso anotar() {
        return [this](const std::string& t) { avisos.push_back(t); };
    }
    // Every price and volume is 2 and no adjclose is given, so rows read t,2,2,2,2,2 for daily and
    // hourly calls alike. The 2 makes new rows easy to tell from stored ones, which use other
    // digits.
    static std::string diario(std::vector<std::int64_t> tiempos) {
        std::string l = "[";
        for (std::size_t i = 0; i < tiempos.size(); ++i) l += i ? ",2" : "2";
        l += "]";
        return prueba::grafico({tiempos, l, l, l, l, l, std::nullopt});
    }

    prueba::ServidorPrueba srv;
    prueba::CarpetaDatos datos;
    // The extra 0.7 seconds shows that the time is cut down to a whole second: period2 has to
    // equal AHORA, where rounding would give AHORA + 1.
    prueba::RelojPrueba reloj{HOY, static_cast<double>(AHORA) + 0.7};
    std::vector<std::string> avisos;
};

// The 404 keeps the test to the requests themselves. Exactly three for three calls also shows that
// a 404 is not retried, and the notices show that progress is announced even when nothing arrives.
TEST_F(Yahoo, LasConsultasDeCadaVela) {
    srv.manejador([](const prueba::Peticion&) { return estado(404); });
    for (const char* v : {"1d", "1h", "5m"}) EXPECT_FALSE(yahoo("SPY", "etf", v, anotar()));
    const auto p = srv.peticiones();
    // Stops the test here on a wrong count, since the lines below index p directly.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].camino + "?" + p[0].consulta,
              "/v8/finance/chart/SPY?period1=1325376000&period2=" + std::to_string(AHORA) + "&interval=1d&events=div,splits");
    EXPECT_EQ(p[1].consulta, "interval=60m&range=730d");
    EXPECT_EQ(p[2].consulta, "interval=5m&range=60d");
    EXPECT_EQ(avisos, (std::vector<std::string>{"SPY 1d", "SPY 1h", "SPY 5m"}));
}

// The second answer holds only the middle day. The days on either side must vanish from the file,
// which proves that daily rows are replaced and not merged.
TEST_F(Yahoo, ElDiarioSeReescribeEntero) {
    const fs::path ruta = rutas::MERCADOS() / "etf_Y-SPY.csv";
    srv.guion("/v8/finance/chart/SPY", {cuerpo(diario({DIA, DIA + D, DIA + 2 * D})), cuerpo(diario({DIA + D}))});
    EXPECT_TRUE(yahoo("SPY", "etf", "1d", anotar()));
    EXPECT_EQ(contenido(ruta), std::to_string(DIA) + ",2,2,2,2,2\r\n" + std::to_string(DIA + D) + ",2,2,2,2,2\r\n" +
                                   std::to_string(DIA + 2 * D) + ",2,2,2,2,2\r\n");
    EXPECT_TRUE(yahoo("SPY", "etf", "1d", anotar()));
    EXPECT_EQ(contenido(ruta), std::to_string(DIA + D) + ",2,2,2,2,2\r\n");
}

// Covers the three outcomes of a merge: the row 800 days old, outside the 730 days requested,
// survives; the row at t changes from 9 to 2; the row at t + H is added. Both new bars closed
// hours before AHORA, so neither is dropped as unfinished.
TEST_F(Yahoo, LaHoraSeSuperponeALoGuardado) {
    const fs::path ruta = rutas::MERCADOS() / "accion_AAPL.csv";
    const std::int64_t viejo = AHORA - 800 * D, t = AHORA - 5 * H;
    comun::escribir_atomico(ruta, std::to_string(viejo) + ",1,1,1,1,1\r\n" + std::to_string(t) + ",9,9,9,9,9\r\n");
    srv.guion("/v8/finance/chart/AAPL", {cuerpo(diario({t, t + H}))});
    EXPECT_TRUE(yahoo("AAPL", "accion", "1h", anotar()));
    EXPECT_EQ(contenido(ruta), std::to_string(viejo) + ",1,1,1,1,1\r\n" + std::to_string(t) + ",2,2,2,2,2\r\n" +
                                   std::to_string(t + H) + ",2,2,2,2,2\r\n");
}

TEST_F(Yahoo, SinNadaQueGuardarElArchivoQuedaComoEstaba) {
    const fs::path ruta = rutas::MERCADOS() / "etf_Y-SPY.csv";
    // The line ends in a bare \n while saved files use \r\n, so even a rewrite of the same row
    // would show up as a difference.
    const std::string antes = std::to_string(DIA) + ",3,3,3,3,3\n";
    comun::escribir_atomico(ruta, antes);
    struct Caso {
        const char* nombre;
        prueba::Respuesta r;
        bool lanza;
    };
    // The first three cases return false by different routes: an empty body, no body, and an
    // answer whose only row has a null open. The last one throws while parsing, before anything is
    // saved.
    const Caso casos[] = {
        {"vacía", cuerpo(""), false},
        {"404", estado(404), false},
        {"sin filas útiles", cuerpo(prueba::grafico({{DIA}, "[null]", "[1]", "[1]", "[1]", std::nullopt, std::nullopt})), false},
        {"sin chart.result", cuerpo(R"({"chart":{"error":"Not Found"}})"), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        srv.guion("/v8/finance/chart/SPY", {c.r});
        if (c.lanza) {
            EXPECT_THROW(yahoo("SPY", "etf", "1d", anotar()), ErrorDescarga);
        } else {
            EXPECT_FALSE(yahoo("SPY", "etf", "1d", anotar()));
        }
        // Checked after every case, including the one that throws, because the same file is
        // carried through the whole loop.
        EXPECT_EQ(contenido(ruta), antes);
    }
}

}  // namespace
}  // namespace descargar
