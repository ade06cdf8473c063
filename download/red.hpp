#pragma once
// One HTTP(S) GET with retries, shared by every download and the market search.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace descargar {

inline constexpr std::int64_t TOPE_CUERPO = 64LL << 20;  // bytes of one answer, at most

// What one download has learnt of whether its source can be reached, shared by its fetches (on
// any thread). Until the source has answered once, a try that cannot reach it (no address,
// refused, time-out, a certificate not trusted) ends the download with ErrorDescarga
// `sin_conexion` as soon as the fetch has no try left or SIN_RESPUESTA_MAX seconds have passed
// since the first fetch began: an offline machine hears of it within a minute instead of after
// every chunk's retries. Once any HTTP answer came, every failure keeps the retry table.
class Enlace {
public:
    // `fuente`: the source's name in the texts ("Dukascopy").
    explicit Enlace(std::string fuente);
    const std::string& fuente() const { return fuente_; }
    bool respondido() const;
    void respondio();
    // Seconds since the first try began (0 before it).
    double transcurrido();
    // The failure that ended the download, once one did: later tries end with it at once.
    std::optional<std::string> caida() const;
    void caer(const std::string& texto);

private:
    std::string fuente_;
    mutable std::mutex m_;
    bool respondido_ = false;
    std::optional<double> inicio_;
    std::optional<std::string> caida_;
};
inline constexpr double SIN_RESPUESTA_MAX = 45;
// The connection time-out of a try while the source has not answered yet: reaching a working
// host takes far less, and a silent network must not eat the minute in one try.
inline constexpr double CONEXION_SIN_RESPUESTA = 15;

// GETs `url` with the "User-Agent" of UA over the context SSL() (peer and host checks on),
// following at most 10 redirections, to https only (to http too when `url` itself is http, as
// a test address is). `tiempo` bounds the connection and each wait for data, not the whole
// transfer. The body of the first success answer, empty bytes at once on a 404, and nothing
// when every try failed; after a failed try i (from 0) it waits `espera` × (i + 1) s through
// reloj().dormir. Which failures are a failed try is one table in red.cpp; the rest (a bad
// address, an answer that is not valid HTTP, a body cut short or above `tope`, a redirection
// refused) reach the caller as ErrorDescarga and are not retried. With an `enlace`, tries that
// cannot reach the source before it ever answered follow the rule of Enlace.
std::optional<std::string> bajar(const std::string& url, int intentos = 4, double espera = 4, double tiempo = 60,
                                 std::int64_t tope = TOPE_CUERPO, Enlace* enlace = nullptr);

}  // namespace descargar
