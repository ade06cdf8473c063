/*
 * Builds the default configuration, lays given settings over it, and turns its ranking and
 * threshold keys into typed values. Criterios::de reads the keys once and keeps the results, while
 * CriteriosJson holds a pointer and reads the record at each call. Both go through the same
 * helpers, so a key means the same in either. Criterios reads weights and the fondeo rule only
 * under their own ranking. The ranking, scale and weight tables are also given out as JSON
 * objects.
 */
#include "generator/genoma/config.hpp"

#include <algorithm>
#include <string>

#include "common/errores.hpp"
#include "generator/genoma/catalogo.hpp"

namespace generador {

namespace {

// Takes its lists from the catalogue tables, so a new entry there joins the defaults by itself.
// Signals go in whether intraday or not; intraday filters are left out.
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
    // The kind of each literal is kept: 30 is stored as an integer and 10.0 as a decimal, and
    // Criterios::umbral hands back the JSON as it stands here.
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
    // Null means no threshold: umbral_opcional returns nothing for it, as for a missing key.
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

// Made on the first call and shared from then on; the language runs that construction once even
// when several threads arrive together.
const Json& CONFIG_INICIAL() {
    static const Json config = hacer_config_inicial();
    return config;
}

// The merge is one level deep: a given list or record replaces the default whole. A given null
// also wins, so {"max_filtros": null} leaves null there, not 2.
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

// Also the list of what may be weighed: pesos_de drops any other name. "aciertos", "caida" and
// "ulcer" can carry a weight though RANKINGS has no mode for them.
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

// Here the field unidad holds a weight. The unit still comes from ESCALAS, so a name absent there
// would be dropped by pesos_de.
const std::array<Escala, 3> PESOS_INICIALES = {{{"ret_dd", 1.0}, {"sqn", 1.0}, {"estabilidad", 1.0}}};

// The view returned points into RANKINGS, not into the argument, so it stays valid after the JSON
// is gone.
std::string_view modo_ranking(const Json& ranking) {
    if (!ranking.is_string()) return {};
    for (const Ranking& r : RANKINGS)
        if (r.modo == ranking.get_ref<const std::string&>()) return r.modo;
    return {};
}

std::vector<Peso> pesos_de(const Json& dados) {
    Json pesos = dados;
    if (!comun::verdad(pesos)) pesos = pesos_iniciales_json();
    if (!pesos.is_object()) throw comun::ErrorValor("pesos: se esperaba un registro de pesos");
    std::vector<Peso> r;
    for (const auto& [k, w] : pesos.items()) {
        const auto escala = std::find_if(ESCALAS.begin(), ESCALAS.end(), [&](const Escala& e) { return e.estadistica == k; });
        // Skipped before the weight is converted, so a bad value under an unknown name raises
        // nothing: {"sqn": 2, "otro": "x"} gives one weight, sqn with unit 3.0 and weight 2.
        if (escala == ESCALAS.end() || !comun::verdad(w)) continue;
        r.push_back({k, escala->unidad, comun::numero(w, k)});
    }
    return r;
}

namespace {

constexpr std::string_view BASICOS[] = {"min_ops", "min_anual", "min_pf", "max_caida"};

// Zero is a real threshold here; only null or a missing key means none.
std::optional<double> umbral_opcional(const Json& cfg, std::string_view clave) {
    const auto it = cfg.find(clave);
    if (it == cfg.end() || it->is_null()) return std::nullopt;
    return comun::numero(*it, clave);
}

// The fallback repeats the default in hacer_config_inicial; the two must change together.
std::string regla_de(const Json& cfg) {
    const Json regla = comun::valor_o(cfg, "fondeo_regla", nullptr);
    return comun::verdad(regla) ? comun::texto(regla, "fondeo_regla") : std::string("ftmo2_100k");
}

}  // namespace

Criterios Criterios::de(const Json& cfg) {
    Criterios c;
    // These four keys are required, and a missing one fails here. Another name in BASICOS needs a
    // larger basicos_ too, as the loop fills one slot per name.
    for (std::size_t i = 0; i < std::size(BASICOS); ++i) {
        const Json& v = comun::en(cfg, BASICOS[i]);
        c.basicos_[i] = {BASICOS[i], comun::numero(v, BASICOS[i]), v};
    }
    c.min_sqn_ = umbral_opcional(cfg, "min_sqn");
    c.min_ret_dd_ = umbral_opcional(cfg, "min_ret_dd");
    c.min_estabilidad_ = umbral_opcional(cfg, "min_estabilidad");
    c.ranking_ = modo_ranking(comun::valor_o(cfg, "ranking", nullptr));
    // A malformed "pesos" therefore stops the run only under "personal"; other rankings leave the
    // list empty.
    if (c.ranking_ == "personal") c.pesos_ = pesos_de(comun::valor_o(cfg, "pesos", nullptr));
    if (c.ranking_ == "fondeo") c.fondeo_regla_ = regla_de(cfg);
    return c;
}

double Criterios::numero(std::string_view umbral) const {
    for (const Umbral& u : basicos_)
        if (u.clave == umbral) return u.valor;
    throw comun::ErrorClave(std::string(umbral));
}

Json Criterios::umbral(std::string_view umbral) const {
    for (const Umbral& u : basicos_)
        if (u.clave == umbral) return u.texto;
    throw comun::ErrorClave(std::string(umbral));
}

std::optional<double> Criterios::opcional(std::string_view umbral) const {
    if (umbral == "min_sqn") return min_sqn_;
    if (umbral == "min_ret_dd") return min_ret_dd_;
    if (umbral == "min_estabilidad") return min_estabilidad_;
    throw comun::ErrorClave(std::string(umbral));
}

double CriteriosJson::numero(std::string_view umbral) const { return comun::numero(comun::en(*cfg_, umbral), umbral); }

Json CriteriosJson::umbral(std::string_view umbral) const { return comun::en(*cfg_, umbral); }

// Accepts any key, unlike Criterios::opcional, which throws for a name outside its three.
std::optional<double> CriteriosJson::opcional(std::string_view umbral) const { return umbral_opcional(*cfg_, umbral); }

std::string_view CriteriosJson::ranking() const { return modo_ranking(comun::valor_o(*cfg_, "ranking", nullptr)); }

std::vector<Peso> CriteriosJson::pesos() const { return pesos_de(comun::valor_o(*cfg_, "pesos", nullptr)); }

std::string CriteriosJson::fondeo_regla() const { return regla_de(*cfg_); }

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
