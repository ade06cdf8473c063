#pragma once
// The TWS API wire protocol, one pinned version range: framing, fields, and the only messages
// the client can encode (handshake, start API, symbol search, contract details, historical
// data and its cancel) and decode. No order, account or subscription message exists here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/contrato.hpp"

namespace corredor::protocolo {

// Versions the client speaks; every layout below is the one of VERSION_MAX.
inline constexpr int VERSION_MIN = 100;
inline constexpr int VERSION_MAX = 176;
// A frame announcing more than this closes the connection.
inline constexpr std::uint32_t TRAMA_MAX = 16u << 20;

// Outgoing message ids: the allow-list.
inline constexpr int START_API = 71;
inline constexpr int REQ_MATCHING_SYMBOLS = 81;
inline constexpr int REQ_CONTRACT_DATA = 9;
inline constexpr int REQ_HISTORICAL_DATA = 20;
inline constexpr int CANCEL_HISTORICAL_DATA = 25;
inline constexpr int SALIENTES[] = {START_API, REQ_MATCHING_SYMBOLS, REQ_CONTRACT_DATA, REQ_HISTORICAL_DATA,
                                    CANCEL_HISTORICAL_DATA};

// Incoming message ids the client reads.
inline constexpr int ERR_MSG = 4;
inline constexpr int NEXT_VALID_ID = 9;
inline constexpr int CONTRACT_DATA = 10;
inline constexpr int MANAGED_ACCTS = 15;
inline constexpr int HISTORICAL_DATA = 17;
inline constexpr int CONTRACT_DATA_END = 52;
inline constexpr int SYMBOL_SAMPLES = 79;

// Error codes with a meaning of their own.
inline constexpr int CLIENTE_EN_USO = 326;
inline constexpr int SIN_CONTRATO = 200;
// "HMDS query returned no data" and its sibling: the span holds no bars.
inline constexpr int SIN_DATOS_HISTORICOS = 162;
inline constexpr int SIN_DATOS_HISTORICOS_2 = 366;
// Farm and connection notices the terminal sends on every connection; they end nothing.
inline constexpr int INFORMATIVOS[] = {2104, 2106, 2107, 2108, 2158};
bool informativo(std::int64_t codigo);

// A 4-byte big-endian length, then the body.
std::string enmarcar(std::string_view cuerpo);
// "API\0" and the framed version range "v100..176".
std::string saludo();

// Builds a message body: each field as text ending in "\0", numbers as decimal text.
class Cuerpo {
public:
    // Text goes out as valid UTF-8 (bad bytes as U+FFFD); a "\0" inside is dropped, as it
    // would end the field.
    Cuerpo& operator<<(std::string_view texto);
    Cuerpo& operator<<(const char* texto) { return *this << std::string_view(texto); }
    Cuerpo& operator<<(const std::string& texto) { return *this << std::string_view(texto); }
    Cuerpo& operator<<(std::int64_t n);
    Cuerpo& operator<<(int n) { return *this << static_cast<std::int64_t>(n); }
    Cuerpo& operator<<(double x);
    Cuerpo& operator<<(bool b) { return *this << static_cast<std::int64_t>(b ? 1 : 0); }
    const std::string& texto() const { return t_; }

private:
    std::string t_;
};

// The framed outgoing messages.
std::string start_api(int cliente);
std::string req_matching_symbols(std::int64_t id, std::string_view patron);
std::string req_contract_details(std::int64_t id, const Contract& c);
// ErrorCorredor for a combination contract (BAG), whose legs this layout does not carry.
std::string req_historical_data(std::int64_t id, const Contract& c, const PeticionHistoria& p);
std::string cancel_historical_data(std::int64_t id);

// Takes one whole frame off the front of `entrada`: its body, or nothing while it is still
// incomplete. ErrorCorredor when the frame announces more than TRAMA_MAX bytes.
std::optional<std::string> sacar_trama(std::string& entrada);

// Reads the fields of a body in order (it keeps its own copy of the body). Texts come out as
// UTF-8 with bad bytes replaced; a missing field or a number that is none is an ErrorCorredor
// naming the message.
class Campos {
public:
    explicit Campos(std::string cuerpo);
    Campos(const Campos&) = delete;
    Campos& operator=(const Campos&) = delete;
    std::size_t cuantos() const { return campos_.size(); }
    bool quedan() const { return i_ < campos_.size(); }
    std::string texto();
    std::int64_t entero();  // an empty field reads as 0
    double decimal();       // an empty field reads as 0
    void saltar(std::size_t n = 1);
    // The message id (the first field) as read, for failure texts.
    std::string_view nombre() const { return campos_.empty() ? std::string_view("?") : campos_[0]; }

private:
    std::string_view crudo();
    std::string cuerpo_;
    std::vector<std::string_view> campos_;  // views into cuerpo_
    std::size_t i_ = 0;
};

// Decoded incoming messages; each reader starts after the message id.
struct Error {
    std::int64_t id = -1;
    std::int64_t codigo = 0;
    std::string texto;
};
Error leer_error(Campos& c);
std::int64_t leer_id_peticion(Campos& c);  // the request id of 79, 10 and 52
std::vector<ContractDescription> leer_muestras(Campos& c);
ContractDetails leer_datos_contrato(Campos& c);
// A historical-data answer after its request id: start, end, the count and the bars.
std::vector<BarData> leer_barras(Campos& c);

}  // namespace corredor::protocolo
