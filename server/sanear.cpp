// The cleaning of a generator configuration from the page.
#include "server/sanear.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "challenge/reglas.hpp"
#include "common/errores.hpp"
#include "common/texto.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

// Turns the generator configuration the page sends into one whose ten cleaned keys hold known
// kinds and bounded numbers. The steps run in a fixed order and write each result back into the
// same object, so a refusal leaves the earlier rewrites in place. A value the user can correct
// comes back as a refusal text, while a wrong JSON kind throws. Keys that are absent or count as
// false take a default in most steps, and the two converters absorb numbers that arrive as text.
bool vacio(const Json& cfg, const char* k) {
    auto it = cfg.find(k);
    return it == cfg.end() || !comun::verdad(*it);
}

Json valor(const Json& cfg, const char* k) { return comun::valor_o(cfg, k, nullptr); }

// Casting a double outside the range of long long is undefined, so anything from 9.2e18 outward,
// just inside the real limit, is pinned to the extreme. NaN fails both comparisons and would reach
// the cast, so callers must rule it out first.
long long saturar(double d) {
    constexpr double tope = 9.2e18;
    return d >= tope ? std::numeric_limits<long long>::max() : d <= -tope ? std::numeric_limits<long long>::min()
                                                                          : static_cast<long long>(d);
}

}  // namespace

std::optional<double> a_decimal(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    std::string_view s = comun::recortar(v.get_ref<const std::string&>());
    // from_chars takes a minus sign but no plus, so one plus is dropped here; "+1.5" reads as 1.5
    // and "++1.5" gives nothing.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    double d = 0;
    const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec == std::errc::result_out_of_range) return s.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    // The whole text must be used up: "12abc" parses as 12 but stops early, so it gives nothing.
    if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
    return d;
}

std::optional<long long> a_entero(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // An unsigned value above the long long maximum saturates instead of wrapping to a negative
    // number.
    if (v.is_number_integer()) return v.is_number_unsigned() ? saturar(static_cast<double>(v.get<unsigned long long>()))
                                                              : v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return saturar(std::trunc(d));
    }
    if (!v.is_string()) return std::nullopt;
    std::string_view s = comun::recortar(v.get_ref<const std::string&>());
    bool menos = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        menos = s.front() == '-';
        s.remove_prefix(1);
    }
    // Only digits may follow the sign, so the texts "2.5" and "1e3" give nothing although the
    // number 2.5 gives 2. After this check the parse can fail only by overflow, which is why its
    // end pointer is ignored.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    unsigned long long n = 0;
    const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    (void)fin;
    // The magnitude of the lowest long long is one above the maximum, so that text also lands here
    // and still gets its exact value.
    if (ec != std::errc() || n > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return menos ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return menos ? -static_cast<long long>(n) : static_cast<long long>(n);
}

std::optional<std::string> sanear(Json& cfg) {
    // 1. Optional thresholds: a NaN would switch a bank filter off, so only finite numbers pass.
    for (const char* k : {"min_sqn", "min_ret_dd", "min_estabilidad"}) {
        const Json v = valor(cfg, k);
        // Null means no threshold. Only null, a missing key or an empty text lead here, so a
        // threshold of 0 is kept as a real 0.
        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) {
            cfg[k] = nullptr;
            continue;
        }
        const auto d = a_decimal(v);
        // The finite check is needed because a_decimal accepts "inf" and "nan" as texts.
        if (!d || !std::isfinite(*d)) return std::string("«") + k + textos::NO_ES_NUMERO;
        cfg[k] = *d;
    }
    // 2. Ranking.
    const Json ranking = valor(cfg, "ranking");
    if (ranking.is_array() || ranking.is_object()) throw comun::ErrorValor("«ranking» no puede ser una lista");
    bool conocido = false;
    if (ranking.is_string())
        for (const auto& r : generador::RANKINGS) conocido = conocido || r.modo == ranking.get_ref<const std::string&>();
    // Unknown texts, numbers and null fall back without a refusal; step 5 relies on the value
    // settled here.
    if (!conocido) cfg["ranking"] = "nota";
    // 3. Funding rule: the lookup always gives a rule (the first of the list for an unknown id).
    const Json regla = vacio(cfg, "fondeo_regla") ? Json("ftmo2_100k") : valor(cfg, "fondeo_regla");
    if (!regla.is_string()) throw comun::ErrorValor("«fondeo_regla» tiene que ser un texto");
    // Stores the id of the rule found, not the one received, so an unknown id does not stay in the
    // configuration.
    cfg["fondeo_regla"] = fondeo::regla_por_id(regla.get<std::string>()).at("id");
    // 4. Personal weights.
    const Json pesos = vacio(cfg, "pesos") ? Json::object() : valor(cfg, "pesos");
    if (!pesos.is_object()) throw comun::ErrorValor("«pesos» tiene que ser un registro");
    Json limpios = Json::object();
    for (auto it = pesos.begin(); it != pesos.end(); ++it) {
        bool escala = false;
        for (const auto& e : generador::ESCALAS) escala = escala || e.estadistica == it.key();
        // Skipped before its value is read, so a malformed weight under an unknown name cannot
        // cause a refusal.
        if (!escala) continue;
        const auto d = a_decimal(it.value());
        if (!d || !std::isfinite(*d)) return std::string(textos::PESOS_NUMEROS);
        // A weight of 7.5 becomes 5 and one of -1 becomes 0, which step 5 then does not count.
        limpios[it.key()] = std::clamp(*d, 0.0, 5.0);
    }
    cfg["pesos"] = limpios.empty() ? Json() : limpios;
    // 5. The personal ranking needs a weight above zero.
    if (cfg["ranking"] == "personal") {
        bool alguno = false;
        for (const auto& [k, w] : limpios.items()) alguno = alguno || w.get<double>() > 0;
        if (!alguno) return std::string(textos::PON_PESO);
    }
    // 6. Entry kinds, repeats kept; a text reads as its characters, none of which is a kind.
    const Json entradas = vacio(cfg, "entradas") ? Json::array({"mercado"}) : valor(cfg, "entradas");
    if (!entradas.is_array() && !entradas.is_string()) throw comun::ErrorValor("«entradas» tiene que ser una lista");
    Json tipos = Json::array();
    if (entradas.is_array())
        for (const auto& e : entradas)
            if (e.is_string() && generador::es_entrada(e.get_ref<const std::string&>())) tipos.push_back(e);
    cfg["entradas"] = tipos.empty() ? Json::array({"mercado"}) : tipos;
    // 7. Multi-time-frame flag.
    cfg["multi_tf"] = !vacio(cfg, "multi_tf");
    // 8. Minimum trades: never a refusal.
    const auto ops = vacio(cfg, "min_ops") ? std::optional<long long>(30) : a_entero(valor(cfg, "min_ops"));
    // Unreadable text gives 30, 12 is raised to 30 and 250 stays; there is no upper limit.
    cfg["min_ops"] = std::max(30LL, ops.value_or(30));
    // 9. Population.
    const auto pob = vacio(cfg, "poblacion") ? std::optional<long long>(150) : a_entero(valor(cfg, "poblacion"));
    if (!pob) return std::string(textos::POBLACION_NUMERO);
    // Unlike the minimum trades, unreadable text was refused above; readable numbers are pulled
    // into range, so 5 becomes 20 and 1000 becomes 400.
    cfg["poblacion"] = std::clamp(*pob, 20LL, 400LL);
    return std::nullopt;
}

}  // namespace servidor
