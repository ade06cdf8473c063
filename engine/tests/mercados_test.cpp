/*
 * Exercises the market scan on candle files: which files become markets, which frames a market can
 * serve and which reason a refused file gets. The tests write CSV text, mostly made by velas, call
 * motor::mercados or mercados_de, and check both the returned set and the minute data that MIN_de,
 * en_SOLO_MIN and MIN_copia read from process-wide state. That state outlives a scan, so a scan
 * has to run before it is read. The last tests take real candles through signals and simulation,
 * and scan from several threads at once.
 */
#include "engine/mercados.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <cmath>
#include <thread>
#include <unistd.h>

#include <lzma.h>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "engine/datos.hpp"
#include "engine/senales.hpp"
#include "engine/simulador.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace {

namespace fs = std::filesystem;
using motor::Clave;

// Seconds, as written in the first column of a file; the scan stores times in nanoseconds, so the
// first t_ns is this value times 1'000'000'000.
constexpr std::int64_t INICIO = 1'600'000'000;

// Lines of valid candles, `paso` seconds apart; `cambiar` may alter the text of line i.
std::string velas(int filas, int paso = 3600, std::int64_t inicio = INICIO,
                  const std::function<std::string(int, std::string)>& cambiar = {}) {
    std::string r;
    for (int i = 0; i < filas; ++i) {
        // Open and close stay strictly between low and high, and the price repeats every 17 rows:
        // row 20 opens at 103, with high 104, low 102 and close 103.5.
        double x = 100.0 + (i % 17);
        std::string linea = std::to_string(inicio + std::int64_t{i} * paso) + "," + std::to_string(x) + "," +
                            std::to_string(x + 1) + "," + std::to_string(x - 1) + "," + std::to_string(x + 0.5) +
                            ",10";
        // An empty std::function tests false, so the default argument leaves the rows as built.
        // The newline is added afterwards, so a change sees the bare row.
        if (cambiar) linea = cambiar(i, linea);
        r += linea + "\n";
    }
    return r;
}

class Escaneo : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(rutas::MERCADOS());
        fs::create_directories(rutas::MINUTOS());
    }

    fs::path horas(const std::string& nombre, const std::string& texto) { return escribir(rutas::MERCADOS() / nombre, texto); }
    fs::path minutos(const std::string& nombre, const std::string& texto) { return escribir(rutas::MINUTOS() / nombre, texto); }

    // The stream is a temporary that dies at the end of its statement, so the file is flushed and
    // closed before the path is returned and a scan can read it whole. Binary mode keeps each
    // newline as one byte on every platform. An existing file is replaced.
    static fs::path escribir(const fs::path& ruta, const std::string& texto) {
        std::ofstream(ruta, std::ios::binary) << texto;
        return ruta;
    }

    // Members are built in the order of declaration, so carpeta_ must stay above dir_, which reads
    // its root. GoogleTest builds a new fixture for each test, and with it a new folder object.
    prueba::CarpetaTemporal carpeta_{"mercados_test"};
    const fs::path& dir_ = carpeta_.raiz();
};

