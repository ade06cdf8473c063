/*
 * Exports one strategy as a JSON rule file and a readable rule text. Control runs from exportar
 * through the identifier check and the lookup in bank or archive to texto_reglas, which builds the
 * text in memory from the entry's genome and statistics. Disk writes start only after that, so an
 * entry the text can't be built from leaves no new file behind. The small helpers decide between
 * failing and filling in: required keys throw, while single statistics and risk settings have a
 * fallback.
 */
#include "generator/examen/exportar_reglas.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/genoma/reglas.hpp"
#include "generator/lab/riesgo.hpp"

namespace generador {

namespace fs = std::filesystem;

namespace {

// A missing key goes through as null and prints as the text form of null, so one absent statistic
// doesn't stop the export.
std::string forma_de(const Json& registro, std::string_view clave) {
    return comun::forma_texto(comun::valor_o(registro, clave, nullptr));
}

// An identifier names the files written: "G" and digits, nothing else.
bool id_valido(std::string_view ident) {
    // The size test comes first, so ident[0] is not read on empty text and a lone "G" is refused.
    // "G12" passes; "g12" and "G1/2" don't, which keeps path separators out of the file names.
    return ident.size() > 1 && ident[0] == 'G' &&
           std::all_of(ident.begin() + 1, ident.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Returns a reference into `b`, so `b` must outlive it. A missing key fails in comun::en, a null
// or a list fails here.
const Json& estadisticas_de(const Json& b, std::string_view clave) {
    const Json& m = comun::en(b, clave);
    if (!m.is_object())
        throw comun::ErrorValor("'" + std::string(clave) +
                                "' no es un registro de estadísticas: " + comun::escribir_json(m));
    return m;
}

// `patron` must hold exactly four %s, filled in the order ops, anual, pf, caida.
std::string linea_resultados(const char* patron, const Json& m) {
    return comun::formato(patron, forma_de(m, "ops").c_str(), forma_de(m, "anual").c_str(),
                          forma_de(m, "pf").c_str(), forma_de(m, "caida").c_str());
}

std::string tamano(const Json& b) {
    // Anything but the text "riesgo", an absent key included, is described as the whole capital.
    if (comun::valor_o(b, "tamano", nullptr) != "riesgo") return textos::EXPORTA_CAPITAL;
    // A class that is absent or not text is looked up as empty text instead of failing; the
    // market, by contrast, is required.
    const Json clase = comun::valor_o(b, "clase", nullptr);
    const double tope =
        apalancamiento(clase.is_string() ? clase.get_ref<const std::string&>() : std::string(),
                       comun::texto(comun::en(b, "mercado"), "mercado"));
    return comun::formato(textos::EXPORTA_RIESGO,
                          comun::forma_texto(comun::valor_o(b, "riesgo_pct", 1)).c_str(),
                          comun::texto_entero(comun::truncar(tope)).c_str());
}

// Cuts "Y-" wherever it stands, not just in front. The search resumes at the cut, so "Y-Y-AB" ends
// as "AB".
std::string sin_marca_diaria(std::string s) {
    for (auto i = s.find("Y-"); i != std::string::npos; i = s.find("Y-", i)) s.erase(i, 2);
    return s;
}

// The bank entry with its results laid over, else the archived one.
std::optional<Json> buscar(const std::string& ident) {
    // Non-objects are skipped first because value() throws on them. An entry without "id" yields
    // null, which equals no identifier. The first match wins.
    for (Json& e : leer_banco())
        if (e.is_object() && e.value("id", Json()) == ident && !e.empty()) return std::move(e);
    return buscar_archivada(ident);
}

}  // namespace

std::string texto_reglas(const std::string& ident, const Json& b) {
    const Json& gen = comun::en(b, "gen");
    const double lado = comun::numero(comun::en(b, "lado"), "lado");
    const std::string mercado = comun::texto(comun::en(b, "mercado"), "mercado");
    const std::string tf = comun::forma_texto(comun::en(b, "tf"));
    const Json& eleccion = estadisticas_de(b, "eleccion");
    const Json& ciegas = estadisticas_de(b, "ciegas");
    // The side is reduced to its sign, so 0.5 asks for the rules of 1; 0 stands for both sides, as
    // in the title below.
    const Json r = reglas(gen, lado > 0 ? 1 : lado < 0 ? -1 : 0);

    auto linea = [](const char* patron, const std::string& valor) {
        return comun::formato(patron, valor.c_str());
    };
    std::vector<std::string> lineas;
    lineas.push_back(comun::formato(textos::EXPORTA_TITULO, ident.c_str(), sin_marca_diaria(mercado).c_str(),
                                    tf.c_str(),
                                    lado > 0   ? textos::EXPORTA_COMPRAS
                                    : lado < 0 ? textos::EXPORTA_VENTAS
                                               : textos::EXPORTA_AMBOS));
    lineas.emplace_back();
    lineas.push_back(linea(textos::EXPORTA_ENTRADA, comun::forma_texto(comun::en(r, "entrada"))));
    for (const Json& f : comun::en(r, "filtros"))
        lineas.push_back(linea(textos::EXPORTA_FILTRO, comun::forma_texto(f)));
    lineas.push_back(linea(textos::EXPORTA_SALIDA, comun::forma_texto(comun::en(r, "salida"))));
    lineas.push_back(linea(textos::EXPORTA_TAMANO, tamano(b)));
    lineas.emplace_back();
    lineas.emplace_back(textos::EXPORTA_ATR);
    lineas.emplace_back();
    lineas.emplace_back(textos::EXPORTA_RESULTADOS);
    lineas.push_back(linea_resultados(textos::EXPORTA_ELECCION, eleccion));
    lineas.push_back(linea_resultados(textos::EXPORTA_CIEGAS, ciegas));
    lineas.emplace_back();
    lineas.emplace_back(textos::EXPORTA_AVISO);
    // The empty last element gives the text its closing newline, because the loop below puts "\n"
    // only between elements.
    lineas.emplace_back();

    std::string texto;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        if (i) texto += '\n';
        texto += lineas[i];
    }
    return texto;
}

std::optional<Json> exportar(const std::string& ident) {
    if (!id_valido(ident)) return std::nullopt;
    const std::optional<Json> b = buscar(ident);
    if (!b) return std::nullopt;
    // Must stay ahead of create_directories: a missing key or bad value then throws while the disk
    // is untouched.
    const std::string texto = texto_reglas(ident, *b);

    Json archivo = Json::object();
    // Absent keys are stored as null, so the file has the full key list whatever the entry lacks.
    // The id comes from the argument.
    for (std::string_view clave : CLAVES_EXPORTADA)
        archivo[std::string(clave)] = clave == "id" ? Json(ident) : comun::valor_o(*b, clave, nullptr);

    const fs::path carpeta = EXPORTADAS();
    fs::create_directories(carpeta);
    const fs::path ruta = carpeta / (ident + ".json");
    escribir(ruta, archivo);
    // Replaced in one step like the rule file: a reader never sees half a text.
    comun::escribir_atomico(carpeta / (ident + ".txt"), texto);
    return Json{{"ok", true}, {"texto", texto}, {"ruta", ruta.string()}};
}

}  // namespace generador
