/*
 * Turns the terminal's symbol matches into JSON records, and a record sent back by the page into a
 * contract ready for a history request. A search opens its own connection, filters the matches by
 * the accepted security types and closes the connection on success and on failure. The way back
 * works on a client that is already connected and treats the record as outside input, so keys and
 * their types are checked before use. Continuous futures take a separate path in both directions,
 * because their records carry no contract id.
 */
#include "broker/busqueda.hpp"

#include <charconv>
#include <cmath>

#include "broker/mensajes.hpp"
#include "common/numeros.hpp"
#include "common/texto.hpp"

namespace corredor {

namespace {

// Checks the key before indexing, because operator[] on a const Json has no defined result for a
// missing key. The reference points into x and lasts no longer than it does.
const Json& clave(const Json& x, const char* nombre) {
    if (!x.is_object() || !x.contains(nombre)) throw comun::ErrorClave(nombre);
    return x[nombre];
}

std::string texto_de(const Json& x, const char* nombre) {
    const Json& v = clave(x, nombre);
    if (!v.is_string()) throw ErrorCorredor(mensajes::clave_no_texto(nombre));
    return v.get<std::string>();
}

// An optional text key: empty when absent or null.
std::string texto_opcional(const Json& x, const char* nombre) {
    if (!x.is_object() || !x.contains(nombre) || x[nombre].is_null()) return {};
    return texto_de(x, nombre);
}

std::int64_t conid_de(const Json& x) {
    const Json& v = clave(x, "conId");
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The limit lies below 2^53, about 9.007e15, up to which a double holds each integer
        // exactly, so the conversion cannot alter the id.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
        throw ErrorCorredor(mensajes::conid_no_valido(comun::repr(d)));
    }
    if (!v.is_string()) throw ErrorCorredor(mensajes::conid_no_valido(v.dump()));
    const std::string t = v.get<std::string>();
    std::int64_t n = 0;
    const auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole text must be consumed: "12a", " 12" and "+12" are rejected, and so is a number
    // that does not fit 64 bits.
    if (t.empty() || ec != std::errc() || fin != t.data() + t.size()) throw ErrorCorredor(mensajes::conid_no_valido(t));
    return n;
}

Json registro(std::int64_t conId, const std::string& simbolo, std::string_view tipo, const std::string& bolsa,
              const std::string& moneda, const std::string& descripcion, std::string_view clase) {
    Json r = Json::object();
    r["conId"] = conId;
    r["simbolo"] = simbolo;
    r["tipo"] = tipo;
    r["bolsa"] = bolsa;
    r["moneda"] = moneda;
    r["descripcion"] = descripcion;
    r["clase"] = clase;
    return r;
}

}  // namespace

std::optional<std::string_view> clase_de(std::string_view secType) {
    for (const auto& [tipo, clase] : CLASE)
        if (tipo == secType) return clase;
    return std::nullopt;
}

Json registros(const std::vector<ContractDescription>& matches) {
    Json r = Json::array();
    for (const auto& m : matches) {
        // Tested once per match, while an index can add two records: with 29 already in the list
        // it reaches 31, and the trim after the loop removes the last one.
        if (r.size() >= RESULTADOS_MAX) break;
        const Contract& c = m.contract;
        const auto clase = clase_de(c.secType);
        if (!clase) continue;
        // A currency pair is shown by both its halves: symbol EUR with currency USD becomes
        // EURUSD. The continuous future below keeps the plain symbol, because _contrato sends it
        // back to the terminal as it is.
        const std::string simbolo = c.secType == "CASH" ? c.symbol + c.currency : c.symbol;
        const std::string& bolsa = c.primaryExchange.empty() ? c.exchange : c.primaryExchange;
        const std::string& descripcion = !c.description.empty() ? c.description : m.description;
        r.push_back(registro(c.conId, simbolo, c.secType, bolsa, c.currency, descripcion, *clase));
        bool futuros = false;
        for (const auto& d : m.derivativeSecTypes) futuros = futuros || d == "FUT";
        // The continuous future gets id 0, which _contrato does not read for that type, and the
        // class "indice" of its index, not the one CLASE gives to CONTFUT.
        if (futuros && c.secType == "IND")
            r.push_back(registro(0, c.symbol, "CONTFUT", bolsa, c.currency,
                                 c.symbol + std::string(mensajes::FUTURO_CONTINUO), "indice"));
    }
    // A continuous future may have pushed the list one past the limit.
    while (r.size() > RESULTADOS_MAX) r.erase(r.size() - 1);
    return r;
}

// If connecting fails, the exception leaves before the try block, when there is no client here to
// close.
Json buscar(std::string_view texto, const Puerto& puerto) {
    Conexion c = conectar(puerto);
    try {
        const auto matches = c.cliente->reqMatchingSymbols(comun::cortar(texto, TEXTO_MAX));
        Json r = Json::object();
        r["ok"] = true;
        r["puerto"] = c.puerto;
        r["resultados"] = registros(matches);
        c.cliente->disconnect();
        return r;
    } catch (...) {
        // disconnect is noexcept, so the error being rethrown cannot be replaced by one from
        // closing.
        c.cliente->disconnect();
        throw;
    }
}

// For shares, commodities, currencies and crypto the exchange of the record is ignored: STK with
// NASDAQ gives SMART. Other types keep theirs, with SMART when it is empty.
std::string bolsa_de_peticion(std::string_view tipo, std::string_view bolsa) {
    if (tipo == "STK" || tipo == "CMDTY") return "SMART";
    if (tipo == "CASH") return "IDEALPRO";
    if (tipo == "CRYPTO") return "PAXOS";
    return bolsa.empty() ? "SMART" : std::string(bolsa);
}

// A continuous future is looked up by symbol and currency and the first answer is taken; any other
// type is looked up by id and must match exactly one contract.
Contract _contrato(Cliente& ib, const Json& x) {
    const std::string tipo = texto_de(x, "tipo");
    if (tipo == "CONTFUT") {
        const std::string simbolo = texto_de(x, "simbolo");
        const std::string moneda = texto_opcional(x, "moneda");
        Contract c;
        c.secType = "CONTFUT";
        c.symbol = simbolo;
        c.currency = moneda.empty() ? "USD" : moneda;
        const auto detalles = ib.reqContractDetails(c);
        if (detalles.empty()) throw ErrorCorredor(std::string(mensajes::SIN_CONTINUO) + simbolo);
        return detalles.front().contract;
    }
    Contract c;
    // Id and exchange are enough for the request; qualifyContracts fills in the remaining fields.
    c.conId = conid_de(x);
    c.exchange = bolsa_de_peticion(tipo, texto_opcional(x, "bolsa"));
    if (!ib.qualifyContracts(c)) throw ErrorCorredor(std::string(mensajes::NO_RECONOCE) + texto_opcional(x, "simbolo"));
    return c;
}

}  // namespace corredor