TEST_F(Escaneo, QueArchivoEsUnMercado) {
    struct Caso {
        const char* nombre;
        bool minuto;
        std::string texto;
        bool mercado;
    };
    auto poner = [](int fila, std::string texto) {
        // The captures are copies because the returned lambda outlives this call. Here c is the
        // last comma and b the one before it, so the close lies between them: with "0" a row
        // ending "99.0,100.5,10" becomes "99.0,0,10".
        return [fila, texto](int i, std::string l) {
            if (i != fila) return l;
            auto c = l.rfind(',');
            auto b = l.rfind(',', c - 1);
            return texto.empty() ? l.substr(0, c) : l.substr(0, b + 1) + texto + l.substr(c);
        };
    };
    // poner(i, X) replaces the close of row i with X; poner(i, "") drops its volume.
    auto sin_maximo = [](int i, std::string l) {
        if (i != 7) return l;
        // a is the second comma and b the third, so cutting between them leaves the high as an
        // empty field while the row keeps its six columns.
        auto a = l.find(',', l.find(',') + 1);
        auto b = l.find(',', a + 1);
        return l.substr(0, a + 1) + l.substr(b);
    };
    auto volumen_cero = [](int i, std::string l) { return i == 3 ? l.substr(0, l.rfind(',')) + ",0" : l; };
    // A market needs more than 400 hourly or 2000 minute candles, counted after repeated times are
    // merged: velas(400) + velas(1) has 401 lines but 400 times, because velas(1) writes row 0
    // again. A single bad price refuses the whole file, whereas a volume of 0 or a missing one is
    // accepted.
    const Caso casos[] = {
        {"400 filas horarias", false, velas(400), false},
        {"401 filas horarias", false, velas(401), true},
        {"2000 filas de minuto", true, velas(2000, 60), false},
        {"2001 filas de minuto", true, velas(2001, 60), true},
        {"cierre 0", false, velas(401, 3600, INICIO, poner(200, "0")), false},
        {"cierre negativo", false, velas(401, 3600, INICIO, poner(200, "-1.5")), false},
        {"cierre infinito", false, velas(401, 3600, INICIO, poner(5, "inf")), false},
        {"cierre NaN", false, velas(401, 3600, INICIO, poner(5, "nan")), false},
        {"máximo vacío", false, velas(401, 3600, INICIO, sin_maximo), false},
        {"volumen 0", false, velas(401, 3600, INICIO, volumen_cero), true},
        {"sin volumen", false, velas(401, 3600, INICIO, poner(9, "")), true},
        {"texto en un número", false, velas(401, 3600, INICIO, poner(9, "x")), false},
        {"cabecera", false, "t,open,high,low,close,volume\n" + velas(401), false},
        {"401 líneas con un tiempo repetido", false, velas(400) + velas(1), false},
        {"402 líneas con un tiempo repetido", false, velas(401) + velas(1), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Both folders are emptied for each row of the table, or a good file left by an earlier
        // case would still count as the market.
        fs::remove_all(rutas::MERCADOS());
        fs::remove_all(rutas::MINUTOS());
        fs::create_directories(rutas::MERCADOS());
        fs::create_directories(rutas::MINUTOS());
        if (c.minuto)
            minutos("forex_EURUSD_1m.csv", c.texto);
        else
            horas("forex_EURUSD.csv", c.texto);
        auto ms = motor::mercados();
        EXPECT_EQ(ms.contiene({"forex", "EURUSD"}), c.mercado);
        // Hourly files never reach the minute map, so an entry is expected just for the accepted
        // minute case.
        EXPECT_EQ(motor::MIN_de({"forex", "EURUSD"}).has_value(), c.minuto && c.mercado);
    }
}

TEST_F(Escaneo, FilasOrdenadasYSinRepetir) {
    // Rows in reverse order, with the time of row 10 written twice.
    std::string texto;
    auto lineas = velas(405);
    std::vector<std::string> l;
    // b is set inside the condition, and the loop ends when no newline is left. Text after the
    // last newline would be dropped, but velas ends each row with one.
    for (std::size_t a = 0, b; (b = lineas.find('\n', a)) != std::string::npos; a = b + 1) l.push_back(lineas.substr(a, b - a));
    for (auto it = l.rbegin(); it != l.rend(); ++it) texto += *it + "\n";
    // This makes 406 lines with 405 distinct times, so a count of 405 shows that one copy was
    // dropped.
    texto += l[10] + "\n";
    horas("cripto_BTCUSDT.csv", texto);
    auto ms = motor::mercados();
    const auto& d = *ms.en({"cripto", "BTCUSDT"});
    ASSERT_EQ(d.filas(), 405u);
    EXPECT_TRUE(std::is_sorted(d.t_ns.begin(), d.t_ns.end()));
    // Sorted and with no equal neighbours means strictly increasing times.
    EXPECT_EQ(std::adjacent_find(d.t_ns.begin(), d.t_ns.end()), d.t_ns.end());
    EXPECT_EQ(d.t_ns.front(), INICIO * 1'000'000'000);
}

TEST_F(Escaneo, NombresDeArchivo) {
    horas("accion_BRK_B.csv", velas(401));
    minutos("accion_BRK_B_5m.csv", velas(2001, 300));
    minutos("forex_EURUSD_15m.csv", velas(2001, 900));
    minutos("forex_EURUSD.csv", velas(2001, 60));
    horas("bonos_BUND.csv", velas(401));       // class outside the list
    horas("singuion.csv", velas(401));         // cannot split: skipped, the scan goes on
    horas("materia_XAUUSD.csv", "");           // empty file
    horas("indice_Y-SPX.csv", velas(401, 86400));
    horas("etf_SPY.txt", velas(401));
    auto ms = motor::mercados();
    std::vector<Clave> claves;
    for (const auto& [k, t] : ms) claves.push_back(k);
    // The class ends at the first underscore, so "accion_BRK_B" splits into "accion" and "BRK_B".
    // The comparison also fixes the order in which the markets are walked.
    EXPECT_EQ(claves, (std::vector<Clave>{{"accion", "BRK_B"}, {"indice", "Y-SPX"}}));
    auto m = motor::MIN_de({"accion", "BRK_B"});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->minutos, 5);
    // BRK_B has an hourly file too, so its minute data does not make it a minute-only market.
    EXPECT_FALSE(motor::en_SOLO_MIN({"accion", "BRK_B"}));
    EXPECT_FALSE(motor::MIN_de({"forex", "EURUSD"}));
}

TEST_F(Escaneo, UnMinutoAntesQueCincoEnCualquierOrden) {
    auto m1 = minutos("forex_EURUSD_1m.csv", velas(2001, 60));
    auto m5 = minutos("forex_EURUSD_5m.csv", velas(2001, 300));
    // The altered row has a close of 0, which refuses the whole one-minute file; GBPUSD must then
    // fall back to its five-minute file instead of being lost.
    auto malo = minutos("forex_GBPUSD_1m.csv", velas(2001, 60, INICIO, [](int i, std::string l) { return i == 4 ? "4,0,0,0,0,0" : l; }));
    auto g5 = minutos("forex_GBPUSD_5m.csv", velas(2001, 300));
    const Clave eur{"forex", "EURUSD"}, gbp{"forex", "GBPUSD"};
    // The same four files go in forwards and backwards, since a directory listing has no fixed
    // order and the choice must not depend on it.
    for (const auto& listado : {std::vector<fs::path>{m1, m5, malo, g5}, std::vector<fs::path>{g5, malo, m5, m1}}) {
        SCOPED_TRACE(listado.front().filename().string());
        // No hourly files are passed, so both symbols are minute-only, and std::nullopt scans
        // every class.
        auto ms = motor::mercados_de({}, listado, std::nullopt);
        auto e = motor::MIN_de(eur);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->minutos, 1);
        EXPECT_EQ(ms.en(eur), e->velas);  // a minute-only market holds its finest data
        EXPECT_TRUE(motor::en_SOLO_MIN(eur));
        auto g = motor::MIN_de(gbp);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->minutos, 5);
        EXPECT_EQ(ms.en(gbp), g->velas);
    }
}

