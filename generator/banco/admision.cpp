/*
 * Decides whether a strategy's statistics reach the configured minimums, measures how far they
 * fall short, and keeps the bank within its family and total limits. The templates pasa and falta
 * hold the rules once, and the public overloads wrap typed or JSON data in adapters before calling
 * them. Admission is a separate step that looks at scores, families and protection, and does not
 * run the filters itself. It first settles the newcomer's place within its family, then trims the
 * whole bank, dropping the lowest unprotected score each time.
 */
#include "generator/banco/admision.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "common/errores.hpp"

namespace generador {

namespace {

double leer_num(const Json& r, std::string_view k) { return comun::numero(comun::en(r, k), k); }

const Json& familia(const Json& entrada) { return comun::en(comun::en(entrada, "gen"), "fam"); }

double nota_de(const Json& entrada) { return leer_num(entrada, "nota"); }

// The first of `indices` with the lowest score.
std::size_t peor_de(const Json& banco, const std::vector<std::size_t>& indices) {
    // `indices` must not be empty. The strict comparison below keeps the earliest entry on a tie:
    // scores 3, 1, 1 give the second.
    std::size_t peor = indices.front();
    double minimo = nota_de(banco[peor]);
    for (std::size_t i = 1; i < indices.size(); ++i) {
        double v = nota_de(banco[indices[i]]);
        if (v < minimo) {
            minimo = v;
            peor = indices[i];
        }
    }
    return peor;
}

constexpr std::pair<std::string_view, std::string_view> OPCIONALES[] = {
    {"min_sqn", "sqn"}, {"min_ret_dd", "ret_dd"}, {"min_estabilidad", "estabilidad"}};

// Written once for typed statistics and criteria and for JSON records (RegistroJson,
// CriteriosJson); M and C answer the same questions.
template <class M, class C>
bool pasa(const M& m, const C& cfg) {
    // The negated form makes a NaN statistic fail, which a plain `<` would let through.
    if (!(m.estricto("ops") >= cfg.numero("min_ops"))) return false;
    if (!(m.estricto("anual") >= cfg.numero("min_anual"))) return false;
    if (!(m.estricto("pf") >= cfg.numero("min_pf"))) return false;
    // Here equality fails too: with a limit of -20, a value of -20 is refused and -19 passes.
    if (!(m.estricto("caida") > cfg.numero("max_caida"))) return false;
    for (const auto& [umbral, estadistica] : OPCIONALES) {
        const std::optional<double> minimo = cfg.opcional(umbral);
        // A minimum that is not set is skipped, but once it is set, a record without that
        // statistic fails.
        if (!minimo) continue;
        const std::optional<double> v = m.valor(estadistica);
        if (!v || *v < *minimo) return false;
    }
    return true;
}

template <class M, class C>
Falta falta(const M& m, const C& cfg) {
    // Unlike pasa, this does not stop at the first failure, so all four statistics are read and
    // the distances add up.
    Falta f;
    auto fallo = [&](const char* etiqueta, std::string_view k_m, std::string_view k_cfg, double distancia) {
        f.fallos.push_back({etiqueta, m.campo(k_m), cfg.umbral(k_cfg)});
        f.distancia += distancia;
    };
    const double anual = m.estricto("anual"), min_anual = cfg.numero("min_anual");
    // Dividing by the threshold makes the distances comparable, and the floor of 1 avoids dividing
    // by zero: a minimum of 10 with a value of 5 adds 0.5.
    if (anual < min_anual)
        fallo(textos::FALTA_ANUAL, "anual", "min_anual", (min_anual - anual) / std::max(std::abs(min_anual), 1.0));
    const double pf = m.estricto("pf"), min_pf = cfg.numero("min_pf");
    if (pf < min_pf) fallo(textos::FALTA_PF, "pf", "min_pf", (min_pf - pf) / std::max(min_pf, 0.1));
    const double caida = m.estricto("caida"), max_caida = cfg.numero("max_caida");
    // A value exactly on the limit is listed as a failure although it adds 0, so an empty list,
    // not a zero distance, means that nothing failed.
    if (caida <= max_caida)
        fallo(textos::FALTA_CAIDA, "caida", "max_caida", (max_caida - caida) / std::max(std::abs(max_caida), 1.0));
    const double ops = m.estricto("ops"), min_ops = cfg.numero("min_ops");
    if (ops < min_ops) fallo(textos::FALTA_OPS, "ops", "min_ops", (min_ops - ops) / std::max(min_ops, 1.0));
    return f;
}

}  // namespace

bool pasa_filtros(const Estadisticas& m, const Criterios& cfg) { return pasa(RegistroTipado(m), cfg); }

bool pasa_filtros(const Json& m, const Json& cfg) { return pasa(RegistroJson(m), CriteriosJson(cfg)); }

Falta falta_para_filtros(const Estadisticas& m, const Criterios& cfg) { return falta(RegistroTipado(m), cfg); }

Falta falta_para_filtros(const Json& m, const Json& cfg) { return falta(RegistroJson(m), CriteriosJson(cfg)); }

Json fallos_json(const Falta& f) {
    Json lista = Json::array();
    for (const Fallo& x : f.fallos) lista.push_back(Json::array({x.etiqueta, x.valor, x.umbral}));
    return lista;
}

bool fija(const Json& entrada) {
    Json examen = comun::valor_o(entrada, "examen", nullptr);
    if (comun::verdad(comun::valor_o(examen, "aprobado", nullptr))) return true;
    return comun::verdad(comun::valor_o(entrada, "reserva", nullptr));
}

bool al_banco(Json& banco, const Json& entrada) {
    if (!banco.is_array()) throw comun::ErrorValor("banco: se esperaba una lista de estrategias");
    const Json& fam = familia(entrada);
    std::vector<std::size_t> misma;
    for (std::size_t i = 0; i < banco.size(); ++i)
        if (familia(banco[i]) == fam && !fija(banco[i])) misma.push_back(i);
    // A full family admits a newcomer only by replacing its worst unprotected entry. A tied score
    // is refused, and the bank is then left untouched.
    if (misma.size() >= MAX_FAMILIA) {
        std::size_t peor = peor_de(banco, misma);
        if (nota_de(entrada) <= nota_de(banco[peor])) return false;
        banco.erase(peor);
    }
    banco.push_back(entrada);
    // Followed by position, not by content: a record holding NaN never equals itself.
    std::size_t nueva = banco.size() - 1;
    bool dentro = true;
    while (banco.size() > BANCO_MAX) {
        // Rebuilt on each pass because an erase shifts the positions after it.
        std::vector<std::size_t> libres;
        for (std::size_t i = 0; i < banco.size(); ++i)
            if (!fija(banco[i])) libres.push_back(i);
        // When the remaining entries are all protected, the bank is allowed to stay above
        // BANCO_MAX.
        if (libres.empty()) break;
        std::size_t sale = peor_de(banco, libres);
        banco.erase(sale);
        // An erase before the newcomer moves it down one: from position 400, removing 12 leaves it
        // at 399. Once it is out, its position is no longer followed.
        if (dentro && sale == nueva)
            dentro = false;
        else if (dentro && sale < nueva)
            --nueva;
    }
    return dentro;
}

}  // namespace generador
