/*
 * Compounds a run's net trade returns into four summary figures and decides whether one such
 * summary breaks against another.
 */
#include "generator/examen/rapida.hpp"

#include <algorithm>

#include "common/numeros.hpp"
#include "generator/lab/labgen.hpp"

namespace generador {

Json Medida::json() const {
    return Json{{"ops", ops}, {"neto", neto}, {"pf", pf}, {"caida", caida}};
}

Medida medida(std::span<const double> r) {
    if (r.empty()) return {};
    double q = 1.0, pico = 0.0, peor = 0.0, gana = 0.0, pierde = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        q *= 1.0 + r[i];
        // The peak starts at the first trade's equity: a first losing trade is no drawdown.
        pico = i == 0 ? q : std::max(pico, q);
        // Returns 0.10 and -0.05 give equity 1.1, then 1.045: drawdown 1.045 / 1.1 - 1 is -5.0 %,
        // net 4.5 % and profit factor 0.10 / 0.05 = 2.0.
        peor = std::min(peor, q / pico - 1.0);
        if (r[i] > 0)
            gana += r[i];
        else
            pierde += r[i];
    }
    pierde = -pierde;
    Medida m;
    m.ops = static_cast<std::int64_t>(r.size());
    m.neto = comun::redondear((q - 1.0) * 100.0, 2);
    m.pf = pierde != 0 ? comun::redondear(gana / pierde, 2) : 99.0;
    m.caida = comun::redondear(peor * 100.0, 2);
    return m;
}

Medida _medida(LabGen& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
               std::int64_t tb) {
    return medida(motor::netos(lab.correr(c, mb, ta, tb)));
}

bool _rompe(const Medida& m, const Medida& base) {
    if (m.pf < 1.0) return true;
    // Drawdowns are zero or negative, so min picks the deeper one: a base of -0.4 still allows
    // down to -2.0, a base of -6.0 down to -12.0.
    return m.caida < 2.0 * std::min(base.caida, -1.0);
}

}  // namespace generador
