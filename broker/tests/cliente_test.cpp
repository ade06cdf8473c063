/*
 * Drives the terminal client over a real socket against a scripted fake: greeting, version
 * negotiation, time limits, matching of answers to requests by id, and the errors each failure
 * turns into. A test scripts the fake first, then connects, because the greeting already uses the
 * script, and then sends its requests. Afterwards it checks the result or the exact error text,
 * whether the client still counts as connected, and what the fake received. The last test turns to
 * the fake itself and shows that it reports a message outside its list.
 */
#include "broker/cliente.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

#include "broker/mensajes.hpp"
#include "broker/modulo.hpp"
#include "broker/protocolo.hpp"
#include "broker/tests/tws_falso.hpp"

namespace corredor {
namespace {

using namespace std::chrono_literals;
using prueba::Campos;
using prueba::Respuesta;
using prueba::TwsFalso;
using Reloj = std::chrono::steady_clock;

// The request id of a symbol search (81) or a contract-details request (9).
std::int64_t id_de(const Campos& m) { return std::stoll(m.at(m[0] == "9" ? 2 : 1)); }

TEST(Cliente, SaludoExactoYDesconexion) {
    TwsFalso tws;
    Cliente ib;
    ib.connect(tws.puerto(), CLIENTE, 5s);
    EXPECT_TRUE(ib.isConnected());
    EXPECT_EQ(ib.serverVersion(), 176);
    // The connection sends three pieces: the API mark, the version range and the start message
    // with its fields 71, 2, 917 and an empty one. The lengths 4 and 10 are given because the text
    // holds zero bytes, at which a plain literal would end. The literals are split because \0
    // followed by a digit such as 2 would be read as one octal escape.
    EXPECT_EQ(tws.recibido(), (std::vector<std::string>{std::string("API\0", 4), "v100..176",
                                                        std::string("71\0" "2\0" "917\0" "\0", 10)}));
    ib.disconnect();
    EXPECT_FALSE(ib.isConnected());
    EXPECT_TRUE(tws.esperar_cierres(1));
    // Once disconnected, even reading the negotiated version fails instead of returning the old
    // number.
    EXPECT_THROW(ib.serverVersion(), ErrorCorredor);
    EXPECT_THROW(ib.reqMatchingSymbols("AAPL"), ErrorCorredor);
}

// Both ends of the range 100..176 are accepted, and the numbers just outside it, 99 and 177, are
// refused. Text that is no number, the empty text included, takes the same path and is quoted in
// the error.
TEST(Cliente, VersionNegociadaDentroDelRango) {
    struct Caso {
        const char* version;
        bool conecta;
    } casos[] = {{"100", true}, {"151", true}, {"176", true}, {"99", false}, {"177", false}, {"x", false}, {"", false}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.version);
        TwsFalso tws;
        tws.version(caso.version);
        Cliente ib;
        if (caso.conecta) {
            ib.connect(tws.puerto(), CLIENTE, 5s);
            EXPECT_EQ(ib.serverVersion(), std::stoi(caso.version));
            continue;
        }
        try {
            ib.connect(tws.puerto(), CLIENTE, 5s);
            FAIL();
        } catch (const ErrorCorredor& e) {
            EXPECT_EQ(e.what(), mensajes::version_no_valida(caso.version));
        }
        EXPECT_FALSE(ib.isConnected());
        // The client itself closes the socket after a refused version; the fake sees the close
        // without the test calling disconnect.
        EXPECT_TRUE(tws.esperar_cierres(1));
        EXPECT_TRUE(tws.mensajes().empty());  // no start API after a version it cannot speak
    }
}

TEST(Cliente, IntentosQueFallan) {
    struct Caso {
        const char* nombre;
        std::function<void(TwsFalso&)> guion;
        std::string texto;
        bool espera_el_limite;  // else the text alone shows the cause, whatever the machine's load
    };
    // The connection counts as complete with the next valid id: an account list alone leaves the
    // client waiting until the limit. Error 326 ends the attempt at once with its own text,
    // although the fake keeps the socket open. Any other error is kept as the last notice and
    // added to the text if the terminal then closes.
    const std::vector<Caso> casos = {
        {"sin respuesta al saludo", [](TwsFalso& t) { t.saludo_mudo(); }, "no completó la conexión del API en 300 ms",
         true},
        {"sin id válido", [](TwsFalso& t) { t.al_recibir(71, [](const Campos&) { return Respuesta{prueba::cuentas("DU1")}; }); },
         "no completó la conexión del API en 300 ms", true},
        {"cierra al arrancar", [](TwsFalso& t) { t.al_recibir(71, [](const Campos&) { return Respuesta{"", true}; }); },
         mensajes::conexion_cerrada(), false},
        {"cliente en uso",
         [](TwsFalso& t) {
             t.al_recibir(71, [](const Campos&) {
                 return Respuesta{prueba::error(-1, 326, "Unable to connect as the client id is already in use.")};
             });
         },
         mensajes::cliente_en_uso(917, "Unable to connect as the client id is already in use."), false},
        {"otro error y cierre",
         [](TwsFalso& t) {
             t.al_recibir(71, [](const Campos&) { return Respuesta{prueba::error(-1, 502, "Couldn't connect"), true}; });
         },
         mensajes::conexion_cerrada() + " (último aviso del terminal: 502: Couldn't connect)", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        TwsFalso tws;
        caso.guion(tws);
        Cliente ib;
        // Cases that must run out of time get a short limit. The others get a long one, so that
        // their error can be told from a timeout.
        const auto limite = caso.espera_el_limite ? 300ms : 5000ms;
        const auto inicio = Reloj::now();
        try {
            ib.connect(tws.puerto(), CLIENTE, limite);
            FAIL();
        } catch (const ErrorCorredor& e) {
            // The timeout cases give just a part of the message, so the text is searched for and
            // not compared whole.
            EXPECT_NE(std::string(e.what()).find(caso.texto), std::string::npos) << e.what();
        }
        if (caso.espera_el_limite) {
            // The lower bound shows that the client waited its full time and did not give up
            // early.
            EXPECT_GE(Reloj::now() - inicio, limite);
        }
        EXPECT_FALSE(ib.isConnected());
    }
}

TEST(Cliente, NadieEscucha) {
    Cliente ib;
    const int p = prueba::puerto_cerrado();
    try {
        ib.connect(p, CLIENTE, 1s);
        FAIL();
    } catch (const ErrorCorredor& e) {
        // A refused connection has its own text with the port in it, apart from the one for a
        // terminal that accepts and stays silent.
        EXPECT_EQ(e.what(), mensajes::nadie_escucha(p));
    }
}

TEST(Cliente, TramaEnormeTrasConectarCierraLaConexion) {
    TwsFalso tws;
    // The 16 MiB guard: a frame of 16 MiB + 1 announced right behind the next valid id.
    tws.al_recibir(71, [](const Campos&) { return Respuesta{prueba::siguiente_id(1) + std::string("\x01\x00\x00\x01", 4)}; });
    Cliente ib;
    ib.connect(tws.puerto(), CLIENTE, 5s);
    try {
        // connect already had its valid id and returned normally, so the failure comes out at the
        // next call.
        ib.serverVersion();
        FAIL();
    } catch (const ErrorCorredor& e) {
        EXPECT_EQ(e.what(), mensajes::trama_grande(16777217));
    }
    EXPECT_FALSE(ib.isConnected());
    EXPECT_TRUE(tws.esperar_cierres(1));
}

TEST(Cliente, BusquedaDeSimbolos) {
    TwsFalso tws;
    tws.al_recibir(81, [](const Campos& m) {
        // Farm notices, another request's answer and an error for another id come first.
        const auto id = id_de(m);
        // The client must pass over the notice with id -1 and both messages with id + 100, and
        // take the samples with its own id. Stopping at the first error or the first samples would
        // give a failure or ZZZ.
        return Respuesta{prueba::error(-1, 2107, "HMDS data farm connection is inactive") +
                         prueba::muestras(id + 100, {{1, "ZZZ", "STK", "X", "USD", {}, "", ""}}) +
                         prueba::error(id + 100, 162, "otra petición") +
                         prueba::muestras(id, {{265598, "AAPL", "STK", "NASDAQ", "USD", {"CFD", "OPT"},
                                                "APPLE INC \xFF", ""}})};
    });
    Cliente ib;
    ib.connect(tws.puerto(), CLIENTE, 5s);
    const auto m = ib.reqMatchingSymbols("apple");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].contract.conId, 265598);
    // The byte FF is not valid UTF-8 and arrives as the replacement character U+FFFD, written EF
    // BF BD, so the text can go on into JSON.
    EXPECT_EQ(m[0].contract.description, "APPLE INC \xEF\xBF\xBD");
    const auto pedidos = tws.mensajes(81);
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0][2], "apple");
}

