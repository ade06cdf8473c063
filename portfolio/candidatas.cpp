// The portfolio candidates: exam-approved strategies of the tested archive and the bank.
#include <algorithm>
#include <fstream>
#include <unordered_map>

#include "common/texto.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "portfolio/cartera.hpp"

namespace cartera {

namespace {

constexpr std::size_t LARGO_REGLA = 160;

// Ids in the order first added; a later entry of an id replaces the earlier one in place.
struct Mapa {
    // `sitio` holds positions in `entradas`, not pointers, so it stays valid when the vector
    // grows.
    std::vector<Json> entradas;
    std::unordered_map<std::string, std::size_t> sitio;
    // One lookup both finds and inserts: the current size is the position a new id will take.
    // Adding A, B and then A again leaves two entries, with the second A in position 0.
    void poner(const std::string& id, Json e) {
        auto [it, nuevo] = sitio.try_emplace(id, entradas.size());
        if (nuevo) entradas.push_back(std::move(e));
        else entradas[it->second] = std::move(e);
    }
};

// Falls back to an empty object, so that later lookups in the record find nothing instead of
// meeting another type.
Json registro(const Json& resultados, const std::string& id) {
    return resultados.is_object() ? comun::valor_o(resultados, id, Json::object()) : Json::object();
}

}  // namespace

// The archive is read first and the bank second, so for an id in both the bank's entry wins while
// keeping the archive's position.
Json candidatas() {
    Mapa mapa;
    // When the file cannot be opened, the loop below reads no line and the bank alone supplies
    // entries.
    std::ifstream archivo(generador::archivo_probadas(), std::ios::binary);
    for (std::string linea; std::getline(archivo, linea);) {
        auto e = comun::probar_json(linea);
        // A damaged line, or one without a text id, is skipped without stopping the read.
        if (!e || !e->is_object() || !e->contains("id") || !(*e)["id"].is_string()) continue;
        // Copied out before `*e` is moved into the map.
        const std::string id = (*e)["id"].get<std::string>();
        mapa.poner(id, std::move(*e));
    }
    for (Json& e : generador::leer_banco()) {
        const std::string id = comun::texto(comun::en(e, "id"), "id");
        mapa.poner(id, std::move(e));
    }
    const Json resultados = generador::leer(generador::RESULTADOS(), Json::object());

    Json lista = Json::array();
    for (const Json& e : mapa.entradas) {
        const std::string id = comun::texto(comun::en(e, "id"), "id");
        const Json res = registro(resultados, id);
        Json examen = comun::valor_o(e, "examen", nullptr);
        // The entry's own exam has priority; the results record is consulted only when that one is
        // missing or empty.
        if (!comun::verdad(examen)) examen = comun::valor_o(res, "examen", nullptr);
        if (!comun::verdad(comun::valor_o(examen, "aprobado", nullptr))) continue;

        const Json reglas = comun::valor_o(e, "reglas", nullptr);
        const Json entrada = comun::valor_o(reglas, "entrada", nullptr);
        const Json pro = comun::valor_o(res, "pro", nullptr);
        Json c = Json::object();
        c["id"] = id;
        c["mercado"] = comun::en(e, "mercado");
        c["tf"] = comun::en(e, "tf");
        c["lado"] = comun::en(e, "lado");
        c["regla"] = entrada.is_string() ? std::string(comun::cortar(entrada.get_ref<const std::string&>(), LARGO_REGLA))
                                         : std::string();
        c["bot"] = false;
        c["pro"] = comun::verdad(pro) ? comun::valor_o(pro, "veredicto", nullptr) : Json(nullptr);
        c["ciegas"] = comun::valor_o(e, "ciegas", nullptr);
        lista.push_back(std::move(c));
    }
    // Ids compare byte by byte, so B10 comes before B2. They are unique after Mapa, which leaves
    // no ties to settle.
    std::stable_sort(lista.begin(), lista.end(), [](const Json& a, const Json& b) {
        const bool ba = a["bot"].get<bool>(), bb = b["bot"].get<bool>();
        if (ba != bb) return ba;
        return a["id"].get_ref<const std::string&>() < b["id"].get_ref<const std::string&>();
    });
    return lista;
}

}  // namespace cartera
