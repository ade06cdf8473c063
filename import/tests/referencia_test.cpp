// Server clocks by a reference market, against a local stand-in of Binance's archive.
#include "import/referencia.hpp"

#include <gtest/gtest.h>

#include "binance_local.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "import/errores.hpp"

namespace {

using pasavelas::Candidato;
using pasavelas::ResultadoReferencia;
using pasavelas::SerieBinance;
using prueba::seg;

// The tests add "YYYY-MM" and ".zip" to this prefix and compare the result with the request log as
// text, so it has to match the path asked for character by character.
const std::string RUTA = "/data/spot/monthly/klines/EURUSDT/1h/EURUSDT-1h-";

class Referencia : public ::testing::Test {
protected:
    descargar::prueba::CarpetaDatos datos_;
    // Set to 1 July 2025. The December 2025 case below still gets its October and November, so the
    // months follow the last bar and not this date.
    descargar::prueba::RelojPrueba reloj_{std::chrono::year{2025} / 7 / 1};
};

// A month is asked for only when it ended strictly before the last bar. March 2025 ends at
// 2025-04-01 00:00: a last bar on that instant leaves it out, one second later brings it in. At
// most the six latest months are kept, so the December case drops March and April 2024.
TEST_F(Referencia, MesesPedidosSegunLaUltimaVela) {
    struct Caso {
        std::int64_t fin;
        std::vector<std::string> meses;
    };
    const Caso casos[] = {
        {seg(2025, 6, 15, 12), {"2024-03", "2024-04", "2024-10", "2024-11", "2025-03", "2025-04"}},
        {seg(2025, 12, 20), {"2024-10", "2024-11", "2025-03", "2025-04", "2025-10", "2025-11"}},
        {seg(2025, 4, 1), {"2024-03", "2024-04", "2024-10", "2024-11"}},
        {seg(2025, 4, 1) + 1, {"2024-03", "2024-04", "2024-10", "2024-11", "2025-03"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fin);
        // A new server for each case keeps its request log apart from the previous one.
        prueba::BinanceLocal binance("EURUSDT", {});
        // Every month answers 404: no rows, no result.
        EXPECT_FALSE(pasavelas::detectar_referencia(std::vector<std::int64_t>{seg(2024, 1, 1), c.fin},
                                                    std::vector<double>{1.0, 1.0}, "EURUSDT"));
        // The whole list is compared, so the requests must also go out in date order.
        std::vector<std::string> esperados;
        for (const auto& m : c.meses) esperados.push_back(RUTA + m + ".zip");
        EXPECT_EQ(binance.pedidos(), esperados);
    }
}

TEST_F(Referencia, RelojEuropeoDeUnPaseoAleatorio) {
    // 18 * 730 = 13140 hourly bars reach 2025-07-01 11:00 UTC, enough for six complete months:
    // March, April, October and November 2024, March and April 2025. Europe and the US differ only
    // for some weeks around their clock changes, in March and from late October to early November,
    // and these months include them.
    const auto p = prueba::paseo(seg(2024, 1, 1), 18 * 730, 7);
    prueba::BinanceLocal binance("EURUSDT", p);
    const auto r = pasavelas::detectar_referencia(prueba::sellado(p, 2, "europa"), p.cierre, "EURUSDT");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->desfase, 2);
    EXPECT_EQ(r->regla, "europa");
    EXPECT_GE(r->correlacion, 0.99);
    EXPECT_GE(r->ventaja, 0.03);
    EXPECT_EQ(binance.pedidos().size(), 6u);
    // The same walk from a server on the US calendar.
    const auto u = pasavelas::detectar_referencia(prueba::sellado(p, -5, "eeuu"), p.cierre, "EURUSDT");
    ASSERT_TRUE(u);
    EXPECT_EQ(std::make_pair(u->desfase, u->regla), std::make_pair(-5, std::string("eeuu")));
}

TEST_F(Referencia, MesQueNoExisteYArchivoQueNoEsZip) {
    // Only March 2024 exists: the other months give no rows, and 744 hours are enough.
    const auto marzo = prueba::paseo(seg(2024, 3, 1), 744, 3);
    {
        prueba::BinanceLocal binance("EURUSDT", marzo);
        const auto s = pasavelas::_binance("EURUSDT", {{2024, 3}, {2024, 4}});
        ASSERT_TRUE(s);
        EXPECT_EQ(s->t, marzo.utc);
        EXPECT_EQ(s->cierre, marzo.cierre);
        // A month that is missing on its own gives an empty result, not an error.
        EXPECT_FALSE(pasavelas::_binance("EURUSDT", {{2024, 4}}));
    }
    prueba::BinanceLocal binance("EURUSDT", {});
    // A 404 means no data for that month, but a body that cannot be opened as a zip is an error.
    // It must reach the caller through detectar_referencia too, not turn into "no result".
    binance.servidor().guion(RUTA + "2024-03.zip", {descargar::prueba::cuerpo("esto no es un zip")});
    EXPECT_THROW(pasavelas::_binance("EURUSDT", {{2024, 3}, {2024, 4}}), pasavelas::ErrorPasavelas);
    EXPECT_THROW(pasavelas::detectar_referencia(std::vector<std::int64_t>{seg(2025, 6, 15)}, std::vector<double>{1.0},
                                                "EURUSDT"),
                 pasavelas::ErrorPasavelas);
    // A series without bars is refused with an exception, unlike one for which no reference rows
    // are found.
    EXPECT_THROW(pasavelas::detectar_referencia({}, {}, "EURUSDT"), pasavelas::ErrorPasavelas);
}

TEST(Klines, LineasDelArchivo) {
    std::vector<std::pair<std::int64_t, double>> f;
    // The header line is skipped and "\r\n" is accepted. The open time comes in milliseconds or
    // microseconds, and both 1711929600000 and 1711929600000000 must become second 1711929600. The
    // close is the fifth column.
    pasavelas::leer_klines("open_time,open,high,low,close,volume\n1711929600000,1,1,1,1.5,0\r\n"
                           "1711929600000000,1,1,1,2.5,0\n",
                           f);
    EXPECT_EQ(f, (std::vector<std::pair<std::int64_t, double>>{{1711929600, 1.5}, {1711929600, 2.5}}));
    // One fault each: a blank line between valid rows, four columns, a close that is no number,
    // and a time too large for 64 bits. Five columns are enough, as the first text shows.
    for (const char* malo : {"1711929600000,1,1,1,1\n\n1711929600000,1,1,1,1\n", "1711929600000,1,1,1\n",
                             "1711929600000,1,1,1,x\n", "99999999999999999999,1,1,1,1\n"}) {
        SCOPED_TRACE(malo);
        f.clear();
        EXPECT_THROW(pasavelas::leer_klines(malo, f), pasavelas::ErrorPasavelas);
    }
}

TEST(Comparar, HorasDeBinanceYHorasUtiles) {
    const auto p = prueba::paseo(seg(2024, 7, 1), 500, 11);
    const SerieBinance b{p.utc, p.cierre};
    const auto t = prueba::sellado(p, 2, "europa");
    EXPECT_TRUE(pasavelas::comparar(t, p.cierre, b));
    // The reference above has exactly 500 hours and is accepted; with 499 the comparison gives
    // nothing, although the server series is unchanged.
    const SerieBinance corta{{p.utc.begin(), p.utc.end() - 1}, {p.cierre.begin(), p.cierre.end() - 1}};
    EXPECT_FALSE(pasavelas::comparar(t, p.cierre, corta));

    // Binance moves only in 301 hours from H; the server's bars map onto them under the shift
    // of six hours back, which in summer only (-6, "ninguno") makes.
    const std::int64_t h = seg(2024, 7, 10);
    SerieBinance quieta;
    comun::Azar azar(5);
    double c = 100;
    // The series has 1000 hours, well above the 500 it needs, so only the number of moving hours,
    // 0 to 300, decides the results below.
    for (int i = -200; i < 800; ++i) {
        if (i >= 0 && i <= 300) c *= std::exp(azar.normal(0, 0.01));
        quieta.t.push_back(h + i * 3600);
        quieta.cierre.push_back(c);
    }
    // These prices have nothing to do with the reference: the cases depend on how many hours can
    // be compared, not on how well they agree.
    auto servidor = [&](int barras, std::int64_t primera) {
        std::vector<std::int64_t> t;
        std::vector<double> cierres;
        double x = 1;
        for (int j = 0; j < barras; ++j) {
            t.push_back(primera + j * 3600);
            x *= std::exp(azar.normal(0, 0.01));
            cierres.push_back(x);
        }
        return std::make_pair(t, cierres);
    };
    // 302 bars: 301 usable hours for one candidate alone (the others 300 or fewer): nothing.
    const auto [t1, c1] = servidor(302, h - 7 * 3600);
    EXPECT_FALSE(pasavelas::comparar(t1, c1, quieta));
    // One bar more: four candidates reach 301 hours.
    const auto [t2, c2] = servidor(303, h - 7 * 3600);
    EXPECT_TRUE(pasavelas::comparar(t2, c2, quieta));
}

TEST(Comparar, OrdenDeCandidatosYVentaja) {
    // Everything sorts downwards: first the score, then the offset, then the rule as text, where
    // "ninguno" > "europa" > "eeuu". The offset of 14 ends last because its score of 0.1 counts
    // first.
    std::vector<Candidato> c = {{0.5, 2, "eeuu"},    {0.5, 2, "ninguno"}, {0.5, 3, "eeuu"},
                                {0.9, -6, "europa"}, {0.5, 2, "europa"},  {0.1, 14, "ninguno"}};
    pasavelas::ordenar(c);
    std::vector<std::pair<int, std::string>> orden;
    for (const auto& x : c) orden.emplace_back(x.desfase, x.regla);
    EXPECT_EQ(orden, (std::vector<std::pair<int, std::string>>{
                         {-6, "europa"}, {3, "eeuu"}, {2, "ninguno"}, {2, "europa"}, {2, "eeuu"}, {14, "ninguno"}}));
}

}  // namespace
