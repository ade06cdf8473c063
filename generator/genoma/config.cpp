#include "generator/genoma/config.hpp"

#include <string>

#include "generator/genoma/catalogo.hpp"

namespace generador {

namespace {

Json hacer_config_inicial() {
    Json piezas = Json::array();
    for (const auto& s : SENALES) piezas.push_back(std::string(s.clave));
    Json filtros = Json::array();
    for (const auto& f : FILTROS)
        if (!f.intradia) filtros.push_back(std::string(f.clave));
    Json c = Json::object();
    c["clase"] = "accion";
    c["sim"] = "NVDA";
    c["tf"] = "4h";
    c["lado"] = 1;
    c["piezas"] = std::move(piezas);
    c["filtros"] = std::move(filtros);
    c["poblacion"] = 150;
    c["generaciones"] = 0;
    c["max_filtros"] = 2;
    c["salidas"] = Json::array({"fija", "arrastre", "contraria"});
    c["breakeven"] = true;
    c["cierre_sesion"] = true;
    c["min_ops"] = 30;
    c["min_anual"] = 10.0;
    c["min_pf"] = 1.3;
    c["max_caida"] = -30.0;
    c["semilla"] = nullptr;
    c["tamano"] = "riesgo";
    c["riesgo_pct"] = 1.0;
    c["cartera"] = nullptr;
    c["entradas"] = Json::array({"mercado"});
    c["multi_tf"] = false;
    c["ranking"] = "nota";
    c["pesos"] = nullptr;
    c["fondeo_regla"] = "ftmo2_100k";
    c["min_sqn"] = nullptr;
    c["min_ret_dd"] = nullptr;
    c["min_estabilidad"] = nullptr;
    return c;
}

template <std::size_t N>
Json mapa(const std::array<Escala, N>& tabla) {
    Json out = Json::object();
    for (const auto& e : tabla) out[std::string(e.estadistica)] = e.unidad;
    return out;
}

}  // namespace

const Json& CONFIG_INICIAL() {
    static const Json config = hacer_config_inicial();
    return config;
}

Json con_defectos(const Json& dada) {
    Json c = CONFIG_INICIAL();
    if (!dada.is_object()) return c;
    for (auto it = dada.begin(); it != dada.end(); ++it) c[it.key()] = it.value();
    return c;
}

const std::array<Ranking, 10> RANKINGS = {{
    {"nota", "Nota (rentabilidad / caída × factor)"},
    {"ret_dd", "Rentabilidad / caída"},
    {"sqn", "SQN (calidad del sistema)"},
    {"sharpe", "Sharpe"},
    {"sortino", "Sortino"},
    {"estabilidad", "Estabilidad de la curva (R²)"},
    {"anual", "Rentabilidad anual"},
    {"pf", "Factor de beneficio"},
    {"personal", "A tu medida (pesos)"},
    {"fondeo", "Aprobar un examen de fondeo"},
}};

const std::array<Escala, 10> ESCALAS = {{
    {"anual", 50.0},
    {"ret_dd", 3.0},
    {"pf", 2.0},
    {"sqn", 3.0},
    {"sharpe", 2.0},
    {"sortino", 3.0},
    {"estabilidad", 1.0},
    {"aciertos", 60.0},
    {"caida", 30.0},
    {"ulcer", 10.0},
}};

const std::array<Escala, 3> PESOS_INICIALES = {{{"ret_dd", 1.0}, {"sqn", 1.0}, {"estabilidad", 1.0}}};

Json rankings_json() {
    Json out = Json::object();
    for (const auto& r : RANKINGS) out[std::string(r.modo)] = std::string(r.etiqueta);
    return out;
}
Json escalas_json() {
    return mapa(ESCALAS);
}
Json pesos_iniciales_json() {
    return mapa(PESOS_INICIALES);
}

}  // namespace generador
