/*
 * Checks the test helpers themselves against the real filesystem, loopback sockets and the
 * engine's candle reader. The folder test looks at isolation and clean-up, the port test at
 * refused connections and failed binds, and the candle test at a write and read back without loss.
 * Each test builds its own helper objects, so none depends on another having run.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>

#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "engine/velas.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"
#include "testing/red.hpp"
#include "testing/velas.hpp"

namespace fs = std::filesystem;

namespace {

TEST(CarpetaTemporal, VaciaApuntadaYBorradaAlSalir) {
    fs::path raiz;
    {
        prueba::CarpetaTemporal a("soporte_test");
        prueba::CarpetaTemporal b("soporte_test");
        EXPECT_NE(a.raiz(), b.raiz());
        // Copied out of the inner scope because b is gone by the time its folder's removal is
        // checked.
        raiz = b.raiz();
        // Both folders are alive here, and the variable must name the one created last.
        EXPECT_EQ(comun::entorno("ORVANTA_DATOS"), raiz.string());
        // Fresh: the paths module's folders and nothing else.
        for (const auto& e : fs::recursive_directory_iterator(raiz)) EXPECT_TRUE(e.is_directory()) << e.path();
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::paseo(10, 1));
        EXPECT_TRUE(fs::exists(raiz / "mercados" / "forex_EURUSD.csv"));
    }
    EXPECT_FALSE(fs::exists(raiz));
}

// The closed port refuses every connection, and no server can take it while it is held, however
// it asks.
TEST(PuertoCerrado, RechazaYNadieLoToma) {
    prueba::PuertoCerrado cerrado;
    ASSERT_GT(cerrado.puerto(), 0);
    EXPECT_EQ(cerrado.base(), "http://127.0.0.1:" + std::to_string(cerrado.puerto()));
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = htons(static_cast<uint16_t>(cerrado.puerto()));
    const auto direccion = reinterpret_cast<const sockaddr*>(&d);
    // Repeated so that a first attempt cannot use up the refusal: later ones must fail the same
    // way.
    for (int vez = 0; vez < 3; ++vez) {
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(::connect(c, direccion, sizeof d), 0);
        EXPECT_EQ(errno, ECONNREFUSED);
        ::close(c);
    }
    // Here 0 means a plain bind with no option set. Each round takes a new socket, so one option
    // never carries over to the next.
    for (int opcion : {0, SO_REUSEADDR, SO_REUSEPORT}) {
        SCOPED_TRACE(opcion);
        const int otro = ::socket(AF_INET, SOCK_STREAM, 0);
        const int si = 1;
        if (opcion) {
            ASSERT_EQ(::setsockopt(otro, SOL_SOCKET, opcion, &si, sizeof si), 0);
        }
        EXPECT_NE(::bind(otro, direccion, sizeof d), 0);
        EXPECT_EQ(errno, EADDRINUSE);
        ::close(otro);
    }
}

TEST(EscribirVelas, ElMotorLeeLoMismo) {
    prueba::CarpetaTemporal carpeta("soporte_test");
    motor::Velas v = prueba::mercado_horario({.barras = 500});
    v.volume[3] = 1234.5;
    // One third has no finite decimal form, so this value survives only if the writer emits enough
    // digits; the market's own prices, rounded to 6 decimals, would not show a loss.
    v.open[4] = 1.0 / 3.0;
    // The subfolder x does not exist yet, which makes the writer create it.
    const fs::path ruta = carpeta.raiz() / "x" / "forex_EURUSD.csv";
    prueba::escribir_velas(ruta, v);
    const std::optional<motor::Velas> leidas = motor::leer_velas(ruta);
    ASSERT_TRUE(leidas);
    ASSERT_EQ(leidas->filas(), v.filas());
    // Whole columns are compared with exact equality, without tolerance, so a difference in the
    // last bit fails.
    EXPECT_EQ(leidas->t_ns, v.t_ns);
    EXPECT_EQ(leidas->open, v.open);
    EXPECT_EQ(leidas->high, v.high);
    EXPECT_EQ(leidas->low, v.low);
    EXPECT_EQ(leidas->close, v.close);
    EXPECT_EQ(leidas->volume, v.volume);
    // Prices of that market are kept to 6 decimals, as a candle file holds them.
    EXPECT_EQ(v.close[7], comun::redondear(v.close[7], 6));

    // A table without its volume column leaves the field empty: the engine reads none.
    motor::Velas sin_volumen = prueba::paseo(20, 2);
    sin_volumen.volume.clear();
    prueba::escribir_velas(ruta, sin_volumen);
    const auto sin = motor::leer_velas(ruta);
    ASSERT_TRUE(sin);
    EXPECT_TRUE(std::isnan(sin->volume[0]));
}

}  // namespace