TEST_F(Escaneo, SoloUnaClaseConservaLasDemas) {
    minutos("forex_EURUSD_1m.csv", velas(2001, 60));
    minutos("cripto_BTCUSDT_1m.csv", velas(2001, 60));
    horas("cripto_ETHUSDT.csv", velas(401));
    // Called for its effect on the shared minute map; the returned set is not needed.
    motor::mercados();
    fs::remove(rutas::MINUTOS() / "cripto_BTCUSDT_1m.csv");
    // A scan of one class returns that class alone and replaces just its share of the minute map.
    // The deleted cripto file therefore stays listed until cripto is scanned again below.
    auto ms = motor::mercados("forex");
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_TRUE(ms.contiene({"forex", "EURUSD"}));
    EXPECT_TRUE(motor::MIN_de({"cripto", "BTCUSDT"}));  // not rescanned
    EXPECT_TRUE(motor::en_SOLO_MIN({"cripto", "BTCUSDT"}));
    motor::mercados("cripto");
    EXPECT_FALSE(motor::MIN_de({"cripto", "BTCUSDT"}));
    EXPECT_TRUE(motor::MIN_de({"forex", "EURUSD"}));
    motor::mercados();
    // A full scan rebuilds the map for every class, and EURUSD is the one minute file still on
    // disk.
    EXPECT_EQ(motor::MIN_copia().size(), 1u);
}

