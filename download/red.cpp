#include "download/red.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "download/mensajes.hpp"
#include "download/modulo.hpp"

namespace descargar {

namespace {

using Tipo = ErrorDescarga::Tipo;

// How a try that could not reach the server failed, for the texts of Enlace; `respondio` when
// the server did answer.
enum class Alcance { respondio, direccion, conexion, tiempo, corte, tls, certificado };

// How a failed transfer counts. `intento`: a failed try, retried after the wait. Otherwise
// the failure reaches the caller with that kind. Codes not listed reach the caller as `red`.
struct Clase {
    CURLcode codigo;
    bool intento;
    Tipo tipo;
    Alcance alcance;
};
constexpr Clase CLASES[] = {
    // The connection itself failed: refused, reset, unresolved, timed out, TLS refused.
    {CURLE_COULDNT_RESOLVE_PROXY, true, Tipo::red, Alcance::direccion},
    {CURLE_COULDNT_RESOLVE_HOST, true, Tipo::red, Alcance::direccion},
    {CURLE_COULDNT_CONNECT, true, Tipo::red, Alcance::conexion},
    {CURLE_OPERATION_TIMEDOUT, true, Tipo::red, Alcance::tiempo},
    {CURLE_SEND_ERROR, true, Tipo::red, Alcance::corte},
    {CURLE_RECV_ERROR, true, Tipo::red, Alcance::corte},
    {CURLE_GOT_NOTHING, true, Tipo::red, Alcance::corte},
    {CURLE_SSL_CONNECT_ERROR, true, Tipo::red, Alcance::tls},
    {CURLE_PEER_FAILED_VERIFICATION, true, Tipo::red, Alcance::certificado},
    {CURLE_SSL_CACERT_BADFILE, true, Tipo::red, Alcance::certificado},
    {CURLE_SSL_CERTPROBLEM, true, Tipo::red, Alcance::tls},
    {CURLE_SSL_CIPHER, true, Tipo::red, Alcance::tls},
    {CURLE_SSL_ISSUER_ERROR, true, Tipo::red, Alcance::certificado},
    {CURLE_HTTP2, true, Tipo::red, Alcance::corte},
    {CURLE_HTTP2_STREAM, true, Tipo::red, Alcance::corte},
    // A redirection loop is an error answer of the server.
    {CURLE_TOO_MANY_REDIRECTS, true, Tipo::red, Alcance::respondio},
    // Not retried.
    {CURLE_URL_MALFORMAT, false, Tipo::direccion, Alcance::respondio},
    {CURLE_UNSUPPORTED_PROTOCOL, false, Tipo::redireccion, Alcance::respondio},  // the address was checked before
    {CURLE_WEIRD_SERVER_REPLY, false, Tipo::respuesta, Alcance::respondio},
    {CURLE_BAD_CONTENT_ENCODING, false, Tipo::respuesta, Alcance::respondio},
    {CURLE_PARTIAL_FILE, false, Tipo::cortada, Alcance::respondio},
    {CURLE_FILESIZE_EXCEEDED, false, Tipo::demasiado_grande, Alcance::respondio},
};

// One try: the body of a success answer ("" for a 404), else how it failed.
struct Intento {
    std::optional<std::string> cuerpo;
    Alcance alcance = Alcance::respondio;
    std::string detalle;  // curl's words when the server was not reached
};

struct Recibido {
    std::string cuerpo;
    std::int64_t tope = 0;
    bool excedido = false;
};

std::size_t recibir(char* datos, std::size_t tam, std::size_t n, void* usuario) {
    auto* r = static_cast<Recibido*>(usuario);
    const std::size_t bytes = tam * n;
    if (static_cast<std::int64_t>(r->cuerpo.size() + bytes) > r->tope) {
        r->excedido = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    r->cuerpo.append(datos, bytes);
    return bytes;
}

bool empieza(const std::string& url, const char* esquema) {
    const std::size_t n = std::char_traits<char>::length(esquema);
    if (url.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != esquema[i]) return false;
    return true;
}

// "host[:port]" of an address, for the texts.
std::string anfitrion(const std::string& url) {
    const auto desde = url.find("://");
    const std::size_t i = desde == std::string::npos ? 0 : desde + 3;
    return url.substr(i, url.find_first_of("/?#", i) - i);
}

[[noreturn]] void sin_conexion(Enlace& enlace, const std::string& url, const Intento& r) {
    const std::string host = anfitrion(url);
    const std::string& f = enlace.fuente();
    std::string texto;
    switch (r.alcance) {
        case Alcance::direccion: texto = mensajes::sin_conexion(f, mensajes::sin_direccion(host)); break;
        case Alcance::conexion: texto = mensajes::sin_conexion(f, mensajes::conexion_rechazada(host)); break;
        case Alcance::tiempo: texto = mensajes::sin_conexion(f, mensajes::no_contesta(host)); break;
        case Alcance::tls: texto = mensajes::sin_conexion(f, mensajes::tls_fallida(host, r.detalle)); break;
        case Alcance::certificado: texto = mensajes::certificado_no_confiable(f, host, r.detalle); break;
        default: texto = mensajes::sin_conexion(f, mensajes::conexion_cortada(host, r.detalle)); break;
    }
    enlace.caer(texto);
    throw ErrorDescarga(Tipo::sin_conexion, texto);
}

[[noreturn]] void fallar(Tipo tipo, const std::string& url, const std::string& detalle, std::int64_t tope) {
    switch (tipo) {
        case Tipo::direccion: throw ErrorDescarga(tipo, mensajes::direccion_no_valida(url));
        case Tipo::respuesta: throw ErrorDescarga(tipo, mensajes::respuesta_no_valida(url, detalle));
        case Tipo::cortada: throw ErrorDescarga(tipo, mensajes::respuesta_cortada(url));
        case Tipo::demasiado_grande: throw ErrorDescarga(tipo, mensajes::respuesta_grande(url, tope));
        case Tipo::redireccion: throw ErrorDescarga(tipo, mensajes::redireccion_rechazada(url));
        default: throw ErrorDescarga(tipo, mensajes::fallo_de_red(url, detalle));
    }
}

// The certificates of a bundle, parsed once per process and shared by every connection:
// letting curl read a full bundle costs some 35 ms of CPU per request. Nothing when the
// bundle does not load (curl then reads the file itself and refuses what it must).
X509_STORE* almacen_de(const std::filesystem::path& bundle) {
    using Almacen = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;
    static std::mutex m;
    static std::map<std::filesystem::path, Almacen> almacenes;  // kept for the process's life
    std::lock_guard lock(m);
    if (auto it = almacenes.find(bundle); it != almacenes.end()) return it->second.get();
    Almacen a(X509_STORE_new(), &X509_STORE_free);
    if (a && X509_STORE_load_file(a.get(), bundle.c_str()) != 1) a.reset();
    return almacenes.emplace(bundle, std::move(a)).first->second.get();
}

CURLcode poner_almacen(CURL*, void* contexto, void* almacen) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(contexto), static_cast<X509_STORE*>(almacen));
    return CURLE_OK;
}

void confiar(CURL* c, const ContextoTls& tls) {
    if (!tls.bundle) return;  // curl's own default: the system's store
    if (X509_STORE* a = almacen_de(*tls.bundle)) {
        curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
        if (curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &poner_almacen) == CURLE_OK) {
            curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, a);
            return;
        }
    }
    curl_easy_setopt(c, CURLOPT_CAINFO, tls.bundle->c_str());
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// One request. `conexion`: seconds allowed to connect; `tiempo`: seconds of silence allowed.
Intento pedir(const std::string& url, double conexion, double tiempo, std::int64_t tope, const ContextoTls& tls) {
    Easy h(curl_easy_init(), &curl_easy_cleanup);
    if (!h) throw ErrorDescarga(Tipo::red, mensajes::curl_no_arranca());
    Recibido r;
    r.tope = tope;
    char error[CURL_ERROR_SIZE] = {0};
    const std::string agente = std::string("User-Agent: ") + UA;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> cabeceras(curl_slist_append(nullptr, agente.c_str()),
                                                                           &curl_slist_free_all);
    const bool http = empieza(url, "http://");
    // Time-outs below a second would refuse every server; curl's speed check counts seconds.
    const long conexion_ms = std::max(1L, static_cast<long>(std::ceil(conexion * 1000)));
    const long espera_s = std::max(1L, static_cast<long>(std::ceil(tiempo)));

    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no alarm signals
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &recibir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(tope));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, conexion_ms);
    // No byte for `tiempo` seconds ends the try: a silent server, not a slow large archive.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, espera_s);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never from https down to plain http; a plain-http test address may redirect within http.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, http ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    confiar(c, tls);

    const CURLcode res = curl_easy_perform(c);
    if (r.excedido) fallar(Tipo::demasiado_grande, url, "", tope);
    if (res != CURLE_OK) {
        const std::string detalle = error[0] ? error : curl_easy_strerror(res);
        const auto clase = std::find_if(std::begin(CLASES), std::end(CLASES),
                                        [&](const Clase& k) { return k.codigo == res; });
        if (clase == std::end(CLASES)) fallar(Tipo::red, url, detalle, tope);
        if (clase->intento) return {std::nullopt, clase->alcance, detalle};
        fallar(clase->tipo, url, detalle, tope);
    }
    long estado = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
    Intento respuesta;
    if (estado >= 200 && estado < 300) respuesta.cuerpo = std::move(r.cuerpo);
    if (estado == 404) respuesta.cuerpo = std::string();
    return respuesta;
}

}  // namespace

