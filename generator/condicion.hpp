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
        if (bits == 0) continue;
        for (motor::Barra i = desde; i < hasta; ++i)
            if ((bits >> (i - desde)) & 1u) r.poner(i);
    }
    return r;
}

}  // namespace generador
