#include "generator/bucle/aptitud.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include "challenge/nota.hpp"
#include "common/errores.hpp"

namespace generador {

namespace {

// min() and max() as a dynamic language has them: the first argument wins unless the second
// is strictly better, so a NaN on the left survives.
double menor(double x, double y) { return y < x ? y : x; }
double mayor(double x, double y) { return y > x ? y : x; }

// Written once for typed statistics and criteria and for JSON records (RegistroJson,
// CriteriosJson); M and C answer the same questions.

// A statistic read leniently: missing or null counts as 0.0.
template <class M>
double valor(const M& m, std::string_view k) {
    return m.valor(k).value_or(0.0);
}

template <class M>
double personal(const M& m, const std::vector<Peso>& pesos, double clasica) {
    if (pesos.empty()) return clasica;
    double total = 0.0, suma_pesos = 0.0;
    for (const Peso& p : pesos) {
        double x = valor(m, p.estadistica) / p.unidad;
        if (p.estadistica == "caida" || p.estadistica == "ulcer") x = -std::abs(x);
        x = mayor(-3.0, menor(x, 3.0));
        total += p.peso * x;
        suma_pesos += std::abs(p.peso);
    }
    return total / suma_pesos;
}

template <class M, class C>
double nota_de(const M& m, const C& cfg) {
    const double ops = m.estricto("ops");
    const double min_ops = cfg.numero("min_ops");
    if (ops < min_ops) return -9.0 + ops / mayor(min_ops, 1.0);

    const double anual = m.estricto("anual"), caida = m.estricto("caida"), pf = m.estricto("pf");
    const double divisor = std::abs(caida) > 5.0 ? std::abs(caida) : 5.0;
    const double factor = pf / 1.5 < 1.0 ? pf / 1.5 : 1.0;
    const double clasica = anual / divisor * factor;

    const std::string_view r = cfg.ranking();
    if (r.empty() || r == "nota") return clasica;
    if (r == "pf") {
        double v = valor(m, "pf");
        return anual > 0 ? menor(v, 10.0) : menor(v, 1.0) - 1.0;
    }
    if (r == "personal") return personal(m, cfg.pesos(), clasica);
    if (r == "fondeo") return 10.0 * m.fondeo() + menor(clasica, 3.0) / 10.0;
    // The single-statistic rankings: ret_dd, sqn, sharpe, sortino, estabilidad, anual.
    return valor(m, r);
}

// The quick challenge score puntuar stores first, or nothing.
template <class M, class C>
std::optional<double> fondeo_de(const M& m, std::span<const OpMedida> ops, std::int64_t ta_ns, std::int64_t corte_ns,
                                const C& cfg, const NotaRapida& rapida) {
    if (cfg.ranking() != "fondeo" || !(m.estricto("ops") >= cfg.numero("min_ops"))) return std::nullopt;
    return rapida(ops, ta_ns, corte_ns, cfg.fondeo_regla());
}

}  // namespace

double nota(const Estadisticas& m, const Criterios& cfg) { return nota_de(RegistroTipado(m), cfg); }

double nota(const Json& m, const Json& cfg) { return nota_de(RegistroJson(m), CriteriosJson(cfg)); }

double nota_rapida(std::span<const OpMedida> ops, std::int64_t desde_ns, std::int64_t hasta_ns,
                   const std::string& regla_id) {
    std::vector<fondeo::Operacion> propias;
    propias.reserve(ops.size());
    for (const OpMedida& o : ops) propias.push_back({o.entrada_ns, o.salida_ns, o.neto});
    return fondeo::nota_rapida(propias, desde_ns, hasta_ns, regla_id);
}

double puntuar(Estadisticas& m, std::span<const OpMedida> ops, std::int64_t ta_ns, std::int64_t corte_ns,
               const Criterios& cfg, const NotaRapida& rapida) {
    if (const auto f = fondeo_de(RegistroTipado(m), ops, ta_ns, corte_ns, cfg, rapida)) m.fondeo = *f;
    return nota(m, cfg);
}

double puntuar(Json& m, std::span<const OpMedida> ops, std::int64_t ta_ns, std::int64_t corte_ns, const Json& cfg,
               const NotaRapida& rapida) {
    if (const auto f = fondeo_de(RegistroJson(m), ops, ta_ns, corte_ns, CriteriosJson(cfg), rapida)) m["fondeo"] = *f;
    return nota(m, cfg);
}

}  // namespace generador
