/*
 * Pins down the engine's trading cost, starting capital, register path and time frame helpers. The
 * cost and capital tests walk tables of cases, with SCOPED_TRACE naming the one that fails. The
 * register test changes an engine-wide path, so it clears its override before it ends.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

using comun::Json;

namespace {

TEST(Constantes, CosteDeUnaOperacion) {
    struct Caso {
        const char* clase;
        double tam;
        double esperado;
    };
    // The forex cost has a part that shrinks with size: 0.0001 + 4 / (10000 / 3) = 0.0013. Crypto
    // gives 0.004 at sizes 10000 and 1 alike.
    const Caso casos[] = {
        {"forex", 10000.0 / 3, 0.0013}, {"accion", 10000.0, 0.0004}, {"cripto", 10000.0, 0.004},
        {"cripto", 1.0, 0.004},         {"materia", 2000.0, 0.0018}, {"etf", 4000.0, 0.0007},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.clase);
        EXPECT_NEAR(motor::coste(c.clase, c.tam), c.esperado, 1e-15);
    }
    EXPECT_THROW(motor::coste("bonos", 100.0), motor::ErrorMotor);
    EXPECT_THROW(motor::coste("forex", 0.0), motor::ErrorMotor);
}

TEST(Constantes, CapitalDeLosAjustes) {
    struct Caso {
        const char* ajustes;
        double esperado;
    };
    // Zero, negative, non-finite and non-numeric values fall back to 10000, and so does true,
    // which must not count as 1.
    const Caso casos[] = {
        {"{}", 10000.0},
        {R"({"capital": 5000})", 5000.0},
        {R"({"capital": 2500.5})", 2500.5},
        {R"({"capital": 0})", 10000.0},
        {R"({"capital": -3.0})", 10000.0},
        {R"({"capital": "mucho"})", 10000.0},
        {R"({"capital": NaN})", 10000.0},
        {R"({"capital": Infinity})", 10000.0},
        {R"({"capital": true})", 10000.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ajustes);
        EXPECT_EQ(motor::capital_de(comun::leer_json(c.ajustes)), c.esperado);
    }
}

TEST(Constantes, CapitalSinArchivoYRegistro) {
    const prueba::CarpetaTemporal carpeta("constantes_test");
    const std::filesystem::path& dir = carpeta.raiz();
    motor::iniciar();
    motor::fijar_REGISTRO({});
    EXPECT_EQ(motor::CAP(), 10000.0);
    EXPECT_EQ(motor::REGISTRO(), dir / "banco" / "registro.jsonl");
    motor::fijar_REGISTRO(dir / "banco" / "reserva.jsonl");
    EXPECT_EQ(motor::REGISTRO(), dir / "banco" / "reserva.jsonl");
    // An empty path drops the override and brings back the default under the data folder.
    motor::fijar_REGISTRO({});
    EXPECT_EQ(motor::REGISTRO(), dir / "banco" / "registro.jsonl");
    // 365.25 days in nanoseconds.
    EXPECT_EQ(motor::ANO, 3.15576e16);
}

TEST(Constantes, MarcosTemporales) {
    EXPECT_TRUE(motor::es_minutos("30m"));
    EXPECT_FALSE(motor::es_minutos("1h"));
    EXPECT_EQ(motor::MIN_TF("15m"), 15);
    // An empty result is a valid answer for a known frame; an unknown one such as 2h throws.
    EXPECT_FALSE(motor::TF("1h").has_value());
    EXPECT_EQ(*motor::TF("1d"), "1D");
    EXPECT_EQ(motor::duracion_ns("4h"), 4 * 3600'000'000'000LL);
    EXPECT_THROW(motor::TF("2h"), motor::ErrorMotor);
}

}  // namespace
