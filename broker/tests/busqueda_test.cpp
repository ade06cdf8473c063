/*
 * Exercises the symbol search and the resolution of download items against a scripted terminal on
 * a real port. A test first registers the answer to message 81 (search) or 9 (contract details),
 * then calls buscar, registros or _contrato, and compares both the returned value and the request
 * that reached the terminal. AjustesDePrueba puts the fake's port in the port list, so buscar
 * finds it without being given one. buscar opens and closes its own connection, while _contrato
 * works on one that its caller holds, which is why the resolution tests share a connected fixture.
 */
#include "broker/busqueda.hpp"

#include <gtest/gtest.h>

#include "broker/mensajes.hpp"
#include "broker/tests/tws_falso.hpp"
#include "common/json.hpp"

namespace corredor {
namespace {

using prueba::AjustesDePrueba;
using prueba::Campos;
using prueba::Muestra;
using prueba::Respuesta;
using prueba::TwsFalso;

// Comparing the written text instead of the Json value also fixes the key order and the spacing of
// the answer.
std::string texto_json(const Json& j) { return comun::escribir_json(j, comun::EstiloJson::respuesta()); }

// A fake that answers the symbol search with `lista`.
void responder_muestras(TwsFalso& tws, std::vector<Muestra> lista) {
    // The list is captured by value because the handler runs later, after this function has
    // returned. Field 1 of the request is its id and must be echoed: the client passes over
    // samples that carry another id.
    tws.al_recibir(81, [lista](const Campos& m) { return Respuesta{prueba::muestras(std::stoll(m.at(1)), lista)}; });
}

TEST(Buscar, TextoCortadoA30Caracteres) {
    TwsFalso tws;
    AjustesDePrueba ajustes({tws.puerto()});
    responder_muestras(tws, {});
    const std::string texto = "Año ñandú " + std::string(30, 'z');  // 40 characters, 43 bytes
    const Json r = buscar(texto);
    EXPECT_EQ(texto_json(r), "{\"ok\": true, \"puerto\": " + std::to_string(tws.puerto()) + ", \"resultados\": []}");
    const auto pedidos = tws.mensajes(81);
    ASSERT_EQ(pedidos.size(), 1u);
    // The cut counts characters, not bytes: the first 10 characters take 13 bytes, so 20 of the 30
    // z remain. A cut at 30 bytes would leave 17.
    EXPECT_EQ(pedidos[0].at(2), "Año ñandú " + std::string(20, 'z'));
    // The connection that buscar opened is closed even when the answer is an empty list.
    EXPECT_TRUE(tws.esperar_cierres(1));
}

TEST(Buscar, RegistrosDeCadaTipo) {
    TwsFalso tws;
    AjustesDePrueba ajustes({tws.puerto()});
    responder_muestras(tws, {
                                {12087792, "EUR", "CASH", "IDEALPRO", "USD", {}, "European Monetary Union Euro", ""},
                                {416904, "SPX", "IND", "CBOE", "USD", {"OPT", "FUT", "IOPT"}, "S&P 500 Stock Index", ""},
                                {265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "FUT", "WAR"}, "APPLE INC", ""},
                                {1, "AAPL", "OPT", "CBOE", "USD", {}, "", ""},
                                {2, "T 4 1/4", "BOND", "", "USD", {}, "", ""},
                                {479624278, "BTC", "CRYPTO", "PAXOS", "USD", {}, "Bitcoin", ""},
                            });
    // Six samples give five records: OPT and BOND have no class and are dropped, while the index,
    // with FUT among its derivatives, adds a second record right behind its own.
    const Json r = buscar("eur", std::int64_t{tws.puerto()});
    const Json& lista = r["resultados"];
    ASSERT_EQ(lista.size(), 5u);
    // A currency pair joins symbol and currency, EUR and USD, into one name.
    EXPECT_EQ(texto_json(lista[0]),
              R"({"conId": 12087792, "simbolo": "EURUSD", "tipo": "CASH", "bolsa": "IDEALPRO", "moneda": "USD", )"
              R"("descripcion": "European Monetary Union Euro", "clase": "forex"})");
    EXPECT_EQ(texto_json(lista[1]),
              R"({"conId": 416904, "simbolo": "SPX", "tipo": "IND", "bolsa": "CBOE", "moneda": "USD", )"
              R"("descripcion": "S&P 500 Stock Index", "clase": "indice"})");
    // The continuous future has no contract id yet, hence conId 0; _contrato later resolves it by
    // symbol and currency. It keeps the class of its index, although clase_de gives CONTFUT the
    // class materia.
    EXPECT_EQ(texto_json(lista[2]),
              R"({"conId": 0, "simbolo": "SPX", "tipo": "CONTFUT", "bolsa": "CBOE", "moneda": "USD", )"
              R"("descripcion": "SPX · futuro continuo", "clase": "indice"})");
    EXPECT_EQ(lista[3]["tipo"], "STK");  // a share with futures gets no continuous future
    EXPECT_EQ(lista[4]["clase"], "cripto");
    EXPECT_TRUE(tws.esperar_cierres(1));
}

// Two chains of fallbacks: the primary exchange wins over the exchange, and the contract's own
// description over the one of the sample. When both sources are empty the field stays as empty
// text and the record is still kept.
TEST(Buscar, RespaldosDeBolsaYDescripcion) {
    auto match = [](std::string primaria, std::string bolsa, std::string propia, std::string de_la_muestra) {
        ContractDescription d;
        d.contract.conId = 5;
        d.contract.symbol = "X";
        d.contract.secType = "STK";
        d.contract.currency = "EUR";
        d.contract.primaryExchange = std::move(primaria);
        d.contract.exchange = std::move(bolsa);
        d.contract.description = std::move(propia);
        d.description = std::move(de_la_muestra);
        return d;
    };
    struct Caso {
        ContractDescription m;
        const char* bolsa;
        const char* descripcion;
    } casos[] = {
        {match("IBIS", "SMART", "propia", "otra"), "IBIS", "propia"},
        {match("", "SMART", "", "de la muestra"), "SMART", "de la muestra"},
        {match("", "", "", ""), "", ""},
    };
    for (const auto& caso : casos) {
        const Json r = registros({caso.m});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]["bolsa"], caso.bolsa);
        EXPECT_EQ(r[0]["descripcion"], caso.descripcion);
    }
}

