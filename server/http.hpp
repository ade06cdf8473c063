#pragma once
// The HTTP frame: Host and token checks, the split of the raw request target, size limits and
// one catch per request, over plain values so it is tested without a socket; and the real
// server on 127.0.0.1 that feeds it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace servidor {

using comun::Json;

// What a handler sees: the path, the query (first value of each name) and the body.
struct Peticion {
    std::string camino;
    std::map<std::string, std::string> consulta;
    std::string cuerpo;
    // The parameter `nombre`, or `defecto` when absent.
    std::string param(const std::string& nombre, std::string defecto = {}) const;
};

struct Respuesta {
    int estado = 200;
    std::string tipo = "application/json; charset=utf-8";
    std::string cuerpo;
    // A file download: sent as an attachment of this name, without the fixed page headers.
    std::string adjunto{};
    // Headers of this reply alone, after the fixed ones (names and values in ASCII).
    std::vector<std::pair<std::string, std::string>> cabeceras{};
};

using Manejador = std::function<Respuesta(const Peticion&)>;

// One GET route: exact path, whether the X-Token header is required, its handler (empty: the
// route answers 404 "{}", as an unknown path does).
struct Ruta {
    std::string_view camino;
    bool con_token;
    Manejador manejar;
};

// An action reply: accepted flag and text.
struct Resultado {
    bool ok;
    std::string texto;
};
using Accion = std::function<Resultado(const Json&)>;
struct FilaAccion {
    std::string_view nombre;
    Accion hacer;  // empty: answers "Acción desconocida.", as an unknown name does
};

// The request as it arrives: method, raw target and the headers the frame reads.
struct Entrada {
    std::string metodo;
    std::string objetivo;
    std::optional<std::string> host;
    std::optional<std::string> token;
    std::optional<std::string> longitud;  // Content-Length
};
// The whole body; one longer than n is read only to its first n + 1 bytes, so the caller sees it
// is too long. Throws CuerpoCortado when the body stops early.
using LectorCuerpo = std::function<std::string(std::size_t)>;

// A body that ended before its declared length or its last chunk: the connection closed or
// half-closed, the chunks were malformed, or (agotado) its time ran out. No handler runs.
struct CuerpoCortado : std::runtime_error {
    bool agotado;
    explicit CuerpoCortado(bool agotado_) : std::runtime_error("cuerpo cortado"), agotado(agotado_) {}
};

// Everything the frame needs from the running server; tests fill it with their own values.
struct Marco {
    int puerto = 0;
    std::string token;
    std::span<const Ruta> rutas;
    std::function<Resultado(const Json&)> accion;
    // CSV upload: text, clase, sim, velas, zona -> reply; accepted ones rebuild the market list.
    std::function<Resultado(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&)>
        importar;
    // A connection gets this long to deliver its request line and headers, then this long for
    // its body plus one second per RITMO_SUBIDA bytes, and the same for its answer to be taken:
    // a client that trickles bytes, or never reads, must not hold a thread for ever.
    std::chrono::milliseconds plazo_cabeceras{5000};
    std::chrono::milliseconds plazo_cuerpo{5000};
    // Connections of one peer address still delivering their request, at most; a new one past
    // that cuts the peer's oldest. Every peer is local, so the page shares its address with
    // whatever floods the port: cutting the oldest, not refusing the newest, lets a prompt
    // request through.
    std::size_t max_por_par = 64;
    // Bytes of answers still waiting for their clients to take them, all connections together;
    // past it the oldest waiting answer is dropped.
    std::size_t max_respuestas = 64u << 20;
};

// The slowest transfer that still finishes in time, in bytes per second: a browser reading a
// file from a slow disk of this machine (400 MB take under seven minutes).
inline constexpr std::size_t RITMO_SUBIDA = 1 << 20;
// Request line and headers, at most.
inline constexpr std::size_t MAX_CABECERA = 64 * 1024;

inline constexpr std::size_t MAX_ACCION = 20000;
inline constexpr std::size_t MAX_SUBIDA = 419430400;

// Path of a raw target: before "?", without "#...", ";" parameters of the last segment cut.
std::string camino_de(std::string_view objetivo);
// Query of a raw target read as form data; first value wins, empty values ignored.
std::map<std::string, std::string> consulta_de(std::string_view objetivo);
// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_saneado(std::string_view bytes);
// A body in UTF-8, UTF-16 or UTF-32 (by BOM or by the zero bytes of its first characters) as UTF-8.
std::string a_utf8(std::string_view bytes);
// Host check: "127.0.0.1:<puerto>" or "localhost:<puerto>", exactly.
bool host_local(const std::optional<std::string>& host, int puerto);
// Constant-time equality; an empty or missing token never matches.
bool token_valido(const std::optional<std::string>& dado, const std::string& token);

// The reply to a request without reading its body: a refusal, 404, 501, or any GET reply.
// Empty when the request is a POST whose body must be read.
std::optional<Respuesta> filtrar(const Entrada& e, const Marco& m);
// The whole reply; `leer` is called only once every check passed. Never throws.
Respuesta atender(const Entrada& e, const Marco& m, const LectorCuerpo& leer);

// The real server: one thread per connection, bound to 127.0.0.1 only.
class Servidor {
public:
    explicit Servidor(Marco marco);
    ~Servidor();
    // Binds 127.0.0.1:puerto (0: any free port); false when it cannot. Returns the port.
    int enlazar(int puerto);
    // Serves until parar(); returns then.
    void servir();
    void parar();
    // Connections accepted so far, and those of them closed: tests wait for these.
    long aceptadas() const;
    long cerradas() const;

private:
    struct Estado;
    std::unique_ptr<Estado> e_;
};

}  // namespace servidor
