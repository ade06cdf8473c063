#include "generator/lab/labgen.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "engine/mercados.hpp"
#include "generator/lab/senal.hpp"
#include "paths/rutas.hpp"
#include "generator/tests/velas_prueba.hpp"

namespace {

using comun::Json;
using generador::LabGen;
using motor::Clave;

const Clave EURUSD{"forex", "EURUSD"}, GBPUSD{"forex", "GBPUSD"}, GBPUSD_DIA{"forex", "Y-GBPUSD"}, SAN{"accion", "SAN"};

motor::Mercados mapa() {
    motor::Mercados ms;
    auto tabla = [](std::size_t n, std::uint64_t semilla, std::int64_t paso) {
        return std::make_shared<const motor::Velas>(prueba::paseo(n, semilla, true, prueba::ENERO_2024_NS, paso));
    };
    ms.poner(EURUSD, tabla(600, 1, prueba::HORA_NS));
    ms.poner(SAN, tabla(600, 2, prueba::HORA_NS));
    ms.poner(GBPUSD_DIA, tabla(600, 3, 24 * prueba::HORA_NS));
    ms.poner(GBPUSD, tabla(600, 4, prueba::HORA_NS));
    return ms;
}

Json estrategia(Json cartera) {
    Json c = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}};
    if (!cartera.is_discarded()) c["cartera"] = std::move(cartera);
    return c;
}

TEST(LabGenMiembros, CestaDadaComoLista) {
    motor::mercados_de({}, {}, std::nullopt);  // no minute data from other tests
    LabGen lab(mapa());
    struct Caso {
        const char* nombre;
        Json cartera;
        const char* tf;
        std::vector<Clave> esperado;
    };
    const Caso casos[] = {
        {"listed, in the order of the market table", {"GBPUSD", "EURUSD"}, "1h", {EURUSD, GBPUSD}},
        {"empty list", Json::array(), "1h", {}},
        {"another class or not loaded", {"SAN", "USDJPY", "EURUSD"}, "1h", {EURUSD}},
        {"not a symbol", {1, nullptr, "GBPUSD"}, "1h", {GBPUSD}},
        {"daily twin named with its mark", {"Y-GBPUSD", "GBPUSD"}, "1d", {GBPUSD_DIA}},
        {"daily twin not named", {"GBPUSD"}, "1d", {}},
        {"engine's rule: true", true, "1h", {EURUSD, GBPUSD}},
        {"engine's rule: null", nullptr, "1h", {EURUSD}},
        {"engine's rule: absent", Json(Json::value_t::discarded), "1h", {EURUSD}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Json c = estrategia(caso.cartera);
        c["tf"] = caso.tf;
        EXPECT_EQ(lab.miembros(c), caso.esperado);
        // The engine's own operations reach the override through the object.
        motor::Lab& base = lab;
        EXPECT_EQ(base.miembros(c), caso.esperado);
    }
}

TEST(LabGenMiembros, ClavesQueFaltan) {
    motor::mercados_de({}, {}, std::nullopt);
    LabGen lab(mapa());
    Json c = estrategia({"EURUSD"});
    c.erase("clase");
    EXPECT_THROW(lab.miembros(c), comun::ErrorClave);
    c = estrategia({"EURUSD"});
    c.erase("tf");
    EXPECT_THROW(lab.miembros(c), comun::ErrorClave);
    // "tf" is read only for a listed market of the class.
    c["cartera"] = {"USDJPY"};
    EXPECT_TRUE(lab.miembros(c).empty());
    // No market at all: nothing is read.
    LabGen vacio{motor::Mercados{}};
    EXPECT_TRUE(vacio.miembros(Json{{"cartera", {"EURUSD"}}}).empty());
}

TEST(LabGen, CachesVivenConElObjetoDeDatos) {
    LabGen lab(mapa());
    const auto D = lab.datos(EURUSD, "1h");
    const auto st = LabGen::supertrend(*D, 10, 3.0);
    EXPECT_EQ(LabGen::supertrend(*lab.datos(EURUSD, "1h"), 10, 3.0), st);
    EXPECT_EQ(LabGen::ichimoku(*D), LabGen::ichimoku(*D));
    EXPECT_EQ(LabGen::diario(*D), LabGen::diario(*D));
    EXPECT_EQ(LabGen::vwap(*D), LabGen::vwap(*D));
    int llamadas = 0;
    LabGen::m<int>(*D, {"prueba", {}}, [&] { return ++llamadas; });
    LabGen::m<int>(*D, {"prueba", {}}, [&] { return ++llamadas; });
    EXPECT_EQ(llamadas, 1);

    // Data built afresh from the same candles starts without any of them.
    auto nuevo = std::make_shared<const motor::Datos>(*lab.ms().en(EURUSD));
    EXPECT_EQ(nuevo->anexo, nullptr);
    lab.poner_datos(EURUSD, "1h", nuevo);
    const auto otro = LabGen::supertrend(*lab.datos(EURUSD, "1h"), 10, 3.0);
    EXPECT_NE(otro, st);
    EXPECT_EQ(*otro, *st);
    // What a caller still holds survives the swap.
    EXPECT_EQ(st->size(), 600u);
}

TEST(LabGen, SenalConLosParametrosDelGenoma) {
    LabGen lab(mapa());
    const auto D = lab.datos(EURUSD, "1h");
    const std::vector<double> p{12, 26};
    EXPECT_EQ(lab.senal(*D, "macd", Json{12, 26}, 1), generador::senal(*D, "macd", p, 1));
    EXPECT_EQ(lab.senal(*D, "macd", Json{12, 26.0}, -1), generador::senal(*D, "macd", p, -1));
    EXPECT_THROW(lab.senal(*D, "macd", Json{12}, 1), comun::ErrorIndice);
    EXPECT_THROW(lab.senal(*D, "nada", Json{1}, 1), comun::ErrorValor);
}

// Construction loads the markets of the engine's class, from the data folder.
class LabGenCarpeta : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("labgen_test_" + std::to_string(comun::pid_actual()));
        std::filesystem::remove_all(dir_);
        comun::fijar_entorno("ORVANTA_DATOS", dir_.string());
        rutas::reiniciar();
        std::ofstream f(rutas::MINUTOS() / "forex_EURUSD_5m.csv");
        for (int i = 0; i < 2400; ++i) {  // the scan wants 2000 minute rows
            const double p = 1.1 + 0.001 * (i % 13);
            f << 1262304000 + 300 * i << ',' << p << ',' << p + 0.002 << ',' << p - 0.002 << ',' << p << ",10\n";
        }
    }
    void TearDown() override {
        motor::fijar_CLASE(std::nullopt);
        std::filesystem::remove_all(dir_);
        motor::mercados();  // a scan of no files empties the engine-wide minute map again
    }
    std::filesystem::path dir_;
};

TEST_F(LabGenCarpeta, MercadosDeLaClaseFijadaAntes) {
    motor::fijar_CLASE("accion");
    EXPECT_TRUE(LabGen().ms().empty());
    motor::fijar_CLASE("forex");
    LabGen lab;
    ASSERT_TRUE(lab.ms().contiene(EURUSD));
    EXPECT_EQ(lab.datos(EURUSD, "15m")->n, 800);
    EXPECT_EQ(lab.miembros(Json{{"clase", "forex"}, {"tf", "15m"}, {"cartera", {"EURUSD"}}}),
              std::vector<Clave>{EURUSD});
}

}  // namespace