TEST(Buscar, CuandoMuchoTreintaRegistros) {
    std::vector<Muestra> lista;
    for (int k = 0; k < 35; ++k) lista.push_back({k + 1, "S" + std::to_string(k), "STK", "NYSE", "USD", {}, "", ""});
    TwsFalso tws;
    AjustesDePrueba ajustes({tws.puerto()});
    responder_muestras(tws, lista);
    const Json r = buscar("s");
    // The first 30 of the 35 are kept in the order of the answer; ids start at 1, so index 29
    // holds conId 30.
    ASSERT_EQ(r["resultados"].size(), 30u);
    EXPECT_EQ(r["resultados"][29]["conId"], 30);

    // Continuous futures count towards the 30: the 15th index's future is the 30th record.
    std::vector<ContractDescription> indices(20);
    for (int k = 0; k < 20; ++k) {
        indices[static_cast<std::size_t>(k)].contract = Contract{};
        indices[static_cast<std::size_t>(k)].contract.conId = k + 1;
        indices[static_cast<std::size_t>(k)].contract.symbol = "I" + std::to_string(k);
        indices[static_cast<std::size_t>(k)].contract.secType = "IND";
        indices[static_cast<std::size_t>(k)].derivativeSecTypes = {"FUT"};
    }
    // Uncut, 20 indices would give 40 records. Index k lands at position 2k and its future at 2k +
    // 1, so position 29 is the future of k = 14.
    const Json f = registros(indices);
    ASSERT_EQ(f.size(), 30u);
    EXPECT_EQ(f[29]["tipo"], "CONTFUT");
    EXPECT_EQ(f[29]["simbolo"], "I14");
}

