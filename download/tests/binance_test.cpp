// The Binance download against a local stand-in of the monthly archive.
#include "download/binance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "download/tests/fuentes_prueba.hpp"
#include "download/tests/servidor_prueba.hpp"
#include "download/zip.hpp"
#include "paths/rutas.hpp"

namespace descargar {
namespace {

namespace ch = std::chrono;
namespace fs = std::filesystem;
using prueba::cuerpo;
using prueba::estado;

// 2018-01-01 00:00 UTC in Unix seconds, the unit in which candle times are stored.
constexpr std::int64_t ENERO_2018 = 1514764800;
constexpr ch::year_month_day HOY{ch::year{2018} / 3 / 15};

// First second of a month in UTC. sys_days counts days from 1970-01-01, so March 2018 is day
// 17591, and 17591 × 86400 = 1519862400.
std::int64_t inicio_mes(int ano, int mes) {
    return ch::sys_days{ch::year{ano} / ch::month{static_cast<unsigned>(mes)} / 1}.time_since_epoch().count() * 86400;
}

// A missing file reads as a visible marker, which keeps it distinct from an empty file in the
// comparisons.
std::string contenido(const fs::path& p) { return comun::leer_texto(p).value_or("<no existe>"); }

TEST(Klines, TiemposCabecerasYCampos) {
    struct Caso {
        const char* linea;
        std::int64_t t;       // -1: skipped
        const char* guardada;
    };
    // The unit is told from the size of the number. 100000000000000 still counts as milliseconds
    // and is divided by 1000; one more counts as microseconds and is divided by 1000000. Fractions
    // of a second are cut off, and fields past the sixth are dropped along with the carriage
    // return. A header, an empty line and a negative time add no row and raise no error.
    const Caso casos[] = {
        {"100000000000000,1,2,3,4,5", 100000000000, "100000000000,1,2,3,4,5"},
        {"100000000000001,1,2,3,4,5", 100000000, "100000000,1,2,3,4,5"},
        {"1514764800000,13715.65000000,13715.65,13400.01,13529.01,443.35,1514768399999,x\r",
         ENERO_2018, "1514764800,13715.65000000,13715.65,13400.01,13529.01,443.35"},
        {"1514764800999000,1,2,3,4,5.5", ENERO_2018, "1514764800,1,2,3,4,5.5"},
        {"open_time,open,high,low,close,volume", -1, nullptr},
        {"", -1, nullptr},
        {"-5,1,2,3,4,5", -1, nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linea);
        Filas f;
        EXPECT_EQ(anadir_klines(std::string(c.linea) + "\n", f), c.t < 0 ? 0u : 1u);
        if (c.t >= 0) {
            EXPECT_EQ(f.en(c.t), c.guardada);
        }
    }
}

TEST(Klines, LineaSinSeisCamposOTiempoEnorme) {
    // Unlike a header, a line that starts with a number but is short of six fields is an error. So
    // is a time of 23 digits, which does not fit in 64 bits.
    for (const char* l : {"1514764800000,1,2,3,4", "1514764800000", "99999999999999999999999,1,2,3,4,5"}) {
        SCOPED_TRACE(l);
        Filas f;
        EXPECT_THROW(anadir_klines(l, f), ErrorDescarga);
    }
}

TEST(Klines, UnaFilaNuevaReemplazaLaGuardada) {
    Filas f;
    // The stored row shares its time with the first of the two new ones, so the result is two rows
    // and not three, with the new prices in place of the nines.
    f.poner(ENERO_2018, "1514764800,9,9,9,9,9");
    anadir_klines(prueba::klines(ENERO_2018, 2, 3600), f);
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(f.en(ENERO_2018), "1514764800,100.50000000,100.90000000,100.10000000,100.70000000,12.34500000");
}

TEST(Zip, PrimerMiembroYTope) {
    // The limit is inclusive: with a limit of 100, a member of 100 bytes passes and one of 101
    // throws.
    EXPECT_EQ(primer_miembro(prueba::zip("a.csv", std::string(100, 'x')), 100), std::string(100, 'x'));
    EXPECT_THROW(primer_miembro(prueba::zip("a.csv", std::string(101, 'x')), 100), ErrorDescarga);
    const std::string z = prueba::zip("a.csv", "1,2,3");
    // Text that is no archive, an archive cut in half and an empty body must all end in
    // ErrorDescarga, not in partial contents.
    for (const std::string& malo : {std::string("esto no es un zip"), z.substr(0, z.size() / 2), std::string()}) {
        EXPECT_THROW(primer_miembro(malo), ErrorDescarga);
    }
}

// Points the download at the local server through an environment variable and gives each test its
// own data folder object. Tests set the date themselves with a RelojPrueba, because the number of
// months requested depends on today.
class Binance : public ::testing::Test {
protected:
    void SetUp() override {
        comun::fijar_entorno("ORVANTA_URL_BINANCE_DATOS", srv.base());
        reiniciar();
    }
    void TearDown() override { comun::fijar_entorno("ORVANTA_URL_BINANCE_DATOS", ""); }

