#pragma once
// Candles given column by column for the laboratory tests, built through the engine's own
// constructor; random walks come from the test support (testing/velas.hpp).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/datos.hpp"
#include "engine/velas.hpp"
#include "testing/velas.hpp"

namespace fixtura {

constexpr std::int64_t SEG = prueba::SEGUNDO_NS;
constexpr std::int64_t HORA = prueba::HORA_NS;
constexpr std::int64_t DIA = prueba::DIA_NS;
constexpr std::int64_t T2024 = prueba::ENERO_2024_NS;  // a Monday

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

using prueba::datos;

// Bars whose open, high, low and close are all the close.
inline std::shared_ptr<const motor::Datos> cierres(const std::vector<double>& c, std::int64_t inicio = T2024,
                                                   std::int64_t paso = HORA) {
    return datos(velas(horas(c.size(), inicio, paso), c, c, c, c));
}

}  // namespace fixtura
