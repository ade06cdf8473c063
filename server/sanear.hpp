#pragma once
// Cleaning of a generator configuration sent by the page, and the lenient conversions of page
// values that the actions share.
#include <optional>
#include <string>

#include "common/json.hpp"

namespace servidor {

using comun::Json;

// A number, true/false (1/0) or a text that spells a decimal (blanks around, inf and nan
// accepted); nothing for anything else.
std::optional<double> a_decimal(const Json& v);
// A whole number, a decimal cut toward zero, true/false (1/0) or a text of decimal digits with
// an optional sign and blanks around; nothing for anything else.
std::optional<long long> a_entero(const Json& v);

// Rewrites the ten cleaned keys of `cfg` in place; the Spanish refusal of the first step that
// refuses, nothing when it is acceptable. Malformed kinds ("pesos" not a record, "entradas"
// not a list or text, "ranking" a list or record) fail with comun::ErrorValor.
std::optional<std::string> sanear(Json& cfg);

}  // namespace servidor
