#pragma once
// Data objects for the laboratory tests, built through the engine's own constructor.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/azar.hpp"
#include "engine/datos.hpp"
#include "engine/velas.hpp"

namespace fixtura {

constexpr std::int64_t SEG = 1000000000LL;
constexpr std::int64_t HORA = 3600 * SEG;
constexpr std::int64_t DIA = 24 * HORA;
constexpr std::int64_t T2024 = 1704067200LL * SEG;  // 2024-01-01 00:00 UTC, a Monday

// Candles given column by column; an empty volume means a market without volume.
inline motor::Velas velas(const std::vector<std::int64_t>& ts, const std::vector<double>& o,
                          const std::vector<double>& h, const std::vector<double>& l,
                          const std::vector<double>& c, const std::vector<double>& v = {}) {
    motor::Velas d;
    d.t_ns = ts;
    d.open = o;
    d.high = h;
    d.low = l;
    d.close = c;
    d.volume = v;
    d.tiene_volumen = !v.empty();
    return d;
}

inline std::vector<std::int64_t> horas(std::size_t n, std::int64_t inicio = T2024, std::int64_t paso = HORA) {
    std::vector<std::int64_t> ts(n);
    for (std::size_t i = 0; i < n; ++i) ts[i] = inicio + static_cast<std::int64_t>(i) * paso;
    return ts;
}

inline std::shared_ptr<const motor::Datos> datos(const motor::Velas& d) {
    return std::make_shared<const motor::Datos>(d);
}

// Bars whose open, high, low and close are all the close.
inline std::shared_ptr<const motor::Datos> cierres(const std::vector<double>& c, std::int64_t inicio = T2024,
                                                   std::int64_t paso = HORA) {
    return datos(velas(horas(c.size(), inicio, paso), c, c, c, c));
}

// A seeded random walk with volume, one bar every `paso` without gaps in time: opens off the
// previous close now and then, some near-doji bars and some volume spikes, so that every
// family finds events.
inline motor::Velas paseo(std::size_t n, std::uint64_t semilla = 7, std::int64_t inicio = T2024,
                          std::int64_t paso = HORA) {
    comun::Azar g(semilla);
    motor::Velas d;
    d.tiene_volumen = true;
    double precio = 100;
    for (std::size_t i = 0; i < n; ++i) {
        const double o = g.uniforme() < 0.2 ? precio * (1 + g.uniforme(-0.006, 0.006)) : precio;
        const double c =
            g.uniforme() < 0.1 ? o * (1 + g.uniforme(-0.0002, 0.0002)) : o * (1 + g.uniforme(-0.01, 0.01));
        d.t_ns.push_back(inicio + static_cast<std::int64_t>(i) * paso);
        d.open.push_back(o);
        d.close.push_back(c);
        d.high.push_back(std::max(o, c) * (1 + g.uniforme(0, 0.004)));
        d.low.push_back(std::min(o, c) * (1 - g.uniforme(0, 0.004)));
        d.volume.push_back(1000 * (1 + g.uniforme(0, 3)) * (g.uniforme() < 0.05 ? 4 : 1));
        precio = c;
    }
    return d;
}

}  // namespace fixtura
