// The result lists, the safe name of workflows and portfolios, and their read routes.
#include "server/listas.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "common/archivos.hpp"
#include "common/archivos_propios.hpp"
#include "common/texto.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "paths/rutas.hpp"
#include "server/estado.hpp"
#include "server/servidor.hpp"
#include "server/textos.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace fs = std::filesystem;

namespace {

// A null pointer, meaning an absent key, and a value that counts as false are treated alike, so
// callers can pass the result of `clave` directly.
bool vacio(const Json* v) { return v == nullptr || !comun::verdad(*v); }

// The pointer leads into `o` and is good only while that object lives unchanged. A value that
// isn't an object simply has no keys.
const Json* clave(const Json& o, const char* k) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
}

Json valor_o_nulo(const Json& o, const char* k) {
    const Json* v = clave(o, k);
    return v ? *v : Json();
}

bool termina(const std::string& s, std::string_view fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// Creates the folder when it is missing, so a first visit gives an empty list and not an error.
// The directory is read in no particular order, so each caller sorts.
std::vector<std::string> nombres_en(const fs::path& carpeta) {
    fs::create_directories(carpeta);
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
    return nombres;
}

Respuesta en_texto(int estado, const Json& j) {
    return {estado, textos::TIPO_JSON, comun::escribir_json(j, comun::EstiloJson::respuesta())};
}

// The last n characters of valid UTF-8 text.
std::string ultimos(const std::string& s, std::size_t n) {
    std::size_t i = s.size(), cuenta = 0;
    while (i > 0 && cuenta < n) {
        --i;
        // Bytes of the form 10xxxxxx continue a character and aren't counted. Taking 2 from "añb"
        // counts the "b", passes the second byte of "ñ", counts its first byte and stops there, so
        // no character is split.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++cuenta;
    }
    return s.substr(i);
}

}  // namespace

// Reduces any value to lower-case ASCII letters, digits, "_" and "-", at most 40 long. " Mi Flujo
// (v2)! " becomes "mi_flujo_v2_" and, once its ends are trimmed, "mi_flujo_v2". A value that
// counts as false gives an empty name.
std::string nombre_flujo(const Json& n) {
    std::string t = comun::verdad(n) ? comun::forma_texto(n) : std::string();
    t = std::string(comun::recortar(t));
    // Only ASCII letters are lowered: any other letter is replaced below anyway.
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string limpio;
    bool en_racha = false;
    for (char c : t) {
        // Slashes and dots are not in the set, so the result can be joined to a folder without
        // leading out of it.
        const bool vale = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (vale) {
            limpio += c;
            en_racha = false;
        } else if (!en_racha) {
            // A run of replaced characters leaves one underscore, however many bytes it had.
            // Underscores already in the name are kept, so "a__b" doesn't change.
            limpio += '_';
            en_racha = true;
        }
    }
    // The result is ASCII, so bytes are characters; the cut comes before the trim.
    limpio.resize(std::min<std::size_t>(limpio.size(), 40));
    const auto a = limpio.find_first_not_of('_');
    // Nothing but underscores, or nothing at all: the name is empty and the caller has to cope
    // with that.
    if (a == std::string::npos) return {};
    return limpio.substr(a, limpio.find_last_not_of('_') - a + 1);
}

