/*
 * Turns the net results of trades into the figures that describe a run. medir compounds a list
 * into Medidas, whose json gives the output form, while tramos scores a list in four consecutive
 * parts. Nothing is kept between calls.
 */
#include "engine/medir.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeros.hpp"

namespace motor {

comun::Json Medidas::json() const {
    if (ops == 0) return comun::Json{{"ops", 0}, {"anual", -100}, {"pf", 0}, {"caida", -100}};
    comun::Json m;
    m["ops"] = ops;
    m["anual"] = anual;
    m["pf"] = sin_perdidas ? comun::Json(99) : comun::Json(pf);
    m["caida"] = caida;
    return m;
}

Medidas medir(std::span<const double> r, double anos) {
    Medidas m;
    if (r.empty()) return m;
    // The peak starts at the initial capital, so a losing first trade already counts as drawdown:
    // a single result of -0.1 gives caida -10.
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
    m.ops = static_cast<std::int64_t>(r.size());
    // The floor of 0.1 years bounds the exponent at 10 and avoids dividing by zero. Growth to 1.21
    // over 2 years gives 10 % a year.
    m.anual = comun::redondear((std::pow(q, 1.0 / std::max(anos, 0.1)) - 1.0) * 100.0, 2);
    // Results of exactly 0 add nothing to the losses, so a run of zeros also gets 99.
    m.sin_perdidas = perdidas == 0;
    m.pf = m.sin_perdidas ? 99.0 : comun::redondear(ganancias / perdidas, 2);
    m.caida = comun::redondear(peor * 100.0, 2);
    return m;
}

Tramos tramos(std::span<const double> r) {
    Tramos t;
    const std::size_t n = r.size();
    if (n < 4) return t;
    std::size_t desde = 0;
    for (std::size_t g = 0; g < 4; ++g) {
        const std::size_t tam = n / 4 + (g < n % 4 ? 1 : 0);
        double s = 0;
        for (std::size_t i = desde; i < desde + tam; ++i) s += std::log(1 + r[i]);
        t.puntos[g] = s;
        if (s > 0) ++t.positivos;
        desde += tam;
    }
    t.ultimo = t.puntos[3];
    return t;
}

}  // namespace motor