TEST(Buscar, UnFalloDesconectaYPasa) {
    TwsFalso tws;
    AjustesDePrueba ajustes({tws.puerto()});
    // The error carries the id of the search, so it ends that request at once instead of letting
    // it run into its time limit.
    tws.al_recibir(81, [](const Campos& m) { return Respuesta{prueba::error(std::stoll(m.at(1)), 321, "mal")}; });
    EXPECT_THROW(buscar("x"), ErrorCorredor);
    EXPECT_TRUE(tws.esperar_cierres(1));
}

// Resolution of download items: the contract asked for, and what comes back.
class Contrato : public ::testing::Test {
protected:
    // The answer is scripted before the connection is opened, and the tests then resolve their
    // items over that one connection.
    void SetUp() override {
        tws.al_recibir(9, [this](const Campos& m) {
            const auto id = std::stoll(m.at(2));
            Contract pedido = prueba::contrato_pedido(m);
            // Two ways for a contract to be unknown: here the list ends without a contract, and
            // for conId 500 the terminal sends error 200. Both must reach the caller as the same
            // failure.
            if (pedido.conId == 404 || pedido.symbol == "ES") return Respuesta{prueba::fin_datos_contrato(id)};
            if (pedido.conId == 500) return Respuesta{prueba::error(id, 200, "No security definition has been found")};
            // Any other request is echoed with its blanks filled in. The L before the symbol and
            // the id given to a request without one mark values that can only come from the
            // terminal, so a test can tell them from the item's.
            Contract k = pedido;
            k.symbol = k.symbol.empty() ? "AAPL" : k.symbol;
            k.secType = k.secType.empty() ? "STK" : k.secType;
            k.conId = k.conId == 0 ? 495512563 : k.conId;
            k.localSymbol = "L" + k.symbol;
            k.lastTradeDateOrContractMonth = k.secType == "CONTFUT" ? "20270319" : "";
            return Respuesta{prueba::datos_contrato(id, k) + prueba::fin_datos_contrato(id)};
        });
        // The port is named, so the attempt goes to the fake alone and the port list plays no
        // part.
        c = conectar(std::int64_t{tws.puerto()});
    }
    // Holds the most recent request, so it is to be read right after the call under test; with no
    // request received yet, back() would have nothing to return.
    Contract pedido_ultimo() { return prueba::contrato_pedido(tws.mensajes(9).back()); }

    // Members are destroyed in reverse order: the connection c goes before the terminal it talks
    // to.
    TwsFalso tws;
    AjustesDePrueba ajustes{{}};
    Conexion c;
};

// An item with a conId is asked for by id and exchange alone, with type, symbol and currency left
// blank. STK and CMDTY go to SMART whatever the item says, CASH to IDEALPRO and CRYPTO to PAXOS;
// other types use the item's exchange, or SMART if it is empty or null. A CONTFUT is asked for by
// symbol and currency, USD by default, without an exchange.
TEST_F(Contrato, BolsaYMonedaPedidas) {
    struct Caso {
        const char* item;
        std::int64_t conId;
        const char* secType;
        const char* exchange;
        const char* symbol;
        const char* currency;
    } casos[] = {
        {R"({"tipo": "STK", "conId": 265598, "bolsa": "NASDAQ", "simbolo": "AAPL"})", 265598, "", "SMART", "", ""},
        {R"({"tipo": "CMDTY", "conId": 69067924, "bolsa": "IDEALPRO"})", 69067924, "", "SMART", "", ""},
        {R"({"tipo": "CASH", "conId": 12087792, "bolsa": "X"})", 12087792, "", "IDEALPRO", "", ""},
        {R"({"tipo": "CRYPTO", "conId": 479624278})", 479624278, "", "PAXOS", "", ""},
        {R"({"tipo": "IND", "conId": 416904, "bolsa": "CBOE"})", 416904, "", "CBOE", "", ""},
        {R"({"tipo": "IND", "conId": 416904, "bolsa": ""})", 416904, "", "SMART", "", ""},
        {R"({"tipo": "FUT", "conId": 7, "bolsa": null})", 7, "", "SMART", "", ""},
        {R"({"tipo": "STK", "conId": "265598"})", 265598, "", "SMART", "", ""},
        {R"({"tipo": "CONTFUT", "simbolo": "SPX", "conId": 0})", 0, "CONTFUT", "", "SPX", "USD"},
        {R"({"tipo": "CONTFUT", "simbolo": "DAX", "moneda": "EUR"})", 0, "CONTFUT", "", "DAX", "EUR"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.item);
        const Contract k = _contrato(*c.cliente, comun::leer_json(caso.item));
        const Contract p = pedido_ultimo();
        EXPECT_EQ(p.conId, caso.conId);
        EXPECT_EQ(p.secType, caso.secType);
        EXPECT_EQ(p.exchange, caso.exchange);
        EXPECT_EQ(p.symbol, caso.symbol);
        EXPECT_EQ(p.currency, caso.currency);
        EXPECT_EQ(k.localSymbol, "L" + k.symbol);  // the terminal's contract, not the item's
        // A continuous future gets its id and expiry from the terminal, since the item had
        // neither.
        if (std::string(caso.secType) == "CONTFUT") {
            EXPECT_EQ(k.conId, 495512563);
            EXPECT_EQ(k.lastTradeDateOrContractMonth, "20270319");
        } else {
            EXPECT_EQ(k.conId, caso.conId);
        }
    }
    EXPECT_TRUE(c.cliente->isConnected());  // _contrato leaves the connection to its caller
}

