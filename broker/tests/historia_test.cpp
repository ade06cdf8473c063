/*
 * Drives _historia against the fake TWS over a loopback socket and checks both ends: the rows it
 * returns and the requests it sent. A Historia test fills the shared store or installs a special
 * answer, calls leer, then looks at the requests through pedidos and at the progress lines in
 * avisos. Special answers run on the fake's thread while leer waits on the test's own. The
 * settings behind HISTORIA() outlive a test, so the fixture saves them and puts them back.
 */
#include "broker/historia.hpp"

#include <gtest/gtest.h>

#include "broker/conexion.hpp"
#include "broker/protocolo.hpp"
#include "broker/tests/tws_falso.hpp"

namespace corredor {
namespace {

using prueba::AlmacenHistoria;
using prueba::PedidoHistoria;
using prueba::Respuesta;

// Seconds in a day; times in these tests are whole Unix seconds.
constexpr std::int64_t DIA = 86400;

// A fake holding a store of bars, a connected client, no pause between passes.
struct Historia : ::testing::Test {
    // Declared first because ajustes needs its port, and therefore destroyed last: con goes away
    // before the fake stops its thread.
    prueba::TwsFalso tws;
    prueba::AjustesDePrueba ajustes{{tws.puerto()}};
    // Taken before SetUp changes the pause and the limit, so TearDown has the earlier values to
    // restore.
    AjustesHistoria antes = HISTORIA();
    // Shared with the script given to the fake, which keeps its own pointer: a change made here to
    // the bars or to especial shows in the next request.
    std::shared_ptr<AlmacenHistoria> almacen = std::make_shared<AlmacenHistoria>();
    Conexion con;
    std::vector<std::string> avisos;

    void SetUp() override {
        HISTORIA().pausa = std::chrono::milliseconds(0);
        // Answers of the fake come at once; the limit only has to outlast a loaded machine.
        HISTORIA().limite_peticion = std::chrono::seconds(30);
        tws.al_recibir(protocolo::REQ_HISTORICAL_DATA, prueba::guion_historia(almacen));
        con = conectar(std::int64_t{tws.puerto()});
    }
    void TearDown() override { HISTORIA() = antes; }

