#pragma once
// One HTTP(S) GET with retries, shared by every download and the market search.
#include <cstdint>
#include <optional>
#include <string>

namespace descargar {

inline constexpr std::int64_t TOPE_CUERPO = 64LL << 20;  // bytes of one answer, at most

// GETs `url` with the "User-Agent" of UA over the context SSL() (peer and host checks on),
// following at most 10 redirections, to https only (to http too when `url` itself is http, as
// a test address is). `tiempo` bounds the connection and each wait for data, not the whole
// transfer. The body of the first success answer, empty bytes at once on a 404, and nothing
// when every try failed; after a failed try i (from 0) it waits `espera` × (i + 1) s through
// reloj().dormir. Which failures are a failed try is one table in red.cpp; the rest (a bad
// address, an answer that is not valid HTTP, a body cut short or above `tope`, a redirection
// refused) reach the caller as ErrorDescarga and are not retried.
std::optional<std::string> bajar(const std::string& url, int intentos = 4, double espera = 4, double tiempo = 60,
                                 std::int64_t tope = TOPE_CUERPO);

}  // namespace descargar