TEST_F(Escaneo, MarcosUsables) {
    constexpr int DIA = 86400;
    horas("forex_EURUSD.csv", velas(401));                                    // ~16.7 days
    horas("forex_Y-EURUSD.csv", velas(401, DIA));                              // 400 days: longer
    horas("etf_SPY.csv", velas(24 * 401, 3600));                               // 400 days
    horas("etf_Y-SPY.csv", velas(401, DIA));                                   // 400 days: tie
    horas("indice_Y-DAX.csv", velas(401, DIA));                                // no hourly twin
    horas("materia_Y-XAUUSD.csv", velas(401, DIA));                            // twin is minute-only
    minutos("materia_XAUUSD_1m.csv", velas(2001, 60));
    minutos("cripto_BTCUSDT_5m.csv", velas(2001, 300));
    minutos("forex_EURUSD_1m.csv", velas(2001, 60));
    auto ms = motor::mercados();

    struct Caso {
        Clave k;
        const char* tf;
        bool usable;
    };
    // Minute frames need a minute file at least as fine as the frame: five-minute data serves 15m
    // but not 1m. 1h and 4h need hourly candles, which minute data does not replace. Of a symbol
    // and its "Y-" twin, one serves 1d: the daily twin wins for EURUSD with 400 days against 16.7,
    // and the hourly one wins for SPY, where the lengths are about equal.
    const Caso casos[] = {
        {{"forex", "EURUSD"}, "1h", true},       {{"forex", "EURUSD"}, "4h", true},
        {{"forex", "EURUSD"}, "1d", false},      {{"forex", "Y-EURUSD"}, "1d", true},
        {{"forex", "Y-EURUSD"}, "1h", false},    {{"forex", "EURUSD"}, "1m", true},
        {{"forex", "EURUSD"}, "30m", true},      {{"etf", "SPY"}, "1d", true},
        {{"etf", "Y-SPY"}, "1d", false},         {{"etf", "SPY"}, "5m", false},
        {{"indice", "Y-DAX"}, "1d", true},       {{"indice", "Y-DAX"}, "4h", false},
        {{"cripto", "BTCUSDT"}, "1m", false},    {{"cripto", "BTCUSDT"}, "5m", true},
        {{"cripto", "BTCUSDT"}, "15m", true},    {{"cripto", "BTCUSDT"}, "1h", false},
        {{"cripto", "BTCUSDT"}, "1d", false},    {{"materia", "XAUUSD"}, "1d", false},
        {{"materia", "Y-XAUUSD"}, "1d", true},   {{"materia", "XAUUSD"}, "10m", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(motor::texto_clave(c.k) + " " + c.tf);
        EXPECT_EQ(motor::usable(c.k, c.tf, ms), c.usable);
    }
    EXPECT_EQ(motor::base({"etf", "Y-SPY"}), "SPY");
    EXPECT_FALSE(motor::horario({"etf", "Y-SPY"}));
}

// oir is handed over as a bare function with nowhere to carry a list, so what it hears goes into
// this shared vector, which must be cleared before each scan that is checked.
std::vector<motor::Descarte> oidos;
void oir(const motor::Descarte& d) { oidos.push_back(d); }

TEST_F(Escaneo, CadaArchivoDescartadoDiceSuMotivo) {
    // Unlike the helper of the same name in the first test, this one replaces the whole row.
    auto poner = [](int fila, std::string texto) {
        return [fila, texto](int i, std::string l) { return i == fila ? texto : l; };
    };
    auto punto_y_coma = [](int, std::string l) {
        std::replace(l.begin(), l.end(), ',', ';');
        return l;
    };
    horas("cripto_BTCUSDT.csv", "t,o,h,l,c,v\n" + velas(401));          // another class: not named
    horas("forex_AUDUSD.csv", velas(401, 3600, INICIO, poner(7, "1600025200,1.1,x,1,1,1")));
    horas("forex_CHFJPY.csv", velas(401));                                // a good market
    horas("forex_EURUSD.csv", "time,open,high,low,close,volume\n" + velas(401));
    horas("forex_GBPUSD.csv", velas(401, 3600, INICIO, punto_y_coma));
    // This row parses as a candle but closes at 0, so it is refused in a later check that names
    // the candle by its time and not by its line.
    horas("forex_NZDUSD.csv", velas(401, 3600, INICIO, poner(2, std::to_string(INICIO + 7200) + ",1,2,0.5,0,1")));
    horas("forex_USDCAD.csv", "");
    horas("forex_USDJPY.csv", velas(300));
    horas("fx_EURUSD.csv", velas(401));
    horas("singuion.csv", velas(401));
    minutos("forex_EURUSD_15m.csv", velas(2001, 900));
    minutos("forex_EURUSD_1m.csv", "t,o,h,l,c,v\n" + velas(2001, 60));

    oidos.clear();
    motor::instalar_aviso_descarte(&oir);
    const auto ms = motor::mercados("forex");
    // The slot is emptied at once so that later scans do not write into oidos; the end of this
    // test relies on it too.
    motor::instalar_aviso_descarte(nullptr);
    EXPECT_EQ(ms.size(), 1u);
    EXPECT_TRUE(ms.contiene({"forex", "CHFJPY"}));

    // Reasons arrive in order of file name, the hourly folder first and then the minute one;
    // "_15m" precedes "_1m" because '5' sorts before 'm'. A file whose class is unknown or
    // unreadable is reported even in a scan limited to forex, while a bad file of another known
    // class is not.
    const std::pair<const char*, std::string> esperados[] = {
        {"forex_AUDUSD.csv", "línea 8 no es una vela"},
        {"forex_EURUSD.csv", "línea 1 no es una vela (¿cabecera?)"},
        {"forex_GBPUSD.csv", "línea 1 no es una vela (¿separador «;»? los campos van separados por comas)"},
        {"forex_NZDUSD.csv", "el cierre de la vela de tiempo " + std::to_string(INICIO + 7200) + " no es un número mayor que 0"},
        {"forex_USDCAD.csv", "archivo vacío"},
        {"forex_USDJPY.csv", "solo 300 velas; hacen falta más de 400"},
        {"fx_EURUSD.csv", "clase «fx» desconocida"},
        {"singuion.csv", "el nombre no es clase_SÍMBOLO.csv"},
        {"forex_EURUSD_15m.csv", "el nombre no acaba en _1m.csv ni en _5m.csv"},
        {"forex_EURUSD_1m.csv", "línea 1 no es una vela (¿cabecera?)"},
    };
    // An ASSERT, since the loop below indexes esperados with the size of oidos and would run past
    // its end if more reasons came in.
    ASSERT_EQ(oidos.size(), std::size(esperados));
    for (std::size_t i = 0; i < oidos.size(); ++i) {
        EXPECT_EQ(oidos[i].ruta.filename(), esperados[i].first);
        EXPECT_EQ(oidos[i].motivo, esperados[i].second) << esperados[i].first;
    }

    // The same list from given listings; with no slot a scan hears nothing.
    std::vector<motor::Descarte> descartes;
    motor::mercados_de({rutas::MERCADOS() / "forex_USDCAD.csv"}, {}, "forex", &descartes);
    ASSERT_EQ(descartes.size(), 1u);
    EXPECT_EQ(descartes[0].motivo, "archivo vacío");
    oidos.clear();
    motor::mercados("forex");
    EXPECT_TRUE(oidos.empty());
}

TEST_F(Escaneo, CarpetasAusentes) {
    // Missing folders must give an empty set of markets, not an exception.
    fs::remove_all(rutas::MERCADOS());
    fs::remove_all(rutas::MINUTOS());
    EXPECT_TRUE(motor::mercados().empty());
}

}  // namespace

