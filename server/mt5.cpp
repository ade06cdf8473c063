// MetaTrader 5 actions: the export script installed into every terminal found, and the import of
// the export files the user ticked, with server clocks set by hand.
#include <charconv>
#include <cmath>
#include <set>

#include "common/errores.hpp"
#include "common/formato.hpp"
#include "common/texto.hpp"
#include "server/origenes.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

constexpr std::array<std::string_view, 3> REGLAS{"europa", "eeuu", "ninguno"};

// A whole number the lenient way: a number cut toward zero, a text that spells a whole number.
std::int64_t entero_de(const Json& v, const std::string& servidor) {
    const auto malo = [&] {
        return comun::ErrorValor("el desfase de " + servidor + " no es un número entero: " + comun::forma_texto(v));
    };
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX))
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double x = v.get<double>();
        if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) throw malo();
        return static_cast<std::int64_t>(std::trunc(x));
    }
    if (!v.is_string()) throw malo();
    std::string_view s = comun::recortar(v.get_ref<const std::string&>());
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
    std::int64_t n = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) throw malo();
    return n;
}

// The clocks chosen by hand: servers whose rule is known, with the offset as a whole number.
Json relojes(const Json& d) {
    auto it = d.find("manual");
    if (it == d.end() || !comun::verdad(*it)) return Json::object();
    if (!it->is_object()) throw comun::ErrorValor("«manual» no es un objeto: " + comun::forma_texto(*it));
    Json r = Json::object();
    for (const auto& [servidor, v] : it->items()) {
        if (!v.is_object()) throw comun::ErrorValor("el reloj de " + servidor + " no es un objeto");
        auto regla = v.find("regla");
        if (regla == v.end() || !regla->is_string() ||
            std::find(REGLAS.begin(), REGLAS.end(), regla->get_ref<const std::string&>()) == REGLAS.end())
            continue;
        auto desfase = v.find("desfase");
        if (desfase == v.end()) throw comun::ErrorValor("falta el desfase de " + servidor);
        Json reloj = Json::object();
        reloj["desfase"] = entero_de(*desfase, servidor);
        reloj["regla"] = *regla;
        r[servidor] = std::move(reloj);
    }
    return r;
}

}  // namespace

Resultado mt5_instalar_script(const Json&) {
    const auto hechas = ORIGENES().instalar_script().size();
    if (hechas == 0) return {false, textos::SIN_MT5};
    return {true, comun::formato(textos::SCRIPT_INSTALADO, hechas)};
}

Resultado mt5_importar(const Json& d) {
    // Only files the export script left can be imported: any other path from the page is dropped.
    std::set<std::string> exportadas;
    for (const auto& e : ORIGENES().exportados()) {
        auto ruta = e.is_object() ? e.find("ruta") : e.end();
        if (e.is_object() && ruta != e.end() && ruta->is_string()) exportadas.insert(ruta->get<std::string>());
    }
    std::vector<std::string> elegidas;
    auto rutas = d.find("rutas");
    if (rutas != d.end() && rutas->is_array())
        for (const auto& r : *rutas)
            if (r.is_string() && exportadas.count(r.get<std::string>())) elegidas.push_back(r.get<std::string>());
    if (elegidas.empty()) return {false, textos::MARCA_ARCHIVO};

    auto manual = relojes(d);
    ImportacionMt5 r;
    try {
        r = ORIGENES().importar(elegidas, manual.empty() ? Json() : manual);
    } catch (const comun::Error& e) {
        // The import's own texts say what failed, in which file and why: whole, without the
        // kind of failure, which means nothing to the user.
        return {false, textos::ERROR + std::string(e.what())};
    }
    if (r.ok) recargar_en_segundo_plano();
    return {r.ok, r.texto};
}

}  // namespace servidor
