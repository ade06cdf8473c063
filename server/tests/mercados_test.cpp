/*
 * Checks the market list built from the candle files in the hourly and minute folders: class
 * order, display names, time frames and whether volume is usable. One test writes a mix of
 * generated candle files into a temporary folder and compares each row with a table; the other
 * leaves the folder empty. The temporary folder must be created before the paths are read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "paths/rutas.hpp"
#include "server/servidor.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace servidor {
namespace {

// Hourly candles whose last 3,000 rows carry volume in exactly `con_volumen` of them.
motor::Velas con_volumen_en(std::size_t con_volumen, std::size_t filas = 3100) {
    motor::Velas v = prueba::paseo(filas, 3);
    // With 3,100 rows and 1,501 asked for, rows 1,599 to 3,099 get volume 10 and all earlier ones
    // get 0.
    for (std::size_t i = 0; i < filas; ++i) v.volume[i] = i >= filas - con_volumen ? 10.0 : 0.0;
    return v;
}

// Keeps the order in which the object yields its keys, so the comparison below also fixes the
// field order of a row.
std::vector<std::string> claves_de(const Json& registro) {
    std::vector<std::string> claves;
    for (const auto& [clave, valor] : registro.items()) claves.push_back(clave);
    return claves;
}

TEST(ListaMercados, ClasesNombresTiemposYVolumen) {
    prueba::CarpetaTemporal carpeta("lista_mercados");
    const auto horas = rutas::MERCADOS(), minutos = rutas::MINUTOS();
    prueba::escribir_velas(horas / "forex_EURUSD.csv", prueba::paseo(3100, 1, false));
    prueba::escribir_velas(minutos / "forex_GBPUSD_1m.csv",
                           prueba::paseo(2500, 2, true, prueba::ENERO_2024_NS, 60 * prueba::SEGUNDO_NS));
    // The pair sits on either side of the volume limit: 1,501 of the last 3,000 rows is more than
    // half and counts, while exactly half, 1,500, does not.
    prueba::escribir_velas(horas / "cripto_BTC.csv", con_volumen_en(1501));
    prueba::escribir_velas(horas / "cripto_ETH.csv", con_volumen_en(1500));
    // Code-point order: upper case before lower case.
    prueba::escribir_velas(horas / "etf_aaa.csv", prueba::paseo(500, 4));
    // Written after "aaa" but expected before it, so the order cannot come from the order of
    // creation.
    prueba::escribir_velas(horas / "etf_SPY.csv", prueba::paseo(500, 5));
    // Daily candles alone give the single time frame "1d". The catalogue name is found under
    // "AAPL", without the "Y-" prefix, while the row keeps the prefixed symbol.
    prueba::escribir_velas(horas / "accion_Y-AAPL.csv",
                           prueba::paseo(500, 6, true, prueba::ENERO_2024_NS, prueba::DIA_NS));
    // A daily twin shorter than its hourly market has no time frame of its own: left out.
    prueba::escribir_velas(horas / "accion_MSFT.csv", prueba::paseo(10000, 7));
    // 400 daily rows stand against 10,000 hours, which is about 416 days.
    prueba::escribir_velas(horas / "accion_Y-MSFT.csv",
                           prueba::paseo(400, 8, true, prueba::ENERO_2024_NS, prueba::DIA_NS));

    const Json catalogo = Json::parse(R"({"accion": [{"sim": "AAPL", "nombre": "Apple Inc."}]})");
    const Json lista = lista_mercados(catalogo);

    struct Esperado {
        const char* clase;
        const char* nombre_clase;
        const char* sim;
        const char* nombre;
        std::vector<std::string> tfs;
        bool volumen;
    };
    // Classes follow a fixed order that is not alphabetical, with crypto after ETF. Symbols
    // missing from the catalogue get an empty name.
    const std::vector<Esperado> esperados = {
        {"accion", "Acciones", "MSFT", "", {"1h", "4h", "1d"}, true},
        {"accion", "Acciones", "Y-AAPL", "Apple Inc.", {"1d"}, true},
        {"etf", "ETF", "SPY", "", {"1h", "4h", "1d"}, true},
        {"etf", "ETF", "aaa", "", {"1h", "4h", "1d"}, true},
        {"cripto", "Criptos", "BTC", "", {"1h", "4h", "1d"}, true},
        {"cripto", "Criptos", "ETH", "", {"1h", "4h", "1d"}, false},
        {"forex", "Divisas", "EURUSD", "", {"1h", "4h", "1d"}, false},
        // Minute data only: judged on its minute table.
        {"forex", "Divisas", "GBPUSD", "", {"1m", "5m", "10m", "15m", "30m"}, true},
    };
    // Stops the test on a wrong size, because the loop indexes the list by the expected rows.
    ASSERT_EQ(lista.size(), esperados.size()) << comun::escribir_json(lista);
    for (std::size_t i = 0; i < esperados.size(); ++i) {
        const auto& e = esperados[i];
        const Json& m = lista[i];
        SCOPED_TRACE(e.sim);
        EXPECT_EQ(claves_de(m), (std::vector<std::string>{"clase", "nombre_clase", "sim", "nombre", "tfs", "volumen"}));
        EXPECT_EQ(m["clase"], e.clase);
        EXPECT_EQ(m["nombre_clase"], e.nombre_clase);
        EXPECT_EQ(m["sim"], e.sim);
        EXPECT_EQ(m["nombre"], e.nombre);
        EXPECT_EQ(m["tfs"].get<std::vector<std::string>>(), e.tfs);
        EXPECT_EQ(m["volumen"], e.volumen);
    }
}

// No candle files must give an empty array, not null.
TEST(ListaMercados, SinArchivosDeVelasEsVacia) {
    prueba::CarpetaTemporal carpeta("lista_vacia");
    EXPECT_EQ(lista_mercados(Json::object()), Json::array());
}

}  // namespace
}  // namespace servidor