// Joins each stored result with the strategy it belongs to, found in the bank or else in the
// archive, and lists those that have a full or a quick verdict. A result whose strategy isn't
// found is still listed, with null market and timeframe.
Json pro_lista() {
    // The shared pointer is held to the end, because `resultados` and the pointers taken from it
    // below refer to what it owns.
    const auto leido = resultados_leidos();
    const Json& resultados = *leido;
    std::shared_ptr<const Json> banco;
    // The bank entries point into the shared parse; archived ones are kept in `archivadas`.
    std::map<std::string, const Json*> fuentes;
    std::vector<Json> archivadas;
    if (resultados.is_object() && !resultados.empty()) {
        banco = banco_leido();
        // emplace keeps the first entry when an id is repeated in the bank.
        for (const auto& e : *banco)
            if (const Json* id = clave(e, "id"); id && id->is_string()) fuentes.emplace(id->get<std::string>(), &e);
        std::vector<std::string> faltan;
        // Only results that will be listed and aren't in the bank are looked up, so the archive
        // isn't searched for nothing.
        for (const auto& [id, r] : resultados.items())
            if ((!vacio(clave(r, "pro")) || !vacio(clave(r, "pro_rapida"))) && !fuentes.count(id)) faltan.push_back(id);
        // The first line that names the id wins, the tested archive before the failed one.
        generador::BusquedaArchivo como;
        // `fuentes` stores addresses of these elements, and a reallocation would leave them
        // dangling. At most one is added per missing id, so this capacity is never exceeded.
        archivadas.reserve(faltan.size());
        for (const auto& id : faltan)
            if (auto e = generador::buscar_archivada(id, como)) {
                archivadas.push_back(std::move(*e));
                fuentes[id] = &archivadas.back();
            }
    }

    std::vector<std::pair<int, Json>> entradas;
    if (resultados.is_object())
        for (const auto& [id, r] : resultados.items()) {
            const Json* q = clave(r, "pro");
            // The quick verdict is looked at only when there is no full one, so a strategy with
            // both appears once, with the full.
            const Json* rap = vacio(q) ? clave(r, "pro_rapida") : nullptr;
            Json rapida_vista;
            const bool es_rapida = !vacio(rap);
            if (es_rapida) {
                rapida_vista = *rap;
                const std::string v = comun::texto(comun::en(*rap, "veredicto"));
                // Works on the copy, leaving the shared results as they were: "ORIENTATIVA" is
                // shown as "RÁPIDA · sin fallos" and any other verdict just gets the prefix.
                rapida_vista["veredicto"] = v == "ORIENTATIVA" ? std::string("RÁPIDA · sin fallos") : "RÁPIDA · " + v;
                q = &rapida_vista;
            }
            if (vacio(q)) continue;
            const auto f = fuentes.find(id);
            // `fuente` is a reference, so its empty fallback needs to outlive the statement that
            // picks it.
            static const Json ninguna = Json::object();
            const Json& fuente = f == fuentes.end() ? ninguna : *f->second;
            Json e = Json::object();
            e["id"] = id;
            e["mercado"] = valor_o_nulo(fuente, "mercado");
            e["tf"] = valor_o_nulo(fuente, "tf");
            // The skipped keys are those this function sets itself, from the strategy, the
            // robustness result or the disk; a stored copy must not overwrite them.
            for (const auto& [k, v] : q->items())
                if (k != "id" && k != "mercado" && k != "tf" && k != "montar" && k != "rapida" && k != "informe") e[k] = v;
            const Json* rob = clave(r, "robustez");
            e["montar"] = vacio(rob) ? Json() : valor_o_nulo(*rob, "veredicto");
            e["rapida"] = es_rapida;
            std::error_code ec;
            // With `ec`, a path that can't be examined counts as no report and doesn't throw, so
            // one bad entry doesn't spoil the list.
            e["informe"] = fs::exists(rutas::ROBUSTEZ() / (id + (es_rapida ? "_rapida.txt" : ".txt")), ec);
            const std::string v = comun::texto(comun::en(e, "veredicto"));
            // The group puts "ROBUSTA" first, "DUDOSA" second and the rest last. Quick verdicts
            // carry their prefix by now, so they fall in the last group.
            entradas.emplace_back(v == "ROBUSTA" ? 0 : v == "DUDOSA" ? 1 : 2, std::move(e));
        }
    // Within a group the ids are compared as text, so "G10" comes before "G9".
    std::stable_sort(entradas.begin(), entradas.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.at("id").template get_ref<const std::string&>()) <
               std::tie(b.first, b.second.at("id").template get_ref<const std::string&>());
    });
    Json lista = Json::array();
    for (auto& [g, e] : entradas) lista.push_back(std::move(e));
    Json r = Json::object();
    r["lista"] = std::move(lista);
    const auto corriendo = pro_en_marcha();
    r["en_marcha"] = corriendo ? Json(*corriendo) : Json();
    r["activos"] = Json::array();
    return r;
}

Json flujos_lista() {
    const fs::path carpeta = rutas::FLUJOS();
    auto nombres = nombres_en(carpeta);
    std::sort(nombres.begin(), nombres.end());
    Json lista = Json::array();
    for (const auto& archivo : nombres) {
        // State files end in ".json" too, so they are left out explicitly; each is read below
        // beside its own workflow.
        if (!termina(archivo, ".json") || termina(archivo, ".estado.json")) continue;
        const std::string nombre = archivo.substr(0, archivo.size() - 5);
        Json flujo = comun::leer_json_o(carpeta / archivo, Json::object());
        Json estado = comun::leer_json_o(carpeta / (nombre + ".estado.json"), Json::object());
        if (!estado.is_object()) estado = Json::object();
        // A state file may still say it is running after its process has gone. The pid decides,
        // and the correction is made only in the reply: the file is not rewritten.
        if (!vacio(clave(estado, "en_marcha"))) {
            const Json* pid = clave(estado, "pid");
            if (!tareas::pid_vivo(pid ? *pid : Json(0))) {
                estado["en_marcha"] = false;
                estado["paso"] = "interrumpido";
            }
        }
        Json e = Json::object();
        e["nombre"] = nombre;
        e["flujo"] = std::move(flujo);
        e["estado"] = std::move(estado);
        lista.push_back(std::move(e));
    }
    return lista;
}

