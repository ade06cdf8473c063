// The live-challenge view: each challenge replayed from its start day to the last candle, and
// the refresh of the markets whose data are old.
#include "server/directo.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "challenge/directo.hpp"
#include "challenge/reglas.hpp"
#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "common/numeros.hpp"
#include "download/catalogo.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/lab/preparar.hpp"
#include "paths/rutas.hpp"
#include "robustness/grafico.hpp"
#include "server/estado.hpp"
#include "server/operaciones.hpp"
#include "server/servidor.hpp"
#include "server/textos.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace {

constexpr const char* TAREA_DESCARGA = "descargar";

std::string sin_y(std::string s) {
    // The search resumes at the erased position, so repeated marks go too: "Y-Y-ABC" becomes
    // "ABC". The mark is removed wherever it stands, not just at the start.
    for (auto p = s.find("Y-"); p != std::string::npos; p = s.find("Y-", p)) s.erase(p, 2);
    return s;
}

std::string texto_de(const Json& v) { return v.is_string() ? v.get<std::string>() : comun::forma_texto(v); }

// Market label -> when a refresh was last asked for it. Test and set are one step under the lock.
struct Actualizados {
    std::mutex m;
    std::map<std::string, double> cuando;
};

Actualizados& ACTUALIZADOS() {
    static Actualizados a;
    return a;
}

// True when `mercado` is due a refresh now, its time then set to `ahora`.
bool toca_refrescar(const std::string& mercado, double ahora) {
    auto& a = ACTUALIZADOS();
    std::lock_guard l(a.m);
    auto it = a.cuando.find(mercado);
    // A market with no mark counts as asked in 1970, so its first request is always due. With a
    // wait of 1800 s, a mark set at 10000 blocks until 11800 inclusive.
    if (ahora - (it == a.cuando.end() ? 0.0 : it->second) <= ESPERA_REFRESCO_S) return false;
    // The mark records the asking, not a finished download, so a refresh that fails is not
    // repeated on every view.
    a.cuando[mercado] = ahora;
    return true;
}

// Markets no current challenge follows leave the map, so it never outgrows the file.
void conservar_solo(const std::set<std::string>& seguidos) {
    // An empty set clears the whole map.
    auto& a = ACTUALIZADOS();
    std::lock_guard l(a.m);
    std::erase_if(a.cuando, [&](const auto& par) { return !seguidos.contains(par.first); });
}

// The result points into `banco`, so the caller must keep that parse alive while using it; null
// means no entry has the id.
const Json* en_banco(const Json& banco, const Json& ident) {
    for (const auto& e : banco)
        if (e.is_object() && e.contains("id") && e["id"] == ident) return &e;
    return nullptr;
}

struct Calculado {
    Json registro;
    // Kept unrounded for the staleness test; the record carries a copy rounded to one decimal.
    double horas = 0;
    Json ids;
};

