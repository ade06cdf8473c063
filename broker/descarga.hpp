#pragma once
// The broker download order: the history of every picked contract and bar size, written as
// candle files in the markets folder, with the download status file and the origins file kept
// up to date. Read-only: it places no order.
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace corredor {

using comun::Json;

// Rows a series needs to be written.
inline constexpr std::size_t FILAS_MIN = 50;
// Characters kept of each entry of `errores`.
inline constexpr std::size_t ERROR_MAX = 200;

// The market class of an item: its `clase` when it is a class code, else "accion".
std::string clase_item(const Json& item);
// The cleaned symbol of an item's `simbolo` (any JSON value, taken as text).
std::string simbolo_item(const Json& item);
// The years of an order: 10 when absent or empty, then kept within 0.5 and 20. ErrorCorredor
// when it is no number.
double anos_orden(const Json& orden);

// Carries out one download order (the JSON object the interface actions write). Failures of
// one contract or series go to the status file; a damaged origins file stops it before it
// connects; any other error ends the loop after the end step and leaves this function.
void descargar(const Json& orden);

}  // namespace corredor
