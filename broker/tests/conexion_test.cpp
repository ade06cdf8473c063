/*
 * Checks how an open terminal is found and probed. A port may be absent, a number or text:
 * entero_puerto validates it, a named one is tried alone, and without one conectar walks the
 * configured list in order until a connection completes. Fakes and closed ports play the
 * terminals, and AjustesDePrueba sets the list and the limit for each attempt. conectar hands the
 * open connection to its caller, while probar reads the version and closes.
 */
#include "broker/conexion.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "broker/mensajes.hpp"
#include "broker/tests/tws_falso.hpp"
#include "common/json.hpp"
#include "common/texto.hpp"

namespace corredor {
namespace {

using namespace std::chrono_literals;
using prueba::AjustesDePrueba;
using prueba::Campos;
using prueba::Respuesta;
using prueba::TwsFalso;

std::string texto_json(const Json& j) { return comun::escribir_json(j, comun::EstiloJson::respuesta()); }

// Reads the shared settings as they stand, so it holds as long as no earlier test leaves them
// changed.
TEST(Conexion, ValoresDeFabrica) {
    EXPECT_EQ(CLIENTE, 917);
    EXPECT_EQ(std::vector<int>(PUERTOS.begin(), PUERTOS.end()), (std::vector<int>{7497, 7496, 4002, 4001}));
    EXPECT_EQ(AJUSTES().puertos, (std::vector<int>{7497, 7496, 4002, 4001}));
    EXPECT_EQ(AJUSTES().limite_conexion, 6s);
    EXPECT_EQ(AJUSTES().limite_peticion, 90s);
}

TEST(Conexion, NombreDelPuerto) {
    const std::pair<int, const char*> casos[] = {{7497, "TWS · cuenta demo"}, {7496, "TWS · cuenta real"},
                                                 {4002, "IB Gateway · demo"}, {4001, "IB Gateway · real"},
                                                 {7000, "puerto 7000"}};
    for (const auto& [puerto, nombre] : casos) EXPECT_EQ(donde(puerto), nombre) << puerto;
}

// Absent, the number 0 and empty text mean that no port was named. The text "0" does count as
// named and is then refused by entero_puerto.
TEST(Conexion, PuertoDado) {
    EXPECT_FALSE(nombrado(Puerto{}));
    EXPECT_FALSE(nombrado(Puerto{std::int64_t{0}}));
    EXPECT_FALSE(nombrado(Puerto{std::string()}));
    EXPECT_TRUE(nombrado(Puerto{std::string("0")}));
    EXPECT_EQ(entero_puerto(Puerto{std::string("4002")}), 4002);
    EXPECT_EQ(entero_puerto(Puerto{std::int64_t{65535}}), 65535);
    // The text must be plain digits: sign, spaces and a hexadecimal prefix are refused. The twenty
    // nines do not fit in 64 bits and must end as the same error.
    const Puerto malos[] = {std::string("x"), std::string("0"), std::string("-1"), std::string("+80"),
                            std::string(" 80"), std::string("80 "), std::string("0x10"), std::string("65536"),
                            std::string("99999999999999999999"), std::int64_t{-5}, std::int64_t{70000}};
    for (const auto& p : malos) EXPECT_THROW(entero_puerto(p), ErrorCorredor);
    try {
        entero_puerto(std::string("x"));
        FAIL();
    } catch (const ErrorCorredor& e) {
        EXPECT_STREQ(e.what(), "el puerto «x» no es un número entero de 1 a 65535");
    }
}

TEST(Conexion, ProbarDaElRegistroYDesconecta) {
    TwsFalso tws;
    AjustesDePrueba ajustes({tws.puerto()});
    const int p = tws.puerto();
    for (const Puerto& dado : {Puerto{}, Puerto{std::int64_t{p}}, Puerto{std::to_string(p)}}) {
        const Json r = probar(dado);
        EXPECT_EQ(texto_json(r), "{\"ok\": true, \"puerto\": " + std::to_string(p) + ", \"donde\": \"puerto " +
                                     std::to_string(p) + "\", \"version\": 176}");
        // The port comes back as a JSON number even when it was given as text.
        EXPECT_TRUE(r["puerto"].is_number_integer());
    }
    EXPECT_TRUE(tws.esperar_cierres(3));
    const auto r = tws.recibido();
    // Three probes, each with its greeting, version range and start message, make nine pieces.
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[0], std::string("API\0", 4));
    EXPECT_EQ(r[1], "v100..176");
    EXPECT_EQ(r[2], std::string("71\0" "2\0" "917\0" "\0", 10));
}

TEST(Conexion, ProbarDesconectaSiLaVersionNoSeLee) {
    TwsFalso tws;
    // The valid id lets the connection complete, and the length 0x7F000000 behind it breaks it
    // when the version is read. probar has to close on this path too.
    tws.al_recibir(71, [](const Campos&) { return Respuesta{prueba::siguiente_id(1) + std::string("\x7F\x00\x00\x00", 4)}; });
    try {
        probar(std::int64_t{tws.puerto()});
        FAIL();
    } catch (const ErrorCorredor& e) {
        EXPECT_EQ(e.what(), mensajes::trama_grande(0x7F000000));
    }
    EXPECT_TRUE(tws.esperar_cierres(1));
}

TEST(Conexion, PuertosEnOrdenHastaElQueResponde) {
    TwsFalso tws;
    AjustesDePrueba ajustes({prueba::puerto_cerrado(), prueba::puerto_cerrado(), tws.puerto()});
    Conexion c = conectar();
    EXPECT_EQ(c.puerto, tws.puerto());
    EXPECT_TRUE(c.cliente->isConnected());
    // conectar also hands the configured request limit to the client, which the caller then relies
    // on.
    EXPECT_EQ(c.cliente->RequestTimeout, AJUSTES().limite_peticion);
    c.cliente->disconnect();
    // The walk stops at the first port that answers, after one single connection to it.
    EXPECT_EQ(tws.conexiones(), 1);
}

TEST(Conexion, SoloElPuertoNombrado) {
    TwsFalso tws;
    AjustesDePrueba ajustes({tws.puerto()});
    const int cerrado = prueba::puerto_cerrado();
    try {
        conectar(std::int64_t{cerrado});
        FAIL();
    } catch (const ErrorCorredor& e) {
        // The last failure is added in parentheses with the name of its type, so the general
        // advice also tells the concrete cause.
        EXPECT_EQ(e.what(), std::string(mensajes::SIN_TERMINAL) + " (ErrorCorredor: " + mensajes::nadie_escucha(cerrado) + ")");
    }
    EXPECT_THROW(conectar(std::string("x")), ErrorCorredor);  // before any attempt
    // The fake is in the list, yet nobody called it: a named port that fails does not fall back to
    // the list.
    EXPECT_EQ(tws.conexiones(), 0);
}

TEST(Conexion, TodosCerradosYSufijoCortado) {
    {
        AjustesDePrueba ajustes({prueba::puerto_cerrado(), prueba::puerto_cerrado()});
        try {
            conectar();
            FAIL();
        } catch (const ErrorCorredor& e) {
            const std::string t = e.what();
            EXPECT_TRUE(t.starts_with("No encuentro TWS ni IB Gateway abiertos con la API activada (")) << t;
            EXPECT_TRUE(t.ends_with(")")) << t;
        }
    }
    TwsFalso tws;
    AjustesDePrueba ajustes({tws.puerto()});
    const std::string largo(300, 'x');
    tws.al_recibir(71, [&](const Campos&) { return Respuesta{prueba::error(-1, 326, "Año " + largo)}; });
    try {
        conectar();
        FAIL();
    } catch (const ErrorCorredor& e) {
        const std::string t = e.what();
        const std::string fijo(mensajes::SIN_TERMINAL);
        ASSERT_TRUE(t.starts_with(fijo + " ("));
        // The added part is cut to 120 characters, counting its leading space and opening
        // parenthesis. A long cause therefore loses the closing parenthesis, as the next check
        // shows.
        EXPECT_EQ(comun::largo(t.substr(fijo.size())), 120u);
        EXPECT_FALSE(t.ends_with(")"));
    }
}

TEST(Conexion, UnIntentoFallidoPasaAlSiguiente) {
    TwsFalso mudo, en_uso, bueno;
    mudo.saludo_mudo();
    en_uso.al_recibir(71, [](const Campos&) { return Respuesta{prueba::error(-1, 326, "client id in use")}; });
    // The 1 s limit applies to each attempt. The silent terminal uses it up, the one with the
    // client id in use fails at once, and the third connects.
    AjustesDePrueba ajustes({mudo.puerto(), en_uso.puerto(), bueno.puerto()}, 1s);
    const auto inicio = std::chrono::steady_clock::now();
    Conexion c = conectar();
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 1s);  // the silent one had its whole limit
    EXPECT_EQ(c.puerto, bueno.puerto());
    // Failed attempts must close their sockets before the next is tried; otherwise a terminal
    // would keep the client id occupied.
    EXPECT_TRUE(mudo.esperar_cierres(1));
    EXPECT_TRUE(en_uso.esperar_cierres(1));
}

}  // namespace
}  // namespace corredor
