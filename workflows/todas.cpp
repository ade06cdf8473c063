#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string_view>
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

// The results file split into its members without decoding them: it holds every strategy
// ever tested, and a poll needs a handful. A member is decoded when asked for. The scan only
// follows strings and nesting: a file whose outline is broken reads as empty, as a damaged
// results file does, and a member that does not decode reads as no results.
struct Miembros {
    std::string texto;
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> valores;  // id -> [start, end)
    bool valido = false;
};

bool espacio(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void espacios(std::string_view s, std::size_t& i) {
    while (i < s.size() && espacio(s[i])) ++i;
}

// From the opening quote to just past the closing one.
bool saltar_cadena(std::string_view s, std::size_t& i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            ++i;
            return true;
        }
    }
    return false;
}

// One value: a string, a nested record or list up to its matching end, or a bare word up to
// the separator that follows it.
bool saltar_valor(std::string_view s, std::size_t& i) {
    const std::size_t inicio = i;
    int profundidad = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            if (!saltar_cadena(s, i)) return false;
            if (profundidad == 0) return true;
        } else if (c == '{' || c == '[') {
            ++profundidad;
            ++i;
        } else if (c == '}' || c == ']') {
            if (profundidad == 0) return i > inicio;
            ++i;
            if (--profundidad == 0) return true;
        } else if (profundidad == 0 && (c == ',' || espacio(c))) {
            return i > inicio;
        } else {
            ++i;
        }
    }
    return false;
}

Miembros miembros_de(const fs::path& ruta) {
    Miembros m;
    auto texto = comun::leer_texto(ruta);
    if (!texto) return m;
    m.texto = std::move(*texto);
    const std::string_view s = m.texto;
    std::size_t i = 0;
    espacios(s, i);
    if (i >= s.size() || s[i] != '{') return m;
    ++i;
    espacios(s, i);
    bool vacio = i < s.size() && s[i] == '}';
    if (vacio) ++i;
    while (!vacio) {
        espacios(s, i);
        const std::size_t k0 = i;
        if (i >= s.size() || s[i] != '"' || !saltar_cadena(s, i)) return m;
        auto clave = comun::probar_json(s.substr(k0, i - k0));
        if (!clave || !clave->is_string()) return m;
        espacios(s, i);
        if (i >= s.size() || s[i] != ':') return m;
        ++i;
        espacios(s, i);
        const std::size_t v0 = i;
        if (!saltar_valor(s, i)) return m;
        m.valores[clave->get<std::string>()] = {v0, i};  // a repeated id: the last one wins
        espacios(s, i);
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        if (i >= s.size() || s[i] != '}') return m;
        ++i;
        break;
    }
    espacios(s, i);
    m.valido = i == s.size();
    return m;
}

Recuerdo<Miembros> resultados_guardados;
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
    // Polled once per pending candidate every 30 s.
    auto r = resultados_guardados.valor(generador::RESULTADOS(), miembros_de);
    if (!r->valido) return Json::object();
    auto it = r->valores.find(ident);
    if (it == r->valores.end()) return Json::object();
    const auto [inicio, fin] = it->second;
    auto v = comun::probar_json(std::string_view(r->texto).substr(inicio, fin - inicio));
    return v ? std::move(*v) : Json::object();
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
