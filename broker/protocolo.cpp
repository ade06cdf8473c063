/*
 * Turns requests into framed bytes and received bytes back into structs. Outgoing, a Cuerpo
 * collects the fields in order and enmarcar puts the length in front. Incoming, sacar_trama cuts
 * one body off the receive buffer, Campos splits it into fields, and a leer_ function consumes
 * them from left to right after the caller has read the message id. Fields carry no names, only
 * positions, so the order of the << chains and of the reads is the protocol itself: one field too
 * many or too few shifts all that follow.
 */
#include "broker/protocolo.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "broker/mensajes.hpp"
#include "broker/modulo.hpp"
#include "common/numeros.hpp"
#include "common/utf8.hpp"

namespace corredor::protocolo {

namespace {

// Versions of the outgoing messages that carry one at VERSION_MAX.
constexpr int VERSION_START_API = 2;
constexpr int VERSION_CONTRACT_DATA = 8;
constexpr int VERSION_CANCEL_HISTORICAL = 1;

// Shifts put the highest byte first whatever the byte order of the machine: 300 goes out as 00 00
// 01 2C. The cast keeps 32 bits, the width of the length field.
void anexar_largo(std::string& out, std::size_t n) {
    const auto v = static_cast<std::uint32_t>(n);
    out += static_cast<char>((v >> 24) & 0xFF);
    out += static_cast<char>((v >> 16) & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

// The contract fields shared by the contract-details and the historical-data requests, from
// conId up to tradingClass.
void campos_contrato(Cuerpo& b, const Contract& c) {
    // Two different requests share this order, so a field added here changes both layouts.
    b << c.conId << c.symbol << c.secType << c.lastTradeDateOrContractMonth << c.strike << c.right << c.multiplier
      << c.exchange << c.primaryExchange << c.currency << c.localSymbol << c.tradingClass;
}

// The loop has no increment of its own: copiar_utf8 moves i past what it consumed.
std::string texto_utf8(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) comun::copiar_utf8(r, s, i);
    return r;
}

}  // namespace

bool informativo(std::int64_t codigo) {
    return std::find(std::begin(INFORMATIVOS), std::end(INFORMATIVOS), codigo) != std::end(INFORMATIVOS);
}

std::string enmarcar(std::string_view cuerpo) {
    std::string r;
    r.reserve(4 + cuerpo.size());
    anexar_largo(r, cuerpo.size());
    r.append(cuerpo);
    return r;
}

std::string saludo() {
    // The explicit 4 keeps the "\0", which a plain literal would lose. These four bytes stand
    // outside the frame; the 9 bytes of "v100..176" follow behind their own length, 17 bytes in
    // all.
    std::string r("API\0", 4);
    r += enmarcar("v" + std::to_string(VERSION_MIN) + ".." + std::to_string(VERSION_MAX));
    return r;
}

Cuerpo& Cuerpo::operator<<(std::string_view texto) {
    for (std::size_t i = 0; i < texto.size();) {
        if (texto[i] == '\0') {
            ++i;
            continue;
        }
        comun::copiar_utf8(t_, texto, i);
    }
    // An empty text still writes its "\0", because the field must hold its place for the ones
    // after it.
    t_ += '\0';
    return *this;
}

Cuerpo& Cuerpo::operator<<(std::int64_t n) {
    t_ += std::to_string(n);
    t_ += '\0';
    return *this;
}

Cuerpo& Cuerpo::operator<<(double x) {
    t_ += comun::repr(x);
    t_ += '\0';
    return *this;
}

// For client 917 the fields are 71, 2, 917 and an empty one, each closed by "\0": a body of 10
// bytes behind the 4 of the length.
std::string start_api(int cliente) {
    Cuerpo b;
    // The last field is the optional capabilities, none.
    b << START_API << VERSION_START_API << cliente << "";
    return enmarcar(b.texto());
}

std::string req_matching_symbols(std::int64_t id, std::string_view patron) {
    Cuerpo b;
    b << REQ_MATCHING_SYMBOLS << id << patron;
    return enmarcar(b.texto());
}

std::string req_contract_details(std::int64_t id, const Contract& c) {
    Cuerpo b;
    b << REQ_CONTRACT_DATA << VERSION_CONTRACT_DATA << id;
    campos_contrato(b, c);
    b << c.includeExpired << c.secIdType << c.secId << c.issuerId;
    return enmarcar(b.texto());
}

std::string req_historical_data(std::int64_t id, const Contract& c, const PeticionHistoria& p) {
    if (c.secType == "BAG") throw ErrorCorredor(mensajes::contrato_combinado());
    Cuerpo b;
    // No version follows the message id here, unlike in req_contract_details; adding one would
    // shift the later fields.
    b << REQ_HISTORICAL_DATA << id;
    campos_contrato(b, c);
    b << c.includeExpired << p.endDateTime << p.barSizeSetting << p.durationStr << p.useRTH << p.whatToShow
      << p.formatDate;
    // keepUpToDate off (one answer, no subscription) and no chart options.
    b << false << "";
    return enmarcar(b.texto());
}

std::string cancel_historical_data(std::int64_t id) {
    Cuerpo b;
    b << CANCEL_HISTORICAL_DATA << VERSION_CANCEL_HISTORICAL << id;
    return enmarcar(b.texto());
}

// Returning nothing leaves entrada untouched, so the caller can append more bytes and call again.
// Each call takes one frame, and several may be waiting, so it has to be repeated until it returns
// nothing.
std::optional<std::string> sacar_trama(std::string& entrada) {
    if (entrada.size() < 4) return std::nullopt;
    std::uint32_t n = 0;
    // The cast to unsigned char matters where char is signed: a byte such as 0xFF would otherwise
    // widen to a negative number and set all the upper bits.
    for (int k = 0; k < 4; ++k) n = (n << 8) | static_cast<unsigned char>(entrada[static_cast<std::size_t>(k)]);
    // Checked before waiting for the body, so the buffer is not filled for a frame that would be
    // refused anyway.
    if (n > TRAMA_MAX) throw ErrorCorredor(mensajes::trama_grande(n));
    if (entrada.size() < 4 + static_cast<std::size_t>(n)) return std::nullopt;
    // A length of 0 gives an empty body, which is a frame and not the same as nothing.
    std::string cuerpo = entrada.substr(4, n);
    entrada.erase(0, 4 + static_cast<std::size_t>(n));
    return cuerpo;
}

// The views point into cuerpo_, so the text is moved there before it is split, and cuerpo_ must
// not change afterwards. Two "\0" in a row give an empty field, while the closing one adds none:
// "4\0", "2\0", "\0" make three fields.
Campos::Campos(std::string texto) : cuerpo_(std::move(texto)) {
    // Every field ends in "\0"; a last field without one still counts.
    const std::string_view cuerpo = cuerpo_;
    std::size_t desde = 0;
    while (desde < cuerpo.size()) {
        const std::size_t fin = cuerpo.find('\0', desde);
        if (fin == std::string_view::npos) {
            campos_.push_back(cuerpo.substr(desde));
            break;
        }
        campos_.push_back(cuerpo.substr(desde, fin - desde));
        desde = fin + 1;
    }
}

// The only place that advances i_; the typed readers and saltar go through it, so none can run
// past the last field.
std::string_view Campos::crudo() {
    if (!quedan()) throw ErrorCorredor(mensajes::mensaje_incompleto(nombre()));
    return campos_[i_++];
}

std::string Campos::texto() { return texto_utf8(crudo()); }

std::int64_t Campos::entero() {
    const std::string_view s = crudo();
    if (s.empty()) return 0;
    std::int64_t n = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The number must fill the whole field: "12x" stops early and an overflow sets ec, and both
    // throw.
    if (ec != std::errc() || p != s.data() + s.size()) throw ErrorCorredor(mensajes::campo_no_valido(nombre(), texto_utf8(s)));
    return n;
}

double Campos::decimal() {
    const std::string_view s = crudo();
    if (s.empty()) return 0.0;
    // strtod rather than from_chars: it reads the "Infinity" that the terminal writes for unset values.
    const std::string copia(s);
    char* fin = nullptr;
    const double x = std::strtod(copia.c_str(), &fin);
    if (fin != copia.c_str() + copia.size()) throw ErrorCorredor(mensajes::campo_no_valido(nombre(), texto_utf8(s)));
    return x;
}

void Campos::saltar(std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) crudo();
}

Error leer_error(Campos& c) {
    Error e;
    c.saltar();  // version
    e.id = c.entero();
    e.codigo = c.entero();
    e.texto = c.quedan() ? c.texto() : std::string();
    return e;
}

std::int64_t leer_id_peticion(Campos& c) { return c.entero(); }

std::vector<ContractDescription> leer_muestras(Campos& c) {
    // A count of 0 or less reads no entries. One larger than the fields present makes a read
    // throw, and the entries already decoded are lost with it; the same holds for the inner
    // derivados count.
    const std::int64_t n = c.entero();
    std::vector<ContractDescription> r;
    // The count comes from the peer: the fields present bound the work, not the count.
    for (std::int64_t k = 0; k < n; ++k) {
        ContractDescription d;
        d.contract.conId = c.entero();
        d.contract.symbol = c.texto();
        d.contract.secType = c.texto();
        d.contract.primaryExchange = c.texto();
        d.contract.currency = c.texto();
        const std::int64_t derivados = c.entero();
        for (std::int64_t j = 0; j < derivados; ++j) d.derivativeSecTypes.push_back(c.texto());
        d.contract.description = c.texto();
        d.contract.issuerId = c.texto();
        r.push_back(std::move(d));
    }
    return r;
}

ContractDetails leer_datos_contrato(Campos& c) {
    ContractDetails d;
    Contract& k = d.contract;
    k.symbol = c.texto();
    k.secType = c.texto();
    // "20240621 08:30:00 US/Central": the date (or month) is the first word.
    const std::string vence = c.texto();
    // Without a space find returns npos and substr keeps the whole text, so "20240621" or an empty
    // expiry passes unchanged.
    k.lastTradeDateOrContractMonth = vence.substr(0, vence.find(' '));
    k.strike = c.decimal();
    k.right = c.texto();
    k.exchange = c.texto();
    k.currency = c.texto();
    k.localSymbol = c.texto();
    c.saltar();  // marketName
    k.tradingClass = c.texto();
    k.conId = c.entero();
    c.saltar();  // minTick
    k.multiplier = c.texto();
    c.saltar(5);  // orderTypes, validExchanges, priceMagnifier, underConId, longName
    k.primaryExchange = c.texto();
    // Fields after primaryExchange stay unread, so extra ones at the end do no harm.
    return d;
}

// Each bar takes 8 fields, hence the division by 8. An answer with one bar has 13 fields counting
// both ids, the span and the count, so at most 13 / 8 + 1 = 2 places are reserved even if the
// count says a million; the loop then throws once the fields run out.
std::vector<BarData> leer_barras(Campos& c) {
    c.saltar(2);  // start and end of the span
    const std::int64_t n = c.entero();
    std::vector<BarData> r;
    // The count comes from the peer: the fields present bound the reservation.
    r.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, static_cast<std::int64_t>(c.cuantos() / 8 + 1))));
    for (std::int64_t k = 0; k < n; ++k) {
        BarData b;
        b.date = c.texto();
        b.open = c.decimal();
        b.high = c.decimal();
        b.low = c.decimal();
        b.close = c.decimal();
        b.volume = c.decimal();
        b.wap = c.decimal();
        b.barCount = c.entero();
        r.push_back(std::move(b));
    }
    return r;
}

}  // namespace corredor::protocolo
