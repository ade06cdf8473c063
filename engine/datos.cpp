/*
 * Turns a candle table into the plain arrays the simulator reads, with ATR and EMA computed once
 * and a volume for each bar.
 */
#include "engine/datos.hpp"

#include <cmath>
#include <limits>

#include "ta/ta.hpp"

namespace motor {

Datos::Datos(const Velas& d)
    : o(d.open), h(d.high), l(d.low), c(d.close), n(static_cast<Barra>(d.filas())), ts(d.t_ns) {
    if (n > 0) {
        atr = ta::ATR(h, l, c, 14);
        e200 = ta::EMA(c, 200);
    } else {
        atr.clear();
        e200.clear();
    }
    if (d.tiene_volumen) {
        v = d.volume;
        // Fits the column to n bars, padding a short one with zeros.
        v.resize(static_cast<std::size_t>(n), 0.0);
        for (double& x : v)
            if (std::isnan(x)) x = 0.0;
    } else {
        v.assign(static_cast<std::size_t>(n), 0.0);
    }
}

}  // namespace motor
