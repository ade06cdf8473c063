#pragma once
// Test support (tests and benchmarks only): Dukascopy candle chunks made from records, in the
// legacy LZMA container or the XZ container.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace descargar::prueba {

// One 24-byte record, in the chunk's field order.
struct Registro {
    std::int32_t t, o, c, l, h;  // seconds from the chunk's start; open, close, low, high in points
    float v;                     // volume
};

enum class Contenedor { lzma, xz };

// The records as the chunk holds them once decompressed: big-endian, no header.
std::string registros(const std::vector<Registro>& rs);
std::string comprimir(std::string_view datos, Contenedor c = Contenedor::lzma);
// A whole chunk body.
std::string trozo(const std::vector<Registro>& rs, Contenedor c = Contenedor::lzma);
// `n` records a `paso` seconds apart from 0, prices around 105000, volume 1.5.
std::vector<Registro> serie(int n, int paso);

}  // namespace descargar::prueba
