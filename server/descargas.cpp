// Downloads: the public download and its queue, the broker download, and the follow-up that
// makes each finished series usable and starts the queue when the download ends.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "common/fallos.hpp"
#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "common/texto.hpp"
#include "generator/banco/almacen.hpp"
#include "server/origenes.hpp"
#include "server/textos.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace {

constexpr const char* CLAVE = "descargar";
constexpr std::array<std::string_view, 7> TIPOS_IB{"STK", "IND", "CASH", "CMDTY", "FUT", "CONTFUT", "CRYPTO"};

std::string texto_de(const Json& v) { return v.is_string() ? v.get<std::string>() : comun::forma_texto(v); }

// A value read as a decimal the lenient way: numbers as they are, texts that spell a decimal
// (blanks around, a sign, "nan", "inf"); nothing for anything else.
std::optional<double> decimal_de(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    std::string_view s = comun::recortar(v.get_ref<const std::string&>());
    bool menos = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        menos = s[0] == '-';
        s.remove_prefix(1);
    }
    double x = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    if (s.empty() || s[0] == '+' || s[0] == '-' || r.ec == std::errc::invalid_argument || r.ptr != s.data() + s.size())
        return std::nullopt;
    // Too large reads as infinity, too small as zero.
    if (r.ec == std::errc::result_out_of_range) x = std::strtod(std::string(s).c_str(), nullptr);
    return menos ? -x : x;
}

// The years of a download: 2 when missing or not a number, then kept within 0.25..10.
double anos_de(const Json& d) {
    auto it = d.find("anos");
    double anos = it != d.end() && comun::verdad(*it) ? decimal_de(*it).value_or(2.0) : 2.0;
    if (!(anos < 10)) anos = 10.0;
    if (!(anos > 0.25)) anos = 0.25;
    return anos;
}

// The list under `clave` when it is one; any other value, missing or empty reads as no items.
const Json& lista_de(const Json& d, const char* clave) {
    static const Json vacia = Json::array();
    auto it = d.find(clave);
    return it != d.end() && it->is_array() ? *it : vacia;
}

void escribir_estado(std::size_t total, const char* actual) {
    Json e = Json::object();
    e["en_marcha"] = true;
    e["total"] = total;
    e["hechos"] = 0;
    e["actual"] = actual;
    e["errores"] = Json::array();
    generador::escribir(ORIGENES().estado(), e);
}

// Starts the task. When it cannot start, the status says so instead of "starting" for ever,
// and the failure goes on to the caller.
void lanzar_descarga(const std::string& nombre, const std::vector<Json>& args) {
    try {
        ORIGENES().lanzar(CLAVE, nombre, args);
    } catch (...) {
        const auto fallo = comun::cortar_utf8(comun::texto_fallo(std::current_exception()), 200);
        try {
            auto e = generador::leer(ORIGENES().estado(), Json::object());
            if (!e.is_object()) e = Json::object();
            e["en_marcha"] = false;
            e["errores"] = Json::array({fallo});
            generador::escribir(ORIGENES().estado(), e);
        } catch (...) {
            informar_fallo("descarga");
        }
        throw;
    }
    ORIGENES().seguir();
}

Resultado encolar(const std::vector<std::string>& ids) {
    const auto ruta = COLA_DESCARGA();
    auto leida = comun::leer_archivo_json(ruta);
    if (leida.estado == comun::EstadoLectura::danado || (leida.estado == comun::EstadoLectura::ok && !leida.valor.is_array()))
        return {false, comun::formato(textos::COLA_DANADA, ruta.string().c_str())};
    Json cola = leida.estado == comun::EstadoLectura::ok ? leida.valor : Json::array();
    const Json antes = cola;
    std::size_t nuevas = 0;
    for (const auto& i : ids) {
        if (std::find(antes.begin(), antes.end(), Json(i)) != antes.end()) continue;
        cola.push_back(i);
        ++nuevas;
    }
    generador::escribir(ruta, cola);
    return {true, comun::formato(textos::COLA_ANADIDAS, nuevas, nuevas == 1 ? "añadida" : "añadidas")};
}

// Entries of a value as the broker request counts them.
std::size_t entradas(const Json& v) {
    if (v.is_array() || v.is_object()) return v.size();
    if (v.is_string()) return comun::largo(v.get_ref<const std::string&>());
    throw comun::ErrorValor("«velas» no es una lista: " + comun::forma_texto(v));
}

bool numero_igual(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    return a == b;
}