namespace {

// The whole text of an .xz file; throws when it is missing or damaged.
std::string descomprimir_xz(const fs::path& ruta) {
    // A file that cannot be read and an empty one both become "", so a single check covers the
    // two.
    const std::string entrada = comun::leer_texto(ruta).value_or("");
    if (entrada.empty()) throw std::runtime_error("falta o está vacío: " + ruta.string());
    lzma_stream z = LZMA_STREAM_INIT;
    // UINT64_MAX in effect lifts the decoder's memory limit, and with no flags it decodes one .xz
    // stream.
    if (lzma_stream_decoder(&z, UINT64_MAX, 0) != LZMA_OK) throw std::runtime_error("lzma_stream_decoder");
    std::string salida;
    std::array<char, 1 << 16> trozo{};
    // The decoder reads straight from entrada, so that string must stay alive and unchanged until
    // the loop ends.
    z.next_in = reinterpret_cast<const std::uint8_t*>(entrada.data());
    z.avail_in = entrada.size();
    lzma_ret r = LZMA_OK;
    // All the input is given at once, hence LZMA_FINISH. LZMA_OK means there is more to write, so
    // each round offers an empty buffer again; the end of the stream or an error leaves the loop,
    // and a truncated file ends in an error instead of looping for ever.
    while (r == LZMA_OK) {
        z.next_out = reinterpret_cast<std::uint8_t*>(trozo.data());
        z.avail_out = trozo.size();
        r = lzma_code(&z, LZMA_FINISH);
        // avail_out is the room left over, so the difference is what this round wrote: with 60000
        // of 65536 bytes left, 5536 are appended.
        salida.append(trozo.data(), trozo.size() - z.avail_out);
    }
    // Comes before the check so that the decoder's memory is freed on failure as well.
    lzma_end(&z);
    if (r != LZMA_STREAM_END) throw std::runtime_error("archivo xz dañado: " + ruta.string());
    return salida;
}

// The real candle files kept in the repository: the sample markets, and the test-only ones
// stored compressed. Scan, market data in own and coarser frames, signals, walk.
TEST_F(Escaneo, DatosReales) {
    const fs::path fuente(ORVANTA_FUENTES);
    for (const char* n : {"forex_EURUSD.csv", "etf_Y-SPY.csv", "cripto_BTCUSDT.csv"})
        fs::copy_file(fuente / "examples" / "mercados" / n, rutas::MERCADOS() / n);
    const fs::path datos = fuente / "engine" / "tests" / "datos";
    escribir(rutas::MERCADOS() / "etf_SPY.csv", descomprimir_xz(datos / "etf_SPY.csv.xz"));
    escribir(rutas::MINUTOS() / "forex_EURUSD_1m.csv", descomprimir_xz(datos / "forex_EURUSD_1m.csv.xz"));
    auto ms = motor::mercados();
    // Five files give four markets, because the minute file shares its key with the hourly EURUSD
    // one.
    ASSERT_EQ(ms.size(), 4u);
    EXPECT_EQ(ms.en({"forex", "EURUSD"})->filas(), 45779u);
    EXPECT_EQ(motor::MIN_de({"forex", "EURUSD"})->velas->filas(), 186348u);
    EXPECT_TRUE(motor::usable({"forex", "EURUSD"}, "1m", ms));
    EXPECT_TRUE(motor::usable({"etf", "Y-SPY"}, "1d", ms));  // daily history is the longer one
    EXPECT_FALSE(motor::usable({"etf", "SPY"}, "1d", ms));

    const Clave eur{"forex", "EURUSD"};
    auto min = motor::MIN_de(eur);
    auto q15 = motor::remuestrear(*min->velas, motor::paso_de_regla(*motor::TF("15m")));
    // Resampled candles must start on whole quarter hours. The LL suffix keeps the product in 64
    // bits, as 900 * 1'000'000'000 does not fit in a 32-bit int.
    for (auto t : q15.t_ns) ASSERT_EQ(t % (900 * 1'000'000'000LL), 0);
    for (const auto& [tf, velas] : {std::pair{"1h", *ms.en(eur)},
                                    std::pair{"4h", motor::remuestrear(*ms.en(eur), motor::paso_de_regla("4h"))},
                                    std::pair{"15m", q15}}) {
        SCOPED_TRACE(tf);
        motor::Datos D(velas);
        auto s = motor::senales(D, "rsi", std::vector<double>{14, 30});
        comun::Json c{{"lado", 0}, {"filtro", true}, {"stop", 2.0}, {"barras", 40}, {"salida", "arrastre"}};
        auto r = motor::simular(D, s.compra, s.venta, c, motor::CALENTAR, D.n);
        ASSERT_FALSE(r.empty());
        // Starts at -1 so that a first trade at bar 0 would also pass.
        motor::Barra libre = -1;
        for (const auto& t : r) {
            // Trades may not overlap: after one that leaves at bar 130, the next must enter at 131
            // or later. Each one also has to close after its entry and before the data ends.
            EXPECT_GT(t.barra, libre);
            EXPECT_GT(t.salida, t.barra);
            EXPECT_LT(t.salida, D.n);
            EXPECT_TRUE(std::isfinite(t.bruto));
            libre = t.salida;
        }
    }
}

}  // namespace

namespace {

TEST_F(Escaneo, EscaneosSimultaneosDeClasesDistintas) {
    motor::mercados();  // start from an empty minute map whatever ran before in this process
    minutos("forex_EURUSD_1m.csv", velas(2001, 60));
    minutos("cripto_BTCUSDT_5m.csv", velas(2001, 300));
    horas("forex_GBPUSD.csv", velas(401));
    std::vector<std::thread> hilos;
    for (int i = 0; i < 4; ++i) {
        hilos.emplace_back([] { motor::mercados(std::string_view("forex")); });
        hilos.emplace_back([] { motor::mercados(std::string_view("cripto")); });
        hilos.emplace_back([] {
            // This reads the shared minute map while the other threads rewrite it. The answer
            // depends on timing, so it is ignored; the empty Mercados means no hourly candles are
            // needed.
            for (int k = 0; k < 50; ++k) motor::usable({"cripto", "BTCUSDT"}, "15m", motor::Mercados{});
        });
    }
    // Each thread must be joined before the maps are read, and also before its object is
    // destroyed, which would otherwise end the program.
    for (auto& h : hilos) h.join();
    auto copia = motor::MIN_copia();
    // One entry per class must survive, whichever scan finished last; if a scan wrote back an old
    // copy of the whole map, the other class could vanish. GBPUSD is hourly and appears in neither
    // map.
    ASSERT_EQ(copia.size(), 2u);
    EXPECT_EQ(copia.at({"cripto", "BTCUSDT"}).minutos, 5);
    EXPECT_EQ(motor::SOLO_MIN_copia().size(), 2u);
}

}  // namespace