// Lists the saved portfolios, newest first, along with the name of the one being computed, if any.
// A file that isn't a JSON object still appears, with null fields.
Json carteras_lista() {
    const fs::path carpeta = rutas::CARTERAS();
    auto nombres = nombres_en(carpeta);
    std::vector<std::pair<fs::file_time_type, std::string>> por_hora;
    // std::move is only a cast at this point: the time is read from `n` before emplace_back takes
    // the string over.
    for (auto& n : nombres) por_hora.emplace_back(fs::last_write_time(carpeta / n), std::move(n));
    // Files with the same time keep the order in which the directory gave them.
    std::stable_sort(por_hora.begin(), por_hora.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    Json lista = Json::array();
    for (const auto& [hora, archivo] : por_hora) {
        // The shared series cache and the request files lie in the same folder and end in ".json",
        // but aren't portfolios.
        if (!termina(archivo, ".json") || archivo == "series_cache.json" || termina(archivo, ".peticion.json")) continue;
        const Json r = comun::leer_json_o(carpeta / archivo, Json::object());
        Json e = Json::object();
        e["nombre"] = archivo.substr(0, archivo.size() - 5);
        for (const char* k : {"hora", "ok", "texto", "elegidas"}) e[k] = valor_o_nulo(r, k);
        lista.push_back(std::move(e));
    }
    Json en_marcha = Json::array();
    if (const auto corriendo = tareas::info("cartera")) {
        const Json* args = clave(*corriendo, "args");
        if (args && args->is_array() && args->size() >= 2) {
            // The second argument is taken as a path, and its file name without the last five
            // characters is the portfolio: "x/mi.json" gives "mi". A name shorter than that gives
            // an empty text.
            const std::string ultimo = fs::path(comun::forma_texto((*args)[1])).filename().string();
            en_marcha.push_back(ultimo.substr(0, ultimo.size() >= 5 ? ultimo.size() - 5 : 0));
        }
    }
    Json r = Json::object();
    r["lista"] = std::move(lista);
    r["en_marcha"] = std::move(en_marcha);
    return r;
}

Respuesta ruta_pro(const Peticion&) { return en_texto(200, pro_lista()); }
Respuesta ruta_flujos(const Peticion&) { return en_texto(200, flujos_lista()); }
Respuesta ruta_carteras(const Peticion&) { return en_texto(200, carteras_lista()); }

Respuesta ruta_cartera(const Peticion& p) {
    // The parameter goes through nombre_flujo before it touches the path, so "../x" is looked up
    // as "x.json" inside the folder.
    const fs::path ruta = rutas::CARTERAS() / (nombre_flujo(Json(p.param("n"))) + ".json");
    std::error_code ec;
    const bool existe = fs::exists(ruta, ec);
    // A missing portfolio answers 404 but still carries a JSON object, an empty one, so the page
    // can parse either reply.
    return en_texto(existe ? 200 : 404, comun::leer_json_o(ruta, Json::object()));
}

Respuesta ruta_pro_informe(const Peticion& p) {
    const std::string id = p.param("id");
    // The id becomes part of a file name, so only "G" followed by at least one digit is let
    // through; "G12" passes, while "G" and "G1/2" don't.
    const bool valido = id.size() > 1 && id[0] == 'G' &&
                        std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::error_code ec;
    fs::path ruta = rutas::ROBUSTEZ() / (id + ".txt");
    // The full report is preferred; the quick one is tried only when the full one isn't there.
    if (valido && !fs::exists(ruta, ec)) ruta = rutas::ROBUSTEZ() / (id + "_rapida.txt");
    // A link at the report's place is no report: its target lies outside the data folder.
    if (!valido || !fs::exists(ruta, ec) || fs::is_symlink(ruta, ec))
        return {404, textos::TIPO_JSON, comun::escribir_json(Json{{"texto", textos::SIN_INFORME}})};
    const auto bytes = comun::leer_propio(ruta);
    // The file can vanish between the check above and the read. The exception isn't handled here:
    // in the HTTP frame it becomes a 500.
    if (!bytes) throw comun::ErrorArchivo("el informe de " + id + " ya no está");
    Json r = Json::object();
    // Repaired before cutting, because `ultimos` finds character starts by their bytes and needs
    // valid UTF-8. A long report keeps its end, not its beginning.
    r["texto"] = ultimos(utf8_saneado(*bytes), 60000);
    return en_texto(200, r);
}

// The fallback is an empty array, where the other routes here use an object.
Respuesta ruta_reto(const Peticion&) {
    return en_texto(200, comun::leer_json_o(rutas::USUARIO() / "reto.json", Json::array()));
}

}  // namespace servidor
