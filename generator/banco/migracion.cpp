/*
 * Rebuilds the bank and its archive once per data folder. Under the bank's locks it first picks
 * the entries that stay, then sorts the archive into blind winners and the rest, and fills the
 * free places with the best winners. All new contents are prepared in memory before the first
 * write, so a failure while reading or selecting leaves the files as they were. The marker is
 * written last and turns later calls into no-ops.
 */
#include "generator/banco/migracion.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "generator/banco/admision.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace fs = std::filesystem;

namespace {

double numero_o_cero(const Json& e, const char* clave) {
    auto it = e.find(clave);
    if (it == e.end() || it->is_null()) return 0.0;
    return comun::numero(*it, clave);
}

// Needs a blind annual figure strictly above 0; missing blind statistics or a missing or null
// figure count as no win.
bool gana_a_ciegas(const Json& e) {
    auto c = e.find("ciegas");
    if (c == e.end() || !c->is_object()) return false;
    return numero_o_cero(*c, "anual") > 0;
}

// One reason is enough to stay: a blind win, a passed exam or a reserve result.
bool se_queda(const Json& e) {
    if (gana_a_ciegas(e)) return true;
    auto ex = e.find("examen");
    if (ex != e.end() && ex->is_object()) {
        auto ap = ex->find("aprobado");
        if (ap != ex->end() && comun::verdad(*ap)) return true;
    }
    return presente(e, "reserva");
}

std::string id_de(const Json& e) { return comun::texto(comun::en(e, "id"), "id"); }

}  // namespace

fs::path MARCA_MIGRACION() { return BASE() / ".migracion_ciegas"; }

int migrar_banco_ciegas() {
    const fs::path marca = MARCA_MIGRACION();
    std::error_code error;
    // symlink_status does not follow links, so even a marker that is a dangling link counts as
    // present.
    if (fs::exists(fs::symlink_status(marca, error))) return 0;

    std::vector<Json> vuelven;
    {
        // The mutex is taken before the bank's file lock, the same order as in rellenar_curvas, so
        // the two cannot block each other.
        std::lock_guard cerrojo(CERROJO_R());
        auto candado = tareas::candado(BANCO());
        // A damaged bank is not an empty one here: rewriting it would lose every strategy.
        leer_para_reescribir(BANCO(), Json::array());
        Json banco = leer_banco();
        Json quedan = Json::array();
        std::set<std::string> en_banco;
        for (Json& e : banco) {
            if (!se_queda(e)) continue;
            // The id must be read before the entry is moved away on the next line.
            en_banco.insert(id_de(e));
            quedan.push_back(std::move(e));
        }

        const auto [archivo, ruta_ids] = _arch();
        std::vector<Json> ganadoras, otras;
        if (fs::exists(archivo)) {
            std::ifstream f(archivo, std::ios::binary);
            if (!f) throw comun::ErrorArchivo("no se puede leer " + archivo.string());
            std::string linea;
            while (std::getline(f, linea)) {
                // The file is opened in binary mode, so a Windows line ending leaves a carriage
                // return to strip.
                if (!linea.empty() && linea.back() == '\r') linea.pop_back();
                auto valor = comun::probar_json(linea);
                if (!valor) continue;
                if (!valor->is_object()) throw comun::ErrorValor("línea del archivo que no es un registro: " + linea);
                (gana_a_ciegas(*valor) ? ganadoras : otras).push_back(std::move(*valor));
            }
        }

        // Sorts pointers instead of records; ganadoras must not change while they are in use.
        // Equal scores keep their archive order, and a missing score counts as 0.
        std::vector<const Json*> orden;
        for (const Json& g : ganadoras) orden.push_back(&g);
        std::stable_sort(orden.begin(), orden.end(), [](const Json* a, const Json* b) {
            return numero_o_cero(*a, "nota") > numero_o_cero(*b, "nota");
        });
        // Sizes are unsigned, so a bank already at or over the limit must give 0 instead of
        // wrapping round. If BANCO_MAX were 10, 8 kept entries would leave 2 places and 12 would
        // leave none.
        const std::size_t sitio = quedan.size() < BANCO_MAX ? BANCO_MAX - quedan.size() : 0;
        std::set<std::string> ids_vuelven;
        for (const Json* g : orden) {
            if (vuelven.size() >= sitio) break;
            const std::string id = id_de(*g);
            // An archived copy of a strategy the bank keeps does not use up a place; it stays in
            // the archive.
            if (en_banco.count(id)) continue;
            vuelven.push_back(*g);
            ids_vuelven.insert(id);
        }

        std::string restantes;
        // The new archive holds the other records first, then the winners that found no place.
        for (const Json& o : otras) restantes += linea_archivo(o);
        for (const Json& g : ganadoras)
            if (!ids_vuelven.count(id_de(g))) restantes += linea_archivo(g);
        for (Json& v : vuelven) {
            v.erase("archivada");
            // The curve is replaced by an empty one, which rellenar_curvas recognises as missing
            // and computes again.
            v.erase("curva");
            v["curva"] = Json::array();
        }

        Json ids_leidos = leer(ruta_ids, Json::array());
        // The set sorts the ids and removes duplicates. Ids of returning strategies are left out,
        // as those are no longer archived.
        std::set<std::string> ids;
        if (ids_leidos.is_array())
            for (const Json& id : ids_leidos)
                if (id.is_string() && !ids_vuelven.count(id.get<std::string>())) ids.insert(id.get<std::string>());
        Json lista = Json::array();
        for (const auto& id : ids) lista.push_back(id);

        Json nuevo = std::move(quedan);
        for (const Json& v : vuelven) nuevo.push_back(v);

        // Ids first, then the bank, then the archive: until the archive is rewritten every
        // returning strategy stands in it, so an interruption loses none.
        escribir(ruta_ids, lista);
        escribir_banco(nuevo);
        comun::escribir_atomico(archivo, restantes);
    }
    // Reached only when the three writes above succeeded; any exception before it leaves no
    // marker, so the next start tries again.
    comun::escribir_atomico(marca, hora_local(std::chrono::system_clock::now()));
    return static_cast<int>(vuelven.size());
}

}  // namespace generador
