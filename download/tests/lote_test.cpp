// The chunk fetcher and the series against a local stand-in of the Dukascopy feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "download/duka.hpp"
#include "download/red.hpp"
#include "download/mensajes.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "download/tests/servidor_prueba.hpp"
#include "download/tests/trozos_prueba.hpp"
#include "paths/rutas.hpp"

namespace descargar {
namespace {

namespace ch = std::chrono;
namespace fs = std::filesystem;
using prueba::cuerpo;
using prueba::estado;

// Its offset is 0, so its row falls on the first second of whichever chunk carries it. Each chunk
// then adds one row with its own time, and the tests can count stored chunks by counting lines.
const std::string UN_REGISTRO = prueba::trozo({{0, 105, 106, 104, 107, 1.5f}});

std::string contenido(const fs::path& p) { return comun::leer_texto(p).value_or("<no existe>"); }
// A missing file counts as 0 lines, which lets tests look before the first save.
std::size_t lineas(const fs::path& p) {
    const auto t = comun::leer_texto(p);
    return t ? static_cast<std::size_t>(std::count(t->begin(), t->end(), '\n')) : 0;
}
// The length check comes first because the subtraction is unsigned and would wrap round for a
// shorter text.
bool termina_en(const std::string& t, const std::string& fin) {
    return t.size() >= fin.size() && t.compare(t.size() - fin.size(), fin.size(), fin) == 0;
}

// Member order matters: datos has to set up the data folder before ruta asks for MERCADOS().
class Lote : public ::testing::Test {
protected:
    void SetUp() override {
        // The address comes from the running server, and reiniciar has to follow because datos
        // reset the module when it was built, before this variable was set.
        comun::fijar_entorno("ORVANTA_URL_DUKASCOPY", srv.base() + "/datafeed/");
        reiniciar();
    }
    // Path of a chunk on the server.
    static std::string camino(const Trozo& t) { return t.url.substr(t.url.find("/datafeed/")); }
    // Plans as if nothing were stored. Tests that go on to call duka_horas need hoy to match the
    // clock's date, because duka_horas makes its own plan.
    std::vector<Trozo> meses_hasta(ch::year_month_day hoy) { return trozos_horas("EURUSD", Filas{}, {}, hoy); }
    Aviso anotar() {
        return [this](const std::string& t) { avisos.push_back(t); };
    }

