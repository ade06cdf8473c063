// Read routes of the data-source pages: the MetaTrader 5 state, the broker probe and contract
// search, and the market search of the download page.
#include "common/fallos.hpp"
#include "common/texto.hpp"
#include "import/instalaciones.hpp"
#include "server/origenes.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

Respuesta json(const Json& j) { return {200, textos::TIPO_JSON, comun::escribir_json(j, comun::EstiloJson::respuesta())}; }

// Digits of the "puerto" parameter, at most five; "0" (every known port) when none.
std::string puerto_de(const Peticion& p) {
    std::string puerto;
    for (char c : p.param("puerto"))
        if (c >= '0' && c <= '9' && puerto.size() < 5) puerto += c;
    return puerto.empty() ? "0" : puerto;
}

}  // namespace

Respuesta mt5_estado(const Peticion&) {
    auto& o = ORIGENES();
    const auto instalaciones = o.instalaciones();
    Json r = Json::object();
    r["instalaciones"] = instalaciones;
    Json script = Json::array();
    const std::string compilado = std::string(pasavelas::SCRIPT) + ".ex5";
    for (const auto& i : instalaciones) {
        std::error_code ec;
        script.push_back(std::filesystem::exists(std::filesystem::path(i) / "Scripts" / compilado, ec));
    }
    r["script"] = std::move(script);
    r["exportados"] = o.exportados();
    auto guardados = pasavelas::_leer(o.servidores(), Json::object());
    if (!guardados.is_object()) throw comun::ErrorValor("los relojes de servidores guardados no son un objeto");
    Json servidores = Json::object();
    for (const auto& [nombre, reloj] : guardados.items()) {
        if (!reloj.is_object()) throw comun::ErrorValor("el reloj guardado de " + nombre + " no es un objeto");
        Json copia = reloj;
        // A record without an offset (a clock still being found, or cleared by hand) is not
        // one the describer can read; the page shows it as not found yet.
        const auto desfase = reloj.find("desfase");
        const bool conocido = desfase != reloj.end() && desfase->is_number();
        copia["texto"] = conocido ? o.describir(reloj) : std::string(textos::SIN_AVERIGUAR);
        servidores[nombre] = std::move(copia);
    }
    r["servidores"] = std::move(servidores);
    return json(r);
}

Respuesta corredor_probar(const Peticion& p) { return json(ORIGENES().corredor({"probar", puerto_de(p)})); }

Respuesta corredor_buscar(const Peticion& p) {
    return json(ORIGENES().corredor({"buscar", puerto_de(p), std::string(comun::cortar(p.param("q"), 30))}));
}

Respuesta buscar_mercado(const Peticion& p) {
    auto b = ORIGENES().buscar(std::string(comun::cortar(p.param("q"), 40)), pares_mercado(MERCADOS()));
    Respuesta r = json(b.lista);
    // The list alone cannot tell an empty answer from a source that never answered.
    if (!b.sin_respuesta.empty()) {
        std::string fuentes;
        for (const auto& f : b.sin_respuesta) fuentes += (fuentes.empty() ? "" : ", ") + f;
        r.cabeceras.emplace_back(CABECERA_SIN_RESPUESTA, fuentes);
    }
    return r;
}

ParesMercado pares_mercado(const std::shared_ptr<const Json>& lista) {
    // Before the first scan the set is empty, not a failure.
    ParesMercado hay;
    if (lista && lista->is_array())
        for (const auto& m : *lista)
            hay.emplace(comun::texto(comun::en(m, "clase")), comun::texto(comun::en(m, "sim")));
    return hay;
}

}  // namespace servidor
