#pragma once
// Account-id cleaning of the rule editor (decoding is common/utf8.hpp, trimming common/texto.hpp).
#include <cstddef>
#include <string>
#include <string_view>

namespace fondeo {

// Lower case, only letters and digits (in the Unicode sense), "_" and "."; at most `maximo`
// characters.
std::string limpiar_id(std::string_view s, std::size_t maximo);

}  // namespace fondeo
