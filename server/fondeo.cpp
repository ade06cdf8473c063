// The funding-challenge routes over the trade memory.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "challenge/detalle.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "challenge/veredictos.hpp"
#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "common/texto.hpp"
#include "server/operaciones.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

// The status is fixed at 200 here, so a calculation that fails still reaches the page as a normal
// reply and is told apart by "ok" in the body.
Respuesta en_texto(const Json& j) {
    return {200, textos::TIPO_JSON, comun::escribir_json(j, comun::EstiloJson::respuesta())};
}

// Builds a fresh object with only "ok" and "texto". The prefix counts towards the limit of 200
// passed to the cut, so a long failure text loses its end, not its beginning.
Json fallo(const std::exception& e) {
    Json r = Json::object();
    r["ok"] = false;
    r["texto"] = comun::cortar_utf8(std::string(textos::NO_CALCULADO) + comun::texto_fallo(e), 200);
    return r;
}

std::vector<fondeo::Operacion> ciegas_de(const OpsEstrategia& o) {
    std::vector<fondeo::Operacion> r;
    // The cut itself belongs to the blind part: an operation entered exactly at `corte` is kept.
    for (const auto& op : o.ops)
        if (op.entrada_ns >= o.corte) r.push_back(op);
    return r;
}

// A decimal number as the page may write it (blanks around, sign, exponent, inf, nan); else none.
std::optional<double> decimal(const std::string& s) {
    const std::string t(comun::recortar(s));
    // strtod also reads hexadecimal, so "0x10" would come out as 16; any x is turned away before
    // the call.
    if (t.empty() || t.find_first_of("xX") != std::string::npos) return std::nullopt;
    char* fin = nullptr;
    const double v = std::strtod(t.c_str(), &fin);
    // strtod stops at the first character it can't use. For "1.5a" it stops at the "a", short of
    // the end, and the whole text is refused instead of being read as 1.5.
    if (fin != t.c_str() + t.size()) return std::nullopt;
    return v;
}

}  // namespace

Respuesta ruta_fondeo(const Peticion& p) {
    Json r = Json::object();
    try {
        const auto o = ops_de(p.param("id"));
        const auto ciegas = ciegas_de(*o);
        r["ok"] = true;
        // The two evaluations end at the same moment but start apart: the blind one at `corte`,
        // the full one at `ta`.
        r["ciegas"] = fondeo::evaluar(ciegas, o->corte, o->tr, Json(), true);
        r["ops_ciegas"] = ciegas.size();
        r["todo"] = fondeo::evaluar(o->ops, o->ta, o->tr);
        r["desde"] = pd_fecha(o->corte);
        r["hasta"] = pd_fecha(o->tr);
        // Where the selection starts: a curve, which starts at its first trade, cannot say it.
        r["inicio"] = pd_fecha(o->ta);
    } catch (const std::exception& e) {
        // Replaces the whole object, so results filled in before the exception are not sent next
        // to the failure.
        r = fallo(e);
    }
    return en_texto(r);
}

Respuesta ruta_fondeo_detalle(const Peticion& p) {
    const std::string tramo = p.param("tramo", "ciegas");
    const auto m = decimal(p.param("m"));
    const Json regla = fondeo::regla_por_id(p.param("regla"));
    Json r = Json::object();
    try {
        const auto o = ops_de(p.param("id"));
        // Any other value of "tramo" selects all the operations, measured from `ta`; an absent one
        // means the blind part.
        const bool ciegas = tramo == "ciegas";
        const auto examinadas = ciegas ? ciegas_de(*o) : o->ops;
        const Json d = fondeo::detalle(examinadas, ciegas ? o->corte : o->ta, o->tr, regla, ciegas, m);
        const bool ok = d.is_object() && !d.empty() && !comun::verdad(d.value("sin_datos", Json(false)));
        r["ok"] = ok;
        // Copied after "ok" and before "ops" and "texto", so a detail key with either of those
        // last two names is overwritten below.
        if (d.is_object())
            for (const auto& [k, v] : d.items()) r[k] = v;
        r["ops"] = examinadas.size();
        r["texto"] = ok ? Json() : Json(textos::POCAS_OPERACIONES);
    } catch (const comun::ErrorClave&) {
        // Handled ahead of the general catch, so that an ErrorClave gets the not-found text and
        // not the calculation failure one.
        r = Json{{"ok", false}, {"texto", textos::NO_ENCONTRADA_ESTRATEGIA}};
    } catch (const std::exception& e) {
        r = fallo(e);
    }
    return en_texto(r);
}

Respuesta ruta_fondeo_reglas(const Peticion&) {
    Json r = Json::object();
    r["reglas"] = fondeo::reglas();
    r["plantillas"] = fondeo::PLANTILLAS();
    comun::EstiloJson texto;  // stored rules are finite: no fallback needed
    texto.ascii = false;
    return {200, textos::TIPO_JSON, comun::escribir_json(r, texto)};
}

}  // namespace servidor