    static std::string camino(const std::string& v, int ano, int mes) {
        char m[8];
        // "2018-02" and its terminating null fill the eight bytes exactly, so a year of more than
        // four digits would be cut.
        std::snprintf(m, sizeof m, "%04d-%02d", ano, mes);
        return "/data/spot/monthly/klines/BTCUSDT/" + v + "/BTCUSDT-" + v + "-" + m + ".zip";
    }
    // Every month answers with its own archive of `n` hourly rows, unless scripted otherwise.
    void meses_con_archivo(int n = 3) {
        srv.manejador([n](const prueba::Peticion& p) {
            // ".../BTCUSDT-1h-2018-02.zip"
            const auto largo = p.camino.size();
            // Offsets are taken from the end: "2018-02.zip" is 11 characters, so the year starts
            // 11 back and the month 6 back. The length of the path before it does not matter.
            const int ano = std::stoi(p.camino.substr(largo - 11, 4)), mes = std::stoi(p.camino.substr(largo - 6, 2));
            return cuerpo(prueba::zip_mes("BTCUSDT", "1h", ano, mes, prueba::klines(inicio_mes(ano, mes), n, 3600)));
        });
    }
    Aviso anotar() {
        // Captures the fixture by pointer, so the callback must not be used after the test ends.
        return [this](const std::string& t) { avisos.push_back(t); };
    }
    std::vector<std::string> pedidos() const {
        std::vector<std::string> r;
        for (const auto& p : srv.peticiones()) r.push_back(p.camino);
        // Sorted so that the comparisons do not depend on arrival order. Repeats are kept, so an
        // unexpected second request still fails a test.
        std::sort(r.begin(), r.end());
        return r;
    }

