#include "generator/bucle/aptitud.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "challenge/nota.hpp"
#include "common/errores.hpp"
#include "generator/genoma/config.hpp"

namespace generador {

namespace {

bool es_ranking(std::string_view r) {
    return std::any_of(RANKINGS.begin(), RANKINGS.end(), [&](const Ranking& x) { return x.modo == r; });
}

const double* escala_de(std::string_view k) {
    for (const Escala& e : ESCALAS)
        if (e.estadistica == k) return &e.unidad;
    return nullptr;
}

// min() and max() as a dynamic language has them: the first argument wins unless the second
// is strictly better, so a NaN on the left survives.
double menor(double x, double y) { return y < x ? y : x; }
double mayor(double x, double y) { return y > x ? y : x; }

// A statistic read leniently: missing or null counts as 0.0.
double valor(const Json& m, std::string_view k) {
    auto it = m.find(k);
    if (it == m.end() || it->is_null()) return 0.0;
    return comun::numero(*it, k);
}

double estricto(const Json& m, std::string_view k) { return comun::numero(comun::en(m, k), k); }

double personal(const Json& m, const Json& cfg, double clasica) {
    Json pesos = comun::valor_o(cfg, "pesos", nullptr);
    if (!comun::verdad(pesos)) pesos = pesos_iniciales_json();
    if (!pesos.is_object()) throw comun::ErrorValor("pesos: se esperaba un registro de pesos");
    double total = 0.0, suma_pesos = 0.0;
    bool alguno = false;
    for (const auto& [k, w] : pesos.items()) {
        const double* escala = escala_de(k);
        if (!escala || !comun::verdad(w)) continue;
        double peso = comun::numero(w, k);
        double x = valor(m, k) / *escala;
        if (k == "caida" || k == "ulcer") x = -std::abs(x);
        x = mayor(-3.0, menor(x, 3.0));
        total += peso * x;
        suma_pesos += std::abs(peso);
        alguno = true;
    }
    if (!alguno) return clasica;
    return total / suma_pesos;
}

std::mutex& guarda_slot() {
    static std::mutex m;
    return m;
}

NotaRapida& slot_nota_rapida() {
    static NotaRapida f;
    return f;
}

}  // namespace

double nota(const Json& m, const Json& cfg) {
    const double ops = estricto(m, "ops");
    const double min_ops = estricto(cfg, "min_ops");
    if (ops < min_ops) return -9.0 + ops / mayor(min_ops, 1.0);

    const double anual = estricto(m, "anual"), caida = estricto(m, "caida"), pf = estricto(m, "pf");
    const double divisor = std::abs(caida) > 5.0 ? std::abs(caida) : 5.0;
    const double factor = pf / 1.5 < 1.0 ? pf / 1.5 : 1.0;
    const double clasica = anual / divisor * factor;

    Json nombre = comun::valor_o(cfg, "ranking", nullptr);
    if (!nombre.is_string() || !es_ranking(nombre.get<std::string>())) return clasica;
    const std::string& r = nombre.get_ref<const std::string&>();
    if (r == "nota") return clasica;
    if (r == "pf") {
        double v = valor(m, "pf");
        return anual > 0 ? menor(v, 10.0) : menor(v, 1.0) - 1.0;
    }
    if (r == "personal") return personal(m, cfg, clasica);
    if (r == "fondeo") {
        Json f = comun::valor_o(m, "fondeo", nullptr);
        double prob = comun::verdad(f) ? comun::numero(f, "fondeo") : 0.0;
        return 10.0 * prob + menor(clasica, 3.0) / 10.0;
    }
    // The single-statistic rankings: ret_dd, sqn, sharpe, sortino, estabilidad, anual.
    return valor(m, r);
}

void fijar_nota_rapida(NotaRapida fn) {
    std::lock_guard guarda(guarda_slot());
    slot_nota_rapida() = std::move(fn);
}

double nota_rapida(std::span<const OpMedida> ops, std::int64_t desde_ns, std::int64_t hasta_ns,
                   const std::string& regla_id) {
    NotaRapida f;
    {
        std::lock_guard guarda(guarda_slot());
        f = slot_nota_rapida();
    }
    if (f) return f(ops, desde_ns, hasta_ns, regla_id);
    std::vector<fondeo::Operacion> propias;
    propias.reserve(ops.size());
    for (const OpMedida& o : ops) propias.push_back({o.entrada_ns, o.salida_ns, o.neto});
    return fondeo::nota_rapida(propias, desde_ns, hasta_ns, regla_id);
}

double puntuar(Json& m, std::span<const OpMedida> ops, std::int64_t ta_ns, std::int64_t corte_ns, const Json& cfg) {
    Json ranking = comun::valor_o(cfg, "ranking", nullptr);
    if (ranking == "fondeo" && estricto(m, "ops") >= estricto(cfg, "min_ops")) {
        Json regla = comun::valor_o(cfg, "fondeo_regla", nullptr);
        std::string id = comun::verdad(regla) ? comun::texto(regla, "fondeo_regla") : std::string("ftmo2_100k");
        m["fondeo"] = nota_rapida(ops, ta_ns, corte_ns, id);
    }
    return nota(m, cfg);
}

}  // namespace generador
