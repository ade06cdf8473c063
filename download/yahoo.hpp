#pragma once
// Yahoo's chart service: one request per call; daily candles adjusted for dividends and
// splits replace the daily file, hourly and five-minute candles are laid over the stored ones.
#include <cstdint>
#include <string>
#include <string_view>

#include "download/filas.hpp"
#include "download/modulo.hpp"

namespace descargar {

// The chart request's path and query for a bar size ("1d", "1h", anything else as "5m").
std::string consulta_yahoo(const std::string& sim, const std::string& v, std::int64_t ahora);

// The rows of a chart answer: [time, open, high, low, close, volume], numbers keeping their
// JSON kind (a whole 150 stays 150), daily prices times adjclose ÷ close. Positions with a
// missing price are skipped; so are bars not closed at `ahora` and, for "1h" and "5m", a
// last row off the grid of the one before it (the bar still forming). ErrorDescarga when the
// answer is no JSON or lacks a part.
Filas filas_yahoo(std::string_view cuerpo, const std::string& v, std::int64_t ahora);

// Downloads one symbol; true when the candle file holds rows afterwards, false when the
// service gave nothing (the file stays as it was).
bool yahoo(const std::string& sim, const std::string& clase, const std::string& v, const Aviso& aviso);

}  // namespace descargar
