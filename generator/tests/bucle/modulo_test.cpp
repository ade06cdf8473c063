/*
 * Checks how the generator attaches to its surroundings: the CPU share it reads from the settings
 * JSON, the stop marker kept in its current folder, and the replacement of the engine's trading
 * and simulation functions. The folder in use and the installed functions are state that outlives
 * a single call, so the fixture resets the paths around each test and works in a temporary folder.
 * The last test depends on order, since it simulates before and after installing.
 */
#include "generator/bucle/modulo.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/plataforma.hpp"
#include "engine/senales.hpp"
#include "engine/simulador.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/lab/simulacion.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace fs = std::filesystem;

namespace {

class Modulo : public testing::Test {
protected:
    void SetUp() override { generador::reiniciar_archivos(); }
    void TearDown() override { generador::reiniciar_archivos(); }
    prueba::CarpetaTemporal carpeta_{"modulo_test"};
    // A reference into `carpeta_`, so it has to be declared after it: members are initialised in
    // declaration order.
    const fs::path& datos_ = carpeta_.raiz();
};

TEST_F(Modulo, ToparCpuDesdeLosAjustes) {
    struct Caso {
        const char* ajustes;
        double tope;
    };
    // Only a positive number is taken, and 2 comes back as 2.0 rather than being cut to 1; a
    // missing key, text, null, zero, a negative or a non-object gives 1.0.
    const Caso casos[] = {
        {R"({})", 1.0},
        {R"({"capital": 5000.0})", 1.0},
        {R"({"cpu_generador": 0.5})", 0.5},
        {R"({"cpu_generador": 2})", 2.0},
        {R"({"cpu_generador": "mucho"})", 1.0},
        {R"({"cpu_generador": 0})", 1.0},
        {R"({"cpu_generador": -0.5})", 1.0},
        {R"({"cpu_generador": null})", 1.0},
        {R"([])", 1.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ajustes);
        EXPECT_EQ(generador::tope_cpu_de(comun::leer_json(c.ajustes)), c.tope);
    }
    // The settings module's defaults name no share for the generator.
    EXPECT_EQ(generador::tope_cpu_de(rutas::ajustes()), 1.0);
}

TEST_F(Modulo, MarcaDeParadaEnLaCarpetaActual) {
    EXPECT_FALSE(generador::parada_pedida());
    generador::pedir_parada();
    EXPECT_TRUE(fs::exists(datos_ / "banco" / "PARAR"));
    EXPECT_EQ(fs::file_size(datos_ / "banco" / "PARAR"), 0u);
    EXPECT_TRUE(generador::parada_pedida());
    generador::quitar_parada();
    EXPECT_FALSE(generador::parada_pedida());
    generador::quitar_parada();  // nothing left to remove

    // A workflow's folder: the marker, bank and results move with it.
    generador::fijar_archivos(generador::archivos_en(datos_ / "flujos" / "f1"));
    EXPECT_EQ(generador::RESULTADOS(), datos_ / "flujos" / "f1" / "resultados.json");
    generador::pedir_parada();
    EXPECT_TRUE(fs::exists(datos_ / "flujos" / "f1" / "PARAR"));
    EXPECT_FALSE(fs::exists(datos_ / "banco" / "PARAR"));
    // The marker in `f1` is still on disk here; the request reads as absent because the lookup is
    // back in `banco`, where the marker was removed.
    generador::reiniciar_archivos();
    EXPECT_FALSE(generador::parada_pedida());
    EXPECT_EQ(generador::RESULTADOS(), datos_ / "banco" / "resultados.json");
}

TEST_F(Modulo, TomaLasRanurasDelMotorUnaVez) {
    const auto D = prueba::datos(prueba::paseo(2000, 21));
    const auto s = motor::senales(*D, "ema", std::vector<double>{9, 30});
    const comun::Json c = {{"lado", 0}, {"filtro", 0}, {"stop", 2.0}, {"barras", 30}, {"salida", "fija"}, {"tp", 2.0}};
    // Taken before `iniciar()` in this test, as the baseline for the comparison at the end.
    const auto antes = motor::simular(*D, s.compra, s.venta, c, 210, D->n);

    generador::iniciar();
    EXPECT_EQ(motor::operar_instalado(), &generador::operar2);
    EXPECT_EQ(motor::simular_instalado(), &generador::simular2);
    EXPECT_EQ(generador::operar_previo(), &motor::operar_motor);
    EXPECT_EQ(generador::simular_previo(), &motor::simular_motor);
    // A second call changes nothing: the kept functions never become the replacements.
    generador::iniciar();
    EXPECT_EQ(generador::operar_previo(), &motor::operar_motor);
    EXPECT_EQ(generador::simular_previo(), &motor::simular_motor);

    // A strategy without entry orders trades as before.
    const auto despues = motor::simular(*D, s.compra, s.venta, c, 210, D->n);
    // Two empty trade lists would compare equal and prove nothing.
    ASSERT_FALSE(antes.empty());
    EXPECT_EQ(despues, antes);
}

}  // namespace
