/*
 * Turns indicator series into event masks by choosing the comparisons for paso, which tests a bar
 * together with the one before it. zona takes its levels from niveles_zona and passes one to the
 * matching exit rule; gira applies the same scheme around zero, while adx_gana filters crossings
 * bar by bar.
 */
#include "generator/lab/eventos.hpp"

#include <string>

#include "common/errores.hpp"
#include "generator/lab/comparar.hpp"

namespace generador {

namespace {

double par(std::span<const double> p, std::size_t i) {
    if (i >= p.size()) throw comun::ErrorIndice(i, p.size());
    return p[i];
}

}  // namespace

motor::Mascara sale_zona_baja(Valores x, double L) {
    return paso(x, Cmp::mayor_igual, Cmp::menor, L);
}

motor::Mascara sale_zona_alta(Valores x, double U) {
    return paso(x, Cmp::menor_igual, Cmp::mayor, U);
}

std::optional<std::pair<double, double>> niveles_zona(std::string_view fam, std::span<const double> p) {
    // Levels sit symmetric about each oscillator's middle.
    if (fam == "mfi" || fam == "estocastico" || fam == "stochrsi") return std::pair{par(p, 1), 100 - par(p, 1)};
    if (fam == "cci" || fam == "cmo") return std::pair{-par(p, 1), par(p, 1)};
    // With p[1] = 20 the levels are -80 and -20.
    if (fam == "williams") return std::pair{-100 + par(p, 1), -par(p, 1)};
    if (fam == "ultosc") return std::pair{par(p, 0), 100 - par(p, 0)};
    return std::nullopt;
}

motor::Mascara zona(std::string_view fam, Valores x, std::span<const double> p, double lado) {
    const auto niveles = niveles_zona(fam, p);
    if (!niveles) throw comun::ErrorValor("no es una familia de zona: " + std::string(fam));
    return lado > 0 ? sale_zona_baja(x, niveles->first) : sale_zona_alta(x, niveles->second);
}

motor::Mascara gira(Valores d, double lado) {
    // The current bar is tested strictly, so 0 to 1 fires and 1 to 1 does not.
    if (lado > 0) return paso(d, Cmp::mayor, Cmp::menor_igual, 0.0);
    return paso(d, Cmp::menor, Cmp::mayor_igual, 0.0);
}

motor::Mascara adx_gana(Valores x, Valores a, Valores b, double nivel, double lado) {
    motor::Mascara r = cruza(x, nivel);
    const bool compra = lado > 0;
    r.recorrer(0, r.size(), [&](motor::Barra i) {
        // Negating the whole test also clears bars where a and b are equal or either is NaN.
        if (!(compra ? a[i] > b[i] : b[i] > a[i])) r.poner(i, false);
    });
    return r;
}

}  // namespace generador
