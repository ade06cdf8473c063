#pragma once
// One JSON codec for every stored file and reply. Key order is kept, integers and decimals
// stay distinct, and NaN/Infinity travel as bare words in files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace comun {

using Json = nlohmann::ordered_json;

struct EstiloJson {
    int sangria = -1;               // < 0: one line; otherwise spaces per level, one member a line
    bool ascii = true;              // escape non-ASCII as \uXXXX (surrogate pairs above U+FFFF)
    bool ordenar = false;           // sort keys by code point
    bool no_finitos_nulos = false;  // NaN and infinities as null (replies to the browser)
    std::optional<std::string> sep_elemento;  // default ", " on one line, "," when indented
    std::string sep_clave = ": ";

    static EstiloJson linea() { return {}; }
    static EstiloJson compacto() {
        EstiloJson e;
        e.sep_elemento = ",";
        e.sep_clave = ":";
        return e;
    }
    static EstiloJson sangrado(int n, bool ascii = true) {
        EstiloJson e;
        e.sangria = n;
        e.ascii = ascii;
        return e;
    }
    static EstiloJson respuesta() {
        EstiloJson e;
        e.ascii = false;
        e.no_finitos_nulos = true;
        return e;
    }
};

// Writes a value in the given style.
std::string escribir_json(const Json& valor, const EstiloJson& estilo = {});

// Reads JSON text; NaN, Infinity and -Infinity are accepted; the last of repeated keys wins
// (at the place of the first). Throws ErrorJson naming the position on bad text.
Json leer_json(std::string_view texto);
std::optional<Json> probar_json(std::string_view texto);

enum class EstadoLectura { ok, ausente, danado };
struct LecturaJson {
    EstadoLectura estado = EstadoLectura::ausente;
    Json valor;
};
// Reads a whole JSON file telling apart a missing file from a damaged one.
LecturaJson leer_archivo_json(const std::filesystem::path& ruta);
// The file's value, or `defecto` when the file is missing or damaged.
Json leer_json_o(const std::filesystem::path& ruta, Json defecto);

// Writes a value to a file atomically (unique temporary name, then rename).
void escribir_archivo_json(const std::filesystem::path& ruta, const Json& valor, const EstiloJson& estilo = {});

// Truthiness as a dynamic language sees it: null, false, 0, 0.0, "", [] and {} are false.
bool verdad(const Json& v);

// The text a dynamic language prints for a value in a composed text: texts as they stand, whole
// numbers in digits, other numbers in repr form, "None", "True" and "False"; lists and records
// as reply JSON.
std::string forma_texto(const Json& v);

// Lookups that fail with a typed error naming what is missing.
const Json& en(const Json& objeto, std::string_view clave);
const Json& en(const Json& lista, std::size_t indice);
// Member or fallback when absent (or when `objeto` is not an object).
Json valor_o(const Json& objeto, std::string_view clave, Json defecto);
// Number of either kind (bool counts as 0/1) as a double; ErrorValor otherwise.
double numero(const Json& v, std::string_view que = "valor");
// Integer (a decimal is truncated toward zero); ErrorValor on non-numbers and non-finite.
std::int64_t entero(const Json& v, std::string_view que = "valor");
// Text value; ErrorValor otherwise.
const std::string& texto(const Json& v, std::string_view que = "valor");

}  // namespace comun