// Error 200 and an empty list give the same text, which names the item's symbol and not its id. A
// conId such as "26x" is refused whole, not read as 26.
TEST_F(Contrato, FallosDeResolucion) {
    struct Caso {
        const char* item;
        std::string texto;
    } casos[] = {
        {R"({"tipo": "STK", "conId": 500, "simbolo": "AAPL"})", "CORREDOR no reconoce el contrato de AAPL"},
        {R"({"tipo": "STK", "conId": 404, "simbolo": "AAPL"})", "CORREDOR no reconoce el contrato de AAPL"},
        {R"({"tipo": "CONTFUT", "simbolo": "ES"})", "CORREDOR no encuentra el futuro continuo de ES"},
        {R"({"tipo": "STK", "conId": "26x"})", mensajes::conid_no_valido("26x")},
        {R"({"tipo": 5, "conId": 1})", mensajes::clave_no_texto("tipo")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.item);
        try {
            _contrato(*c.cliente, comun::leer_json(caso.item));
            // FAIL returns from the test function, so a missing exception cannot slip into the
            // catch below.
            FAIL();
        } catch (const ErrorCorredor& e) {
            EXPECT_EQ(e.what(), caso.texto);
        }
    }
    // An absent key leaves as ErrorClave with the name of that key. Which keys are needed depends
    // on the type: simbolo for CONTFUT, conId for the rest, as the STK item shows.
    const char* sin_clave[][2] = {{R"({"conId": 1})", "tipo"},
                                  {R"({"tipo": "CONTFUT", "moneda": "USD"})", "simbolo"},
                                  {R"({"tipo": "STK", "simbolo": "AAPL"})", "conId"}};
    for (const auto& [item, clave] : sin_clave) {
        try {
            _contrato(*c.cliente, comun::leer_json(item));
            FAIL() << item;
        } catch (const comun::ErrorClave& e) {
            EXPECT_EQ(e.clave(), clave);
        }
    }
    // Failed resolutions leave the connection open, so a download can go on with its next item.
    EXPECT_TRUE(c.cliente->isConnected());
}

TEST(Clase, Tabla) {
    const std::pair<const char*, const char*> casos[] = {{"STK", "accion"},    {"IND", "indice"},  {"CASH", "forex"},
                                                         {"CMDTY", "materia"}, {"FUT", "materia"}, {"CONTFUT", "materia"},
                                                         {"CRYPTO", "cripto"}};
    for (const auto& [tipo, clase] : casos) EXPECT_EQ(clase_de(tipo), clase);
    // Types without a class give an empty result, which is what drops them from a search. The
    // match is exact: "stk" in lower case has no class.
    for (const char* fuera : {"OPT", "BOND", "WAR", "FOP", "stk", ""}) EXPECT_FALSE(clase_de(fuera)) << fuera;
}

}  // namespace
}  // namespace corredor
