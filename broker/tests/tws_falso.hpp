#pragma once
// Test support (tests only): a fake TWS on 127.0.0.1 at a free port, one thread, one
// connection at a time. It answers the version handshake, then each message by the script of
// its id; it records everything it receives and fails the test (when it is destroyed) if a
// message id outside the client's allow-list {71, 81, 9, 20, 25} ever arrived. Written from
// the same protocol description as the client: it checks layouts against that description,
// not against a real terminal.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broker/contrato.hpp"
#include "broker/modulo.hpp"

namespace corredor::prueba {

using Campos = std::vector<std::string>;

// What the fake does after a message: send `bytes` (nothing is silence), then close at once
// when `cerrar`.
struct Respuesta {
    std::string bytes;
    bool cerrar = false;
};

class TwsFalso {
public:
    using Guion = std::function<Respuesta(const Campos&)>;

    TwsFalso();
    ~TwsFalso();
    TwsFalso(const TwsFalso&) = delete;
    TwsFalso& operator=(const TwsFalso&) = delete;

    int puerto() const { return puerto_; }

    // The script; changes reach the messages that arrive afterwards.
    void version(std::string texto);  // the server version answered ("176")
    void saludo_mudo();               // never answers the version handshake
    // The answer to message `id`. Start API (71) answers by default with the managed
    // accounts, the farm notices and the next valid id; other ids by default with silence.
    void al_recibir(int id, Guion guion);

    // Everything received, in order: the 4-byte prefix, then each frame's body.
    std::vector<std::string> recibido() const;
    // The frames after the version handshake, split into fields.
    std::vector<Campos> mensajes() const;
    // Those with message id `id`.
    std::vector<Campos> mensajes(int id) const;
    int conexiones() const;
    // Waits until the client has closed its end `n` times in all; false when `espera` ran out.
    bool esperar_cierres(int n, std::chrono::milliseconds espera = std::chrono::seconds(10)) const;

private:
    struct Estado;
    void correr();
    int puerto_ = 0;
    std::shared_ptr<Estado> e_;
};

// The module's settings for one test: limits short enough that a failing test ends soon, the
// ports given; the previous settings come back at the end of the scope.
class AjustesDePrueba {
public:
    explicit AjustesDePrueba(std::vector<int> puertos = {},
                             std::chrono::milliseconds conexion = std::chrono::seconds(5),
                             std::chrono::milliseconds peticion = std::chrono::seconds(5));
    ~AjustesDePrueba();
    AjustesDePrueba(const AjustesDePrueba&) = delete;
    AjustesDePrueba& operator=(const AjustesDePrueba&) = delete;

private:
    Ajustes antes_;
};

// A port of this computer where nothing listens, held for the test program's life.
int puerto_cerrado();

// Frames as the terminal sends them.
std::string trama(const Campos& campos);
std::string siguiente_id(std::int64_t orden);
std::string cuentas(const std::string& lista);
std::string error(std::int64_t id, std::int64_t codigo, const std::string& texto);
// The default answer to start API.
Respuesta conexion_normal();

struct Muestra {
    std::int64_t conId = 0;
    std::string symbol, secType, primaryExchange, currency;
    std::vector<std::string> derivados;
    std::string description, issuerId;
};
std::string muestras(std::int64_t peticion, const std::vector<Muestra>& lista);
std::string datos_contrato(std::int64_t peticion, const Contract& c, const std::string& longName = "");
std::string fin_datos_contrato(std::int64_t peticion);

// The contract of a contract-details request (message 9) as received.
Contract contrato_pedido(const Campos& pedido);

// A historical-data request (message 20) as received.
struct PedidoHistoria {
    std::int64_t id = 0, conId = 0;
    std::string secType, fin, barra, trozo, precio;
    std::string formato;
};
PedidoHistoria historia_pedida(const Campos& pedido);
// The answer 17 with `lista` (its dates as given); the volume written as its shortest text.
std::string barras(std::int64_t peticion, const std::vector<BarData>& lista);

// A scripted store of bars that answers historical requests: the bars before the request's
// end (the present when it is empty) and within its length ("N Y" = N × 365 days,
// "N M" = N × 30 days). Bars are held by time; `diaria` writes their dates "yyyymmdd".
// `especial`, when set, may answer a request in its place (silence, an error).
struct AlmacenHistoria {
    std::map<std::int64_t, BarData> barras;
    bool diaria = false;
    std::function<std::optional<Respuesta>(const PedidoHistoria&)> especial;

    // Hourly bars (or daily with `diaria`) from `desde` up to before `hasta`, prices ascending.
    void llenar(std::int64_t desde, std::int64_t hasta);
};
TwsFalso::Guion guion_historia(std::shared_ptr<AlmacenHistoria> almacen);
// Seconds since 1970 now.
std::int64_t ahora();

}  // namespace corredor::prueba