    // Lines from several reads pile up in avisos, since nothing is cleared here. The years may be
    // a fraction: 0.5 reaches 182 days back.
    std::vector<FilaHistoria> leer(std::string_view tipo, std::string_view velas, double anos) {
        Contract c;
        c.conId = 12087792;
        c.secType = std::string(tipo);
        return _historia(*con.cliente, c, tipo, velas, anos, [&](const std::string& s) { avisos.push_back(s); });
    }
    // Covers the whole test and not just the last leer, so a test that reads twice must subtract
    // the earlier count or expect the sum.
    std::vector<PedidoHistoria> pedidos() const {
        std::vector<PedidoHistoria> r;
        for (const auto& m : tws.mensajes(protocolo::REQ_HISTORICAL_DATA)) r.push_back(prueba::historia_pedida(m));
        return r;
    }
};

TEST(Precio, TablaDeTipos) {
    const std::pair<const char*, const char*> casos[] = {{"CASH", "MIDPOINT"}, {"CMDTY", "MIDPOINT"}, {"CRYPTO", "AGGTRADES"},
                                                         {"STK", "TRADES"},    {"IND", "TRADES"},     {"FUT", "TRADES"},
                                                         {"CONTFUT", "TRADES"}};
    for (const auto& [tipo, precio] : casos) EXPECT_EQ(precio_de(tipo), precio) << tipo;
    EXPECT_EQ(con_puntos(0), "0");
    EXPECT_EQ(con_puntos(999), "999");
    EXPECT_EQ(con_puntos(12345), "12.345");
    EXPECT_EQ(con_puntos(1234567), "1.234.567");
}

TEST_F(Historia, HorariaDosAnosPaginaHaciaAtras) {
    const std::int64_t ahora = prueba::ahora();
    almacen->llenar(ahora - 547 * DIA, ahora);  // a year and a half
    const auto r = leer("CASH", "1h", 2);
    const auto p = pedidos();
    ASSERT_EQ(p.size(), 3u);  // a year, the other half year, then nothing
    EXPECT_EQ(p[0].fin, "");
    EXPECT_EQ(p[0].trozo, "1 Y");
    EXPECT_EQ(p[0].barra, "1 hour");
    EXPECT_EQ(p[0].precio, "MIDPOINT");
    EXPECT_EQ(p[0].formato, "2");
    ASSERT_FALSE(r.empty());
    // The fake leaves out a bar lying exactly at the requested end, so neighbouring pages neither
    // share nor skip a bar and the sizes must match.
    EXPECT_EQ(r.size(), almacen->barras.size());
    for (std::size_t i = 1; i < r.size(); ++i) ASSERT_LT(r[i - 1].t, r[i].t);
    EXPECT_EQ(r.front().t, almacen->barras.begin()->first);
    // The second request ends at the earliest bar the first brought.
    const std::int64_t primero1 = almacen->barras.lower_bound(ahora - 365 * DIA)->first;
    char fin[32];
    const std::time_t tt = primero1;
    // The end travels as UTC text, hence gmtime: 1705276800 would give 20240115-00:00:00.
    std::strftime(fin, sizeof fin, "%Y%m%d-%H:%M:%S", std::gmtime(&tt));
    EXPECT_EQ(p[1].fin, fin);
    EXPECT_EQ(p[1].trozo, "1 Y");
    // Three requests but two lines: the empty last answer reports no progress.
    ASSERT_EQ(avisos.size(), 2u);
    // The text before the first space is the running total, with dots between thousands.
    EXPECT_EQ(avisos.back().substr(0, avisos.back().find(' ')), con_puntos(static_cast<std::int64_t>(r.size())));
    EXPECT_NE(avisos.back().find(" velas · desde "), std::string::npos);
}

TEST_F(Historia, ParaAlPasarElLimiteYCortaElResultado) {
    const std::int64_t ahora = prueba::ahora();
    almacen->llenar(ahora - 547 * DIA, ahora);
    const auto r = leer("STK", "1h", 0.5);
    EXPECT_EQ(pedidos().size(), 1u);  // a year already reaches 182 days back
    ASSERT_FALSE(r.empty());
    EXPECT_GE(r.front().t, ahora - 182 * DIA);
    // Bars sit on whole hours, so the first one kept lies less than 3600 s after the limit; the
    // other 5 s allow for the clock moving on between ahora and the read.
    EXPECT_LT(r.front().t, ahora - 182 * DIA + 3600 + 5);
    // The progress line counts every row held, also those the result leaves out.
    const auto held = static_cast<std::int64_t>(std::distance(almacen->barras.lower_bound(ahora - 365 * DIA), almacen->barras.end()));
    EXPECT_EQ(avisos.at(0).substr(0, avisos[0].find(' ')), con_puntos(held));
    EXPECT_GT(held, static_cast<std::int64_t>(r.size()));
}

// Request one asks for 1 Y up to now and meets silence, request two asks for 6 M with the same
// empty end, and request three is back at 1 Y, ending further in the past. A failed length is thus
// skipped for that pass alone.
TEST_F(Historia, LongitudQueFallaPasaALaSiguiente) {
    const std::int64_t ahora = prueba::ahora();
    almacen->llenar(ahora - 400 * DIA, ahora);
    // The silent request waits this long; the others answer well within it.
    HISTORIA().limite_peticion = std::chrono::seconds(2);
    int n = 0;
    almacen->especial = [&](const PedidoHistoria& p) -> std::optional<Respuesta> {
        ++n;
        if (n == 1 && p.trozo == "1 Y") return Respuesta{};  // silence: times out
        return std::nullopt;
    };
    leer("STK", "1h", 10);
    const auto p = pedidos();
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0].trozo, "1 Y");
    EXPECT_EQ(p[1].trozo, "6 M");
    EXPECT_EQ(p[1].fin, "");
    EXPECT_EQ(p[2].trozo, "1 Y");
    EXPECT_NE(p[2].fin, "");
    // The slow request was cancelled.
    const auto cancelados = tws.mensajes(protocolo::CANCEL_HISTORICAL_DATA);
    ASSERT_EQ(cancelados.size(), 1u);
    // In a cancel message the request id is field 2, after the message number and the version.
    EXPECT_EQ(cancelados[0].at(2), std::to_string(p[0].id));
}

TEST_F(Historia, SinDatosYErrores) {
    struct Caso {
        std::int64_t codigo;
        std::size_t peticiones;  // 162 and 366 end the pass; others try every length
    };
    for (const Caso caso : {Caso{162, 1}, Caso{366, 1}, Caso{321, 3}, Caso{200, 3}, Caso{420, 3}}) {
        almacen->llenar(prueba::ahora() - 30 * DIA, prueba::ahora());
        // Requests of the earlier cases are still in the list, so only the difference belongs to
        // this one.
        const std::size_t antes = pedidos().size();
        almacen->especial = [&](const PedidoHistoria& p) -> std::optional<Respuesta> {
            return Respuesta{prueba::error(p.id, caso.codigo, "HMDS query returned no data")};
        };
        avisos.clear();
        EXPECT_TRUE(leer("STK", "1h", 2).empty()) << caso.codigo;
        EXPECT_TRUE(avisos.empty()) << caso.codigo;
        EXPECT_EQ(pedidos().size() - antes, caso.peticiones) << caso.codigo;
    }
}

