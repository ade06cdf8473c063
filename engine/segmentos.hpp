#pragma once
// Data segments of a strategy: warm-up before t0, selection [t0, corte), blind [corte, tr),
// reserve [tr, tb). Times in nanoseconds since 1970-01-01 UTC.
#include <cstdint>
#include <span>

namespace motor {

struct Segmentos {
    std::int64_t t0 = 0, corte = 0, tr = 0, tb = 0;
    bool operator==(const Segmentos&) const = default;
};

// History of one member: the time of its first bar after the warm-up (its last bar when the
// history is shorter) and the time of its last bar.
struct Tramo {
    std::int64_t inicio = 0, fin = 0;
};

// The segments common to the members (not empty): the earliest start, the latest end, a
// reserve of the last RESERVA_DIAS days but never more than half the span, the selection the
// first 70 % before the reserve, and an end just after the last bar.
Segmentos cortar_segmentos(std::span<const Tramo> tramos);

}  // namespace motor