// The state of challenge `r` on strategy `x`; failures reach the caller.
Calculado calcular(const Json& r, const Json& x, double ahora) {
    std::vector<fondeo::Operacion> ops;
    std::int64_t fin = 0;
    const std::int64_t inicio_ns = comun::entero(comun::en(r, "inicio_ns"), "inicio_ns");
    const std::string tf = texto_de(comun::en(x, "tf"));
    {
        // The laboratories are shared with every other request of the process.
        std::lock_guard l(generador::CERROJO());
        const auto p = generador::preparar(x);
        // With no entry in `p.mb` the end of the replay is `p.seg.tb`; otherwise it is the last
        // candle of the first one, and having no candles is an error.
        if (p.mb.empty()) {
            fin = p.seg.tb;
        } else {
            const auto d = p.lab->datos(p.mb.front(), comun::texto(comun::en(p.c, "tf"), "tf"));
            if (!d || d->ts.empty()) throw comun::ErrorValor("el mercado " + texto_de(x["mercado"]) + " no tiene velas");
            fin = d->ts.back();
        }
        // Still under the laboratory lock, which covers the replay as well as the preparation.
        // Each operation is copied out, so the rest of the function works without the lock.
        for (const auto& o : p.lab->correr(p.c, p.mb, inicio_ns, fin + 1)) ops.push_back({o.entrada, o.salida, o.neto});
    }
    const Json regla = fondeo::regla_por_id(texto_de(comun::valor_o(r, "regla", "")));
    const Json m = comun::valor_o(r, "m", nullptr);
    // A challenge without "m" is replayed with a multiplier of 1.
    const double mult = m.is_null() ? 1.0 : comun::numero(m, "m");
    const Json e = fondeo::directo(ops, inicio_ns, fin, regla, mult);

    Calculado c;
    // Later writes win: the stored challenge first, then the replay's fields over it, then the
    // fixed fields below over both.
    c.registro = r;
    for (const auto& [k, v] : e.items()) c.registro[k] = v;
    // `fin` is in nanoseconds and `ahora` in seconds. A last candle 9000 s old gives 2.5 hours,
    // past the HORAS_SIN_DATOS limit of 2.
    c.horas = (ahora - static_cast<double>(fin) / 1e9) / 3600.0;
    c.ids = _fuente_gratis(x);
    c.registro["regla_nombre"] = comun::en(regla, "nombre");
    c.registro["capital"] = comun::en(regla, "capital");
    c.registro["moneda"] = comun::valor_o(regla, "moneda", "USD");
    c.registro["mercado"] = sin_y(texto_de(comun::en(x, "mercado")));
    c.registro["tf"] = tf;
    c.registro["ultima_vela"] = pd_fecha(fin);
    c.registro["horas_sin_datos"] = comun::redondear(c.horas, 1);
    c.registro["gratis"] = !c.ids.empty();
    return c;
}

Json con_error(const Json& r, const std::string& texto) {
    Json s = r;
    s["error"] = texto;
    return s;
}

}  // namespace

Directo& DIRECTO() {
    // Built on first use. The three lambdas fill the struct by position, so their order must
    // follow its members: clock, dispatcher, chart.
    static Directo d{
        [] {
            using namespace std::chrono;
            return duration<double>(system_clock::now().time_since_epoch()).count();
        },
        [](const Json& pedido) { return accion(pedido); },
        [](const std::string& ident) { return robustez::montecarlo_visual(ident); },
    };
    return d;
}

std::filesystem::path RETOS() { return rutas::USUARIO() / "fondeo_directo.json"; }

Json _fuente_gratis(const Json& x) {
    const std::string mercado = texto_de(comun::en(x, "mercado"));
    const std::string clase = texto_de(comun::en(x, "clase"));
    const std::string sim = sin_y(mercado);
    // The "Y-" mark decides the candle size before it is dropped from the symbol: marked markets
    // ask for daily candles, the rest for hourly ones.
    const std::string velas = mercado.starts_with("Y-") ? "1d" : "1h";
    const Json fuentes = generador::leer(rutas::USUARIO() / "fuentes_datos.json", Json::object());
    if (fuentes.is_object()) {
        // The key uses the label with its "Y-" mark still on, unlike the symbol compared with the
        // catalogue below.
        const Json entrada = comun::valor_o(fuentes, clase + "_" + mercado, Json::object());
        // Markets the user keeps up to date with their own terminal or broker.
        const Json fuente = comun::valor_o(entrada, "fuente", nullptr);
        if (fuente == "mt5" || fuente == "corredor") return Json::array();
    }
    // The catalogue comes before the Yahoo fallback because its row names the source to use. With
    // class "indices" and market "Y-ABC", the fallback would give "yahoo:indices:ABC:1d".
    for (const auto& [codigo, filas] : descargar::CATALOGO()) {
        if (codigo != clase) continue;
        for (const auto& f : filas)
            if (f.sim == sim) return Json::array({f.fuente + ":" + clase + ":" + sim + ":" + velas});
    }
    if (descargar::simbolo_ok(sim)) return Json::array({"yahoo:" + clase + ":" + sim + ":" + velas});
    return Json::array();
}