    prueba::ServidorPrueba srv;
    prueba::CarpetaDatos datos;
    // Members are built in declaration order. This one must stay below datos, so that the folder
    // object exists when MERCADOS() is evaluated.
    fs::path ruta = rutas::MERCADOS() / "cripto_BTCUSDT.csv";
    std::vector<std::string> avisos;
};

TEST_F(Binance, HorasSinArchivoDesdeEnero2018) {
    prueba::RelojPrueba reloj{HOY};
    meses_con_archivo();
    srv.guion(camino("1h", 2018, 1),
              {cuerpo(prueba::zip_mes("BTCUSDT", "1h", 2018, 1, prueba::klines(ENERO_2018, 2, 3600, true)))});
    srv.guion(camino("1h", 2018, 3),
              {cuerpo(prueba::zip_mes("BTCUSDT", "1h", 2018, 3,
                                      prueba::klines(inicio_mes(2018, 3), 1, 3600, false, true)))});
    // Two years back from HOY would be March 2016, yet hourly candles start at January 2018: with
    // no file stored, three months are requested whatever anos says.
    EXPECT_TRUE(binance("BTCUSDT", "1h", 2.0, anotar()));
    EXPECT_EQ(pedidos(), (std::vector<std::string>{camino("1h", 2018, 1), camino("1h", 2018, 2), camino("1h", 2018, 3)}));
    EXPECT_EQ(avisos, (std::vector<std::string>{"BTCUSDT 1h · 2018-01 · 1 de 3 meses", "BTCUSDT 1h · 2018-02 · 2 de 3 meses",
                                                "BTCUSDT 1h · 2018-03 · 3 de 3 meses"}));
    const std::string texto = contenido(ruta);
    EXPECT_EQ(texto.rfind("1514764800,100.50000000,100.90000000,100.10000000,100.70000000,12.34500000\r\n", 0), 0u);
    // Two rows from January, three from the default February archive and one from March.
    EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 2 + 3 + 1);
    EXPECT_NE(texto.find(std::to_string(inicio_mes(2018, 3)) + ",100.5"), std::string::npos);
}

TEST_F(Binance, ConVelasDeEsteMesSoloPideEsteMes) {
    prueba::RelojPrueba reloj{HOY};
    meses_con_archivo();
    // The newest stored row lies in March 2018, so the download resumes at that month. The gap
    // after June 2017 is not filled.
    comun::escribir_atomico(ruta, std::to_string(inicio_mes(2017, 6)) + ",1,1,1,1,1\r\n" +
                                            std::to_string(inicio_mes(2018, 3) + 7200) + ",1,1,1,1,1\r\n");
    EXPECT_TRUE(binance("BTCUSDT", "1h", 2.0, anotar()));
    EXPECT_EQ(pedidos(), std::vector<std::string>{camino("1h", 2018, 3)});
    // The stored June row stays; this month's archive is laid over.
    const std::string texto = contenido(ruta);
    EXPECT_EQ(texto.rfind(std::to_string(inicio_mes(2017, 6)) + ",1,1,1,1,1\r\n", 0), 0u);
    // The default archive has rows at 0, 3600 and 7200 seconds into the month. The third opens at
    // 102.5 and replaces the stored row of ones.
    EXPECT_NE(texto.find(std::to_string(inicio_mes(2018, 3) + 7200) + ",102.5"), std::string::npos);
}

TEST_F(Binance, CincoMinutosEmpiezaLosAnosPedidosAtras) {
    struct Caso {
        double anos;
        const char* primero;
    };
    for (const Caso& c : {Caso{2.0, "BTCUSDT 5m · 2016-03 · 1 de 25 meses"},  // 2018-03-15 − 730 d = 2016-03-15
                          Caso{0.2, "BTCUSDT 5m · 2018-01 · 1 de 3 meses"}}) {    // − 73 d = 2018-01-01
        SCOPED_TRACE(c.anos);
        prueba::RelojPrueba reloj{HOY};
        avisos.clear();
        // A 404 means the month has no archive. It is not a failure, so the run goes through to
        // the end and returns true.
        srv.manejador([](const prueba::Peticion&) { return estado(404); });
        EXPECT_TRUE(binance("BTCUSDT", "5m", c.anos, anotar()));
        // front() on an empty vector is undefined, so the test must stop here if nothing was
        // reported.
        ASSERT_FALSE(avisos.empty());
        EXPECT_EQ(avisos.front(), c.primero);
        EXPECT_FALSE(fs::exists(rutas::MINUTOS() / "cripto_BTCUSDT_5m.csv"));  // no archive at all: no file
    }
}

TEST_F(Binance, UnMesQueNoRespondeGuardaLoAnteriorYDaFalso) {
    prueba::RelojPrueba reloj{HOY};
    meses_con_archivo();
    srv.guion(camino("1h", 2018, 2), {estado(503)});
    EXPECT_FALSE(binance("BTCUSDT", "1h", 2.0, anotar()));
    // January and February are reported, the second although its request fails. The run ends
    // there, so March gets no report.
    EXPECT_EQ(avisos.size(), 2u);
    const std::string texto = contenido(ruta);
    EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 3);  // January's rows only
    EXPECT_EQ(texto.find(std::to_string(inicio_mes(2018, 2))), std::string::npos);
}