TEST(Cliente, UnErrorDeLaPeticionLaTermina) {
    TwsFalso tws;
    tws.al_recibir(81, [](const Campos& m) { return Respuesta{prueba::error(id_de(m), 321, "Error validating request")}; });
    tws.al_recibir(9, [](const Campos& m) {
        const Contract c = prueba::contrato_pedido(m);
        if (c.conId == 1) return Respuesta{prueba::error(id_de(m), 200, "No security definition has been found")};
        return Respuesta{prueba::error(id_de(m), 354, "Requested market data is not subscribed")};
    });
    Cliente ib;
    ib.connect(tws.puerto(), CLIENTE, 5s);
    try {
        ib.reqMatchingSymbols("x");
        FAIL();
    } catch (const ErrorCorredor& e) {
        EXPECT_EQ(e.what(), mensajes::error_tws("la búsqueda de símbolos", 321, "Error validating request"));
    }
    Contract sin;
    sin.conId = 1;
    // For contract details, error 200 means that nothing matches and gives an empty list. Another
    // code, such as 354 below, is a real failure and throws.
    EXPECT_TRUE(ib.reqContractDetails(sin).empty());
    Contract otro;
    otro.conId = 2;
    EXPECT_THROW(ib.reqContractDetails(otro), ErrorCorredor);
    EXPECT_TRUE(ib.isConnected());  // a refused request leaves the connection usable
}

