/*
 * Turns a strategy's risk settings into a position size and a trade cost. Tamano::de reads the
 * settings once, fraccion then divides the risk by the stop distance at each signal bar, and
 * CosteMercado charges the resulting size.
 */
#include "generator/lab/riesgo.hpp"

#include <algorithm>
#include <string>

#include "engine/constantes.hpp"
#include "generator/genoma/catalogo.hpp"

namespace generador {

double apalancamiento(std::string_view clase, std::string_view sim) {
    std::string simbolo(sim);
    // Removes every "Y-", resuming at the same position because the erase shifts the rest left.
    for (auto p = simbolo.find("Y-"); p != std::string::npos; p = simbolo.find("Y-", p)) simbolo.erase(p, 2);
    for (const auto& a : APALANCAMIENTO_SIMBOLO)
        if (a.clave == simbolo) return a.tope;
    for (const auto& a : APALANCAMIENTO)
        if (a.clave == clase) return a.tope;
    return 1.0;
}

bool por_riesgo(const comun::Json& c) {
    const auto t = c.find("tamano");
    return t != c.end() && *t == "riesgo";
}

Tamano Tamano::de(const comun::Json& c, std::string_view clase, std::string_view sim) {
    Tamano t;
    if (!por_riesgo(c)) return t;
    t.riesgo = true;
    t.stop = comun::numero(comun::en(c, "stop"), "stop");
    t.fraccion_riesgo = comun::numero(comun::en(c, "riesgo"), "riesgo");
    t.tope = apalancamiento(clase, sim);
    return t;
}

double distancia_stop(const motor::Datos& D, motor::Barra i, double stop) {
    const motor::Barra j = std::min(i + 1, D.n - 1);
    return stop * D.atr[static_cast<std::size_t>(i)] / D.o[static_cast<std::size_t>(j)];
}

double fraccion(const motor::Datos& D, motor::Barra i, const Tamano& t) {
    if (!t.riesgo) return 1.0;
    const double d = distancia_stop(D, i, t.stop);
    // Written as a negation so that a NaN distance also yields zero.
    if (!(d > 0)) return 0.0;
    // With a risk of 0.01, a stop distance of 0.02 gives 0.5 slots; a distance of 0.001 would give
    // 10, which a ceiling of 5 cuts to 5.
    return std::min(t.fraccion_riesgo / d, t.tope);
}

CosteMercado::CosteMercado(std::string_view clase, int M)
    : base(motor::BASE_COSTE(clase)), fijo(motor::COMISION(clase) * M / motor::CAP()) {}

double coste_f(std::string_view clase, double f, int M, double mult) { return CosteMercado(clase, M)(f, mult); }

}  // namespace generador