    prueba::ServidorPrueba srv;
    prueba::CarpetaDatos datos;
    fs::path ruta = rutas::MERCADOS() / "forex_EURUSD.csv";
    std::vector<std::string> avisos;
};

// A chunk that answers 500 gets three tries in a pass and is then left for the next one. The seven
// good months report first, with no retry note. Chunks 2, 5 and 8 succeed on their fourth request,
// in the second pass, so notices 8 to 10 carry «reintentando 3».
TEST_F(Lote, TresTrozosQueFallanYLuegoResponden) {
    prueba::RelojPrueba reloj{ch::year{2016} / 10 / 15};
    const auto trozos = meses_hasta(ch::year{2016} / 10 / 15);  // 10 months
    srv.manejador([](const prueba::Peticion&) { return cuerpo(UN_REGISTRO); });
    for (int i : {2, 5, 8}) srv.guion(camino(trozos[i]), {estado(500), estado(500), estado(500), cuerpo(UN_REGISTRO)});
    Filas filas;
    EXPECT_EQ(duka_lote(ruta, filas, trozos, anotar(), "EURUSD 1 h · meses"), 0);
    ASSERT_EQ(avisos.size(), 10u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(avisos[i].find("reintentando"), std::string::npos) << avisos[i];
    for (std::size_t i = 7; i < 10; ++i) {
        EXPECT_EQ(avisos[i], "EURUSD 1 h · meses · " + std::to_string(i + 1) + " de 10 · reintentando 3");
    }
    EXPECT_EQ(lineas(ruta), 10u);
    // Three tries in the first pass: waits of 3 and 6 s between them and 9 s after the last.
    auto esperas = reloj.esperas();
    // Chunks are fetched in parallel, so their waits are recorded in no fixed order and only the
    // sorted values can be compared.
    std::sort(esperas.begin(), esperas.end());
    EXPECT_EQ(esperas, (std::vector<double>{3, 3, 3, 6, 6, 6, 9, 9, 9}));
}

// A script of one entry keeps giving it, so February answers 500 to all nine requests. The result
// is then a text in place of true. The failed chunk raises no notice and stays out of the empty
// list, since a failure does not show that the month has no data.
TEST_F(Lote, TrozoQueFallaEnTodasLasPasadas) {
    prueba::RelojPrueba reloj{ch::year{2016} / 2 / 10};
    const auto trozos = meses_hasta(ch::year{2016} / 2 / 10);
    ASSERT_EQ(trozos.size(), 2u);
    srv.guion(camino(trozos[0]), {cuerpo(UN_REGISTRO)});
    srv.guion(camino(trozos[1]), {estado(500)});
    const Resultado r = duka_horas("EURUSD", "forex", anotar());
    EXPECT_EQ(r, Resultado(mensajes::faltan_meses(1)));
    EXPECT_EQ(std::get<std::string>(r),
              "faltan 1 meses (Dukascopy no respondió): vuelve a pulsar «Descargar» y se completan");
    EXPECT_EQ(avisos, std::vector<std::string>{"EURUSD 1 h · meses · 1 de 2"});
    EXPECT_EQ(srv.cuantas(camino(trozos[1])), 9u);  // three passes of three tries
    EXPECT_EQ(contenido(ruta_vacios(ruta)), "[]");
    EXPECT_EQ(lineas(ruta), 1u);
}

// The same outcome for days, with 503 in place of 500. 1451865600 is midnight of 4 January, where
// the record at offset 0 lands, and the rows go to a separate one-minute file.
TEST_F(Lote, DiaQueFallaEnTodasLasPasadas) {
    prueba::RelojPrueba reloj{ch::year{2016} / 1 / 6};
    // 0.01 years: 3, 4 and 5 January; the 3rd is a Sunday.
    srv.guion("/datafeed/EURUSD/2016/00/04/BID_candles_min_1.bi5", {cuerpo(UN_REGISTRO)});
    srv.guion("/datafeed/EURUSD/2016/00/05/BID_candles_min_1.bi5", {estado(503)});
    const Resultado r = duka_minutos("EURUSD", "forex", 0.01, anotar());
    EXPECT_EQ(r, Resultado(mensajes::faltan_dias(1)));
    EXPECT_EQ(avisos, std::vector<std::string>{"EURUSD 1 min · días · 1 de 2"});
    EXPECT_EQ(contenido(rutas::MINUTOS() / "forex_EURUSD_1m.csv"), "1451865600,105,107,104,106,1.5\r\n");
}

// Each pass allows fewer requests at once, and the server's own count of open requests is what
// shows it.
TEST_F(Lote, CuatroPeticionesEnVueloLuegoDosLuegoUna) {
    prueba::RelojPrueba reloj{ch::year{2016} / 8 / 15};
    const auto trozos = meses_hasta(ch::year{2016} / 8 / 15);  // 8 months
    prueba::Respuesta lento = estado(500);
    // A real delay on the server keeps requests open long enough to overlap; without it en_vuelo
    // could stay at 1 even with several under way. The test clock does not shorten it.
    lento.demora = 0.05;
    prueba::Respuesta bueno = cuerpo(UN_REGISTRO);
    bueno.demora = 0.05;
    // Six failures use up the three tries of the first pass and of the second, so the seventh
    // request, the good one, falls in the third.
    for (const auto& t : trozos) srv.guion(camino(t), {lento, lento, lento, lento, lento, lento, bueno});
    Filas filas;
    EXPECT_EQ(duka_lote(ruta, filas, trozos, anotar(), "x"), 0);
    // Per path, requests 0-2 belong to the first pass, 3-5 to the second, 6 to the third.
    std::map<std::string, int> vistas;
    int maximo[3] = {0, 0, 0};
    for (const auto& p : srv.peticiones()) {
        // Numbers the requests of each path from 0 and divides by the three tries of a pass: 0 to
        // 2 give 0, 3 to 5 give 1, and 6 gives 2. The min keeps the index inside maximo if a path
        // is asked for more often than expected.
        const int pasada = std::min(vistas[p.camino]++ / 3, 2);
        maximo[pasada] = std::max(maximo[pasada], p.en_vuelo);
    }
    EXPECT_LE(maximo[0], 4);
    EXPECT_GE(maximo[0], 2);  // the first pass does run in parallel
    EXPECT_LE(maximo[1], 2);
    EXPECT_EQ(maximo[2], 1);
    EXPECT_EQ(avisos.back(), "x · 8 de 8 · reintentando 8");
}

// Ten full years plus January 2026 make 120 + 1 = 121 chunks. Notices count the chunks dealt with
// so far, so the fourth says 4 whichever month it was.
TEST_F(Lote, ProgresoDelCuartoDeCientoVeintiuno) {
    prueba::RelojPrueba reloj{ch::year{2026} / 1 / 15};
    const auto trozos = meses_hasta(ch::year{2026} / 1 / 15);
    ASSERT_EQ(trozos.size(), 121u);
    srv.manejador([](const prueba::Peticion&) { return cuerpo(UN_REGISTRO); });
    Filas filas;
    EXPECT_EQ(duka_lote(ruta, filas, trozos, anotar(), "EURUSD 1 h · meses"), 0);
    ASSERT_EQ(avisos.size(), 121u);
    EXPECT_EQ(avisos[3], "EURUSD 1 h · meses · 4 de 121");
    EXPECT_EQ(avisos.back(), "EURUSD 1 h · meses · 121 de 121");
    EXPECT_EQ(lineas(ruta), 121u);
}

// A save follows every twelfth chunk that came in, and one more closes the run. The notice goes
// out before the save: the twelfth still finds 0 lines on disk and the thirteenth finds 12.
TEST_F(Lote, GuardaTrasElDuodecimoYElVigesimoCuartoYAlFinal) {
    prueba::RelojPrueba reloj{ch::year{2018} / 6 / 15};
    const auto trozos = meses_hasta(ch::year{2018} / 6 / 15);
    ASSERT_EQ(trozos.size(), 30u);
    srv.manejador([](const prueba::Peticion&) { return cuerpo(UN_REGISTRO); });
    // Failed fetches do not count toward a save.
    for (int i : {0, 4, 13}) srv.guion(camino(trozos[i]), {estado(500), estado(500), estado(500), cuerpo(UN_REGISTRO)});
    std::vector<std::size_t> en_disco;
    Filas filas;
    // The callback reads the file at each notice, so en_disco shows what a stop at that moment
    // would leave behind.
    const int faltan = duka_lote(ruta, filas, trozos, [&](const std::string&) { en_disco.push_back(lineas(ruta)); },
                                 "x");
    EXPECT_EQ(faltan, 0);
    std::vector<std::size_t> esperado;
    // i is the notice's index, so 11 is the twelfth notice. Expected are 0 lines for 0 to 11, 12
    // for 12 to 23 and 24 for 24 to 29; the last six rows arrive with the closing save.
    for (int i = 0; i < 30; ++i) esperado.push_back(i < 12 ? 0 : i < 24 ? 12 : 24);
    EXPECT_EQ(en_disco, esperado);
    EXPECT_EQ(lineas(ruta), 30u);
}

// A 404 means no data, not a failure: the month counts as done, gives its notice and goes into the
// list. The second run skips both listed months and asks only for March, which is the current
// month and holds the last candle.
TEST_F(Lote, MesesVaciosEnLaListaYNoSePidenOtraVez) {
    prueba::RelojPrueba reloj{ch::year{2016} / 3 / 15};
    srv.guion("/datafeed/EURUSD/2016/02/BID_candles_hour_1.bi5", {cuerpo(UN_REGISTRO)});  // 404 for the rest
    EXPECT_EQ(duka_horas("EURUSD", "forex", anotar()), Resultado(true));
    EXPECT_EQ(contenido(ruta_vacios(ruta)), "[\"2016-01\", \"2016-02\"]");
    EXPECT_EQ(avisos.size(), 3u);
    // Clears the recorded requests, so the checks below see those of the second run alone.
    srv.olvidar();
    EXPECT_EQ(duka_horas("EURUSD", "forex", anotar()), Resultado(true));
    const auto ps = srv.peticiones();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].camino, "/datafeed/EURUSD/2016/02/BID_candles_hour_1.bi5");
    EXPECT_EQ(contenido(ruta_vacios(ruta)), "[\"2016-01\", \"2016-02\"]");
}

// Recent empty days stay off the list, so they are asked for again. With the clock at noon on the
// 15th, 7 March ended 7.5 days ago and is listed; 8 March ended 6.5 days ago and is not. The
// second run therefore asks for the five weekdays from the 8th on. With no rows at all, no candle
// file is made.
TEST_F(Lote, UnDiaVacioDeAyerNoSeAnotaYSePideOtraVez) {
    prueba::RelojPrueba reloj{ch::year{2018} / 3 / 15};  // 12:00 UTC
    // 0.05 years: 18 days, 25 February to 14 March; answers empty (404) for every day.
    EXPECT_EQ(duka_minutos("EURUSD", "forex", 0.05, anotar()), Resultado(true));
    EXPECT_EQ(avisos.size(), 13u);
    EXPECT_EQ(contenido(ruta_vacios(rutas::MINUTOS() / "forex_EURUSD_1m.csv")),
              "[\"2018-02-26\", \"2018-02-27\", \"2018-02-28\", \"2018-03-01\", \"2018-03-02\", \"2018-03-05\", "
              "\"2018-03-06\", \"2018-03-07\"]");
    EXPECT_FALSE(fs::exists(rutas::MINUTOS() / "forex_EURUSD_1m.csv"));
    srv.olvidar();
    EXPECT_EQ(duka_minutos("EURUSD", "forex", 0.05, anotar()), Resultado(true));
    std::vector<std::string> pedidos;
    for (const auto& p : srv.peticiones()) pedidos.push_back(p.camino);
    // Parallel requests reach the server in no fixed order.
    std::sort(pedidos.begin(), pedidos.end());
    EXPECT_EQ(pedidos, (std::vector<std::string>{"/datafeed/EURUSD/2018/02/08/BID_candles_min_1.bi5",
                                                 "/datafeed/EURUSD/2018/02/09/BID_candles_min_1.bi5",
                                                 "/datafeed/EURUSD/2018/02/12/BID_candles_min_1.bi5",
                                                 "/datafeed/EURUSD/2018/02/13/BID_candles_min_1.bi5",
                                                 "/datafeed/EURUSD/2018/02/14/BID_candles_min_1.bi5"}));
}

// An answer that arrives whole but does not decode is not tried again within the pass, unlike a
// 500, so three passes make 3 requests instead of 9. The other 29 months are stored as usual, and
// the bad one is not listed as empty.
TEST_F(Lote, UnTrozoQueNoEsLzmaQuedaPendienteYElRestoSeGuarda) {
    prueba::RelojPrueba reloj{ch::year{2018} / 6 / 15};
    const auto trozos = meses_hasta(ch::year{2018} / 6 / 15);
    srv.manejador([](const prueba::Peticion&) { return cuerpo(UN_REGISTRO); });
    srv.guion(camino(trozos[7]), {cuerpo("<html>error</html>")});
    const Resultado r = duka_horas("EURUSD", "forex", anotar());
    EXPECT_EQ(r, Resultado(mensajes::faltan_meses(1)));
    EXPECT_EQ(srv.cuantas(camino(trozos[7])), 3u);  // once in each pass
    EXPECT_EQ(lineas(ruta), 29u);
    EXPECT_EQ(avisos.size(), 29u);
    EXPECT_EQ(contenido(ruta_vacios(ruta)), "[]");
}

// An answer over a size limit puts its own reason in the result, in place of the text saying that
// Dukascopy did not respond.
TEST_F(Lote, LoQueNoCabeSeDiceYNoEsFaltaDeRespuesta) {
    prueba::RelojPrueba reloj{ch::year{2016} / 2 / 10};
    const auto trozos = meses_hasta(ch::year{2016} / 2 / 10);
    ASSERT_EQ(trozos.size(), 2u);
    prueba::Respuesta enorme = cuerpo("");
    // Declares one byte more than the cap while the body given is empty, so the declared length
    // alone has to cause the refusal.
    enorme.anunciado = TOPE_CUERPO + 1;
    struct Caso {
        const char* nombre;
        prueba::Respuesta respuesta;
        std::string motivo;
    };
    const Caso casos[] = {
        {"bomba de descompresión", cuerpo(prueba::comprimir(std::string(TOPE_TROZO + 1, 'a'))),
         "el trozo 2016-02 de Dukascopy pasa de 1048576 bytes al descomprimirlo"},
        {"cuerpo sobre el tope", enorme, "la respuesta de " + trozos[1].url + " supera el límite de 67108864 bytes"},
    };
    // Both cases share one data folder. In the second, January is already stored but holds the
    // last candle, so it is asked for again; its row replaces itself and the count stays at 1.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        srv.guion(camino(trozos[0]), {cuerpo(UN_REGISTRO)});
        srv.guion(camino(trozos[1]), {c.respuesta});
        const Resultado r = duka_horas("EURUSD", "forex", anotar());
        EXPECT_EQ(r, Resultado("faltan 1 meses: " + c.motivo));
        EXPECT_EQ(lineas(ruta), 1u);  // what did come is kept
    }
}

