/*
 * Checks the wire format in both directions without a socket. Outgoing messages are built,
 * unframed by campos_de and compared field by field; incoming ones are built with the fake's
 * helpers, cut out by sacar_trama and read through pr::Campos. That reader moves forward only, so
 * the parsing functions depend on the message number, and where present the request id, having
 * been consumed before them. Malformed input must end in ErrorCorredor.
 */
#include "broker/protocolo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "broker/modulo.hpp"
#include "broker/tests/tws_falso.hpp"

namespace corredor {
namespace {

namespace pr = protocolo;
using Campos = prueba::Campos;

// The fields of one outgoing frame, its length checked.
Campos campos_de(const std::string& trama) {
    // sacar_trama removes the frame from its argument, so it works on a copy; an empty rest then
    // proves that the length prefix matched the bytes present.
    std::string resto = trama;
    auto cuerpo = pr::sacar_trama(resto);
    EXPECT_TRUE(cuerpo.has_value());
    EXPECT_TRUE(resto.empty());
    EXPECT_EQ(cuerpo->back(), '\0');
    Campos r;
    // This Campos is the forward reader of protocolo, while the result is the fake's plain list of
    // strings.
    pr::Campos c(*cuerpo);
    while (c.quedan()) r.push_back(c.texto());
    return r;
}

TEST(Protocolo, SaludoYMarco) {
    // Four bytes of API and its null, four of length, then the nine of v100..176: 17 in total. The
    // explicit size keeps the embedded nulls from cutting the string short.
    EXPECT_EQ(pr::saludo(), std::string("API\0\0\0\0\x09v100..176", 17));
    // 258 is 0x0102, so the four length bytes come out as 0, 0, 1, 2, highest first.
    EXPECT_EQ(pr::enmarcar(std::string(258, 'x')).substr(0, 4), std::string("\0\0\x01\x02", 4));
}

TEST(Protocolo, MensajesSalientesCampoACampo) {
    Contract c;
    c.conId = 265598;
    c.symbol = "AAPL";
    c.secType = "STK";
    c.exchange = "SMART";
    c.primaryExchange = "NASDAQ";
    c.currency = "USD";
    c.localSymbol = "AAPL";
    c.tradingClass = "NMS";
    c.issuerId = "e1";
    // Here the length comes before the bar size, but on the wire the order is reversed: 1 hour,
    // then 1 Y. Both are text, so a swap would show up only in the field comparison.
    const PeticionHistoria h{"20261216-21:00:00", "1 Y", "1 hour", "TRADES", false, 2};
    struct Caso {
        const char* nombre;
        std::string trama;
        Campos esperado;
    } casos[] = {
        {"start API", pr::start_api(917), {"71", "2", "917", ""}},
        {"símbolos", pr::req_matching_symbols(3, "Año"), {"81", "3", "Año"}},
        {"detalles",
         pr::req_contract_details(4, c),
         {"9", "8", "4", "265598", "AAPL", "STK", "", "0.0", "", "", "SMART", "NASDAQ", "USD", "AAPL", "NMS", "0", "",
          "", "e1"}},
        {"historia",
         pr::req_historical_data(5, c, h),
         {"20", "5", "265598", "AAPL", "STK", "", "0.0", "", "", "SMART", "NASDAQ", "USD", "AAPL", "NMS", "0",
          "20261216-21:00:00", "1 hour", "1 Y", "0", "TRADES", "2", "0", ""}},
        {"cancelar historia", pr::cancel_historical_data(5), {"25", "1", "5"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const Campos campos = campos_de(caso.trama);
        EXPECT_EQ(campos, caso.esperado);
        // Ties the builders to the list of permitted outgoing numbers: a message whose number is
        // not in SALIENTES fails here.
        EXPECT_NE(std::find(std::begin(pr::SALIENTES), std::end(pr::SALIENTES), std::stoi(campos[0])),
                  std::end(pr::SALIENTES));
    }
    // The fake reads the contract-details request with the same layout.
    std::string resto = pr::req_contract_details(4, c);
    const Contract leido = prueba::contrato_pedido(campos_de(resto));
    EXPECT_EQ(leido.conId, 265598);
    EXPECT_EQ(leido.primaryExchange, "NASDAQ");
    EXPECT_EQ(leido.issuerId, "e1");
}

TEST(Protocolo, TextosSalientesSinNulosYEnUtf8Valido) {
    // A null inside a text would end the field early and shift those after it, so it is dropped:
    // AA, null, PL goes out as AAPL.
    EXPECT_EQ(campos_de(pr::req_matching_symbols(1, std::string("AA\0PL", 5))), (Campos{"81", "1", "AAPL"}));
    // The byte FF is not valid UTF-8 and becomes the three bytes of U+FFFD. The literals are split
    // because a hex or octal escape would otherwise swallow the b or the 1 that follows. substr(4)
    // skips the length prefix.
    EXPECT_EQ(pr::req_matching_symbols(1, "a\xFF" "b").substr(4), std::string("81\0" "1\0" "a\xEF\xBF\xBD" "b\0", 11));
}

// A BAG contract is refused while the message is being built, so no frame comes out.
TEST(Protocolo, ContratoCombinadoNoSePide) {
    Contract c;
    c.secType = "BAG";
    EXPECT_THROW(pr::req_historical_data(1, c, {}), ErrorCorredor);
}

TEST(Protocolo, TramasPorPartesYTramaDemasiadoGrande) {
    const std::string dos = prueba::siguiente_id(7) + prueba::cuentas("DU1");
    // Five bytes are the length prefix and one byte of body: not yet a frame, so nothing is
    // returned.
    std::string entrada = dos.substr(0, 5);
    EXPECT_FALSE(pr::sacar_trama(entrada));
    entrada = dos;
    ASSERT_TRUE(pr::sacar_trama(entrada));
    // The first call must have removed its own frame and no more, or this one would start in the
    // wrong place.
    const auto segunda = pr::sacar_trama(entrada);
    ASSERT_TRUE(segunda);
    EXPECT_EQ(*segunda, std::string("15\0" "1\0" "DU1\0", 9));
    EXPECT_TRUE(entrada.empty());

    std::string justo = std::string("\x01\x00\x00\x00", 4);  // exactly 16 MiB: waits for the rest
    EXPECT_FALSE(pr::sacar_trama(justo));
    // 0x01000001 is 16777217, one byte over the limit. The prefix alone is enough to refuse it;
    // waiting for the body would mean buffering it.
    std::string grande = std::string("\x01\x00\x00\x01", 4);
    try {
        pr::sacar_trama(grande);
        FAIL();
    } catch (const ErrorCorredor& e) {
        EXPECT_NE(std::string(e.what()).find("16777217 bytes"), std::string::npos);
    }
}

TEST(Protocolo, CamposTextosNumerosYFaltas) {
    const std::string cuerpo = std::string("79\0\0-3\0caf\xC3\xA9 \xFF\xFE ok\0x1\0", 22);
    pr::Campos c(cuerpo);
    EXPECT_EQ(c.entero(), 79);
    EXPECT_EQ(c.entero(), 0);  // empty
    EXPECT_EQ(c.entero(), -3);
    // The valid é stays, and the two bad bytes are replaced one by one, giving two replacement
    // characters.
    EXPECT_EQ(c.texto(), "café \xEF\xBF\xBD\xEF\xBF\xBD ok");
    try {
        c.entero();
        FAIL();
    } catch (const ErrorCorredor& e) {
        // The error names the message by its first field, 79, and quotes the text that would not
        // parse.
        EXPECT_STREQ(e.what(), "el mensaje 79 del terminal trae un campo no numérico («x1»)");
    }
    try {
        // The bad field counts as consumed even though it failed, so this read finds the body
        // exhausted.
        c.texto();
        FAIL();
    } catch (const ErrorCorredor& e) {
        EXPECT_STREQ(e.what(), "el mensaje 79 del terminal llegó incompleto");
    }
    // An empty decimal reads as 0, like an empty integer, and the word Infinity is accepted as a
    // number.
    pr::Campos d(std::string("1.5\0Infinity\0\0", 14));
    EXPECT_EQ(d.decimal(), 1.5);
    EXPECT_TRUE(std::isinf(d.decimal()));
    EXPECT_EQ(d.decimal(), 0.0);
}

TEST(Protocolo, MuestrasYDatosDeContratoSeLeen) {
    std::string entrada = prueba::muestras(
        2, {{8314, "IBM", "STK", "NYSE", "USD", {"OPT", "FUT", "WAR"}, "INTL BUSINESS MACHINES", "e9"},
            {416904, "SPX", "IND", "CBOE", "USD", {}, "", ""}});
    const std::string cuerpo = *pr::sacar_trama(entrada);
    pr::Campos c(cuerpo);
    ASSERT_EQ(c.entero(), pr::SYMBOL_SAMPLES);
    EXPECT_EQ(pr::leer_id_peticion(c), 2);
    // Starts at the sample count, so the message number and the request id must already have been
    // read.
    const auto m = pr::leer_muestras(c);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].contract.conId, 8314);
    EXPECT_EQ(m[0].contract.primaryExchange, "NYSE");
    EXPECT_EQ(m[0].derivativeSecTypes, (std::vector<std::string>{"OPT", "FUT", "WAR"}));
    EXPECT_EQ(m[0].contract.description, "INTL BUSINESS MACHINES");
    EXPECT_EQ(m[0].contract.issuerId, "e9");
    EXPECT_EQ(m[1].contract.symbol, "SPX");
    EXPECT_TRUE(m[1].derivativeSecTypes.empty());
    // With nothing left over, the variable lists of derivatives were each read to their exact
    // length.
    EXPECT_FALSE(c.quedan());

    // A count that promises more than the frame holds is an incomplete message, not a long loop.
    std::string mentira = prueba::trama({"79", "2", "1000000000", "1", "A", "STK", "X", "USD", "0", "", ""});
    const std::string cuerpo_falso = *pr::sacar_trama(mentira);
    pr::Campos falsa(cuerpo_falso);
    // Skips the message number and the request id, which leaves the reader at the false count.
    falsa.saltar(2);
    EXPECT_THROW(pr::leer_muestras(falsa), ErrorCorredor);

    Contract k;
    k.conId = 495512563;
    k.symbol = "ES";
    k.secType = "FUT";
    k.lastTradeDateOrContractMonth = "20270319";
    k.exchange = "CME";
    k.currency = "USD";
    k.localSymbol = "ESH7";
    k.tradingClass = "ES";
    k.multiplier = "50";
    k.primaryExchange = "CME";
    // The helper writes the expiry as 20270319 08:30:00 US/Central; the expected value below shows
    // that only the date is kept.
    entrada = prueba::datos_contrato(6, k, "E-mini S&P 500");
    const std::string cuerpo_datos = *pr::sacar_trama(entrada);
    pr::Campos d(cuerpo_datos);
    ASSERT_EQ(d.entero(), pr::CONTRACT_DATA);
    EXPECT_EQ(pr::leer_id_peticion(d), 6);
    const Contract l = pr::leer_datos_contrato(d).contract;
    EXPECT_EQ(l.conId, k.conId);
    EXPECT_EQ(l.symbol, "ES");
    EXPECT_EQ(l.secType, "FUT");
    EXPECT_EQ(l.lastTradeDateOrContractMonth, "20270319");
    EXPECT_EQ(l.exchange, "CME");
    EXPECT_EQ(l.currency, "USD");
    EXPECT_EQ(l.localSymbol, "ESH7");
    EXPECT_EQ(l.tradingClass, "ES");
    EXPECT_EQ(l.multiplier, "50");
    EXPECT_EQ(l.primaryExchange, "CME");
}

TEST(Protocolo, ErrorYAvisos) {
    std::string entrada = prueba::error(12, 200, "No security definition has been found");
    const std::string cuerpo = *pr::sacar_trama(entrada);
    pr::Campos c(cuerpo);
    ASSERT_EQ(c.entero(), pr::ERR_MSG);
    // Only the message number has been read so far; leer_error passes over the version by itself
    // before it takes the id.
    const pr::Error e = pr::leer_error(c);
    EXPECT_EQ(e.id, 12);
    EXPECT_EQ(e.codigo, 200);
    EXPECT_EQ(e.texto, "No security definition has been found");
    for (int codigo : {2104, 2106, 2107, 2108, 2158}) EXPECT_TRUE(pr::informativo(codigo)) << codigo;
    // 2105 lies between two informative codes, so a check by range would fail here.
    for (int codigo : {200, 326, 502, 2105}) EXPECT_FALSE(pr::informativo(codigo)) << codigo;
}

}  // namespace
}  // namespace corredor
