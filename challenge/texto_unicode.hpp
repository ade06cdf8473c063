#pragma once
// Small UTF-8 helpers of the rule editor: validity, trimming and account-id cleaning.
#include <cstddef>
#include <string>
#include <string_view>

namespace fondeo {

// True when the bytes are well-formed UTF-8.
bool utf8_valido(std::string_view s);

// The text without leading and trailing white space (Unicode white space, not only ASCII).
std::string_view recortar(std::string_view s);

// Lower case, only letters and digits (in the Unicode sense), "_" and "."; at most `maximo`
// characters.
std::string limpiar_id(std::string_view s, std::size_t maximo);

}  // namespace fondeo
