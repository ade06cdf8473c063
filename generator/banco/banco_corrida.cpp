#include "generator/banco/banco_corrida.hpp"

#include <unordered_map>
#include <utility>

#include "generator/banco/admision.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_gen.hpp"

namespace generador {

namespace {

const std::string* id_de(const Json& entrada) {
    const auto id = entrada.find("id");
    return id != entrada.end() && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

}  // namespace

BancoCorrida::BancoCorrida(Json lista) : lista_(std::move(lista)) {
    for (const Json& e : lista_)
        if (const std::string* id = id_de(e)) ids_.insert(*id);
}

BancoCorrida BancoCorrida::leer() {
    leer_para_reescribir(BANCO(), Json::array());
    return BancoCorrida(leer_banco());
}

bool BancoCorrida::admitir(const Json& entrada) {
    const std::size_t antes = lista_.size();
    const bool entro = al_banco(lista_, entrada);
    // A refused entry leaves the list as it was unless another left to make room, which
    // shortens it: one entry comes in at most.
    if (entro || lista_.size() != antes) cambiado_ = true;
    if (entro)
        if (const std::string* id = id_de(entrada)) {
            ids_.insert(*id);
            textos_.erase(*id);
        }
    return entro;
}

BancoCorrida::Llegadas BancoCorrida::al_dia(const Archivadas& arch) {
    Llegadas llegadas;
    // While the bank file is the one this run last wrote, reading it back gives the list in
    // memory: only the results file can bring something new, and a list that did not change
    // need not be written again. The bank grows to hundreds of entries, so this saves most
    // of a generation's file work.
    // The fingerprint alone can be fooled (see comun::Huella): the file is the run's own only
    // when it also holds the very bytes the run wrote.
    propio_ = escrito_ && escrito_ == comun::huella(BANCO()) && comun::leer_texto(BANCO()) == escrito_texto_;
    if (propio_) {
        const Json resultados = leer_resultados();
        const bool cambio = superponer(
            lista_,
            [&](const std::string& id) {
                const auto it = resultados.find(id);
                return it == resultados.end() ? nullptr : &*it;
            },
            CLAVES_PROTECCION, [&](const std::string& id) { textos_.erase(id); });
        if (cambio) cambiado_ = true;
    } else {
        // The file changed under the run: its entries are taken as they come.
        textos_.clear();
        Json disco = leer_banco();
        std::unordered_map<std::string, const Json*> por_id;
        for (const Json& e : disco)
            if (const std::string* id = id_de(e)) por_id.emplace(*id, &e);
        superponer(
            lista_,
            [&](const std::string& id) {
                const auto it = por_id.find(id);
                return it == por_id.end() ? nullptr : it->second;
            },
            CLAVES_PROTECCION);
        // Entries another process added: neither held by this run nor archived.
        for (Json& e : disco) {
            const std::string* id = id_de(e);
            if (!id || ids_.count(*id) || arch.ids.count(*id)) continue;
            ids_.insert(*id);
            llegadas.ids.push_back(*id);
            const auto clave = e.find("clave");
            if (clave != e.end() && clave->is_string()) llegadas.claves.push_back(clave->get<std::string>());
            lista_.push_back(std::move(e));
        }
    }
    Json queda = Json::array();
    for (Json& e : lista_) {
        const std::string* id = id_de(e);
        if (!(id && arch.ids.count(*id))) queda.push_back(std::move(e));
    }
    if (queda.size() != lista_.size()) cambiado_ = true;
    lista_ = std::move(queda);
    return llegadas;
}

std::string BancoCorrida::texto() {
    std::unordered_map<std::string, std::string> textos;
    textos.reserve(lista_.size());
    std::unordered_set<std::string> repetidos;  // an id twice in the list: never taken from memory
    std::string r = "[";
    for (const Json& e : lista_) {
        if (r.size() > 1) r += ", ";
        const std::string* id = id_de(e);
        if (!id || textos.count(*id)) {
            if (id) repetidos.insert(*id);
            r += texto_almacen(e);
            continue;
        }
        auto nodo = textos_.extract(*id);
        std::string t = nodo ? std::move(nodo.mapped()) : texto_almacen(e);
        r += t;
        textos.emplace(*id, std::move(t));
    }
    r += ']';
    for (const auto& id : repetidos) textos.erase(id);
    textos_ = std::move(textos);
    return r;
}

void BancoCorrida::guardar() {
    if (!propio_ || cambiado_) {
        // As escribir_banco does: a damaged file that changed under the run is refused, not replaced.
        if (!propio_) leer_para_reescribir(BANCO(), Json::array());
        std::string t = texto();
        escribir_texto(BANCO(), t);
        escrito_texto_ = std::move(t);
    }
    escrito_ = comun::huella(BANCO());
    cambiado_ = false;
}

}  // namespace generador
