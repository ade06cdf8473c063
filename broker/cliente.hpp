#pragma once
// Our own client of the TWS API: one blocking connection to TWS or IB Gateway on 127.0.0.1,
// for the few read-only calls the system makes. It cannot send an order: no such message
// exists in it (broker/protocolo.hpp). Every call waits with a time limit.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "broker/contrato.hpp"
#include "broker/enchufe.hpp"

namespace corredor {

class Cliente {
public:
    Cliente() = default;
    ~Cliente() { disconnect(); }
    Cliente(const Cliente&) = delete;
    Cliente& operator=(const Cliente&) = delete;

    // Time limit of each request on a connected client.
    std::chrono::milliseconds RequestTimeout{90000};

    // Opens the API connection on 127.0.0.1:`port` and returns once the terminal has sent its
    // next valid id. ErrorCorredor when nothing listens, the terminal refuses the client id
    // (error 326), closes, or `timeout` runs out first; the socket is closed then.
    void connect(int port, int clientId, std::chrono::milliseconds timeout);
    bool isConnected() const noexcept { return conectado_; }
    // The negotiated API version. ErrorCorredor when the connection is no longer open (what
    // the terminal already sent is looked at, without waiting).
    int serverVersion();
    // Ends the connection; harmless when there is none.
    void disconnect() noexcept;

    // Symbol search: the matches in the order received.
    std::vector<ContractDescription> reqMatchingSymbols(std::string_view pattern);
    // Contract details of `c`; empty when the terminal has no such contract (error 200).
    std::vector<ContractDetails> reqContractDetails(const Contract& c);
    // Completes `c` in place from its contract details when exactly one contract matches;
    // false (and `c` unchanged) otherwise.
    bool qualifyContracts(Contract& c);
    // The bars of one historical-data request, waiting at most `timeout`. Empty when the
    // terminal says the span holds no data (162, 366); ErrorCorredor for any other error of
    // the request, and for no answer in time (the request is cancelled then).
    std::vector<BarData> reqHistoricalData(const Contract& c, const PeticionHistoria& p,
                                           std::chrono::milliseconds timeout);

private:
    void enviar(const std::string& trama, Instante hasta);
    // The next frame into `trama`: false when `hasta` came first. ErrorCorredor (and the
    // connection closed) when the terminal closes or announces a frame that cannot be one.
    bool siguiente(std::string& trama, Instante hasta);
    void comprobar_conectado() const;

    Enchufe e_;
    std::string entrada_;
    int version_ = 0;
    bool conectado_ = false;
    std::int64_t proximo_id_ = 1;
};

}  // namespace corredor