TEST_F(Binance, ElPrimerMesSinRespuestaYNadaGuardadoNoEscribe) {
    prueba::RelojPrueba reloj{HOY};
    srv.manejador([](const prueba::Peticion&) { return estado(500); });
    EXPECT_FALSE(binance("BTCUSDT", "1h", 2.0, anotar()));
    EXPECT_FALSE(fs::exists(ruta));
}

TEST_F(Binance, GuardaCadaDoceMesesQueTrajeronArchivo) {
    // Today February 2019: 14 months. The file as seen at the 13th month's report tells
    // whether the 12th month saved.
    for (bool doce_con_archivo : {true, false}) {
        SCOPED_TRACE(doce_con_archivo);
        prueba::RelojPrueba reloj{ch::year{2019} / 2 / 10};
        // The second round must start without a file, since stored rows would move the starting
        // month.
        fs::remove(ruta);
        meses_con_archivo(1);
        srv.guion(camino("1h", 2018, 12), {doce_con_archivo ? cuerpo(prueba::zip_mes("BTCUSDT", "1h", 2018, 12,
                                                                                     prueba::klines(inicio_mes(2018, 12), 1, 3600)))
                                                            : estado(404)});
        std::string visto;
        // The callback runs in the middle of the download, so reading the file at report 13 shows
        // what was on disk after month 12.
        EXPECT_TRUE(binance("BTCUSDT", "1h", 2.0, [&](const std::string& t) {
            if (t.find("13 de 14") != std::string::npos) visto = contenido(ruta);
        }));
        // January to December 2018 give one row each, hence 12 at that moment. If December answers
        // 404, no save has happened yet, and the final file holds 13 rows of the 14 months.
        if (doce_con_archivo) {
            EXPECT_EQ(std::count(visto.begin(), visto.end(), '\n'), 12);
        } else {
            EXPECT_EQ(visto, "<no existe>");
        }
        const std::string final_ = contenido(ruta);
        EXPECT_EQ(std::count(final_.begin(), final_.end(), '\n'), doce_con_archivo ? 14 : 13);
    }
}

TEST_F(Binance, ArchivoDanadoDejaElArchivoComoEstaba) {
    prueba::RelojPrueba reloj{HOY};
    // The stored January row makes the run start at January, so two good archives arrive before
    // the damaged one. The January archive has a row for this same time, so a save along the way
    // would replace the sevens and fail the last check.
    const std::string antes = std::to_string(inicio_mes(2018, 1)) + ",7,7,7,7,7\n";
    comun::escribir_atomico(ruta, antes);
    meses_con_archivo();
    srv.guion(camino("1h", 2018, 3), {cuerpo("PK\x03\x04 roto")});
    EXPECT_THROW(binance("BTCUSDT", "1h", 2.0, anotar()), ErrorDescarga);
    EXPECT_EQ(contenido(ruta), antes);
}

TEST_F(Binance, SimboloQueNoSirveParaUnArchivo) {
    prueba::RelojPrueba reloj{HOY};
    // Symbol and bar size become part of a path, so separators, ".." and an empty symbol are
    // refused. The final check shows that this happens before a request goes out.
    for (const char* sim : {"../BTC", "BTC/USDT", "A..B", ""}) {
        SCOPED_TRACE(sim);
        EXPECT_THROW(binance(sim, "1h", 2.0, anotar()), ErrorDescarga);
    }
    EXPECT_THROW(binance("BTCUSDT", "1m/../x", 2.0, anotar()), ErrorDescarga);
    EXPECT_TRUE(srv.peticiones().empty());
}

}  // namespace
}  // namespace descargar
