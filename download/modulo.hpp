#pragma once
// The download module's start-up, its settings (feed address, CA bundle), the clock every
// date and wait goes through, and its error type.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "common/errores.hpp"

namespace descargar {

class ErrorDescarga : public comun::Error {
public:
    // What went wrong, for callers that treat some failures as a missing piece.
    // `sin_conexion`: the source was never reached (see Enlace in red.hpp).
    enum class Tipo { direccion, respuesta, cortada, demasiado_grande, redireccion, red, archivo, valor, sin_conexion };
    ErrorDescarga(Tipo tipo, const std::string& texto) : comun::Error(texto), tipo_(tipo) {}
    Tipo tipo() const noexcept { return tipo_; }

private:
    Tipo tipo_;
};

// What a source download ends with: true (complete), false (the source did not answer), or
// a text saying what is still missing.
using Resultado = std::variant<bool, std::string>;
// The progress callback of a download: one text per step, called on the download's thread.
using Aviso = std::function<void(const std::string&)>;

// The value of the one request header "User-Agent" that every fetch sends.
inline constexpr const char* UA = "Mozilla/5.0 (Orvanta)";
// Worker threads of the first pass of the Dukascopy chunk fetcher.
inline constexpr int HILOS_DUKA = 4;
// The Dukascopy feed; ORVANTA_URL_DUKASCOPY replaces it (tests point it at 127.0.0.1).
inline constexpr const char* URL_DUKASCOPY = "https://datafeed.dukascopy.com/datafeed/";

// Loads the module once per process (later calls do nothing), after rutas::iniciar() and
// before any thread: libcurl's global start and the settings. ErrorDescarga when libcurl
// cannot start.
void iniciar();
// Reads the settings again from the environment (tests); never while a download runs.
void reiniciar();

// The download status file: "descarga.json" in the data folder.
std::filesystem::path ESTADO();

// Trust of every fetch: peer and host-name checks are always on, against the CA bundle that
// ships with the program, or the system's own store when `bundle` is empty.
struct ContextoTls {
    std::optional<std::filesystem::path> bundle;
};
// The context for the configured bundle (ORVANTA_CA, else the shipped one): the bundle when
// it can be read and holds at least one certificate, else the system store.
ContextoTls contexto_ssl();
// The context made at start-up.
ContextoTls SSL();
// The bundle copied beside the program by the build.
std::filesystem::path bundle_incluido();

// The feed's base address, ending in "/".
std::string url_dukascopy();

// The other public services, each a setting whose environment variable replaces the real host
// (tests point them at 127.0.0.1): ORVANTA_URL_BINANCE_DATOS (monthly archives),
// ORVANTA_URL_BINANCE_API (price list), ORVANTA_URL_YAHOO_GRAFICO (charts),
// ORVANTA_URL_YAHOO_BUSQUEDA (search). Without a trailing "/".
inline constexpr const char* URL_BINANCE_DATOS = "https://data.binance.vision";
inline constexpr const char* URL_BINANCE_API = "https://api.binance.com";
inline constexpr const char* URL_YAHOO_GRAFICO = "https://query1.finance.yahoo.com";
inline constexpr const char* URL_YAHOO_BUSQUEDA = "https://query2.finance.yahoo.com";
std::string url_binance_datos();
std::string url_binance_api();
std::string url_yahoo_grafico();
std::string url_yahoo_busqueda();

// Today's date, the wall clock and every wait of the module. Tests install their own so
// that no test waits for a retry.
struct Reloj {
    std::function<std::chrono::year_month_day()> hoy;  // local calendar date
    std::function<double()> ahora;                      // seconds since 1970-01-01 UTC
    std::function<double()> monotono;                   // steady seconds, for durations
    std::function<void(double)> dormir;                 // blocks the calling thread
};
Reloj reloj_sistema();
// Members left empty keep the system's own. Only while no download thread runs.
void instalar_reloj(Reloj r);
const Reloj& reloj();

}  // namespace descargar
