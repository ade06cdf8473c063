#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>
#include <mutex>
#include <optional>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "workflows/flujo.hpp"
#include "workflows/interno.hpp"

namespace flujo {

namespace fs = std::filesystem;

namespace {

// Entries by id in first-seen order, a later line replacing an earlier one in place.
// nlohmann's ordered object looks keys up one by one, far too slow for archives of tens of
// thousands of lines, so ids are found through a hash index.
class Tabla {
public:
    void poner(std::string id, Json entrada) {
        auto [it, nuevo] = indice_.try_emplace(id, filas_.size());
        if (nuevo) {
            filas_.emplace_back(std::move(id), std::move(entrada));
        } else {
            filas_[it->second].second = std::move(entrada);
        }
    }
    const std::vector<std::pair<std::string, Json>>& filas() const { return filas_; }
    Json objeto() && {
        Json o = Json::object();
        // The keys are unique already: append without the object's own lookup.
        auto& base = static_cast<std::vector<std::pair<const std::string, Json>>&>(o.get_ref<Json::object_t&>());
        base.reserve(filas_.size());
        for (auto& [id, entrada] : filas_) base.emplace_back(std::move(id), std::move(entrada));
        return o;
    }

private:
    std::unordered_map<std::string, std::size_t> indice_;
    std::vector<std::pair<std::string, Json>> filas_;
};

std::string texto_id(const Json& id) { return id.is_string() ? id.get<std::string>() : comun::escribir_json(id); }

// The parsed entries of one archive while its file stays the same version. The archives
// only grow and are read at every call, so a repeat costs one look at the file.
struct Lectura {
    comun::Huella huella;
    std::shared_ptr<const Tabla> entradas;
};

std::mutex cerrojo_cache;
std::map<fs::path, Lectura> cache;

std::shared_ptr<const Tabla> leer_archivo(const fs::path& ruta) {
    auto entradas = std::make_shared<Tabla>();
    std::ifstream in(ruta, std::ios::binary);
    if (!in) throw comun::ErrorArchivo("No se puede abrir " + ruta.string());
    std::string linea;
    while (std::getline(in, linea)) {
        // A damaged line, or a last one still being written, is passed over.
        auto v = comun::probar_json(linea);
        if (!v || !v->is_object()) continue;
        auto id = v->find("id");
        if (id == v->end() || id->is_null()) continue;
        std::string clave = texto_id(*id);
        entradas->poner(std::move(clave), std::move(*v));
    }
    if (in.bad()) throw comun::ErrorArchivo("No se puede leer " + ruta.string());
    return entradas;
}

// The entries of an archive, from the cache while its fingerprint is unchanged; none when
// the file does not exist.
std::shared_ptr<const Tabla> entradas_de(const fs::path& ruta) {
    std::error_code ec;
    if (!fs::exists(ruta, ec)) {
        std::lock_guard<std::mutex> l(cerrojo_cache);
        cache.erase(ruta);
        return std::make_shared<Tabla>();
    }
    auto antes = comun::huella(ruta);
    {
        std::lock_guard<std::mutex> l(cerrojo_cache);
        auto it = cache.find(ruta);
        if (antes && it != cache.end() && it->second.huella == *antes) return it->second.entradas;
    }
    auto entradas = leer_archivo(ruta);
    // Kept only when the file did not change while it was read.
    auto despues = comun::huella(ruta);
    if (antes && despues && *antes == *despues) {
        std::lock_guard<std::mutex> l(cerrojo_cache);
        cache[ruta] = Lectura{*antes, entradas};
    }
    return entradas;
}

Recuerdo<Json> resultados_guardados;
Recuerdo<std::vector<std::string>> banco_guardado;

}  // namespace

Json todas() {
    Tabla tabla;
    for (const fs::path& archivo : {generador::_arch().first, generador::archivo_probadas()}) {
        // Held here: a range-for over the temporary's rows would outlive the temporary.
        const auto entradas = entradas_de(archivo);
        for (const auto& [id, entrada] : entradas->filas()) tabla.poner(id, entrada);
    }
    for (auto& entrada : generador::leer_banco()) {
        std::string clave = texto_id(entrada["id"]);
        tabla.poner(std::move(clave), std::move(entrada));
    }
    return std::move(tabla).objeto();
}

Json resultados(const std::string& ident) {
    // Polled once per pending candidate every 30 s, and it holds every strategy ever tested.
    auto r = resultados_guardados.valor(generador::RESULTADOS(), [](const fs::path& ruta) {
        Json v = generador::leer(ruta, Json::object());
        return v.is_object() ? v : Json::object();
    });
    auto it = r->find(ident);
    return it == r->end() ? Json::object() : *it;
}

std::shared_ptr<const std::vector<std::string>> ids_banco() {
    return banco_guardado.valor(generador::BANCO(), [](const fs::path& ruta) {
        Json b = generador::leer(ruta, Json::array());
        // The same refusals as generador::leer_banco, which this stands in for.
        if (!b.is_array()) throw comun::ErrorValor(con_valor(generador::textos::BANCO_NO_LISTA, ruta.string()));
        std::vector<std::string> ids;
        ids.reserve(b.size());
        for (const auto& entrada : b) {
            if (!entrada.is_object() || !entrada.contains("id"))
                throw comun::ErrorValor(con_valor(generador::textos::ENTRADA_SIN_ID, ruta.string()));
            ids.push_back(texto_id(entrada["id"]));
        }
        return ids;
    });
}

bool id_valido(const std::string& ident) {
    if (ident.size() < 6 || ident[0] != 'G') return false;
    return std::all_of(ident.begin() + 1, ident.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace flujo
