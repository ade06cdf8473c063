#pragma once
// Test support (tests and benchmarks only): answers of Binance's and Yahoo's services in the
// shape they have, small and written by hand: monthly kline archives, chart answers, the
// ticker-price list and search answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace descargar::prueba {

// A ZIP archive in memory holding one member `nombre` with `contenido` (deflated).
std::string zip(const std::string& nombre, const std::string& contenido);
// `n` kline lines from `desde` seconds every `paso` seconds (open 100 + i, high, low, close,
// volume, then the archive's six later fields), times in milliseconds, or in microseconds
// when `micro`; a header line first when `cabecera`.
std::string klines(std::int64_t desde, int n, std::int64_t paso, bool cabecera = false, bool micro = false);
// The month's archive as Binance names its member.
std::string zip_mes(const std::string& sim, const std::string& v, int ano, int mes, const std::string& csv);

// A chart answer: one result with its timestamps and quote lists, given as JSON texts so
// that null, whole and decimal numbers stand as written; `adjclose` added when given.
struct Grafico {
    std::vector<std::int64_t> tiempos;
    std::string open, high, low, close;
    std::optional<std::string> volume, adjclose;
};
std::string grafico(const Grafico& g);

// The ticker-price list: [{"symbol": s, "price": "1.0"}, …].
std::string ticker(const std::vector<std::string>& simbolos);

// A search answer: {"quotes": [<quotes>], "news": []}; each quote a JSON object text.
std::string busqueda(const std::vector<std::string>& quotes);
// One quote object.
std::string quote(const std::string& symbol, const std::string& tipo, const std::string& nombre,
                  const std::string& bolsa = "NYSEArca");

}  // namespace descargar::prueba
