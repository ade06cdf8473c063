// Oscillator families: MACD crossing its signal line, and oscillators leaving an extreme zone.
#include <string>

#include "generator/lab/caches.hpp"
#include "generator/lab/compartidas.hpp"
#include "generator/lab/eventos.hpp"
#include "generator/lab/familias.hpp"
#include "generator/lab/series.hpp"
#include "ta/ta.hpp"

namespace generador::familias {

namespace {

// Computes the series afresh; oscilador does the sharing. ultosc reads no parameter, the others
// take their period from parameter 0, and the stochastic smoothing lengths are fixed. Any other
// name throws.
Serie calcular_oscilador(const motor::Datos& D, std::string_view fam, Parametros p) {
    if (fam == "estocastico") return ta::STOCH(D.h, D.l, D.c, barras(p, 0), 3, 3).k;
    if (fam == "stochrsi") return ta::STOCHRSI(D.c, barras(p, 0), 5, 3).k;
    if (fam == "cci") return ta::CCI(D.h, D.l, D.c, barras(p, 0));
    if (fam == "cmo") return ta::CMO(D.c, barras(p, 0));
    if (fam == "williams") return ta::WILLR(D.h, D.l, D.c, barras(p, 0));
    if (fam == "ultosc") return ta::ULTOSC(D.h, D.l, D.c);
    throw comun::ErrorValor("no es un oscilador de zona: " + std::string(fam));
}

std::shared_ptr<const Serie> oscilador(const motor::Datos& D, std::string_view fam, Parametros p) {
    // The estoc_zona and cci_zona filters read these same two accessors.
    if (fam == "estocastico") return comp::estoc_k(D, barras(p, 0));
    if (fam == "cci") return comp::cci(D, barras(p, 0));
    // ultosc ignores its parameters, so its key holds a constant 0 and one series serves whatever
    // the genome carries. For the others the period must be in the key, or two periods would share
    // one set of values.
    const double n = fam == "ultosc" ? 0.0 : static_cast<double>(barras(p, 0));
    return compartida<Serie>(D, {"osc_" + std::string(fam), {n}}, [&] { return calcular_oscilador(D, fam, p); });
}

}  // namespace

motor::Mascara macd(const motor::Datos& D, std::string_view, Parametros p, bool compra) {
    const int rapida = barras(p, 0), lenta = barras(p, 1);
    const auto x = comp::macd(D, rapida, lenta);
    return compra ? cruza(x->macd, x->senal) : cruza(x->senal, x->macd);
}

motor::Mascara oscilador_zona(const motor::Datos& D, std::string_view fam, Parametros p, bool compra) {
    // The temporary shared pointer lives until zona returns, which keeps the series valid during
    // the call.
    return zona(fam, *oscilador(D, fam, p), p, compra ? 1 : -1);
}

}  // namespace generador::familias
