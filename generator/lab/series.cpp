#include "generator/lab/series.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "generator/lab/comparar.hpp"

namespace generador {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::size_t ventana(double n) {
    const std::int64_t entero = comun::truncar(n);
    if (entero < 1) throw comun::ErrorValor("ventana de " + comun::repr(n) + " barras: se necesita al menos 1");
    return static_cast<std::size_t>(entero);
}

// Monotonic queue over the indices of the current run without NaN: one pass, each index
// pushed and popped once. A NaN empties the queue, since no window holding it is defined.
template <bool Maximo>
Serie extremo(Valores a, double n_barras) {
    const std::size_t n = ventana(n_barras);
    const std::size_t largo = a.size();
    Serie r(largo, NaN);
    if (n > largo) return r;
    std::vector<std::size_t> cola(largo);
    std::size_t cabeza = 0, fin = 0;
    std::size_t limpio_desde = 0;  // first bar after the last NaN
    for (std::size_t i = 0; i < largo; ++i) {
        const double x = a[i];
        if (std::isnan(x)) {
            cabeza = fin = 0;
            limpio_desde = i + 1;
            continue;
        }
        if constexpr (Maximo) {
            while (fin > cabeza && a[cola[fin - 1]] <= x) --fin;
        } else {
            while (fin > cabeza && a[cola[fin - 1]] >= x) --fin;
        }
        cola[fin++] = i;
        while (cola[cabeza] + n <= i) ++cabeza;
        if (i + 1 >= limpio_desde + n) r[i] = a[cola[cabeza]];
    }
    return r;
}

}  // namespace

Serie ant(Valores a, std::int64_t k) {
    if (k < 1) throw comun::ErrorValor("desplazamiento de " + std::to_string(k) + " barras: se necesita al menos 1");
    const std::size_t largo = a.size();
    Serie r(largo, NaN);
    const std::size_t d = static_cast<std::size_t>(k);
    for (std::size_t i = d; i < largo; ++i) r[i] = a[i - d];
    return r;
}

Serie numeros(const motor::Mascara& a) {
    Serie r(static_cast<std::size_t>(a.size()), 0.0);
    a.recorrer(0, a.size(), [&](motor::Barra i) { r[static_cast<std::size_t>(i)] = 1.0; });
    return r;
}

Serie ant(const motor::Mascara& a, std::int64_t k) {
    return ant(numeros(a), k);
}

// A crossing is a step: above now, at or below on the bar before.
motor::Mascara cruza(Valores a, Valores b) {
    return paso(a, Cmp::mayor, Cmp::menor_igual, b);
}

motor::Mascara cruza(Valores a, double b) {
    return paso(a, Cmp::mayor, Cmp::menor_igual, b);
}

// a > b[i] and a <= b[i-1], read from b's side.
motor::Mascara cruza(double a, Valores b) {
    return paso(b, Cmp::menor, Cmp::mayor_igual, a);
}

Serie rmax(Valores a, double n) {
    return extremo<true>(a, n);
}
Serie rmin(Valores a, double n) {
    return extremo<false>(a, n);
}
Serie rmax(const motor::Mascara& a, double n) {
    return extremo<true>(numeros(a), n);
}
Serie rmin(const motor::Mascara& a, double n) {
    return extremo<false>(numeros(a), n);
}

}  // namespace generador
