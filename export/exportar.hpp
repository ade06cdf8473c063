#pragma once
// The export operation: a strategy of the bank or its archives as MQL5 Expert Advisors, one per
// market. The interface server calls it on its request threads; nothing here is shared.
#include <string>

#include "common/json.hpp"

namespace forjador {

using comun::Json;

// Whether the signal and every filter of bank entry x have code and its basket fits the slots:
// (true, "") or (false, the Spanish reason). The signal is judged first, then the filters in
// order, and of one filter its time frame before its piece, then the basket; the first failure
// decides. Reads x["gen"] and x["cartera"].
struct Exportable {
    bool si = false;
    std::string razon;
};
Exportable exportable(const Json& x);

// The text exportar answers when the check refuses x, empty when x can be exported.
std::string negativa(const Json& x);

// {"ok": false, "texto"} when the check refuses (nothing is written); otherwise the first
// market's Expert Advisor record followed by "archivos", the records of every market. A
// strategy with a list "cartera" of two or more markets gives one Expert Advisor per market,
// each with 1/N of the capital and "_" + market in its file name. Errors reach the caller.
Json exportar(const Json& x);

}  // namespace forjador
