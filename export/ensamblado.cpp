/*
 * Writes one strategy record as MQL5 source for MetaTrader 5. `_exportar_uno` first has
 * `sustituciones` turn the record into a list of mark names and texts, then fills the template's
 * `{{NAME}}` marks, writes the file and returns its path and code as JSON. All the texts are ready
 * before the template is read, so a record that cannot be translated throws before anything
 * reaches the disk. The only state that callers can change is the resource folder, kept behind a
 * mutex.
 */
#include "export/ensamblado.hpp"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/archivos.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "export/errores.hpp"
#include "export/filtros.hpp"
#include "export/literales.hpp"
#include "export/mensajes.hpp"
#include "export/senales.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/genoma/reglas.hpp"
#include "generator/lab/riesgo.hpp"
#include "paths/rutas.hpp"

namespace forjador {

namespace fs = std::filesystem;

// 4-hour and daily strategies run on the hourly chart and group its bars.
const std::array<MarcoEa, 8> TF = {{
    {"1m", "PERIOD_M1", 0},
    {"5m", "PERIOD_M5", 0},
    {"10m", "PERIOD_M10", 0},
    {"15m", "PERIOD_M15", 0},
    {"30m", "PERIOD_M30", 0},
    {"1h", "PERIOD_H1", 0},
    {"4h", "PERIOD_H1", 14400},
    {"1d", "PERIOD_H1", 86400},
}};

namespace {

constexpr std::string_view PLANTILLA = "plantilla.mq5";
constexpr std::string_view BIBLIOTECA = "biblioteca.mqh";
constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::int64_t MAGIC_BASE = 7700000;
// Gives each portfolio position its own block of numbers; ids whose digits stay below 1000000
// cannot run into the next block.
constexpr std::int64_t MAGIC_MERCADO = 1000000;

// Guards `aqui_fijada`; both `AQUI` and `fijar_aqui` take it.
std::mutex cerrojo_aqui;
fs::path aqui_fijada;

// Looks for an "mql5" folder beside the folder that `carpeta_de` finds from the address of a local
// static, and otherwise uses the one next to the resources folder. The choice is made on the first
// call and kept for the whole run, so a folder created later is not noticed.
fs::path aqui_propia() {
    static const fs::path carpeta = [] {
        static const int ancla = 0;
        fs::path junto = comun::carpeta_de(&ancla) / "mql5";
        // With an error code, a failed lookup counts as "not a directory" and does not throw.
        std::error_code ec;
        if (fs::is_directory(junto, ec)) return junto;
        return rutas::RECURSOS().parent_path() / "mql5";
    }();
    return carpeta;
}

// The result refers to an element of the constant table `TF`, so it stays valid for the caller.
const MarcoEa& marco_ea(std::string_view tf) {
    auto it = std::find_if(TF.begin(), TF.end(), [&](const MarcoEa& m) { return m.tf == tf; });
    if (it == TF.end()) throw ErrorForjador(mensajes::tf_desconocida(tf));
    return *it;
}

// Every occurrence of `de` replaced, left to right; the inserted text is not searched again.
std::string reemplazar(const std::string& texto, std::string_view de, std::string_view por) {
    std::string out;
    out.reserve(texto.size() + por.size());
    std::size_t pos = 0;
    // `de` must not be empty: an empty pattern is found at every position without advancing, and
    // the loop would not end. The call in `_exportar_uno` always passes at least the braces.
    for (std::size_t hallado = texto.find(de); hallado != std::string::npos; hallado = texto.find(de, pos)) {
        out.append(texto, pos, hallado - pos).append(por);
        pos = hallado + de.size();
    }
    out.append(texto, pos, std::string::npos);
    return out;
}

// Checks the byte pattern: the high bits of the first byte give the length, and each following
// byte must start with the bits 10. For C3 B1, C3 announces two bytes and B1 is a proper second
// one.
bool utf8_valido(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size()) {
        const auto c = static_cast<unsigned char>(s[k]);
        std::size_t largo = c < 0x80           ? 1
                            : (c >> 5) == 0x6  ? 2
                            : (c >> 4) == 0xE  ? 3
                            : (c >> 3) == 0x1E ? 4
                                               : 0;
        // Refuses a byte that cannot start a character and a character cut off by the end of the
        // text.
        if (largo == 0 || k + largo > s.size()) return false;
        for (std::size_t m = 1; m < largo; ++m)
            if ((static_cast<unsigned char>(s[k + m]) >> 6) != 0x2) return false;
        k += largo;
    }
    return true;
}

// A resource file as UTF-8 text with "\n" for every line end (CR LF, LF or a lone CR).
std::string leer_recurso(const fs::path& ruta) {
    auto bytes = comun::leer_texto(ruta);
    if (!bytes) throw ErrorForjador(mensajes::falta_recurso(ruta.string()));
    std::string_view t = *bytes;
    if (!utf8_valido(t)) throw ErrorForjador(mensajes::recurso_no_utf8(ruta.string()));
    // The written file gets its own mark; one kept from the resource would show as a stray character.
    if (t.starts_with(BOM)) t.remove_prefix(BOM.size());
    std::string out;
    out.reserve(t.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (t[k] != '\r') {
            out += t[k];
            continue;
        }
        out += '\n';
        // Skips the LF of a CR LF pair, so that the pair gives one line end and not two.
        if (k + 1 < t.size() && t[k + 1] == '\n') ++k;
    }
    return out;
}

// Adds the byte order mark and turns each "\n" into CR LF. The text must hold bare "\n" only, as
// `leer_recurso` delivers; an existing CR LF would come out with two CRs.
std::string con_crlf(std::string_view texto) {
    std::string out(BOM);
    // The extra sixteenth is room for the added CRs; it is only a size hint and the string grows
    // if there are more lines.
    out.reserve(texto.size() + texto.size() / 16 + BOM.size());
    for (char c : texto) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// 7700000 + the id's digits taken as one number (1 without digits) + 1000000 per market before it.
std::int64_t numero_magico(const std::string& id, std::int64_t posicion) {
    // Other characters are skipped and the digits join up: "a12-3" gives 123, and at position 2
    // the result is 7700000 + 2000000 + 123 = 9700123.
    std::int64_t d = 0;
    bool cifras = false;
    for (char c : id) {
        if (c < '0' || c > '9') continue;
        cifras = true;
        // Too many digits for 64 bits throw; a wrapped value could repeat another strategy's
        // number.
        if (__builtin_mul_overflow(d, 10, &d) || __builtin_add_overflow(d, c - '0', &d))
            throw ErrorForjador(mensajes::id_demasiado_largo(id));
    }
    // The flag tells an id without digits, which counts as 1, from an id such as "0", which stays
    // 0.
    if (!cifras) d = 1;
    std::int64_t magic = 0;
    if (__builtin_mul_overflow(posicion, MAGIC_MERCADO, &magic) || __builtin_add_overflow(magic, d, &magic) ||
        __builtin_add_overflow(magic, MAGIC_BASE, &magic))
        throw ErrorForjador(mensajes::id_demasiado_largo(id));
    return magic;
}

// A value written by f, "0.0" when missing or null.
std::string f_o_cero(const Json& obj, std::string_view clave) {
    const Json v = comun::valor_o(obj, clave, nullptr);
    return v.is_null() ? "0.0" : f(v);
}

std::string codigo_salida(const std::string& salida) {
    const auto& tipos = generador::TIPOS_SALIDA;  // "fija", "arrastre", "contraria": codes 0, 1, 2
    auto it = std::find(tipos.begin(), tipos.end(), salida);
    if (it == tipos.end()) throw ErrorForjador(mensajes::salida_desconocida(salida));
    // The code is the position in `TIPOS_SALIDA`, so reordering that list changes the number
    // written for each exit.
    return std::to_string(it - tipos.begin());
}

std::string codigo_entrada(const Json& en) {
    const Json tipo = comun::valor_o(en, "tipo", nullptr);
    if (tipo == "stop") return "1";
    if (tipo == "limite") return "2";
    // Any other type, a missing one included, gives "0".
    return "0";
}

struct Cartera {
    std::vector<std::string> mercados;  // "Y-" removed
    std::int64_t posicion = 0;          // of this Expert Advisor's market
};

std::optional<Cartera> leer_cartera(const Json& cartera, const std::string& mercado) {
    // An absent or empty portfolio means that the strategy is exported alone, which is not an
    // error.
    if (!comun::verdad(cartera)) return std::nullopt;
    if (!cartera.is_array()) throw ErrorForjador(mensajes::cartera_no_lista(como_texto(cartera)));
    Cartera c;
    std::optional<std::int64_t> posicion;
    for (const Json& m : cartera) {
        const std::string& s = comun::texto(m, "cartera");
        // Compared before "Y-" is removed, so the daily and the plain form of a market are
        // different here. The first match counts: for "Y-B" in the list "A", "Y-B" the position is
        // 1.
        if (!posicion && s == mercado) posicion = static_cast<std::int64_t>(c.mercados.size());
        c.mercados.push_back(sin_diario(s));
    }
    // A portfolio must contain the strategy's own market, since its position goes into the magic
    // number.
    if (!posicion) throw ErrorForjador(mensajes::mercado_fuera_cartera(mercado));
    c.posicion = *posicion;
    return c;
}

std::string comentario_reglas(const Json& reglas, const std::string& mercado, std::string_view tf,
                              const std::optional<Cartera>& cartera) {
    // The leading empty string becomes a line that holds only the prefix, ahead of the entry rule.
    std::vector<std::string> lineas{
        "", std::string(mensajes::ENTRADA) + comun::texto(comun::en(reglas, "entrada"))};
    for (const Json& t : comun::en(reglas, "filtros"))
        lineas.push_back(std::string(mensajes::Y_SI) + comun::texto(t));
    lineas.push_back(std::string(mensajes::SALIDA) + comun::texto(comun::en(reglas, "salida")));
    lineas.push_back(mensajes::mercado_backtest(mercado, tf));
    if (cartera)
        lineas.push_back(
            mensajes::linea_cartera(unir(cartera->mercados, ", "), mercado, cartera->mercados.size()));
    // The prefix goes on before the lines are joined, so each one carries it, the empty one too.
    for (auto& l : lineas) l.insert(0, mensajes::LINEA_REGLAS);
    return unir(lineas, "\n");
}

// The genome as the rules read it: they need keys that the export may go without (the filter
// list, the target, the numbers of a filter gene), read here as the pieces read them.
Json para_reglas(const Json& g) {
    // Works on a copy: the caller's genome stays as it was given, and the code pieces are built
    // from that one.
    Json r = g;
    if (comun::valor_o(g, "filtros", nullptr).is_null()) r["filtros"] = Json::array();
    if (comun::valor_o(g, "tp", nullptr).is_null()) r["tp"] = 0;
    // Anything other than a list is left alone here; `piezas_filtros` is where it is refused with
    // a message.
    if (r["filtros"].is_array())
        for (Json& z : r["filtros"]) z = con_numeros(z);
    return r;
}

struct Filtros {
    std::string lineas;     // FILTROS
    std::string funciones;  // what follows the library in BIBLIOTECA
};

Filtros piezas_filtros(const Json& g) {
    std::vector<std::string> lineas, funciones;
    const Json genes = comun::valor_o(g, "filtros", nullptr);
    if (!genes.is_null() && !genes.is_array())
        throw ErrorForjador(mensajes::filtros_no_lista(como_texto(genes)));
    int j = 0;
    // A missing or null filter list counts as no filters. `j` numbers the filters in list order
    // and goes to `filtro_completo` with each one.
    for (const Json& z : genes.is_array() ? genes : Json::array()) {
        auto pieza = filtro_completo(z, j++);
        if (!pieza)
            throw ErrorForjador(mensajes::sin_pieza("el filtro «" + como_texto(comun::en(z, "t")) + "»"));
        lineas.push_back(std::move(pieza->sentencia));
        // Each filter gives a statement, but only some bring a function of their own.
        if (pieza->funcion) funciones.push_back(std::move(*pieza->funcion));
    }
    return {unir(lineas, "\n"), unir(funciones, "\n\n")};
}

// Accepts a plain file name only. With folder /a/b, the name "../x" normalises to /a/x, whose
// parent is /a, so it throws.
fs::path dentro_de(const fs::path& carpeta, const std::string& nombre) {
    const fs::path ruta = (carpeta / nombre).lexically_normal();
    if (ruta.parent_path() != carpeta.lexically_normal() || ruta.filename() != nombre)
        throw ErrorForjador(mensajes::fuera_de_carpeta(nombre));
    return ruta;
}

}  // namespace

fs::path AQUI() {
    std::lock_guard lock(cerrojo_aqui);
    // Returns a copy made under the lock, so a later `fijar_aqui` does not change a path already
    // handed out.
    return aqui_fijada.empty() ? aqui_propia() : aqui_fijada;
}

void fijar_aqui(fs::path carpeta) {
    std::lock_guard lock(cerrojo_aqui);
    // An empty path cancels the override and brings back the default folder.
    aqui_fijada = std::move(carpeta);
}

std::string sin_diario(std::string_view mercado) {
    std::string s(mercado);
    // Removes every "Y-" in the name, not only one at the front; the search resumes where the text
    // was cut.
    for (std::size_t pos = s.find("Y-"); pos != std::string::npos; pos = s.find("Y-", pos)) s.erase(pos, 2);
    return s;
}

fs::path EXPORTADAS() {
    return generador::EXPORTADAS() / "mt5";
}

std::string nombre_archivo(std::string_view id, std::string_view sufijo) {
    const std::string crudo = "Orvanta_" + std::string(id) + std::string(sufijo);
    std::string out;
    for (std::size_t k = 0; k < crudo.size(); ++k) {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and fail the
        // 0xC0 comparison below.
        const auto c = static_cast<unsigned char>(crudo[k]);
        const bool bueno = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-' || c == '^' || c == '=';
        // An id of "a/b ñ" appears in the name as "a_b__": one "_" each for the slash, the blank
        // and the two-byte letter.
        out += bueno ? static_cast<char>(c) : '_';
        // One "_" for a whole multi-byte character.
        if (c >= 0xC0)
            while (k + 1 < crudo.size() && (static_cast<unsigned char>(crudo[k + 1]) >> 6) == 0x2) ++k;
    }
    return out + ".mq5";
}

std::vector<std::pair<std::string_view, std::string>> sustituciones(const Json& x, double fraccion, const Json& cartera_dada) {
    const Json& g = comun::en(x, "gen");
    const std::string& id = comun::texto(comun::en(x, "id"), "id");
    const std::string& mercado_crudo = comun::texto(comun::en(x, "mercado"), "mercado");
    const std::string& clase = comun::texto(comun::en(x, "clase"), "clase");
    const std::string& tf = comun::texto(comun::en(x, "tf"), "tf");
    // Both sides trade as both sides, as the laboratory trades them.
    const double lado_dado = comun::numero(comun::en(x, "lado"), "lado");
    const int lado = lado_dado > 0 ? 1 : lado_dado < 0 ? -1 : 0;
    // The results are discarded; these calls serve only as a check that the five keys are present
    // before any piece is built.
    for (const char* clave : {"fam", "p", "stop", "barras", "salida"}) comun::en(g, clave);

    const Json reglas = generador::reglas(para_reglas(g), lado);
    const MarcoEa& marco = marco_ea(tf);
    const auto senal_ea = senal(comun::texto(comun::en(g, "fam"), "fam"), comun::en(g, "p"));
    if (!senal_ea)
        throw ErrorForjador(mensajes::sin_pieza("la señal «" + como_texto(comun::en(g, "fam")) + "»"));
    const Filtros filtros = piezas_filtros(g);
    Json en = comun::valor_o(g, "entrada", nullptr);
    // A missing or empty entry becomes an empty object, so the defaults below apply: code "0", k =
    // 0 and vence = 1.
    if (!comun::verdad(en)) en = Json::object();
    if (!en.is_object()) throw ErrorForjador(mensajes::entrada_no_registro(como_texto(en)));

    // The name and the comments use the market without "Y-"; the portfolio search and the leverage
    // need the name as stored.
    const std::string mercado = sin_diario(mercado_crudo);
    const auto cartera = leer_cartera(cartera_dada, mercado_crudo);
    // Adds a tenth to the history the genome needs. The HISTORIA entry then sets a floor of 1500:
    // a need of 1000 bars gives 1100 and is written as 1500.
    const double historia = 1.1 * static_cast<double>(generador::historia_necesaria(g, tf, clase));
    // Only for the "bolsa" calendar and for frames that run on their own bars; "4h" and "1d" group
    // hourly bars and always get false.
    const bool rth = generador::calendario(clase) == "bolsa" && marco.agrupar == 0;

    // The order of the pairs matters, since `_exportar_uno` replaces them one after another.
    // Without a portfolio, the magic number uses position 0. For "4h", TFBASE is PERIOD_H1 and
    // AGRUPAR is 14400, while MINTF still comes from the strategy's own frame.
    return {
        {"NOMBRE", mensajes::nombre_ea(id, mercado, tf, lado)},
        {"NOMBRE_CORTO", id},
        {"VERSION", rutas::VERSION},
        {"FECHA", comun::hora_local_texto(std::time(nullptr), "%d/%m/%Y")},
        {"REGLAS", comentario_reglas(reglas, mercado, tf, cartera)},
        {"MODO", comun::valor_o(x, "tamano", nullptr) == "riesgo" ? "0" : "2"},
        {"RIESGO", f(comun::valor_o(x, "riesgo_pct", 1.0))},
        {"APAL", f(generador::apalancamiento(clase, mercado_crudo))},
        {"RTH", rth ? "true" : "false"},
        {"MAGIC", comun::texto_entero(numero_magico(id, cartera ? cartera->posicion : 0))},
        {"LADO", std::to_string(lado)},
        {"STOP", f(comun::en(g, "stop"))},
        {"TP", f_o_cero(g, "tp")},
        {"SALIDA", codigo_salida(comun::texto(comun::en(g, "salida"), "salida"))},
        {"BE", f_o_cero(g, "be")},
        {"BARRAS", _i(comun::en(g, "barras"))},
        {"SESION", comun::verdad(comun::valor_o(g, "sesion", false)) ? "true" : "false"},
        {"ENTRADA", codigo_entrada(en)},
        {"ENTRADA_K", f(comun::valor_o(en, "k", 0))},
        {"ENTRADA_VENCE", _i(comun::valor_o(en, "vence", 1))},
        {"TFBASE", std::string(marco.base)},
        {"MINTF", std::to_string(generador::minutos(tf))},
        {"AGRUPAR", std::to_string(marco.agrupar)},
        {"BIBLIOTECA", leer_recurso(AQUI() / BIBLIOTECA) + "\n" + filtros.funciones},
        {"SENAL", *senal_ea},
        {"FILTROS", filtros.lineas},
        {"HISTORIA", comun::texto_entero(std::max<std::int64_t>(1500, comun::truncar(historia)))},
        {"FRACCION", f(fraccion)},
    };
}

Json _exportar_uno(const Json& x, double fraccion, std::string_view sufijo, const Json& cartera_dada) {
    const auto sustituir = sustituciones(x, fraccion, cartera_dada);
    const std::string& id = comun::texto(comun::en(x, "id"), "id");
    std::string codigo = leer_recurso(AQUI() / PLANTILLA);
    // Each pass runs over the whole text so far, earlier insertions included. A mark inside an
    // inserted text, such as the library, is therefore filled too if its pair comes later in the
    // list.
    for (const auto& [clave, valor] : sustituir)
        codigo = reemplazar(codigo, "{{" + std::string(clave) + "}}", valor);

    const fs::path carpeta = EXPORTADAS();
    std::error_code ec;
    // A folder that already exists is not an error here; only a real failure sets `ec`.
    fs::create_directories(carpeta, ec);
    if (ec) throw ErrorForjador(mensajes::carpeta_no_creada(carpeta.string(), ec.message()));
    const std::string nombre = nombre_archivo(id, sufijo);
    const fs::path ruta = dentro_de(carpeta, nombre);
    // The mark and the CR LF ends go only into the file; `codigo` keeps its bare "\n" ends and is
    // returned that way.
    comun::escribir_atomico(ruta, con_crlf(codigo));

    Json r = Json::object();
    r["ok"] = true;
    r["ruta"] = ruta.string();
    r["nombre"] = nombre;
    // Moves the text out, so this must stay after the write, which still needs it.
    r["codigo"] = std::move(codigo);
    r["texto"] = mensajes::ea_creado(nombre);
    return r;
}

}  // namespace forjador
