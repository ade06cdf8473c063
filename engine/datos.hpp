#pragma once
// Market data of one market in one time frame as plain arrays, with the two indicators the
// trade simulator needs.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mascara.hpp"
#include "engine/velas.hpp"

namespace motor {

// Caches that other modules keep on a data object; they live and die with it.
struct Anexo {
    virtual ~Anexo() = default;
};

struct Datos {
    // Arrays of table d; NaN marks the first bars of atr (14) and e200 (199) that lack history.
    explicit Datos(const Velas& d);
    Datos() = default;

    std::vector<double> o, h, l, c;
    Barra n = 0;
    std::vector<double> atr;   // ATR of h, l, c over 14 bars
    std::vector<double> e200;  // EMA of c over 200 bars
    std::vector<std::int64_t> ts;  // bar start, nanoseconds since 1970-01-01 UTC
    std::vector<double> v;         // volume, 0 where absent

    // Per-object caches of other modules (derived series, masks); a new object has none.
    // A data object serves one thread at a time, as its laboratory does.
    mutable std::unique_ptr<Anexo> anexo;
};

}  // namespace motor