// The good answer is second in the script, yet the last notice says «reintentando 1»: a body cut
// short ends the chunk's tries for that pass, and the next pass fetches it.
TEST_F(Lote, UnaRespuestaCortadaEsUnFalloQueSeReintenta) {
    prueba::RelojPrueba reloj{ch::year{2016} / 3 / 15};
    const auto trozos = meses_hasta(ch::year{2016} / 3 / 15);
    prueba::Respuesta cortada = cuerpo(UN_REGISTRO);
    cortada.cortada = true;
    srv.manejador([](const prueba::Peticion&) { return cuerpo(UN_REGISTRO); });
    srv.guion(camino(trozos[1]), {cortada, cuerpo(UN_REGISTRO)});
    Filas filas;
    EXPECT_EQ(duka_lote(ruta, filas, trozos, anotar(), "x"), 0);
    EXPECT_EQ(lineas(ruta), 3u);
    EXPECT_TRUE(termina_en(avisos.back(), "reintentando 1"));
}

// March has two stored rows and the download brings one, for 1456790400. That row is replaced and
// the one an hour later stays, because rows merge by time and a chunk does not clear its whole
// span.
TEST_F(Lote, LasFilasDescargadasReemplazanLasDelMismoSegundo) {
    prueba::RelojPrueba reloj{ch::year{2016} / 3 / 15};
    const std::int64_t marzo = 1456790400;
    comun::escribir_atomico(ruta, "1456790400,1,1,1,1,1\r\n1456794000,2,2,2,2,2\r\n");
    srv.guion("/datafeed/EURUSD/2016/02/BID_candles_hour_1.bi5", {cuerpo(prueba::trozo({{0, 105, 106, 104, 107, 3}}))});
    // January decodes to no record: dealt with, but neither rows nor a sidecar key.
    srv.guion("/datafeed/EURUSD/2016/00/BID_candles_hour_1.bi5", {cuerpo(prueba::comprimir(""))});
    EXPECT_EQ(duka_horas("EURUSD", "forex", anotar()), Resultado(true));
    EXPECT_EQ(contenido(ruta), std::to_string(marzo) + ",105,107,104,106,3.0\r\n1456794000,2,2,2,2,2\r\n");
    EXPECT_EQ(srv.peticiones().size(), 3u);  // January and February are missing months
    EXPECT_EQ(avisos.size(), 3u);
    EXPECT_EQ(contenido(ruta_vacios(ruta)), "[\"2016-02\"]");
}

