#pragma once
// The first member of a ZIP archive held in memory (Binance's monthly archives, and the
// MetaTrader 5 import's downloads).
#include <cstddef>
#include <string>
#include <string_view>

namespace descargar {

// A member larger than this is taken for a damaged archive.
inline constexpr std::size_t TOPE_MIEMBRO = std::size_t{64} << 20;

// The bytes of the first member (the first name of the listing). ErrorDescarga when the bytes
// are no ZIP archive, it holds no member, the member cannot be read whole or passes `tope`.
std::string primer_miembro(std::string_view zip, std::size_t tope = TOPE_MIEMBRO);

}  // namespace descargar