TEST(Cliente, SinRespuestaDentroDelLimite) {
    TwsFalso tws;
    Cliente ib;
    // The fake has no script for message 81 and stays silent. The request limit is separate from
    // the 5 s given to connect, and its 200 ms show up in the error text.
    ib.RequestTimeout = 200ms;
    ib.connect(tws.puerto(), CLIENTE, 5s);
    const auto inicio = Reloj::now();
    try {
        ib.reqMatchingSymbols("x");
        FAIL();
    } catch (const ErrorCorredor& e) {
        EXPECT_EQ(e.what(), mensajes::sin_respuesta("la búsqueda de símbolos", 200));
    }
    EXPECT_GE(Reloj::now() - inicio, 200ms);
}

TEST(Cliente, CalificarCopiaUnSoloResultado) {
    Contract respuesta;
    respuesta.conId = 265598;
    respuesta.symbol = "AAPL";
    respuesta.secType = "STK";
    respuesta.exchange = "SMART";
    respuesta.primaryExchange = "NASDAQ";
    respuesta.currency = "USD";
    respuesta.localSymbol = "AAPL";
    respuesta.tradingClass = "NMS";
    respuesta.multiplier = "";
    // Declared after respuesta, so the fake is gone before the contract that its handler holds by
    // reference.
    TwsFalso tws;
    tws.al_recibir(9, [&](const Campos& m) {
        const auto id = id_de(m);
        std::string b = prueba::datos_contrato(id, respuesta);
        if (prueba::contrato_pedido(m).conId == 99) b += prueba::datos_contrato(id, respuesta);  // two: ambiguous
        return Respuesta{b + prueba::fin_datos_contrato(id)};
    });
    Cliente ib;
    ib.connect(tws.puerto(), CLIENTE, 5s);
    Contract c;
    c.conId = 265598;
    c.exchange = "SMART";
    // A single match fills in the blanks of the caller's contract: it went in with id and exchange
    // alone.
    ASSERT_TRUE(ib.qualifyContracts(c));
    EXPECT_EQ(c.symbol, "AAPL");
    EXPECT_EQ(c.primaryExchange, "NASDAQ");
    EXPECT_EQ(c.localSymbol, "AAPL");
    EXPECT_EQ(c.tradingClass, "NMS");
    EXPECT_EQ(c.currency, "USD");
    Contract doble;
    doble.conId = 99;
    doble.exchange = "SMART";
    // With two matches there is no telling which is meant, so the result is false and the contract
    // keeps its blank symbol and its id.
    EXPECT_FALSE(ib.qualifyContracts(doble));
    EXPECT_EQ(doble.symbol, "");
    EXPECT_EQ(doble.conId, 99);
}

// A client that would send an order (message 3): the fake must fail the test.
void mandar_orden() {
    // Writes through the bare socket instead of Cliente, to put a message on the wire by hand. The
    // start message goes first, so that the fake has a normal session before message 3 arrives.
    TwsFalso tws;
    Enchufe e = Enchufe::abrir(tws.puerto(), Reloj::now() + 5s, 5000);
    e.enviar(protocolo::saludo() + prueba::trama({"71", "2", "917", ""}) + prueba::trama({"3", "1", "AAPL"}),
             Reloj::now() + 5s);
    std::string b;
    // The greeting is not counted, so two messages mean 71 and 3. The loop waits for both in short
    // reads, because leaving earlier could end the fake before it has seen message 3.
    const auto hasta = Reloj::now() + 5s;
    while (tws.mensajes().size() < 2 && Reloj::now() < hasta) e.leer(b, Reloj::now() + 50ms);
}

TEST(TwsFalso, SenalaUnMensajeFueraDeLaLista) {
    // The macro catches failures raised on the calling thread. The fake lives inside mandar_orden,
    // so its destructor runs within the macro as well.
    EXPECT_NONFATAL_FAILURE(mandar_orden(), "el TWS falso recibió un mensaje fuera de la lista: 3");
}

}  // namespace
}  // namespace corredor
