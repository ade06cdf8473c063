/*
 * Condenses a strategy's trades into one record. Lectura walks the R multiples once for wins,
 * losses and the largest trade, then the net results for their total and the three best. Averages
 * with nothing to divide by become 0, and figures that would divide by them become null.
 */
#include "generator/examen/lectura.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/errores.hpp"
#include "common/numeros.hpp"

namespace generador {

namespace {

// Callers compute x even when `hay` is false; the infinity or NaN a zero divisor gives there is
// dropped for null.
Json o_nulo(bool hay, double x, int decimales) {
    return hay ? Json(comun::redondear(x, decimales)) : Json(nullptr);
}

std::string_view muestra(std::size_t n) {
    if (n < 30) return textos::MUESTRA_INSUFICIENTE;
    if (n < 100) return textos::MUESTRA_ACEPTABLE;
    return textos::MUESTRA_SERIA;
}

}  // namespace

Json lectura(std::span<const double> r, std::span<const double> Rs) {
    if (Rs.empty() || r.size() != Rs.size())
        throw comun::ErrorValor("la lectura de operaciones necesita tantos resultados en R (" +
                                std::to_string(Rs.size()) + ") como netos (" + std::to_string(r.size()) +
                                "), al menos uno");
    double suma_g = 0, suma_p = 0, suma_R = 0, mayor = Rs[0];
    std::size_t n_g = 0, n_p = 0;
    for (double x : Rs) {
        suma_R += x;
        mayor = std::max(mayor, x);
        if (x > 0) {
            suma_g += x;
            ++n_g;
        } else {
            suma_p += x;
            ++n_p;
        }
    }
    const double gm = n_g ? suma_g / static_cast<double>(n_g) : 0.0;
    // The sign is flipped so the average loss reads as positive. If the losses are all 0 R it
    // stays zero, and the ratio falls back to 0.
    const double pm = n_p ? -(suma_p / static_cast<double>(n_p)) : 0.0;
    const double ratio = pm != 0 ? gm / pm : 0.0;

    double neto = 0;
    for (double x : r) neto += x;
    // The three largest, summed from the smallest of them up, as a sorted tail sums.
    std::array<double, 3> mejores{};
    // With fewer than three trades just those are sorted and summed.
    const std::size_t k = std::min<std::size_t>(3, r.size());
    std::partial_sort_copy(r.begin(), r.end(), mejores.begin(), mejores.begin() + k, std::greater<>());
    double top3 = 0;
    for (std::size_t i = k; i-- > 0;) top3 += mejores[i];

    const double n = static_cast<double>(Rs.size());
    // For Rs 2, 1, -1, -1: mean 0.25, hits 50, average win 1.5, average loss 1, ratio 1.5, needed
    // hit rate 100 / 2.5 = 40, largest over average win 1.3. The weight of the best three can pass
    // 100: 0.06 out of a net 0.03 gives 200.
    return Json{
        {"operaciones", static_cast<std::int64_t>(r.size())},
        {"r_medio", comun::redondear(suma_R / n, 3)},
        {"aciertos", comun::redondear(static_cast<double>(n_g) * 100.0 / n, 1)},
        {"ganancia_media_R", comun::redondear(gm, 2)},
        {"perdida_media_R", comun::redondear(pm, 2)},
        {"ratio", comun::redondear(ratio, 2)},
        {"acierto_necesario", o_nulo(ratio != 0, 100.0 / (1.0 + ratio), 1)},
        {"mayor_entre_media", o_nulo(gm != 0, mayor / gm, 1)},
        {"peso_3_mejores", o_nulo(neto > 0, top3 * 100.0 / neto, 0)},
        {"muestra", std::string(muestra(r.size()))},
    };
}

}  // namespace generador
