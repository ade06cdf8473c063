#pragma once
// Helpers shared by the module's sources.
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace flujo {

// The template with its "%s" replaced by `valor`.
std::string con_valor(std::string_view plantilla, const std::string& valor);
// A stored value as text: texts as they are, numbers in their stored kind (60 and 60.0 differ).
std::string texto_valor(const comun::Json& v);

}  // namespace flujo
