#pragma once
// A truth series from a condition on the bar index, packed a word at a time.
#include <cstdint>

#include "engine/mascara.hpp"

namespace generador {

// Mask of n bars, true where cond(i) holds.
template <class F>
motor::Mascara donde(motor::Barra n, F&& cond) {
    motor::Mascara r(n);
    for (motor::Barra w = 0; w * 64 < n; ++w) {
        const motor::Barra desde = w * 64;
        const motor::Barra hasta = desde + 64 < n ? desde + 64 : n;
        std::uint64_t bits = 0;
        for (motor::Barra i = desde; i < hasta; ++i) bits |= std::uint64_t{cond(i) ? 1u : 0u} << (i - desde);
        r.poner_palabra(static_cast<std::size_t>(w), bits);
    }
    return r;
}

}  // namespace generador
