// Hand-made strategy actions: the editor test and the save into the bank.
#include "common/errores.hpp"
#include "generator/examen/editor.hpp"
#include "generator/genoma/config.hpp"
#include "server/acciones_usuario.hpp"
#include "server/sanear.hpp"
#include "server/servidor.hpp"
#include "server/textos.hpp"

namespace servidor {

std::optional<Json> config_editor(const Json& d) {
    const Json pedida = registro_de(d, "config");
    // No default is filled in: what the examinations require is theirs to say.
    Json cfg = Json::object();
    for (const auto& [k, v] : generador::CONFIG_INICIAL().items())
        if (auto p = pedida.find(k); p != pedida.end()) cfg[k] = *p;
    for (const char* k : {"sim", "tf"})
        if (!comun::verdad(comun::valor_o(cfg, k, nullptr))) return std::nullopt;
    const auto lado = a_entero(comun::valor_o(cfg, "lado", 1));
    if (!lado) throw comun::ErrorValor("«lado» tiene que ser un número entero");
    cfg["lado"] = *lado > 0 ? 1 : -1;
    return cfg;
}

Resultado editor_probar(const Json& d) {
    const auto cfg = config_editor(d);
    if (!cfg) return {false, textos::ELIGE_MERCADO_TF};
    const Json r = generador::probar_editor(*cfg, registro_de(d, "gen"), comun::verdad(comun::valor_o(d, "solo_reglas", nullptr)));
    // The page reads this inner text with a tolerant reader: bare NaN and Infinity stay.
    comun::EstiloJson estilo;
    estilo.ascii = false;
    return {comun::verdad(comun::valor_o(r, "ok", false)), comun::escribir_json(r, estilo)};
}

Resultado editor_guardar(const Json& d) {
    const auto cfg = config_editor(d);
    if (!cfg) return {false, textos::ELIGE_MERCADO_TF};
    // Held through the save, so "iniciar" cannot start the generator between check and write.
    auto cerrojo = cerrojo_tarea("generar");
    if (en_marcha()) return {false, textos::EDITOR_GENERADOR};
    const auto g = generador::guardar_editor(*cfg, registro_de(d, "gen"));
    return {g.aceptada, g.texto};
}

}  // namespace servidor
