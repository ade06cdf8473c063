#include "generator/banco/admision.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/errores.hpp"

namespace generador {

namespace {

double leer_num(const Json& r, std::string_view k) { return comun::numero(comun::en(r, k), k); }

const Json& familia(const Json& entrada) { return comun::en(comun::en(entrada, "gen"), "fam"); }

double nota_de(const Json& entrada) { return leer_num(entrada, "nota"); }

// The first of `indices` with the lowest score.
std::size_t peor_de(const Json& banco, const std::vector<std::size_t>& indices) {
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

struct Opcional {
    const char* umbral;
    const char* estadistica;
};
constexpr Opcional OPCIONALES[] = {{"min_sqn", "sqn"}, {"min_ret_dd", "ret_dd"}, {"min_estabilidad", "estabilidad"}};

}  // namespace

bool pasa_filtros(const Json& m, const Json& cfg) {
    if (!(leer_num(m, "ops") >= leer_num(cfg, "min_ops"))) return false;
    if (!(leer_num(m, "anual") >= leer_num(cfg, "min_anual"))) return false;
    if (!(leer_num(m, "pf") >= leer_num(cfg, "min_pf"))) return false;
    if (!(leer_num(m, "caida") > leer_num(cfg, "max_caida"))) return false;
    for (const Opcional& o : OPCIONALES) {
        auto umbral = cfg.find(o.umbral);
        if (umbral == cfg.end() || umbral->is_null()) continue;
        double minimo = comun::numero(*umbral, o.umbral);
        auto v = m.find(o.estadistica);
        if (v == m.end() || v->is_null()) return false;
        if (comun::numero(*v, o.estadistica) < minimo) return false;
    }
    return true;
}

Falta falta_para_filtros(const Json& m, const Json& cfg) {
    Falta f;
    auto fallo = [&](const char* etiqueta, std::string_view k_m, std::string_view k_cfg, double distancia) {
        f.fallos.push_back({etiqueta, comun::en(m, k_m), comun::en(cfg, k_cfg)});
        f.distancia += distancia;
    };
    const double anual = leer_num(m, "anual"), min_anual = leer_num(cfg, "min_anual");
    if (anual < min_anual)
        fallo(textos::FALTA_ANUAL, "anual", "min_anual", (min_anual - anual) / std::max(std::abs(min_anual), 1.0));
    const double pf = leer_num(m, "pf"), min_pf = leer_num(cfg, "min_pf");
    if (pf < min_pf) fallo(textos::FALTA_PF, "pf", "min_pf", (min_pf - pf) / std::max(min_pf, 0.1));
    const double caida = leer_num(m, "caida"), max_caida = leer_num(cfg, "max_caida");
    if (caida <= max_caida)
        fallo(textos::FALTA_CAIDA, "caida", "max_caida", (max_caida - caida) / std::max(std::abs(max_caida), 1.0));
    const double ops = leer_num(m, "ops"), min_ops = leer_num(cfg, "min_ops");
    if (ops < min_ops) fallo(textos::FALTA_OPS, "ops", "min_ops", (min_ops - ops) / std::max(min_ops, 1.0));
    return f;
}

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
        std::vector<std::size_t> libres;
        for (std::size_t i = 0; i < banco.size(); ++i)
            if (!fija(banco[i])) libres.push_back(i);
        if (libres.empty()) break;
        std::size_t sale = peor_de(banco, libres);
        banco.erase(sale);
        if (dentro && sale == nueva)
            dentro = false;
        else if (dentro && sale < nueva)
            --nueva;
    }
    return dentro;
}

}  // namespace generador
