#pragma once
// The generator's texts the user reads, one spelling shared by code and tests.
#include <string_view>

namespace generador::textos {

// Followed by the family's name.
inline constexpr std::string_view SENAL_DESCONOCIDA = "señal desconocida ";
// Followed by the filter's kind.
inline constexpr std::string_view FILTRO_DESCONOCIDO = "filtro desconocido ";

}  // namespace generador::textos
