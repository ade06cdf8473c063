/*
 * Checks how Dukascopy chunks turn into CSV rows and which chunks get asked for, with no network
 * involved. The decoding tests build records, compress them, run them through Descompresor and
 * hand the bytes to anadir_velas, then read the rows back from a Filas. The progress tests pin the
 * exact user texts and the rule for calling the server slow. The planning tests give trozos_horas
 * or trozos_minutos a fixed date, the stored rows and the set of known-empty keys, and compare
 * keys, URLs and time spans. They need the base URL set and the settings read again first, which
 * the Peticiones fixture does.
 */
#include "download/duka.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "download/mensajes.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "download/tests/trozos_prueba.hpp"

namespace descargar {
namespace {

namespace ch = std::chrono;
using prueba::Contenedor;
using prueba::Registro;

// Passed as the start of a chunk; record times are offsets in seconds from it.
constexpr std::int64_t MARZO_2016 = 1456790400;  // 2016-03-01 00:00 UTC
// A Thursday. The planning tests pass it in place of the clock's date, so the expected counts stay
// fixed.
constexpr ch::year_month_day HOY{ch::year{2018} / 3 / 15};

// Uses a new decoder per call. A body that does not decode fails the test without stopping it, and
// the caller goes on with whatever datos holds.
std::string decodificado(const std::string& cuerpo) {
    Descompresor d;
    std::string datos;
    EXPECT_TRUE(d(cuerpo, datos));
    return datos;
}

// A record holds time, open, close, low, high and volume, while a row is written as time, open,
// high, low, close and volume. So 105, 106, 104, 107 comes out as 105, 107, 104, 106, at time
// 1456790400 + 3600 = 1456794000. Both containers must give the same row, and the decoder is not
// told which one it gets.
TEST(Decodificar, UnRegistroEnAmbosContenedores) {
    for (auto c : {Contenedor::lzma, Contenedor::xz}) {
        SCOPED_TRACE(c == Contenedor::lzma ? "lzma" : "xz");
        Filas f;
        const auto datos = decodificado(prueba::trozo({{3600, 105, 106, 104, 107, 1.5f}}, c));
        EXPECT_EQ(anadir_velas(datos, MARZO_2016, f), 1u);
        EXPECT_EQ(f.en(1456794000), "1456794000,105,107,104,106,1.5");
    }
}

// The filter looks at the volume as received and rounding comes later: 0.004 is above zero, so its
// row stays although it prints as 0.0, while zero, negative and NaN volumes give no row.
TEST(Decodificar, VolumenRedondeadoYFilasSinVolumen) {
    struct Caso {
        float v;
        const char* linea;  // nullptr: no row
    };
    // 3e9 does not fit a signed 32-bit integer and 1e20 does not fit 64 bits, so the last two
    // cases cover volumes that a shortcut through integers could not carry. The long digits of
    // 1e20 are those of the nearest float widened to double.
    const Caso casos[] = {
        {0.004f, "0,1,4,3,2,0.0"},    {1.23456f, "0,1,4,3,2,1.23"}, {12.5f, "0,1,4,3,2,12.5"},
        {0.0f, nullptr},              {-1.0f, nullptr},             {std::nanf(""), nullptr},
        {3e9f, "0,1,4,3,2,3000000000.0"}, {1e20f, "0,1,4,3,2,1.0000000200408773e+20"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.v);
        Filas f;
        anadir_velas(prueba::registros({{0, 1, 2, 3, 4, c.v}}), 0, f);
        if (c.linea) {
            EXPECT_EQ(f.en(0), c.linea);
        } else {
            EXPECT_TRUE(f.empty());
        }
    }
}

// Compares the row text with the plain definition, rounding to two decimals and then printing.
// Drawing the exponent rather than the value spreads the volumes evenly over the magnitudes from
// 1e-6 to 1e20; drawn directly, nearly all would lie near the top.
TEST(Decodificar, ElTextoDelVolumenEsElDeRedondearADosDecimales) {
    // The seed is fixed so that a failing volume turns up again on the next run.
    std::mt19937 g(7);
    std::uniform_real_distribution<double> exponente(-6, 20);
    std::vector<Registro> rs;
    // The index serves as the record's time, so each record has its own key and no row replaces
    // another.
    for (int i = 0; i < 20000; ++i) rs.push_back({i, 0, 0, 0, 0, static_cast<float>(std::pow(10.0, exponente(g)))});
    Filas f;
    anadir_velas(prueba::registros(rs), 0, f);
    for (const auto& r : rs) {
        const std::string esperado =
            std::to_string(r.t) + ",0,0,0,0," + comun::repr(comun::redondear(static_cast<double>(r.v), 2));
        // Stops at the first mismatch, since one formatting error could otherwise print thousands
        // of failures.
        ASSERT_EQ(f.en(r.t), esperado) << r.v;
    }
}

// A record takes 24 bytes, so 50 bytes hold two and the tail is dropped without an error. The
// second record lands at 100 + 60 = 160.
TEST(Decodificar, RegistrosEnterosYRestoIgnorado) {
    Filas f;
    std::string datos = prueba::registros({{0, 1, 1, 1, 1, 1}, {60, 2, 2, 2, 2, 2}});
    datos += "xx";  // 50 bytes: two records and two stray bytes
    EXPECT_EQ(anadir_velas(datos, 100, f), 2u);
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(f.en(160), "160,2,2,2,2,2.0");
    // Within a chunk, a later record of the same time wins.
    Filas g;
    anadir_velas(prueba::registros({{0, 1, 1, 1, 1, 1}, {0, 9, 9, 9, 9, 9}}), 0, g);
    EXPECT_EQ(g.en(0), "0,9,9,9,9,9.0");
    // No bytes is valid input that adds nothing; a chunk compressed from an empty text decodes to
    // this.
    EXPECT_EQ(anadir_velas("", 0, g), 0u);
}

TEST(Decodificar, CuerposQueNoSonUnTrozo) {
    // Hourly records for a month of 31 days: 31 x 24 = 744 records, or 744 x 24 = 17856 bytes.
    const std::string bueno = prueba::trozo(prueba::serie(744, 3600));
    // One byte past the cap, all the same letter, so the compressed body is small and only its
    // decoded size gives it away.
    const std::string de_mas = prueba::comprimir(std::string(TOPE_TROZO + 1, 'a'), Contenedor::xz);
    struct Caso {
        const char* nombre;
        std::string cuerpo;
        bool vale;
        std::size_t bytes;
    };
    // The cap itself is allowed and one byte more is not. 13 bytes is the whole header of the
    // .lzma format, so that case has its settings but no data behind them.
    const Caso casos[] = {
        {"un mes de horas", bueno, true, 744 * 24},
        {"en XZ", prueba::trozo(prueba::serie(744, 3600), Contenedor::xz), true, 744 * 24},
        {"nada comprimido", prueba::comprimir(""), true, 0},
        {"texto llano", "<html>no hay datos</html>", false, 0},
        {"cortado", bueno.substr(0, bueno.size() / 2), false, 0},
        {"solo la cabecera", bueno.substr(0, 13), false, 0},
        {"exactamente el tope", prueba::comprimir(std::string(TOPE_TROZO, 'a')), true, TOPE_TROZO},
        {"más del tope", de_mas, false, 0},
    };
    Descompresor d;  // one decoder over every case, as a series uses it
    // The body at exactly the cap comes right after three failures, so it also shows that a failed
    // decode leaves nothing behind that spoils the next one.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Old content must be gone either way: success replaces it, and failure leaves the string
        // empty rather than with partial data.
        std::string datos = "resto";
        EXPECT_EQ(d(c.cuerpo, datos), c.vale);
        EXPECT_EQ(datos.size(), c.bytes);
    }
}

// The last two arguments work together: in pass 0 the pending count stays out of the text, and in
// pass 1 it appears as «reintentando 3». The slow notice goes between the count and the retry
// note.
TEST(Progreso, TextosDeCadaTrozo) {
    EXPECT_EQ(mensajes::progreso("EURUSD 1 h · meses", 4, 121, false, 0, 121), "EURUSD 1 h · meses · 4 de 121");
    EXPECT_EQ(mensajes::progreso("EURUSD 1 min · días", 5, 9, true, 1, 3),
              "EURUSD 1 min · días · 5 de 9 · el servidor de Dukascopy va lento hoy · reintentando 3");
    EXPECT_EQ(mensajes::faltan_meses(3),
              "faltan 3 meses (Dukascopy no respondió): vuelve a pulsar «Descargar» y se completan");
    EXPECT_EQ(mensajes::faltan_dias(1),
              "faltan 1 días (Dukascopy no respondió): vuelve a pulsar «Descargar» y se completan");
}

// The mean has to exceed 6, not just reach it: 7, 7, 5 gives 19 / 3 = 6.33 and is slow, while 7,
// 7, 4 gives exactly 6 and is not. With fewer than twelve durations the mean is over those
// present, and with none the answer is false. In the last case the 100 is still inside the window:
// (100 + 11) / 12 = 9.25.
TEST(Progreso, LentoCuandoLaMediaDeLasDoceUltimasPasaDeSeis) {
    struct Caso {
        std::vector<double> duraciones;
        bool lento;
    };
    const Caso casos[] = {
        {{}, false},
        {{7, 7, 5}, true},
        {{7, 7, 4}, false},
        {{100, 100, 100, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},  // only the last 12 count
        {{100, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
    };
    for (const auto& c : casos) {
        Lentitud l;
        for (double d : c.duraciones) l.anotar(d);
        EXPECT_EQ(l.lento(), c.lento) << ::testing::PrintToString(c.duraciones);
    }
}

// ---- chunk requests

class Peticiones : public ::testing::Test {
protected:
    // The datos member is built before SetUp and its constructor has already reset the module, so
    // the address set here needs another reiniciar to be read.
    void SetUp() override {
        comun::fijar_entorno("ORVANTA_URL_DUKASCOPY", "https://feed.prueba/datafeed/");
        reiniciar();
    }
    prueba::CarpetaDatos datos;
    const std::string base = "https://feed.prueba/datafeed/";
};

// The hour may go past 23 and run into later days: 200 is 8 days and 8 hours after midnight.
std::int64_t t_utc(int a, unsigned m, unsigned d, int hora = 0) {
    return ch::sys_days{ch::year{a} / m / d}.time_since_epoch().count() * 86400 + hora * 3600;
}

// Flat candles whose first column repeats the key, as in a stored file.
Filas con_velas(std::initializer_list<std::int64_t> tiempos) {
    Filas f;
    for (auto t : tiempos) f.poner(t, std::to_string(t) + ",1,1,1,1,1");
    return f;
}

// Keeps the planner's order, so comparing the result also checks that chunks come oldest first.
std::vector<std::string> claves(const std::vector<Trozo>& ts) {
    std::vector<std::string> r;
    for (const auto& t : ts) r.push_back(t.clave);
    return r;
}

// January 2016 to March 2018 is 24 + 3 = 27 months, the current one included. Keys count months
// from 01 but URLs count them from 00, so 2016-01 asks for 2016/00 and 2018-03 for 2018/02. The
// end is exclusive: January's fin is the first second of February.
TEST_F(Peticiones, HorasSinArchivoDesdeEneroDe2016) {
    const auto ts = trozos_horas("EURUSD", Filas{}, {}, HOY);
    ASSERT_EQ(ts.size(), 27u);
    EXPECT_EQ(ts.front().clave, "2016-01");
    EXPECT_EQ(ts.front().url, base + "EURUSD/2016/00/BID_candles_hour_1.bi5");
    EXPECT_EQ(ts.front().inicio, t_utc(2016, 1, 1));
    EXPECT_EQ(ts.front().fin, t_utc(2016, 2, 1));
    EXPECT_EQ(ts[11].url, base + "EURUSD/2016/11/BID_candles_hour_1.bi5");
    EXPECT_EQ(ts.back().clave, "2018-03");
    EXPECT_EQ(ts.back().url, base + "EURUSD/2018/02/BID_candles_hour_1.bi5");
    EXPECT_EQ(ts.back().inicio, t_utc(2018, 3, 1));
}

// Three rules shape the list. The current month is asked for even when the set names it as empty.
// The month of the last stored candle is asked for again, as it may be incomplete, unless the set
// names it. A month without candles is asked for unless the set names it.
TEST_F(Peticiones, HorasQueReanudanElArchivo) {
    // Two candles in every month from January 2016 through the month given.
    const auto completo = [](int ano, unsigned mes) {
        Filas f;
        // The rows hold only "x", because planning goes by their times and not by the candle text.
        for (const Mes m : meses({2016, 1}, {ano, static_cast<int>(mes)}))
            for (int h : {0, 200})
                f.poner(t_utc(m.ano, static_cast<unsigned>(m.mes), 1, h), "x");
        return f;
    };
    const auto sin_mayo_2017 = [](const Filas& f) {
        Filas r;
        // Copies all but the half-open span from 1 May to 1 June, so May 2017 becomes a hole
        // between months that do have candles.
        f.recorrer([&](std::int64_t t, std::string_view l) {
            if (t < t_utc(2017, 5, 1) || t >= t_utc(2017, 6, 1)) r.poner(t, l);
        });
        return r;
    };
    struct Caso {
        const char* nombre;
        Filas filas;
        std::set<std::string> vacios;
        std::vector<std::string> pedidos;
    };
    Caso casos[] = {
        {"completo hasta este mes", completo(2018, 3), {}, {"2018-03"}},
        {"completo y la lista nombra este mes", completo(2018, 3), {"2018-03"}, {"2018-03"}},
        {"la última vela en el mes anterior", completo(2018, 2), {}, {"2018-02", "2018-03"}},
        {"la lista nombra el último presente", completo(2018, 2), {"2018-02"}, {"2018-03"}},
        {"un mes hueco se pide", sin_mayo_2017(completo(2018, 3)), {}, {"2017-05", "2018-03"}},
        {"un mes hueco en la lista no", sin_mayo_2017(completo(2018, 3)), {"2017-05"}, {"2018-03"}},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(claves(trozos_horas("EURUSD", c.filas, c.vacios, HOY)), c.pedidos);
    }
    // Months before the first candle are asked for unless listed.
    const auto tardio = con_velas({t_utc(2018, 2, 5)});
    // The 25 months from January 2016 to January 2018 have no candle, February 2018 holds the last
    // one and March is current: 27 in all. Naming two of the empty months leaves 25.
    EXPECT_EQ(trozos_horas("EURUSD", tardio, {}, HOY).size(), 27u);
    EXPECT_EQ(trozos_horas("EURUSD", tardio, {"2016-01", "2016-02"}, HOY).size(), 25u);
}

// Two years back from 15 March 2018 is 730 days, from 15 March 2016 to 14 March 2018, with today
// left out. That is 104 weeks and 2 days starting on a Tuesday, so the two spare days are weekdays
// and forex gets 104 x 5 + 2 = 522.
TEST_F(Peticiones, MinutosDeLosDiasLaborablesAntesDeHoy) {
    const auto forex = trozos_minutos("EURUSD", "forex", 2.0, Filas{}, {}, HOY);
    const auto cripto = trozos_minutos("BTCUSD", "cripto", 2.0, Filas{}, {}, HOY);
    EXPECT_EQ(cripto.size(), 730u);
    EXPECT_EQ(cripto.front().clave, "2016-03-15");
    EXPECT_EQ(cripto.back().clave, "2018-03-14");
    // Counted from the cripto list, which has weekends too, so the forex size is checked against a
    // second calculation as well as the literal 522.
    std::size_t laborables = 0;
    for (const auto& t : cripto) {
        // inicio is midnight UTC, so the division gives the exact number of days since 1970.
        const ch::weekday w{ch::sys_days{ch::days{t.inicio / 86400}}};
        if (w != ch::Saturday && w != ch::Sunday) ++laborables;
    }
    EXPECT_EQ(forex.size(), laborables);
    EXPECT_EQ(laborables, 522u);
    for (const auto& t : forex) {
        const ch::weekday w{ch::sys_days{ch::days{t.inicio / 86400}}};
        EXPECT_TRUE(w != ch::Saturday && w != ch::Sunday) << t.clave;
        EXPECT_EQ(t.fin - t.inicio, 86400);
    }
    EXPECT_EQ(forex.back().clave, "2018-03-14");
    EXPECT_EQ(forex.back().url, base + "EURUSD/2018/02/14/BID_candles_min_1.bi5");
    // The span is cut to whole days: half a year gives 182, and 0.002 years is under one day and
    // gives none, as do zero and negative spans. NaN has no day count and is reported as an error.
    EXPECT_EQ(trozos_minutos("BTCUSD", "cripto", 0.5, Filas{}, {}, HOY).size(), 182u);
    EXPECT_TRUE(trozos_minutos("EURUSD", "forex", 0.0, Filas{}, {}, HOY).empty());
    EXPECT_TRUE(trozos_minutos("EURUSD", "forex", 0.002, Filas{}, {}, HOY).empty());
    EXPECT_TRUE(trozos_minutos("EURUSD", "forex", -3, Filas{}, {}, HOY).empty());
    EXPECT_THROW(trozos_minutos("EURUSD", "forex", std::nan(""), Filas{}, {}, HOY), ErrorDescarga);
}

// 0.01 years is about 3.65 days, cut to 3: from 2 to 4 January. In the URL the day counts from 01
// although the month counts from 00, hence 2016/00/04.
TEST_F(Peticiones, MinutoDelCuatroDeEnero) {
    const auto ts = trozos_minutos("EURUSD", "forex", 0.01, Filas{}, {}, ch::year{2016} / 1 / 5);
    ASSERT_EQ(claves(ts), std::vector<std::string>{"2016-01-04"});  // 2 and 3 January are a weekend
    EXPECT_EQ(ts[0].url, base + "EURUSD/2016/00/04/BID_candles_min_1.bi5");
    EXPECT_EQ(ts[0].inicio, 1451865600);
}

// The resume rules of the hourly chunks, applied by day and with today left out. 5 March has a
// candle and is not the last stored day, so it is skipped; the 6th holds the last candle and is
// asked for again unless the set names it.
TEST_F(Peticiones, MinutosQueReanudanElArchivo) {
    const ch::year_month_day hoy = ch::year{2018} / 3 / 10;  // Saturday
    const auto dias = [&](const Filas& f, const std::set<std::string>& v) {
        return claves(trozos_minutos("EURUSD", "forex", 0.02, f, v, hoy));  // 7 days: 3 to 9 March
    };
    EXPECT_EQ(dias(Filas{}, {}), (std::vector<std::string>{"2018-03-05", "2018-03-06", "2018-03-07", "2018-03-08",
                                                           "2018-03-09"}));
    const auto f = con_velas({t_utc(2018, 3, 5, 3), t_utc(2018, 3, 6, 1), t_utc(2018, 3, 6, 23)});
    EXPECT_EQ(dias(f, {}), (std::vector<std::string>{"2018-03-06", "2018-03-07", "2018-03-08", "2018-03-09"}));
    EXPECT_EQ(dias(f, {"2018-03-06", "2018-03-08"}), (std::vector<std::string>{"2018-03-07", "2018-03-09"}));
}

}  // namespace
}  // namespace descargar