// With nothing to fetch, duka_lote still writes the rows it was given and the list, here [].
TEST_F(Lote, SinPeticionesSoloGuardaYEscribeLaLista) {
    prueba::RelojPrueba reloj{ch::year{2018} / 3 / 15};
    Filas filas;
    filas.poner(5, "5,1,1,1,1,1");
    EXPECT_EQ(duka_lote(ruta, filas, {}, anotar(), "x"), 0);
    EXPECT_EQ(contenido(ruta), "5,1,1,1,1,1\r\n");
    EXPECT_EQ(contenido(ruta_vacios(ruta)), "[]");
    EXPECT_TRUE(avisos.empty());
    // Zero years asks for nothing and writes no candle file.
    EXPECT_EQ(duka_minutos("EURUSD", "forex", 0, anotar()), Resultado(true));
    EXPECT_TRUE(srv.peticiones().empty());
    EXPECT_FALSE(fs::exists(rutas::MINUTOS() / "forex_EURUSD_1m.csv"));
}

// The exception thrown by the fifth notice leaves duka_lote with its type unchanged, after the
// rows and the list have been saved. One of those five notices is for the empty January, so at
// least four chunks had brought a row. The bound is a minimum because requests already under way
// may add more.
TEST_F(Lote, UnFalloDelAvisoLlegaAlLlamanteConLoBajadoGuardado) {
    prueba::RelojPrueba reloj{ch::year{2016} / 10 / 15};
    const auto trozos = meses_hasta(ch::year{2016} / 10 / 15);
    prueba::Respuesta tarde = cuerpo(UN_REGISTRO);
    tarde.demora = 0.2;  // the empty January is dealt with first
    srv.manejador([tarde](const prueba::Peticion&) { return tarde; });
    srv.guion(camino(trozos[0]), {estado(404)});
    int llamadas = 0;
    Filas filas;
    EXPECT_THROW(duka_lote(ruta, filas, trozos,
                           [&](const std::string&) {
                               if (++llamadas == 5) throw std::runtime_error("sin disco para el estado");
                           },
                           "x"),
                 std::runtime_error);
    // Memory and disk must agree, including the row of the chunk whose notice failed.
    EXPECT_EQ(lineas(ruta), filas.size());
    EXPECT_GE(filas.size(), 4u);
    EXPECT_EQ(contenido(ruta_vacios(ruta)), "[\"2016-01\"]");
}

// Symbol and category become part of file names, so a path step or a capital letter in the
// category is refused before the first request goes out.
TEST_F(Lote, UnMercadoQueNoDaUnNombreSeguroNoSePide) {
    prueba::RelojPrueba reloj{ch::year{2016} / 3 / 15};
    EXPECT_THROW(duka_horas("../EURUSD", "forex", anotar()), ErrorDescarga);
    EXPECT_THROW(duka_minutos("EURUSD", "Forex", 1, anotar()), ErrorDescarga);
    EXPECT_TRUE(srv.peticiones().empty());
}

}  // namespace
}  // namespace descargar
