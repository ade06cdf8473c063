#pragma once
// Unicode text helpers over UTF-8: white-space trim, case mapping with its expansions (ß -> SS),
// case folding, code-point length and cuts. Ill-formed bytes read as comun::leer_utf8 reads
// them: each bad run is one character, U+FFFD in mapped texts. Validity: common/utf8.hpp.
#include <cstddef>
#include <string>
#include <string_view>

namespace comun {

// White space as a dynamic language's strip() sees it: Unicode White_Space and U+001C..U+001F.
bool es_espacio(char32_t c);

// The text without leading and trailing white space.
std::string_view recortar(std::string_view s);

// Full Unicode upper case (ß -> "SS", ŉ -> "ʼN"), lower case (final sigma, İ -> "i̇") and case
// folding for comparisons that ignore case; no locale rules.
std::string mayusculas(std::string_view s);
std::string minusculas(std::string_view s);
std::string plegar(std::string_view s);

// Number of characters (code points).
std::size_t largo(std::string_view s);

// The first n characters; never splits a character.
std::string_view cortar(std::string_view s, std::size_t n);

// Latin-1 bytes (one byte per character) as UTF-8.
std::string latin1_a_utf8(std::string_view s);

}  // namespace comun
