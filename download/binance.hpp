#pragma once
// Binance's public data archive: one ZIP of klines per pair, bar size and calendar month.
#include <cstdint>
#include <string>
#include <string_view>

#include "download/filas.hpp"
#include "download/modulo.hpp"

namespace descargar {

// The archive of a month under the archive host (without a trailing "/").
std::string url_binance_mes(const std::string& base, const std::string& sim, const std::string& v, Mes mes);

// Sets a row for every line of a monthly archive's CSV text whose first field is all digits:
// the open time in seconds (microseconds above 10^14, else milliseconds), then the archive's
// own text of open, high, low, close and volume. Header lines and empty lines are skipped;
// ErrorDescarga for a data line with fewer than six fields or a time out of range.
std::size_t anadir_klines(std::string_view csv, Filas& filas);

// Brings the candle file of a Binance pair up to date from the monthly archives: from the
// month of the latest stored candle, else January 2018 ("1h") or the month int(365 × anos)
// days back, to this month; four workers fetch ahead while this thread decodes in month order
// and saves every 12 months that brought an archive. False when a month failed every try
// (rows gathered so far are saved).
bool binance(const std::string& sim, const std::string& v, double anos, const Aviso& aviso);

}  // namespace descargar
