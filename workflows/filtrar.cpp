/*
 * Reduces a list of strategy ids to the best scored ones whose blind figures meet the workflow's
 * thresholds. The thresholds are read and checked before the table of strategies is loaded, so a
 * malformed one stops the step early. Each candidate then goes through the limits in turn, and the
 * survivors are sorted by score, cut to the allowed number and logged.
 */
#include <algorithm>
#include <charconv>

#include "common/numeros.hpp"
#include "workflows/flujo.hpp"
#include "workflows/interno.hpp"
#include "workflows/textos.hpp"

namespace flujo {

namespace {

// A threshold that must be a number; `min_anual` may also be a text that reads as one.
double umbral(const Json& filtro, const char* clave, bool admite_texto = false) {
    auto it = filtro.find(clave);
    if (it != filtro.end()) {
        if (it->is_number()) return it->get<double>();
        if (admite_texto && it->is_string()) {
            const std::string& s = it->get_ref<const std::string&>();
            // Only spaces and tabs are trimmed, and the number must fill the rest: " 12.5 " gives
            // 12.5, while "12%" stops at the percent sign and ends in the error below.
            auto ini = s.find_first_not_of(" \t");
            auto fin = s.find_last_not_of(" \t");
            if (ini != std::string::npos) {
                double x = 0;
                auto [p, ec] = std::from_chars(s.data() + ini, s.data() + fin + 1, x);
                if (ec == std::errc() && p == s.data() + fin + 1) return x;
            }
        }
    }
    // A missing key, a null and a value of another type end here too, so these thresholds cannot
    // be switched off with null as the optional minimums can.
    throw ErrorFlujo(con_valor(textos::UMBRAL_NO_NUMERO, clave));
}

// A blind figure, or `defecto` when it is missing or null.
double cifra(const Json& ciegas, const char* clave, double defecto) {
    auto it = ciegas.find(clave);
    if (it == ciegas.end() || it->is_null()) return defecto;
    return comun::numero(*it, clave);
}

// An optional minimum: passes when unset, else the figure must be there and reach it.
bool minimo_opcional(const Json& filtro, const Json& ciegas, const char* umbral_clave, const char* clave) {
    auto u = filtro.find(umbral_clave);
    if (u == filtro.end() || u->is_null()) return true;
    auto it = ciegas.find(clave);
    if (it == ciegas.end() || it->is_null()) return false;
    return comun::numero(*it, clave) >= comun::numero(*u, umbral_clave);
}

}  // namespace

std::vector<std::string> filtrar(const std::string& nombre, const Json& f, Json& e,
                                 const std::vector<std::string>& ids) {
    const Json& filtro = f.at("filtro");
    double min_ops = umbral(filtro, "min_ops");
    // The floor keeps out strategies without a gain: a threshold of 0 or -5 becomes 0.01, so an
    // annual figure of 0 fails.
    double min_anual = std::max(umbral(filtro, "min_anual", true), 0.01);
    double min_pf = umbral(filtro, "min_pf");
    double max_caida = umbral(filtro, "max_caida");
    std::size_t top = 10;
    if (auto it = filtro.find("top"); it != filtro.end() && comun::verdad(*it)) {
        auto n = comun::entero(*it, "top");
        // A count of zero or less becomes 0 before the unsigned conversion, where a negative would
        // turn into a huge limit.
        top = n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    Json tabla = todas();
    struct Paso {
        std::string id;
        double nota;
    };
    std::vector<Paso> pasan;
    for (const auto& id : ids) {
        auto it = tabla.find(id);
        if (it == tabla.end() || !comun::verdad(*it) || !it->is_object()) continue;
        const Json& entrada = *it;
        Json ciegas = entrada.value("ciegas", Json::object());
        if (!ciegas.is_object()) ciegas = Json::object();
        if (cifra(ciegas, "ops", 0) < min_ops) continue;
        if (cifra(ciegas, "anual", -100) < min_anual) continue;
        if (cifra(ciegas, "pf", 0) < min_pf) continue;
        // Falls are negative and the limit itself fails, unlike the minimums above: with -25, a
        // fall of -24.9 passes and -25 does not. A missing figure counts as -100.
        if (cifra(ciegas, "caida", -100) <= max_caida) continue;
        if (!minimo_opcional(filtro, ciegas, "min_sqn", "sqn")) continue;
        if (!minimo_opcional(filtro, ciegas, "min_estabilidad", "estabilidad")) continue;
        auto nota = entrada.find("nota");
        double n = 0;
        if (nota != entrada.end()) {
            // A score that is present but not a number, null included, aborts the whole step,
            // though only for a candidate that met the limits. A missing score counts as 0.
            if (!nota->is_number()) throw ErrorFlujo(con_valor(textos::NOTA_NO_NUMERO, id));
            n = nota->get<double>();
        }
        pasan.push_back({id, n});
    }
    // Stable, so equal scores keep the order of `ids`. With a, b, c scored 5, 7, 7 and a `top` of
    // 2, the result is b, c.
    std::stable_sort(pasan.begin(), pasan.end(), [](const Paso& a, const Paso& b) { return a.nota > b.nota; });
    if (pasan.size() > top) pasan.resize(top);

    std::vector<std::string> elegidas;
    std::string lista;
    for (const auto& p : pasan) {
        if (!lista.empty()) lista += ", ";
        lista += p.id;
        elegidas.push_back(p.id);
    }
    std::string linea = std::string(textos::FILTRO_PASAN) + std::to_string(elegidas.size()) + std::string(textos::DE) +
                        std::to_string(ids.size());
    if (!elegidas.empty()) linea += " (" + lista + ")";
    apuntar(nombre, e, linea);
    return elegidas;
}

}  // namespace flujo
