/*
 * Keeps the download module's process-wide state: one set of settings, read from the environment
 * under a mutex, and the installed clock. iniciar starts libcurl and fills the settings on first
 * use. SSL and the address getters call iniciar themselves and hand back copies taken under the
 * lock, so a later reiniciar does not change what a caller already holds. The clock has no lock,
 * so it has to be installed before threads read it.
 */
#include "download/modulo.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "download/mensajes.hpp"
#include "paths/rutas.hpp"

namespace descargar {

namespace fs = std::filesystem;

namespace {

// One snapshot of the environment, replaced as a whole, so addresses and TLS context come from the
// same reading.
struct Ajustes {
    std::string url_dukascopy, binance_datos, binance_api, yahoo_grafico, yahoo_busqueda;
    ContextoTls tls;
};

std::mutex cerrojo_ajustes;
std::optional<Ajustes> ajustes_actuales;
std::once_flag curl_iniciado;

// Its value is never used; bundle_incluido passes its address to comun::carpeta_de.
int ancla;

// Whether a PEM text opens with a certificate that parses. Reading the whole bundle would
// cost every process some 50 ms at start; a bundle broken further on fails the TLS step,
// which counts as a failed try.
bool tiene_certificado(const std::string& pem) {
    // The BIO reads straight from `pem` without copying it, so the text must outlive the BIO.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    if (!bio) return false;
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    // X509_free accepts null, so a failed parse needs no branch of its own.
    X509_free(cert);
    return cert != nullptr;
}

// A service address from the environment, else the default; without a trailing "/".
std::string direccion(const char* variable, const char* defecto) {
    std::string r = comun::entorno(variable).value_or(defecto);
    if (r.empty()) r = defecto;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

Ajustes leer_ajustes() {
    Ajustes a;
    a.url_dukascopy = comun::entorno("ORVANTA_URL_DUKASCOPY").value_or(URL_DUKASCOPY);
    // Must come before back(), which is undefined on an empty string.
    if (a.url_dukascopy.empty()) a.url_dukascopy = URL_DUKASCOPY;
    if (a.url_dukascopy.back() != '/') a.url_dukascopy += '/';
    a.binance_datos = direccion("ORVANTA_URL_BINANCE_DATOS", URL_BINANCE_DATOS);
    a.binance_api = direccion("ORVANTA_URL_BINANCE_API", URL_BINANCE_API);
    a.yahoo_grafico = direccion("ORVANTA_URL_YAHOO_GRAFICO", URL_YAHOO_GRAFICO);
    a.yahoo_busqueda = direccion("ORVANTA_URL_YAHOO_BUSQUEDA", URL_YAHOO_BUSQUEDA);
    a.tls = contexto_ssl();
    return a;
}

const Ajustes& actuales() {
    std::lock_guard lock(cerrojo_ajustes);
    // leer_ajustes runs with the lock held and the mutex is not recursive: nothing it calls may
    // take cerrojo_ajustes. That is why it uses contexto_ssl and not SSL.
    if (!ajustes_actuales) ajustes_actuales = leer_ajustes();
    return *ajustes_actuales;
}

std::chrono::year_month_day hoy_local() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    // tm_year counts from 1900 and tm_mon from 0: 124, 0 and 15 give 2024-01-15.
    return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

Reloj& reloj_instalado() {
    static Reloj r = reloj_sistema();
    return r;
}

}  // namespace

void iniciar() {
    // If the lambda throws, the flag stays unset and the next call tries libcurl again.
    std::call_once(curl_iniciado, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw ErrorDescarga(ErrorDescarga::Tipo::red, mensajes::curl_no_arranca());
    });
    // Once this returns, ajustes_actuales holds a value and nothing empties it, which lets SSL and
    // ajuste dereference it unchecked.
    actuales();
}

void reiniciar() {
    // Read before locking, so getters do not wait on the bundle file.
    Ajustes a = leer_ajustes();
    std::lock_guard lock(cerrojo_ajustes);
    ajustes_actuales = std::move(a);
}

fs::path ESTADO() { return rutas::USUARIO() / "descarga.json"; }

fs::path bundle_incluido() { return comun::carpeta_de(&ancla) / "ca-certificates.crt"; }

ContextoTls contexto_ssl() {
    const fs::path bundle = comun::entorno("ORVANTA_CA").value_or(bundle_incluido().string());
    // A bundle that is missing, unreadable or holds no certificate would refuse every peer:
    // the system's store serves instead. Checks stay on either way.
    const auto texto = comun::leer_texto(bundle);
    if (!texto || !tiene_certificado(*texto)) return {};
    return {bundle};
}

ContextoTls SSL() {
    iniciar();
    std::lock_guard lock(cerrojo_ajustes);
    return ajustes_actuales->tls;
}

namespace {
// `campo` selects the member to copy; the copy is complete before the lock is released.
std::string ajuste(std::string Ajustes::*campo) {
    iniciar();
    std::lock_guard lock(cerrojo_ajustes);
    return (*ajustes_actuales).*campo;
}
}  // namespace

std::string url_dukascopy() { return ajuste(&Ajustes::url_dukascopy); }
std::string url_binance_datos() { return ajuste(&Ajustes::binance_datos); }
std::string url_binance_api() { return ajuste(&Ajustes::binance_api); }
std::string url_yahoo_grafico() { return ajuste(&Ajustes::yahoo_grafico); }
std::string url_yahoo_busqueda() { return ajuste(&Ajustes::yahoo_busqueda); }

Reloj reloj_sistema() {
    Reloj r;
    r.hoy = hoy_local;
    r.ahora = comun::reloj_pared;
    r.monotono = comun::reloj_monotono;
    // Zero or negative seconds return at once.
    r.dormir = [](double segundos) {
        if (segundos > 0) std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
    };
    return r;
}

// Filling the gaps keeps callers from invoking an empty std::function, which would throw. An empty
// Reloj{} therefore brings the system clock back.
void instalar_reloj(Reloj r) {
    const Reloj sistema = reloj_sistema();
    if (!r.hoy) r.hoy = sistema.hoy;
    if (!r.ahora) r.ahora = sistema.ahora;
    if (!r.monotono) r.monotono = sistema.monotono;
    if (!r.dormir) r.dormir = sistema.dormir;
    reloj_instalado() = std::move(r);
}

const Reloj& reloj() { return reloj_instalado(); }

}  // namespace descargar
