#pragma once
// A strategy's rules in plain Spanish: the entry with its signal, one sentence per filter and
// the exit. The bank, the rule export and the printable sheet all show this one record.
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace generador {

// Clause after "cuando" for the signal family `fam` with parameters `p`, from side `lado`
// (> 0 buys, anything else sells). Candle-pattern families share one phrase.
// ErrorGenerador for an unknown family or a parameter that is not a number where a
// computation needs one; comun::ErrorIndice when `p` is too short.
std::string frase_senal(std::string_view fam, const comun::Json& p, int lado);

// Condition of one filter gene, without the higher-time-frame suffix.
// ErrorGenerador for an unknown kind or a bad value; comun::ErrorClave for a missing field.
std::string frase_filtro(const comun::Json& gen);

// Lower case over ASCII and the accented capitals of Latin-1 (UTF-8 C3 80..9E, not ×).
std::string minusculas(std::string_view s);

// The rules record {"entrada", "filtros", "salida"} of genome `x` traded on side `lado` (> 0
// buys, < 0 sells, 0 both: the buying entry, "; ", the selling one). Fails naming the missing
// or foreign key; `x` is only read.
comun::Json reglas(const comun::Json& x, int lado);

}  // namespace generador