TEST_F(Historia, BarrasDescartadasYVolumen) {
    // Rounded down to the hour and ten hours back, which leaves room for four hourly bars in the
    // past.
    const std::int64_t t0 = prueba::ahora() / 3600 * 3600 - 10 * 3600;
    almacen->especial = [&](const PedidoHistoria& p) -> std::optional<Respuesta> {
        // A request with an end is a later page; an empty list stops the paging there.
        if (!p.fin.empty()) return Respuesta{prueba::barras(p.id, {})};
        // After the date come open, high, low, close, volume, wap and count. An open of 0 or a
        // close of -1 drops the bar, while a volume of -1 keeps it and reads as 0.
        return Respuesta{prueba::barras(p.id, {{std::to_string(t0), 0, 1, 1, 1, 5, 0, 0},
                                               {std::to_string(t0 + 3600), 1, 1, 1, -1, 5, 0, 0},
                                               {std::to_string(t0 + 7200), 1.5, 2, 1, 1.25, -1, 0, 0},
                                               {std::to_string(t0 + 10800), 1.5, 2, 1, 1.25, 7.5, 0, 0}})};
    };
    const auto r = leer("STK", "1h", 2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].t, t0 + 7200);
    EXPECT_EQ(r[0].volume, 0.0);
    EXPECT_EQ(r[0].open, 1.5);
    EXPECT_EQ(r[0].close, 1.25);
    EXPECT_EQ(r[1].volume, 7.5);
}

// The answer holds a bar but none survives, so there is no earliest time to page from and one
// request is made. Unlike an empty answer, this one still writes a progress line.
TEST_F(Historia, TodasDescartadas) {
    almacen->especial = [&](const PedidoHistoria& p) -> std::optional<Respuesta> {
        return Respuesta{prueba::barras(p.id, {{std::to_string(prueba::ahora() - 3600), 0, 1, 1, 1, 5, 0, 0}})};
    };
    EXPECT_TRUE(leer("STK", "1h", 2).empty());
    EXPECT_EQ(avisos, std::vector<std::string>{"0 velas · desde —"});
    EXPECT_EQ(pedidos().size(), 1u);
}

// A daily bar carries a date without a time. 20240115 becomes midnight UTC, 1705276800, and that
// same instant is the end of the next request.
TEST_F(Historia, DiariaAMedianocheUtc) {
    almacen->especial = [&](const PedidoHistoria& p) -> std::optional<Respuesta> {
        if (!p.fin.empty()) return Respuesta{prueba::barras(p.id, {})};
        return Respuesta{prueba::barras(p.id, {{"20240115", 1, 1, 1, 1, 1, 0, 0}})};
    };
    const auto r = leer("IND", "1d", 20);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].t, 1705276800);
    const auto p = pedidos();
    EXPECT_EQ(p[0].barra, "1 day");
    EXPECT_EQ(p[0].trozo, "10 Y");
    EXPECT_EQ(p[0].precio, "TRADES");
    EXPECT_EQ(p[1].fin, "20240115-00:00:00");
}

// The first read says little about paging, since one year already passes the 182 day limit. The
// second does: 30 days of bars fall far short of ten years, yet no further page is asked for, so
// the total goes from 1 to 2.
TEST_F(Historia, FuturoContinuoUnaVezYCortado) {
    const std::int64_t ahora = prueba::ahora();
    almacen->llenar(ahora - 547 * DIA, ahora);
    const auto r = leer("CONTFUT", "1h", 0.5);
    EXPECT_EQ(pedidos().size(), 1u);
    ASSERT_FALSE(r.empty());
    EXPECT_GE(r.front().t, ahora - 182 * DIA);
    // llenar only adds bars, so the older ones have to go first.
    almacen->barras.clear();
    almacen->llenar(ahora - 30 * DIA, ahora);
    leer("CONTFUT", "1h", 10);
    EXPECT_EQ(pedidos().size(), 2u);
}

TEST_F(Historia, OchentaPasadasComoMucho) {
    // Each answer brings one bar an hour before the end asked: paging would never stop.
    almacen->especial = [&](const PedidoHistoria& p) -> std::optional<Respuesta> {
        std::int64_t fin = prueba::ahora() / 3600 * 3600;
        if (!p.fin.empty()) {
            std::tm tm{};
            // A tm counts years from 1900 and months from 0, and timegm takes it as UTC: 20240115
            // must end as tm_year 124 and tm_mon 0.
            std::sscanf(p.fin.c_str(), "%4d%2d%2d-%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
            tm.tm_year -= 1900;
            tm.tm_mon -= 1;
            fin = timegm(&tm);
        }
        return Respuesta{prueba::barras(p.id, {{std::to_string(fin - 3600), 1, 1, 1, 1, 1, 0, 0}})};
    };
    // Eighty bars an hour apart span little more than three days, so the cap on passes ends this
    // read and not the 20 years.
    EXPECT_EQ(leer("STK", "1h", 20).size(), 80u);
    EXPECT_EQ(pedidos().size(), 80u);
}

}  // namespace
}  // namespace corredor
