/*
 * Speaks the terminal's protocol over one socket, one blocking request at a time. Each request
 * takes a fresh id, fixes a single deadline, sends its frame and then reads frames until one
 * carries its answer, skipping those meant for other ids. All traffic passes through enviar and
 * siguiente, which drop the connection when the stream fails. A request that times out or is
 * refused by the terminal throws but leaves the connection open. connect must succeed before any
 * request is made.
 */
#include "broker/cliente.hpp"

#include <charconv>

#include "broker/mensajes.hpp"
#include "broker/modulo.hpp"
#include "broker/protocolo.hpp"

namespace corredor {

namespace pr = protocolo;

namespace {

using Reloj = std::chrono::steady_clock;

// Contract details one request may bring; a peer that sends more is not believed.
constexpr std::size_t DETALLES_MAX = 10000;
// Frames looked at by serverVersion() before it answers.
constexpr int VISTAZO_MAX = 64;

// Requires the whole text to be a number within the supported range, so "176x" or an empty answer
// ends the handshake here and not later in a misread message.
int leer_version(const std::string& texto) {
    int v = 0;
    const auto [p, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
    if (texto.empty() || ec != std::errc() || p != texto.data() + texto.size() || v < pr::VERSION_MIN ||
        v > pr::VERSION_MAX)
        throw ErrorCorredor(mensajes::version_no_valida(texto));
    return v;
}

}  // namespace

// Safe to repeat, and connect begins with it. Clearing the input buffer matters: bytes left from
// an old connection would be read as the start of the next one's first frame.
void Cliente::disconnect() noexcept {
    e_.cerrar();
    entrada_.clear();
    conectado_ = false;
}

void Cliente::comprobar_conectado() const {
    if (!conectado_ || !e_.abierto()) throw ErrorCorredor(mensajes::sin_conexion());
}

// A failure may leave part of a frame sent, after which the terminal could not find the start of
// the next, so the connection is given up.
void Cliente::enviar(const std::string& trama, Instante hasta) {
    try {
        e_.enviar(trama, hasta);
    } catch (...) {
        disconnect();
        throw;
    }
}

// Gives the next complete frame, or false when the deadline passes. Buffered frames are handed out
// before the socket is read, even past the deadline. On a time-out the bytes of an incomplete
// frame stay in entrada_ for the next call; a closed socket throws.
bool Cliente::siguiente(std::string& trama, Instante hasta) {
    try {
        for (;;) {
            if (auto t = pr::sacar_trama(entrada_)) {
                trama = std::move(*t);
                return true;
            }
            switch (e_.leer(entrada_, hasta)) {
                case Enchufe::Lectura::datos:
                    // Applies to the for loop: the new bytes may complete a frame or may not, so
                    // the buffer is examined again.
                    continue;
                case Enchufe::Lectura::tiempo:
                    return false;
                case Enchufe::Lectura::fin:
                    throw ErrorCorredor(mensajes::conexion_cerrada());
            }
        }
    } catch (...) {
        disconnect();
        throw;
    }
}

// One deadline covers the whole handshake: opening the socket, the greeting, the version, the API
// start and the wait for the first valid id. conectado_ is set at the very end, so a failure
// midway leaves the client disconnected.
void Cliente::connect(int port, int clientId, std::chrono::milliseconds timeout) {
    disconnect();
    const Instante hasta = Reloj::now() + timeout;
    // The last error of the terminal that is neither a notice nor 326: what a time-out or a
    // closed socket then says.
    std::string aviso;
    const auto con_aviso = [&](std::string texto) {
        return ErrorCorredor(aviso.empty() ? texto : texto + mensajes::ultimo_aviso(aviso));
    };
    const auto sin_respuesta = [&] { return con_aviso(mensajes::sin_respuesta_conexion(port, timeout.count())); };
    try {
        e_ = Enchufe::abrir(port, hasta, timeout.count());
        enviar(pr::saludo(), hasta);
        std::string t;
        if (!siguiente(t, hasta)) throw sin_respuesta();
        // The answer: the server version and the connection time, which nothing here uses.
        pr::Campos primera(t);
        // An empty frame is passed on as empty text, which leer_version rejects.
        version_ = leer_version(primera.quedan() ? primera.texto() : std::string());
        enviar(pr::start_api(clientId), hasta);
        for (;;) {
            bool llego;
            try {
                // A socket closed at this stage often has its cause in an earlier error message,
                // so that message is appended to the exception. siguiente has already disconnected
                // by then.
                llego = siguiente(t, hasta);
            } catch (const ErrorCorredor& e) {
                throw con_aviso(e.what());
            }
            if (!llego) throw sin_respuesta();
            pr::Campos c(t);
            const std::int64_t tipo = c.entero();
            // The arrival of this message is what marks the session as ready. The id it carries is
            // not read: requests number themselves from proximo_id_.
            if (tipo == pr::NEXT_VALID_ID) break;
            if (tipo != pr::ERR_MSG) continue;  // managed accounts and anything else
            const pr::Error e = pr::leer_error(c);
            // Ends the wait at once, because this error already explains the failure and waiting
            // for the deadline would add nothing.
            if (e.codigo == pr::CLIENTE_EN_USO) throw ErrorCorredor(mensajes::cliente_en_uso(clientId, e.texto));
            // Notices and any other error end nothing here.
            if (!pr::informativo(e.codigo)) aviso = std::to_string(e.codigo) + ": " + e.texto;
        }
        conectado_ = true;
    } catch (...) {
        disconnect();
        throw;
    }
}

int Cliente::serverVersion() {
    comprobar_conectado();
    // A terminal that already dropped the connection has no version to give.
    std::string t;
    // A deadline of now takes what has already arrived without waiting, and siguiente throws if
    // the socket turns out to be closed. The frames can be discarded because no request is pending
    // between calls. The cap stops a terminal that keeps sending from holding the call.
    for (int k = 0; k < VISTAZO_MAX && siguiente(t, Reloj::now()); ++k) {
    }
    return version_;
}

std::vector<ContractDescription> Cliente::reqMatchingSymbols(std::string_view pattern) {
    comprobar_conectado();
    const std::int64_t id = proximo_id_++;
    // Fixed before sending and not renewed by unrelated frames, so a busy terminal cannot extend
    // the wait.
    const Instante hasta = Reloj::now() + RequestTimeout;
    enviar(pr::req_matching_symbols(id, pattern), hasta);
    std::string t;
    for (;;) {
        if (!siguiente(t, hasta)) throw ErrorCorredor(mensajes::sin_respuesta("la búsqueda de símbolos", RequestTimeout.count()));
        pr::Campos c(t);
        const std::int64_t tipo = c.entero();
        if (tipo == pr::ERR_MSG) {
            const pr::Error e = pr::leer_error(c);
            if (e.id == id) throw ErrorCorredor(mensajes::error_tws("la búsqueda de símbolos", e.codigo, e.texto));
            continue;
        }
        // The order of the tests matters: reading the id advances c, and leer_muestras continues
        // from the field after it.
        if (tipo != pr::SYMBOL_SAMPLES || pr::leer_id_peticion(c) != id) continue;
        return pr::leer_muestras(c);
    }
}

// The answer comes as one message per contract followed by an end message, so results are gathered
// until the end message for this id arrives.
std::vector<ContractDetails> Cliente::reqContractDetails(const Contract& contrato) {
    comprobar_conectado();
    const std::int64_t id = proximo_id_++;
    const Instante hasta = Reloj::now() + RequestTimeout;
    enviar(pr::req_contract_details(id, contrato), hasta);
    std::vector<ContractDetails> r;
    std::string t;
    for (;;) {
        if (!siguiente(t, hasta)) throw ErrorCorredor(mensajes::sin_respuesta("la petición de contrato", RequestTimeout.count()));
        pr::Campos c(t);
        const std::int64_t tipo = c.entero();
        if (tipo == pr::ERR_MSG) {
            const pr::Error e = pr::leer_error(c);
            if (e.id != id) continue;
            // An unknown contract is an ordinary answer, returned as an empty list; callers such
            // as qualifyContracts decide what it means.
            if (e.codigo == pr::SIN_CONTRATO) return {};
            throw ErrorCorredor(mensajes::error_tws("la petición de contrato", e.codigo, e.texto));
        }
        if (tipo == pr::CONTRACT_DATA && pr::leer_id_peticion(c) == id) {
            // Tested before adding, so 10,000 details are accepted and the next one throws.
            if (r.size() == DETALLES_MAX) throw ErrorCorredor(mensajes::demasiados_contratos(DETALLES_MAX));
            r.push_back(pr::leer_datos_contrato(c));
            continue;
        }
        if (tipo == pr::CONTRACT_DATA_END) {
            // In this message a version field precedes the id; without the skip the version would
            // be compared with the id.
            c.saltar();  // version
            if (pr::leer_id_peticion(c) == id) return r;
        }
    }
}

// Like the other requests, but the caller chooses the time limit, and a time-out also cancels the
// request at the terminal.
std::vector<BarData> Cliente::reqHistoricalData(const Contract& contrato, const PeticionHistoria& p,
                                                std::chrono::milliseconds timeout) {
    comprobar_conectado();
    const std::int64_t id = proximo_id_++;
    const Instante hasta = Reloj::now() + timeout;
    enviar(pr::req_historical_data(id, contrato, p), hasta);
    std::string t;
    for (;;) {
        if (!siguiente(t, hasta)) {
            // Late bars of this id are skipped by the id check of later requests.
            enviar(pr::cancel_historical_data(id), Reloj::now() + std::chrono::seconds(5));
            throw ErrorCorredor(mensajes::sin_respuesta("la petición de historia", timeout.count()));
        }
        pr::Campos c(t);
        const std::int64_t tipo = c.entero();
        if (tipo == pr::ERR_MSG) {
            const pr::Error e = pr::leer_error(c);
            if (e.id != id) continue;
            // Both codes mean that there is no history for the request, which is reported as an
            // empty list and not as an error.
            if (e.codigo == pr::SIN_DATOS_HISTORICOS || e.codigo == pr::SIN_DATOS_HISTORICOS_2) return {};
            throw ErrorCorredor(mensajes::error_tws("la petición de historia", e.codigo, e.texto));
        }
        if (tipo == pr::HISTORICAL_DATA && pr::leer_id_peticion(c) == id) return pr::leer_barras(c);
    }
}

// Completes c from the terminal's answer when exactly one contract matches. With none or several
// it returns false and leaves c untouched, so an ambiguous contract is not settled by picking one.
// Errors and time-outs of the request pass through as exceptions.
bool Cliente::qualifyContracts(Contract& c) {
    const auto detalles = reqContractDetails(c);
    if (detalles.size() != 1) return false;
    const Contract& d = detalles.front().contract;
    c.conId = d.conId;
    c.symbol = d.symbol;
    c.secType = d.secType;
    c.exchange = d.exchange;
    c.primaryExchange = d.primaryExchange;
    c.currency = d.currency;
    c.localSymbol = d.localSymbol;
    c.tradingClass = d.tradingClass;
    c.lastTradeDateOrContractMonth = d.lastTradeDateOrContractMonth;
    c.multiplier = d.multiplier;
    return true;
}

}  // namespace corredor
