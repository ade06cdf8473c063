/*
 * Checks the rules that tie a market id to the catalogue and to a file on disk. An id is four
 * parts joined by colons: source, class, symbol and bar size. leer_id() splits and validates it,
 * texto_id() joins it again, and archivo_velas() turns the parts into a path. The catalogue tests
 * fix its order and counts, which the full listing depends on, and confirm that its rows form ids
 * the validator accepts.
 */
#include "download/catalogo.hpp"

#include <gtest/gtest.h>

#include "download/tests/entorno_prueba.hpp"
#include "paths/rutas.hpp"

namespace descargar {
namespace {

TEST(IdValido, TablaDeCasos) {
    struct Caso {
        const char* id;
        bool valido;
    };
    // The bar size must be one the source offers, so "5m" is valid for Binance but not for duka.
    // The class is not tied to the source: Yahoo may serve forex. A symbol has 1 to 24 characters;
    // a single dot is allowed, but two in a row are not, since the symbol ends up in a file name.
    // A line break is refused wherever it stands, even after the last part.
    const Caso casos[] = {
        {"duka:materia:XAUUSD:1h", true},
        {"duka:forex:EURUSD:1m", true},
        {"duka:forex:EURUSD:5m", false},
        {"yahoo:etf:SPY:1m", false},
        {"yahoo:forex:EURUSD=X:1d", true},
        {"yahoo:indice:^GSPC:1h", true},
        {"binance:cripto:BTCUSDT:5m", true},
        {"binance:cripto:BTCUSDT:1d", false},
        {"yahoo:accion:ABCDEFGHIJKLMNOPQRSTUVWX:1d", true},   // 24 characters
        {"yahoo:accion:ABCDEFGHIJKLMNOPQRSTUVWXY:1d", false},  // 25
        {"yahoo:accion::1d", false},
        {"yahoo:accion:A/B:1d", false},
        {"yahoo:accion:A\\B:1d", false},
        {"yahoo:accion:A B:1d", false},
        {"yahoo:accion:AÑB:1d", false},
        {"yahoo:accion:A:B:1d", false},
        {"yahoo:accion:AB\n:1d", false},
        {"yahoo:accion:AB:1d\n", false},
        {"yahoo:accion:\nAB:1d", false},
        {"yahoo:accion:A..B:1d", false},
        {"yahoo:accion:...:1d", false},
        {"yahoo:accion:.:1d", true},
        {"yahoo:accion:A.B-C_D:1d", true},
        {"duka:forex:EURUSD", false},
        {"duka:forex:EURUSD:1h:x", false},
        {"Duka:forex:EURUSD:1h", false},
        {"duka:FOREX:EURUSD:1h", false},
        {"duka:forex:EURUSD:1H", false},
        {":forex:EURUSD:1h", false},
        {"duka::EURUSD:1h", false},
        {"duka:forex:EURUSD:", false},
        {"", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(id_valido(c.id), c.valido);
        // Both functions must agree, so code that checks with one can rely on the other.
        EXPECT_EQ(leer_id(c.id).has_value(), c.valido);
    }
}

TEST(IdValido, PartesDeUnIdAceptado) {
    const auto id = leer_id("yahoo:indice:^GSPC:1h");
    // Stops the test here, because reading the fields of an empty optional is undefined.
    ASSERT_TRUE(id);
    EXPECT_EQ(id->fuente, "yahoo");
    EXPECT_EQ(id->clase, "indice");
    EXPECT_EQ(id->sim, "^GSPC");
    EXPECT_EQ(id->velas, "1h");
    EXPECT_EQ(texto_id(*id), "yahoo:indice:^GSPC:1h");
}

TEST(Catalogo, OchentaYSieteFilasEnElOrdenDeLasClases) {
    const auto& c = CATALOGO();
    std::vector<std::string> clases;
    std::vector<std::size_t> filas;
    std::size_t total = 0;
    for (const auto& [clase, mercados] : c) {
        clases.push_back(clase);
        filas.push_back(mercados.size());
        total += mercados.size();
    }
    EXPECT_EQ(clases, (std::vector<std::string>{"forex", "indice", "materia", "cripto", "etf", "accion"}));
    // Counts follow the class order above: 10 + 6 + 6 + 6 + 22 + 37 = 87. A market added to the
    // catalogue changes both this list and the total.
    EXPECT_EQ(filas, (std::vector<std::size_t>{10, 6, 6, 6, 22, 37}));
    EXPECT_EQ(total, 87u);

    const Mercado& primero = c.front().second.front();
    EXPECT_EQ(primero.sim, "EURUSD");
    EXPECT_EQ(primero.nombre, "EUR/USD");
    EXPECT_EQ(primero.fuente, "duka");
    const Mercado& ultimo = c.back().second.back();
    EXPECT_EQ(ultimo.sim, "GS");
    EXPECT_EQ(ultimo.nombre, "GS");
    EXPECT_EQ(ultimo.fuente, "yahoo");
    EXPECT_EQ(c[3].second.front().nombre, "BTC/USDT");
    EXPECT_EQ(c[3].second.front().fuente, "binance");
    EXPECT_EQ(c[2].second[2].nombre, "Petróleo Brent");
    // Every catalogue row makes a valid id with each bar size of its source.
    for (const auto& [clase, mercados] : c)
        for (const auto& m : mercados)
            for (const auto& v : *velas_de(m.fuente)) EXPECT_TRUE(id_valido(m.fuente + ":" + clase + ":" + m.sim + ":" + v));
}

TEST(Catalogo, VelasDeCadaFuente) {
    ASSERT_EQ(VELAS().size(), 3u);
    // The order of the sizes is checked too, not just their presence.
    EXPECT_EQ(*velas_de("duka"), (std::vector<std::string>{"1h", "1m"}));
    EXPECT_EQ(*velas_de("binance"), (std::vector<std::string>{"1h", "5m"}));
    EXPECT_EQ(*velas_de("yahoo"), (std::vector<std::string>{"1d", "1h", "5m"}));
    // Source names are case-sensitive, and an unknown one gives a null pointer, so callers must
    // check before dereferencing.
    EXPECT_EQ(velas_de("Yahoo"), nullptr);
}

TEST(Catalogo, ArchivoDeVelasDeCadaId) {
    prueba::CarpetaDatos datos;
    struct Caso {
        const char* id;
        std::filesystem::path ruta;
    };
    // Hourly and daily files go in MERCADOS() without a bar size in the name; "1m" and "5m" files
    // go in MINUTOS() with it. The "Y-" prefix keeps Yahoo's daily file apart from others of the
    // same symbol, and its 5m file has none. For Binance the class in the id is ignored:
    // "binance:etf:BTCUSDT:1h" still gives cripto_BTCUSDT.csv.
    const Caso casos[] = {
        {"duka:forex:EURUSD:1h", rutas::MERCADOS() / "forex_EURUSD.csv"},
        {"duka:forex:EURUSD:1m", rutas::MINUTOS() / "forex_EURUSD_1m.csv"},
        {"yahoo:etf:SPY:1d", rutas::MERCADOS() / "etf_Y-SPY.csv"},
        {"yahoo:etf:SPY:5m", rutas::MINUTOS() / "etf_SPY_5m.csv"},
        {"binance:etf:BTCUSDT:1h", rutas::MERCADOS() / "cripto_BTCUSDT.csv"},
        {"binance:forex:BTCUSDT:5m", rutas::MINUTOS() / "cripto_BTCUSDT_5m.csv"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(archivo_velas(*leer_id(c.id)), c.ruta);
    }
}

}  // namespace
}  // namespace descargar