// Replays each stored challenge, collects the download ids of the stale markets, and asks for them
// in one request after the loop. A failure in one replay becomes that challenge's "error" text and
// the others still show.
Json retos_directo() {
    const Json retos = generador::leer(RETOS(), Json::array());
    Json salida = Json::array();
    if (!retos.is_array() || retos.empty()) {
        // With no challenges nothing is followed, so all refresh marks are dropped.
        conservar_solo({});
        return salida;
    }
    const double ahora = DIRECTO().reloj();
    // Held until the function returns, because `x` points into this parse for entries found in the
    // bank.
    const auto leido = banco_leido();
    const Json& banco = *leido;
    std::set<std::string> pedir, seguidos;
    for (const auto& r : retos) {
        // Unlike a failed replay, an entry that is no record fails the whole view.
        if (!r.is_object()) throw comun::ErrorValor("un reto en directo no es un registro: " + comun::forma_texto(r));
        const Json* x = en_banco(banco, comun::valor_o(r, "estrategia", nullptr));
        // The bank entry wins; the copy stored in the challenge serves when the strategy is not in
        // the bank. `copia` lives as long as this pass of the loop, which is as long as `x` points
        // to it.
        const Json copia = x ? Json() : comun::valor_o(r, "copia", nullptr);
        if (!x) x = &copia;
        if (!comun::verdad(*x)) {
            salida.push_back(con_error(r, textos::FUERA_DEL_BANCO));
            continue;
        }
        // Noted before the replay, so a challenge that fails to compute still keeps its market's
        // refresh mark.
        if (x->is_object() && x->contains("mercado")) seguidos.insert(texto_de((*x)["mercado"]));
        try {
            auto c = calcular(r, *x, ahora);
            // The order matters: toca_refrescar() sets the mark when it says yes, so it must run
            // only for a market already found stale.
            if (c.horas > HORAS_SIN_DATOS && toca_refrescar(texto_de((*x)["mercado"]), ahora))
                for (const auto& i : c.ids) pedir.insert(i.get<std::string>());
            salida.push_back(std::move(c.registro));
        } catch (...) {
            const auto fallo = comun::texto_fallo(std::current_exception());
            salida.push_back(con_error(r, comun::cortar_utf8(std::string(textos::NO_CALCULADO) + fallo, 200)));
        }
    }
    conservar_solo(seguidos);
    // `pedir` is a set, so two challenges on one market ask for it once. Nothing is sent while a
    // download is running.
    if (!pedir.empty() && !tareas::viva(TAREA_DESCARGA)) {
        Json d = Json::object();
        d["accion"] = "descargar";
        d["ids"] = Json::array();
        for (const auto& i : pedir) d["ids"].push_back(i);
        d["anos"] = 1;
        try {
            DIRECTO().despachar(d);
        } catch (...) {
            // A refused or failed refresh changes nothing in the view.
            informar_fallo("retos en directo");
        }
    }
    return salida;
}

std::optional<double> actualizado(const std::string& mercado) {
    auto& a = ACTUALIZADOS();
    std::lock_guard l(a.m);
    auto it = a.cuando.find(mercado);
    // Nothing means never asked, or dropped since by conservar_solo() or olvidar_actualizados().
    if (it == a.cuando.end()) return std::nullopt;
    return it->second;
}

void olvidar_actualizados() {
    auto& a = ACTUALIZADOS();
    std::lock_guard l(a.m);
    a.cuando.clear();
}

Respuesta ruta_fondeo_directo(const Peticion&) {
    Json r = Json::object();
    r["ok"] = true;
    r["retos"] = retos_directo();
    return {200, textos::TIPO_JSON, comun::escribir_json(r, comun::EstiloJson::respuesta())};
}

}  // namespace servidor
