#include "engine/medir.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeros.hpp"

namespace motor {

comun::Json medir(std::span<const double> r, double anos) {
    if (r.empty()) return comun::Json{{"ops", 0}, {"anual", -100}, {"pf", 0}, {"caida", -100}};
    double q = 1.0, pico = 1.0, peor = 0.0, ganancias = 0.0, perdidas = 0.0;
    for (double x : r) {
        // A trade never loses more than 99 % of capital here, so equity stays above zero.
        x = std::max(x, -0.99);
        q *= 1.0 + x;
        pico = std::max(pico, q);
        peor = std::min(peor, q / pico - 1.0);
        if (x > 0)
            ganancias += x;
        else
            perdidas += x;
    }
    perdidas = -perdidas;
    comun::Json m;
    m["ops"] = static_cast<std::int64_t>(r.size());
    m["anual"] = comun::redondear((std::pow(q, 1.0 / std::max(anos, 0.1)) - 1.0) * 100.0, 2);
    if (perdidas != 0)
        m["pf"] = comun::redondear(ganancias / perdidas, 2);
    else
        m["pf"] = 99;
    m["caida"] = comun::redondear(peor * 100.0, 2);
    return m;
}

}  // namespace motor
