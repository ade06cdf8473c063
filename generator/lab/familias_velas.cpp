// Candle-pattern families: the twelve of the candle table and the older "patron".
#include <string>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "generator/lab/caches.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/lab/condicion.hpp"
#include "generator/lab/familias.hpp"
#include "ta/ta.hpp"

namespace generador::familias {

namespace {

// Bullish form of the pattern (positive) for a buy, bearish form (negative) for a sell. Only
// the function of the side asked is called.
motor::Mascara forma(const motor::Datos& D, std::string_view alcista, std::string_view bajista, bool compra) {
    const std::string nombre(compra ? alcista : bajista);
    const ta::FuncionPatron f = ta::patron(nombre);
    if (!f) throw comun::ErrorValor("función de patrón desconocida: " + nombre);
    // Most patterns give both forms from one function: both sides share its values.
    const auto px = compartida<ta::Enteros>(D, {"CDL_" + nombre, {}}, [&] { return f(D.o, D.h, D.l, D.c); });
    const ta::Enteros& x = *px;
    return compra ? donde(D.n, [&](motor::Barra i) { return x[i] > 0; })
                  : donde(D.n, [&](motor::Barra i) { return x[i] < 0; });
}

}  // namespace

motor::Mascara velas(const motor::Datos& D, std::string_view fam, Parametros, bool compra) {
    const Vela* v = vela(fam);
    if (!v) throw comun::ErrorClave(std::string(fam));
    return forma(D, v->alcista, v->bajista, compra);
}

motor::Mascara patron(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    // A negative row counts from the end of the table, as the stored genomes expect.
    const std::int64_t fila = comun::truncar(par(p, 0));
    const auto largo = static_cast<std::int64_t>(PATRONES.size());
    const std::int64_t k = fila < 0 ? fila + largo : fila;
    if (k < 0 || k >= largo)
        throw comun::ErrorIndice(static_cast<std::size_t>(fila < 0 ? -fila : fila), PATRONES.size());
    return forma(D, PATRONES[k].alcista, PATRONES[k].bajista, compra);
}

}  // namespace generador::familias
