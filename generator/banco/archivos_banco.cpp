/*
 * Moves settled strategies out of the bank into archives of one JSON record per line, and finds
 * them again there. Both movers hand a test to one shared routine, which reads the bank under its
 * locks, appends the chosen entries to an archive, adds their ids to the archived list and
 * rewrites the bank without them. Lookups take none of those locks and scan the archives line by
 * line. Paths are asked for on each call, so they follow a rebinding of the bank folder.
 */
#include "generator/banco/archivos_banco.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/archivos.hpp"
#include "common/texto.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace fs = std::filesystem;

namespace {

const comun::EstiloJson& estilo_linea() {
    static const comun::EstiloJson e = [] {
        comun::EstiloJson estilo;
        estilo.ascii = false;
        return estilo;
    }();
    return e;
}

// Only a literal false counts as failed: with "aprobado" absent, null or a number,
// archivar_suspendidas leaves the entry in the bank.
bool examen_suspendido(const Json& e) {
    auto it = e.find("examen");
    if (it == e.end() || !it->is_object()) return false;
    auto ap = it->find("aprobado");
    return ap != it->end() && ap->is_boolean() && !ap->get<bool>();
}

bool examen_aprobado(const Json& e) {
    auto it = e.find("examen");
    if (it == e.end() || !it->is_object()) return false;
    auto ap = it->find("aprobado");
    return ap != it->end() && comun::verdad(*ap);
}

std::string id_de(const Json& e) { return comun::texto(comun::en(e, "id"), "id"); }

std::set<std::string> ids_archivados(const fs::path& ruta) {
    std::set<std::string> ids;
    Json lista = leer(ruta, Json::array());
    if (!lista.is_array()) return ids;
    for (const Json& id : lista)
        if (id.is_string()) ids.insert(id.get<std::string>());
    return ids;
}

Json lista_ids(const std::set<std::string>& ids) {
    Json lista = Json::array();
    for (const auto& id : ids) lista.push_back(id);  // std::set: ascending text order
    return lista;
}

std::optional<Json> buscar_en(const fs::path& archivo, std::string_view ident, const BusquedaArchivo& como) {
    std::ifstream f(archivo, std::ios::binary);
    if (!f) return std::nullopt;
    // The quotes keep an id from matching inside a longer one: "A1" is not found in "A12". The
    // quoted text may still be the value of another field, which is why `mismo_id` checks the
    // parsed record.
    const std::string citado = "\"" + std::string(ident) + "\"";
    std::optional<Json> hallada;
    std::string linea;
    while (std::getline(f, linea)) {
        if (!linea.empty() && linea.back() == '\r') linea.pop_back();
        // Most lines are other strategies': one text search each, no parse.
        if (como.cribar) {
            // The window counts characters, not bytes; the whole line needs no decoding.
            const std::string_view mira =
                como.ventana == std::string::npos ? std::string_view(linea) : comun::cortar(linea, como.ventana);
            if (mira.find(citado) == std::string_view::npos) continue;
        }
        std::optional<Json> valor;
        if (como.saltar_danadas) {
            valor = comun::probar_json(linea);
            if (!valor) continue;
        } else {
            valor = comun::leer_json(linea);
        }
        if (!valor->is_object() || valor->empty()) continue;
        if (como.mismo_id) {
            auto id = valor->find("id");
            if (id == valor->end() || !id->is_string() || id->get_ref<const std::string&>() != ident) continue;
        }
        // With `ultima` the scan goes on and a later match replaces this one; otherwise the rest
        // of the file is not read.
        hallada = std::move(valor);
        if (!como.ultima) break;
    }
    return hallada;
}

// Appends the lines, writes the united id list, then the bank without every archived id.
int archivar(const std::function<const std::string*(const Json&, std::string&)>& motivo_de,
             const fs::path& archivo, bool con_motivo) {
    // Both locks are held until the return, so no writer that takes them can change the bank
    // between this read and the rewrite below.
    std::lock_guard cerrojo(CERROJO_R());
    auto candado = tareas::candado(BANCO());
    // The test results are already laid over the entries here, so the tests can judge them and the
    // archive lines carry them.
    Json banco = leer_banco();
    const std::string hora = hora_local(std::chrono::system_clock::now());
    std::string lineas;
    std::set<std::string> nuevos;
    for (const Json& e : banco) {
        std::string motivo;
        const std::string* m = motivo_de(e, motivo);
        if (!m) continue;
        lineas += linea_archivo(entrada_archivada(e, con_motivo ? m : nullptr, hora));
        nuevos.insert(id_de(e));
    }
    if (nuevos.empty()) return 0;
    // The order matters when a write fails: the line goes out first, then the id, and only then
    // does the bank lose the entry. If a later step throws, the strategy is in both places rather
    // than in neither, and another run may append a second line for it.
    comun::anexar(archivo, lineas);
    const fs::path ruta_ids = _arch().second;
    std::set<std::string> ids = ids_archivados(ruta_ids);
    ids.insert(nuevos.begin(), nuevos.end());
    escribir(ruta_ids, lista_ids(ids));
    Json queda = Json::array();
    // Filtering by the united list, not just by `nuevos`, also drops entries archived earlier that
    // are back in the bank. With A on file, C new and both in the bank, both leave but the result
    // is 1.
    for (Json& e : banco)
        if (!ids.count(id_de(e))) queda.push_back(std::move(e));
    escribir_banco(queda);
    return static_cast<int>(nuevos.size());
}

}  // namespace

