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

// How a failed transfer counts. `intento`: a failed try, retried after the wait. Otherwise
// the failure reaches the caller with that kind. Codes not listed reach the caller as `red`.
struct Clase {
    CURLcode codigo;
    bool intento;
    Tipo tipo;
};
constexpr Clase CLASES[] = {
    // The connection itself failed: refused, reset, unresolved, timed out, TLS refused.
    {CURLE_COULDNT_RESOLVE_PROXY, true, Tipo::red},
    {CURLE_COULDNT_RESOLVE_HOST, true, Tipo::red},
    {CURLE_COULDNT_CONNECT, true, Tipo::red},
    {CURLE_OPERATION_TIMEDOUT, true, Tipo::red},
    {CURLE_SEND_ERROR, true, Tipo::red},
    {CURLE_RECV_ERROR, true, Tipo::red},
    {CURLE_GOT_NOTHING, true, Tipo::red},
    {CURLE_SSL_CONNECT_ERROR, true, Tipo::red},
    {CURLE_PEER_FAILED_VERIFICATION, true, Tipo::red},
    {CURLE_SSL_CACERT_BADFILE, true, Tipo::red},
    {CURLE_SSL_CERTPROBLEM, true, Tipo::red},
    {CURLE_SSL_CIPHER, true, Tipo::red},
    {CURLE_SSL_ISSUER_ERROR, true, Tipo::red},
    {CURLE_HTTP2, true, Tipo::red},
    {CURLE_HTTP2_STREAM, true, Tipo::red},
    // A redirection loop is an error answer of the server.
    {CURLE_TOO_MANY_REDIRECTS, true, Tipo::red},
    // Not retried.
    {CURLE_URL_MALFORMAT, false, Tipo::direccion},
    {CURLE_UNSUPPORTED_PROTOCOL, false, Tipo::redireccion},  // the address was checked before
    {CURLE_WEIRD_SERVER_REPLY, false, Tipo::respuesta},
    {CURLE_BAD_CONTENT_ENCODING, false, Tipo::respuesta},
    {CURLE_PARTIAL_FILE, false, Tipo::cortada},
    {CURLE_FILESIZE_EXCEEDED, false, Tipo::demasiado_grande},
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

// One request. The body of a success answer, "" for a 404, nothing for a failed try.
std::optional<std::string> pedir(const std::string& url, double tiempo, std::int64_t tope, const ContextoTls& tls) {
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
    const long conexion_ms = std::max(1L, static_cast<long>(std::ceil(tiempo * 1000)));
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
        if (clase->intento) return std::nullopt;
        fallar(clase->tipo, url, detalle, tope);
    }
    long estado = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
    if (estado >= 200 && estado < 300) return std::move(r.cuerpo);
    if (estado == 404) return std::string();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> bajar(const std::string& url, int intentos, double espera, double tiempo,
                                 std::int64_t tope) {
    if (!empieza(url, "http://") && !empieza(url, "https://")) fallar(Tipo::direccion, url, "", tope);
    const ContextoTls tls = SSL();
    for (int i = 0; i < intentos; ++i) {
        if (auto cuerpo = pedir(url, tiempo, tope, tls)) return cuerpo;
        reloj().dormir(espera * (i + 1));
    }
    return std::nullopt;
}

}  // namespace descargar
