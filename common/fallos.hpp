#pragma once
// The failure text: one line that names the kind of a failure and its message, as task logs,
// stored error records and the page show it; and the cut of a text to its first characters.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace comun {

// The kind shown for an exception outside the comun::Error family.
inline constexpr std::string_view FALLO_AJENO = "ErrorInterno";

// "<kind>: <message>" on one line: the kind is the class name of a comun::Error without its
// namespace, FALLO_AJENO for any other exception; line breaks in the message become blanks.
// Example: "ErrorClave: falta la clave 'gen'".
std::string texto_fallo(const std::exception& e);
// The same for a caught exception of any type (inside catch (...): std::current_exception()).
std::string texto_fallo(std::exception_ptr e);

// The first `n` characters (code points) of UTF-8 text; a character is never split.
std::string cortar_utf8(std::string_view texto, std::size_t n);

}  // namespace comun