std::pair<fs::path, fs::path> _arch() {
    const fs::path base = BASE();
    return {base / "archivo_suspendidas.jsonl", base / "archivadas_ids.json"};
}

fs::path archivo_probadas() { return BASE() / "archivo_probadas.jsonl"; }

std::string linea_archivo(const Json& entrada) { return comun::escribir_json(entrada, estilo_linea()) + "\n"; }

Json entrada_archivada(const Json& entrada, const std::string* motivo, const std::string& hora) {
    Json linea = entrada;
    linea.erase("curva");
    if (motivo) linea["motivo_archivo"] = *motivo;
    linea["archivada"] = hora;
    return linea;
}

std::optional<Json> buscar_archivada(std::string_view ident, const BusquedaArchivo& como) {
    for (const fs::path& archivo : {archivo_probadas(), _arch().first})
        if (auto hallada = buscar_en(archivo, ident, como)) return hallada;
    return std::nullopt;
}

bool presente(const Json& entrada, const char* clave) {
    auto it = entrada.find(clave);
    return it != entrada.end() && it->is_object() && !it->empty();
}

Archivadas archivadas() {
    const auto [archivo, ruta_ids] = _arch();
    Archivadas a;
    a.ids = ids_archivados(ruta_ids);
    std::ifstream f(archivo, std::ios::binary);
    std::string linea;
    while (f && std::getline(f, linea)) {
        if (!linea.empty() && linea.back() == '\r') linea.pop_back();
        // A damaged line is passed over, so it does not cost the keys of the lines after it.
        auto valor = comun::probar_json(linea);
        if (!valor || !valor->is_object()) continue;
        auto clave = valor->find("clave");
        // A line without a text key adds a key that matches no strategy: nothing to keep.
        if (clave != valor->end() && clave->is_string()) a.claves.insert(clave->get<std::string>());
    }
    return a;
}

int archivar_suspendidas() {
    return archivar(
        [](const Json& e, std::string& motivo) -> const std::string* {
            // The address of the empty `motivo` only signals that the entry goes, since no reason
            // is stored for this archive. An empty "reserva" object counts as no reserve and does
            // not hold the entry back.
            if (!examen_suspendido(e) || presente(e, "reserva")) return nullptr;
            return &motivo;
        },
        _arch().first, false);
}

int archivar_probadas() {
    return archivar(
        [](const Json& e, std::string& motivo) -> const std::string* {
            if (!examen_aprobado(e) || !presente(e, "estres")) return nullptr;
            // The reserve is looked at first, so an entry with both records gets the reserve's
            // reason: {"aprobada": true} gives "reserva aprobada", and a missing or falsy value
            // gives "reserva fallida".
            if (presente(e, "reserva")) {
                const Json& r = e.at("reserva");
                auto ap = r.find("aprobada");
                const bool aprobada = ap != r.end() && comun::verdad(*ap);
                motivo = std::string(textos::RESERVA_MOTIVO) + (aprobada ? textos::RESERVA_APROBADA : textos::RESERVA_FALLIDA);
                return &motivo;
            }
            if (presente(e, "pro")) {
                // One branch is a temporary, so the conditional yields a new value that the const
                // reference keeps alive. A study without "veredicto" is still archived, with the
                // reason "robustez profesional: null".
                const Json& v = e.at("pro").contains("veredicto") ? e.at("pro").at("veredicto") : Json(nullptr);
                motivo = std::string(textos::ROBUSTEZ_MOTIVO) +
                         (v.is_string() ? v.get<std::string>() : comun::escribir_json(v, estilo_linea()));
                return &motivo;
            }
            return nullptr;
        },
        archivo_probadas(), true);
}

}  // namespace generador