void reconstruir() {
    try {
        cargar_mercados();
    } catch (...) {
        informar_fallo("mercados");
    }
}

}  // namespace

Resultado descargar(const Json& d) {
    std::vector<std::string> ids;
    for (const auto& v : lista_de(d, "ids")) {
        if (ids.size() == MAX_IDS) break;
        auto i = texto_de(v);
        if (ORIGENES().id_valido(i)) ids.push_back(std::move(i));
    }
    if (ids.empty()) return {false, textos::ELIGE_MERCADO};

    // The check, the queue and the start are one step against other requests and against the
    // follow-up emptying the queue, so no id joins a queue that nobody will take.
    auto l = cerrojo_tarea(CLAVE);
    std::lock_guard c(cerrojo_cola());
    if (tareas::viva(CLAVE)) return encolar(ids);

    const double anos = anos_de(d);
    std::string lista;
    for (const auto& i : ids) lista += (lista.empty() ? "" : ",") + i;
    escribir_estado(ids.size(), textos::EMPEZANDO);
    lanzar_descarga("descargar", {Json(lista), Json(anos)});
    return {true, comun::formato(textos::DESCARGANDO, ids.size(), ids.size() == 1 ? "serie" : "series")};
}

Resultado corredor_descargar(const Json& d) {
    auto l = cerrojo_tarea(CLAVE);
    if (tareas::viva(CLAVE)) return {false, textos::DESCARGA_EN_MARCHA};
    Json items = Json::array();
    for (const auto& v : lista_de(d, "items")) {
        if (items.size() == MAX_ITEMS) break;
        if (!v.is_object()) continue;
        auto tipo = v.find("tipo");
        if (tipo == v.end() || !tipo->is_string()) continue;
        if (std::find(TIPOS_IB.begin(), TIPOS_IB.end(), tipo->get_ref<const std::string&>()) != TIPOS_IB.end())
            items.push_back(v);
    }
    if (items.empty()) return {false, textos::ELIGE_MERCADO_IB};

    auto valor = [&](const char* clave, Json defecto) {
        auto it = d.find(clave);
        return it != d.end() && comun::verdad(*it) ? *it : defecto;
    };
    Json peticion = Json::object();
    peticion["puerto"] = comun::valor_o(d, "puerto", Json());
    peticion["items"] = items;
    peticion["velas"] = valor("velas", Json::array({"1h", "1d"}));
    peticion["anos"] = valor("anos", 10);
    const auto total = items.size() * entradas(peticion["velas"]);
    escribir_estado(total, textos::CONECTANDO_IB);
    lanzar_descarga("corredor", {Json("descargar"), Json(comun::escribir_json(peticion))});
    return {true, comun::formato(textos::DESCARGANDO_IB, items.size(), items.size() == 1 ? "mercado" : "mercados")};
}

Json estado_descarga() {
    // Under the task key's lock: a start writes the status before its task exists.
    auto l = cerrojo_tarea(CLAVE);
    Json e = generador::leer(ORIGENES().estado(), Json::object());
    if (e.is_object() && comun::verdad(comun::valor_o(e, "en_marcha", false)) && !en_marcha(CLAVE)) {
        e["en_marcha"] = false;
        e["actual"] = textos::DESCARGA_INTERRUMPIDA;
    }
    return e;
}

void recargar_al_acabar() {
    auto& o = ORIGENES();
    if (!o.dormir(o.sondeo)) return;
    Json hechos = 0;
    while (tareas::viva(CLAVE)) {
        auto e = generador::leer(o.estado(), Json::object());
        auto ahora = e.is_object() ? comun::valor_o(e, "hechos", 0) : Json(0);
        if (!numero_igual(ahora, hechos)) {
            hechos = ahora;
            reconstruir();
        }
        if (!o.dormir(o.sondeo)) return;
    }
    reconstruir();

    Json llevar = Json::array();
    {
        std::lock_guard c(cerrojo_cola());
        auto leida = comun::leer_archivo_json(COLA_DESCARGA());
        if (leida.estado != comun::EstadoLectura::ok || !leida.valor.is_array() || leida.valor.empty()) return;
        // One download takes at most MAX_IDS: the rest waits in the queue for the next one.
        Json resto = Json::array();
        for (const auto& i : leida.valor) (llevar.size() < MAX_IDS ? llevar : resto).push_back(i);
        generador::escribir(COLA_DESCARGA(), resto);
    }
    Json d = Json::object();
    d["accion"] = "descargar";
    d["ids"] = llevar;
    d["anos"] = 2;
    accion(d);
}

}  // namespace servidor
