/*
 * Builds candle chunks in memory for tests: records become big-endian bytes, and liblzma packs
 * those bytes into the container asked for. trozo chains the two steps, and serie supplies
 * repeatable records to feed them.
 */
#include "download/tests/trozos_prueba.hpp"

#include <lzma.h>

#include <bit>
#include <stdexcept>

namespace descargar::prueba {

namespace {

// Casting to char keeps the low eight bits of each shift, so 0x01020304 is appended as 01 02 03 04
// on any host byte order.
void anexar32(std::string& s, std::uint32_t x) {
    s += static_cast<char>(x >> 24);
    s += static_cast<char>(x >> 16);
    s += static_cast<char>(x >> 8);
    s += static_cast<char>(x);
}

}  // namespace

std::string registros(const std::vector<Registro>& rs) {
    std::string s;
    for (const auto& r : rs) {
        for (std::int32_t x : {r.t, r.o, r.c, r.l, r.h}) anexar32(s, static_cast<std::uint32_t>(x));
        // The float's bit pattern is written, not its rounded value: 1.5f goes out as 3F C0 00 00.
        anexar32(s, std::bit_cast<std::uint32_t>(r.v));
    }
    return s;
}

std::string comprimir(std::string_view datos, Contenedor c) {
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret r;
    if (c == Contenedor::lzma) {
        lzma_options_lzma op;
        lzma_lzma_preset(&op, 6);
        op.dict_size = 1 << 20;
        r = lzma_alone_encoder(&s, &op);
    } else {
        r = lzma_easy_encoder(&s, 6, LZMA_CHECK_CRC64);
    }
    if (r != LZMA_OK) throw std::runtime_error("trozo de prueba: no arranca el compresor");
    // The buffer never grows, so half as much again plus 4096 bytes leaves room for headers and
    // for input that is empty or does not shrink.
    std::string out(datos.size() + datos.size() / 2 + 4096, '\0');
    s.next_in = reinterpret_cast<const std::uint8_t*>(datos.data());
    s.avail_in = datos.size();
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    s.avail_out = out.size();
    r = lzma_code(&s, LZMA_FINISH);
    while (r == LZMA_OK) r = lzma_code(&s, LZMA_FINISH);
    const std::size_t n = out.size() - s.avail_out;
    lzma_end(&s);
    if (r != LZMA_STREAM_END) throw std::runtime_error("trozo de prueba: no se pudo comprimir");
    out.resize(n);
    return out;
}

std::string trozo(const std::vector<Registro>& rs, Contenedor c) { return comprimir(registros(rs), c); }

std::vector<Registro> serie(int n, int paso) {
    std::vector<Registro> rs;
    for (int i = 0; i < n; ++i) {
        // Prices stay within 105000 to 105499 and repeat on every run: i = 14 gives 518 % 500, so
        // 105018.
        const std::int32_t p = 105000 + (i * 37) % 500;
        rs.push_back({i * paso, p, p + 3, p - 5, p + 8, 1.5f});
    }
    return rs;
}

}  // namespace descargar::prueba
