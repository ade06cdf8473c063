/*
 * Tests whether a genome's annual return survives changes to its numbers. spp first builds the
 * whole list of variants, then runs each over [ta, tr) and collects the annual returns. The
 * original runs last, and juzgar_permutacion weighs the sample against its return.
 */
#include "robustness/permutacion.hpp"

#include "common/numeros.hpp"
#include "engine/robusto.hpp"

namespace robustez {

std::vector<Json> variantes(const Json& x, std::size_t n, comun::Azar& azar, const Movimientos& mov) {
    std::vector<Json> lista;
    for (const auto& parametro : mov.parametros(x))
        for (double factor : FACTORES_PERMUTACION)
            if (auto y = mov.mover(x, parametro.camino, factor)) lista.push_back(std::move(*y));
    // Random mutations, each starting from x again, fill the list when the single moves give fewer
    // than n. With n or more nothing is drawn and the cut below drops the last ones.
    while (lista.size() < n) {
        const int cambios = static_cast<int>(azar.entero(2, 3));
        std::optional<Json> y = mutar(x, cambios, azar, mov);
        if (!y) break;
        lista.push_back(std::move(*y));
    }
    if (lista.size() > n) lista.resize(n);
    return lista;
}

Json juzgar_permutacion(std::vector<double> muestra, const Json& original) {
    const auto variantes = static_cast<std::int64_t>(muestra.size());
    // An empty sample is judged as a single 0, which fails, while the reported count stays 0.
    if (muestra.empty()) muestra.push_back(0.0);
    std::size_t arriba = 0;
    for (double a : muestra) arriba += a > 0;
    const double ganadoras = static_cast<double>(arriba) / static_cast<double>(muestra.size());
    const double mediana = motor::percentil(muestra, 0.5);
    const double p5 = motor::percentil(std::move(muestra), 0.05);
    const double base = original.is_number() ? original.get<double>() : 0.0;
    // An original of 12 needs a median of at least 6; one that is not a number counts as 0.
    const bool ok = ganadoras >= 0.8 && mediana >= 0.5 * base && p5 > 0;
    return Json{{"ok", ok},
                {"variantes", variantes},
                {"ganadoras", comun::redondear(ganadoras, 3)},
                {"mediana", comun::redondear(mediana, 2)},
                {"p5", comun::redondear(p5, 2)},
                {"original", original}};
}

Json spp(const EvaluadorTramo& ev, const Json& x, std::int64_t ta, std::int64_t tr, std::size_t n, comun::Azar& azar,
         const Movimientos& mov) {
    std::vector<double> muestra;
    for (const Json& y : variantes(x, n, azar, mov)) {
        const Evaluacion e = ev(y, ta, tr);
        // Variants that fail or trade too little leave the sample instead of counting as losers.
        if (e.m && e.m->ops >= OPS_VARIANTE) muestra.push_back(e.m->anual);
    }
    const Evaluacion e = ev(x, ta, tr);
    return juzgar_permutacion(std::move(muestra), e.m ? e.m->campo("anual") : Json());
}

Json spp(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb, std::int64_t ta,
         std::int64_t tr, std::size_t n) {
    const EvaluadorTramo ev = [&](const Json& y, std::int64_t a, std::int64_t z) {
        return evaluar(lab, cfg, y, mb, a, z);
    };
    return spp(ev, x, ta, tr, n, rng());
}

}  // namespace robustez
