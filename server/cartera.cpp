// Portfolio actions: the request file and the builder task, and removal.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/formato.hpp"
#include "common/texto.hpp"
#include "generator/banco/almacen.hpp"
#include "paths/rutas.hpp"
#include "server/acciones_usuario.hpp"
#include "server/listas.hpp"
#include "server/sanear.hpp"
#include "server/servidor.hpp"
#include "server/textos.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace fs = std::filesystem;

namespace {

// "G" (either case) and one or more digits, upper-cased; nothing for anything else.
std::optional<std::string> id_estrategia(const Json& v) {
    // The value is turned into text before the check, so what is tested is its text form whatever
    // its JSON type.
    const std::string t = comun::forma_texto(v);
    // The length test is needed: a search from position 1 finds nothing wrong in a bare "G". So
    // "g12" gives "G12", while "G", "G1a" and "12" give nothing.
    if (t.size() < 2 || (t[0] != 'G' && t[0] != 'g') || t.find_first_not_of("0123456789", 1) != std::string::npos)
        return std::nullopt;
    return comun::mayusculas(t);
}

// The request members in the file's order; nothing when "max_n" or "max_corr" is no number.
std::optional<Json> peticion_de(const Json& p, const Json& ids) {
    const Json max_n = comun::valor_o(p, "max_n", nullptr);
    // A null or missing "max_n" becomes 4 here, before the clamp below; a given 1 becomes 2 and a
    // given 50 becomes 10.
    const auto n = a_entero(comun::verdad(max_n) ? max_n : Json(4));
    const auto corr = a_decimal(comun::valor_o(p, "max_corr", 0.5));
    if (!n || !corr) return std::nullopt;
    const Json objetivo = comun::valor_o(p, "objetivo", nullptr);
    const bool conocido = objetivo == "sharpe" || objetivo == "ret_dd" || objetivo == "estabilidad" || objetivo == "anual";
    Json obligatorias = Json::array();
    // An entry is kept only if it equals one of `ids` exactly, so the required strategies are
    // always a subset of the requested ones. A value that is not a list leaves it empty.
    if (const Json o = comun::valor_o(p, "obligatorias", nullptr); o.is_array())
        for (const auto& x : o)
            if (std::find(ids.begin(), ids.end(), x) != ids.end()) obligatorias.push_back(x);
    Json r = Json::object();
    r["ids"] = ids;
    r["max_n"] = std::clamp(*n, 2LL, 10LL);
    // NaN is handled apart because clamp's comparisons are all false for it and would let it
    // through; it becomes 1.0, the top of the range.
    r["max_corr"] = std::isnan(*corr) ? 1.0 : std::clamp(*corr, -1.0, 1.0);
    // An unknown goal falls back to "sharpe" and unknown weights to "iguales"; neither rejects the
    // request.
    r["objetivo"] = conocido ? objetivo : Json("sharpe");
    r["pesos"] = comun::valor_o(p, "pesos", nullptr) == "volatilidad" ? "volatilidad" : "iguales";
    r["obligatorias"] = std::move(obligatorias);
    return r;
}

}  // namespace

Resultado cartera_construir(const Json& d) {
    const Json p = registro_de(d, "peticion");
    std::string nombre = nombre_flujo(comun::valor_o(d, "nombre", nullptr));
    // Local day, month, hour and minute: the 5th of March at 14:07 gives "cartera_0503_1407".
    if (nombre.empty()) nombre = hora_local("cartera_%d%m_%H%M");
    Json ids = Json::array();
    if (const Json pedidas = comun::valor_o(p, "ids", nullptr); pedidas.is_array())
        for (const auto& x : pedidas)
            if (auto id = id_estrategia(x)) ids.push_back(*id);
    if (ids.size() < 2) return {false, textos::ELIGE_DOS};
    // Check and start are one step: two builds posted together cannot both start.
    auto cerrojo = cerrojo_tarea("cartera");
    if (en_marcha("cartera")) return {false, textos::CARTERA_YA};
    const auto peticion = peticion_de(p, ids);
    if (!peticion) return {false, textos::NUMERO_NO_VALIDO};
    fs::create_directories(rutas::CARTERAS());
    // The request must be on disk before the launch, since the task receives only two paths: this
    // file to read from and "<nombre>.json" beside it.
    const fs::path archivo = rutas::CARTERAS() / (nombre + ".peticion.json");
    generador::escribir(archivo, *peticion);
    tareas::lanzar("cartera", "cartera", {Json(archivo.string()), Json((rutas::CARTERAS() / (nombre + ".json")).string())});
    return {true, comun::formato(textos::CONSTRUYENDO, nombre.c_str())};
}

Resultado cartera_borrar(const Json& d) {
    const std::string nombre = nombre_flujo(comun::valor_o(d, "nombre", nullptr));
    // Removing a file that does not exist is no error for fs::remove, so a portfolio with only one
    // of the two files, or neither, still answers as deleted; other filesystem errors throw.
    for (const char* fin : {".json", ".peticion.json"}) fs::remove(rutas::CARTERAS() / (nombre + fin));
    return {true, comun::formato(textos::CARTERA_BORRADA, nombre.c_str())};
}

}  // namespace servidor
