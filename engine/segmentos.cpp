/*
 * Splits the joint time span of a strategy's members into consecutive half-open segments.
 */
#include "engine/segmentos.hpp"

#include <algorithm>

#include "engine/constantes.hpp"

namespace motor {

Segmentos cortar_segmentos(std::span<const Tramo> tramos) {
    if (tramos.empty()) throw ErrorMotor("segmentos de una estrategia sin mercados");
    std::int64_t t0 = tramos.front().inicio, t1 = tramos.front().fin;
    for (const auto& t : tramos) {
        t0 = std::min(t0, t.inicio);
        t1 = std::max(t1, t.fin);
    }
    constexpr std::int64_t DIA_NS = 86400LL * 1000000000LL;
    // The products are taken in double precision and truncated toward zero.
    const std::int64_t mitad = t0 + static_cast<std::int64_t>(static_cast<double>(t1 - t0) * 0.5);
    // The later bound wins, so a short history gives up at most half its span.
    const std::int64_t tr = std::max<std::int64_t>(t1 - RESERVA_DIAS * DIA_NS, mitad);
    // With t0 = 0 and tr = 100, corte is 70.
    const std::int64_t corte = t0 + static_cast<std::int64_t>(static_cast<double>(tr - t0) * 0.7);
    // tb is exclusive; the extra nanosecond keeps bar t1 inside.
    return {t0, corte, tr, t1 + 1};
}

}  // namespace motor