Enlace::Enlace(std::string fuente) : fuente_(std::move(fuente)) {}

bool Enlace::respondido() const {
    std::lock_guard lock(m_);
    return respondido_;
}

void Enlace::respondio() {
    std::lock_guard lock(m_);
    respondido_ = true;
}

double Enlace::transcurrido() {
    const double ahora = reloj().monotono();
    std::lock_guard lock(m_);
    if (!inicio_) inicio_ = ahora;
    return ahora - *inicio_;
}

std::optional<std::string> Enlace::caida() const {
    std::lock_guard lock(m_);
    return caida_;
}

void Enlace::caer(const std::string& texto) {
    std::lock_guard lock(m_);
    if (!caida_) caida_ = texto;
}

std::optional<std::string> bajar(const std::string& url, int intentos, double espera, double tiempo,
                                 std::int64_t tope, Enlace* enlace) {
    if (!empieza(url, "http://") && !empieza(url, "https://")) fallar(Tipo::direccion, url, "", tope);
    const ContextoTls tls = SSL();
    if (enlace) enlace->transcurrido();  // the clock starts with the first try of the download
    for (int i = 0; i < intentos; ++i) {
        if (const auto caida = enlace ? enlace->caida() : std::nullopt)
            throw ErrorDescarga(Tipo::sin_conexion, *caida);
        const bool a_ciegas = enlace && !enlace->respondido();
        Intento r;
        try {
            r = pedir(url, a_ciegas ? std::min(tiempo, CONEXION_SIN_RESPUESTA) : tiempo, tiempo, tope, tls);
        } catch (const ErrorDescarga& e) {
            // Every failure that is not `red` came from what the server sent.
            if (enlace && e.tipo() != Tipo::red) enlace->respondio();
            throw;
        }
        if (enlace && r.alcance == Alcance::respondio) enlace->respondio();
        if (r.cuerpo) return std::move(r.cuerpo);
        if (enlace && r.alcance != Alcance::respondio && !enlace->respondido() &&
            (i + 1 == intentos || enlace->transcurrido() >= SIN_RESPUESTA_MAX))
            sin_conexion(*enlace, url, r);
        reloj().dormir(espera * (i + 1));
    }
    return std::nullopt;
}

}  // namespace descargar
