#pragma once
// The HTTP frame: the checks of a request's line and headers, Host and token checks, the split
// of the raw request target, size limits and one catch per request, over plain values so it is
// tested without a socket; and the real server on 127.0.0.1 that feeds it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// The request as the frame reads it: method, raw target and the headers it looks at.
struct Entrada {
    std::string metodo;
    std::string objetivo;
    std::optional<std::string> host;
    std::optional<std::string> token;
    std::optional<std::string> longitud;  // Content-Length
    bool troceado = false;                // Transfer-Encoding: chunked
};

// One header line as the HTTP library read it: the value without the blanks after the colon.
struct Cabecera {
    std::string nombre;
    std::string valor;
};
// The request line and every header line, repeats included, as the library hands them over
// before any of the body.
struct Llegada {
    std::string metodo;
    std::string objetivo;  // raw target, as sent
    std::string version;
    std::vector<Cabecera> cabeceras;
    std::size_t bytes = 0;  // request line and headers as they arrived
};

// The whole body, read up to at most n + 1 bytes so the caller sees one that is too long.
using LectorCuerpo = std::function<std::string(std::size_t)>;

// Everything the frame needs from the running server; tests fill it with their own values.
struct Marco {
    int puerto = 0;
    std::string token;
    std::span<const Ruta> rutas;
    std::function<Resultado(const Json&)> accion;
    // CSV upload: text (UTF-8), clase, sim, velas, zona -> reply; accepted ones rebuild the market list.
    std::function<Resultado(std::string_view, const std::string&, const std::string&, const std::string&,
                            const std::string&)>
        importar;
    // Where an upload is written as it arrives, beside the markets it may replace; the system's
    // temporary folder when empty.
    std::filesystem::path carpeta_subidas{};
    // A connection gets this long to deliver its request line and headers, then this long for
    // its body plus one second per RITMO_SUBIDA bytes, and the same for its answer to be taken:
    // a client that trickles bytes, or never reads, is cut however often a byte moves.
    std::chrono::milliseconds plazo_cabeceras{5000};
    std::chrono::milliseconds plazo_cuerpo{5000};
    // Connections of one peer address still delivering their request, at most; a new one past
    // that cuts the peer's oldest. Every peer is local, so the page shares its address with
    // whatever floods the port: cutting the oldest, not refusing the newest, lets a prompt
    // request through.
    std::size_t max_por_par = 64;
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

// The Entrada of a request whose line and headers are in, or the status that refuses it before
// any route runs: a control byte or a blank where none belongs, an unknown version, a header
// block past MAX_CABECERA (431), a repeated Host, Content-Length or Transfer-Encoding, a length
// with chunks, a coding other than chunked (501).
std::variant<Entrada, int> entrada_de(const Llegada& l);
// The refusal of a request before any route runs and before its body is read: 501, 403, 404,
// a declared body past its limit (413, or the upload's own reply), 500. Empty when it goes on:
// a GET route to run, or a POST whose body is to be read.
std::optional<Respuesta> rechazo(const Entrada& e, const Marco& m);
// The body limit of a POST that goes on.
std::size_t limite_cuerpo(const Entrada& e);
// The reply to a request without reading its body: a refusal, or any GET reply. Empty when the
// request is a POST whose body must be read.
std::optional<Respuesta> filtrar(const Entrada& e, const Marco& m);
// The whole reply; `leer` is called only once every check passed, and a body past its limit
// runs nothing. Never throws.
Respuesta atender(const Entrada& e, const Marco& m, const LectorCuerpo& leer);
// The reply to an upload that arrived whole: the bytes `leer` gives (a failure there is the
// import's), made valid UTF-8 (copied only when they need it) and imported. Never throws.
Respuesta importar_subida(const Entrada& e, const Marco& m, const std::function<std::string_view()>& leer);

// The real server on 127.0.0.1 only: the HTTP library reads, times and frames each request on
// one event thread; handlers run on a small pool.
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
    std::shared_ptr<Estado> e_;
};

}  // namespace servidor
