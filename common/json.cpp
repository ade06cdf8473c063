/*
 * Writes and reads JSON text and gives typed access to the values. Escritor walks a value
 * recursively and appends to one string. Lector moves one shared index through the text: each
 * parsing method starts at the first byte of its item and leaves the index just past it. leer_json
 * runs Lector and refuses leftover text, probar_json turns its ErrorJson into an empty result, and
 * the file functions build on both directions. Among the accessors, en, numero, entero and texto
 * throw typed errors when a value is missing or of the wrong kind.
 */
#include "common/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "common/utf8.hpp"

namespace comun {

namespace {

// ---------------------------------------------------------------- writer

void escribir_hex4(std::string& out, unsigned v) {
    static const char* hex = "0123456789abcdef";
    out += "\\u";
    out += hex[(v >> 12) & 0xF];
    out += hex[(v >> 8) & 0xF];
    out += hex[(v >> 4) & 0xF];
    out += hex[v & 0xF];
}

void escribir_cadena(std::string& out, const std::string& s, bool ascii) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        // Printable ASCII that needs no escape goes out as one run.
        std::size_t j = i;
        while (j < s.size()) {
            const auto c = static_cast<unsigned char>(s[j]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
            ++j;
        }
        if (j > i) {
            out.append(s, i, j - i);
            i = j;
            if (i == s.size()) break;
        }
        auto b = static_cast<unsigned char>(s[i]);
        switch (b) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\b': out += "\\b"; ++i; continue;
            case '\f': out += "\\f"; ++i; continue;
            default: break;
        }
        // Control characters without a short escape end up here. DEL is escaped only in ASCII
        // style.
        if (b < 0x20 || (ascii && b == 0x7F)) {
            escribir_hex4(out, b);
            ++i;
            continue;
        }
        // Only DEL with ASCII style off gets this far; the other bytes below 0x80 were handled
        // above.
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Only well-formed sequences go out as they are: a file's stray bytes must never
        // reach another reader, the browser least of all.
        if (!ascii) {
            copiar_utf8(out, s, i);
            continue;
        }
        char32_t cp = leer_utf8(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            escribir_hex4(out, 0xD800 + (cp >> 10));
            escribir_hex4(out, 0xDC00 + (cp & 0x3FF));
        } else {
            escribir_hex4(out, cp);
        }
    }
    out += '"';
}

void escribir_decimal(std::string& out, double x, const EstiloJson& e) {
    if (std::isnan(x)) {
        out += e.no_finitos_nulos ? "null" : "NaN";
    } else if (std::isinf(x)) {
        out += e.no_finitos_nulos ? "null" : (x > 0 ? "Infinity" : "-Infinity");
    } else {
        // The repr form of a finite double has a point or an exponent, so 5.0 is written as "5.0"
        // and Lector reads it back as a decimal, not as the integer 5.
        anexar_repr(out, x);
    }
}

struct Escritor {
    // Held by reference, so the style must outlive the writer; escribir_json keeps both within one
    // call.
    const EstiloJson& e;
    std::string sep_elemento;
    std::string out;

    // Call it only with sangria >= 0, as lista and objeto do: a negative product would convert to
    // an enormous count of blanks. Level 2 with sangria 4 gives 8 blanks.
    void salto(int nivel) {
        out += '\n';
        out.append(static_cast<std::size_t>(nivel * e.sangria), ' ');
    }

    void valor(const Json& v, int nivel) {
        switch (v.type()) {
            case Json::value_t::null: out += "null"; return;
            case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
            case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
            case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
            case Json::value_t::number_float: escribir_decimal(out, v.get<double>(), e); return;
            case Json::value_t::string: escribir_cadena(out, v.get_ref<const std::string&>(), e.ascii); return;
            case Json::value_t::array: lista(v, nivel); return;
            case Json::value_t::object: objeto(v, nivel); return;
            // These two kinds have no JSON text. The exception drops the partly built output
            // together with the writer.
            case Json::value_t::binary:
            case Json::value_t::discarded: throw ErrorValor("valor JSON no escribible");
        }
    }

    void lista(const Json& v, int nivel) {
        // Returning early keeps an empty list as "[]" in indented styles too, with no line break
        // between the brackets.
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool primero = true;
        for (const auto& x : v) {
            if (!primero) out += sep_elemento;
            primero = false;
            if (e.sangria >= 0) salto(nivel + 1);
            valor(x, nivel + 1);
        }
        if (e.sangria >= 0) salto(nivel);
        out += ']';
    }

    void objeto(const Json& v, int nivel) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool primero = true;
        // Both orders below share this lambda, and it updates primero by reference, so a separator
        // goes before each member but the first.
        auto miembro = [&](const std::string& clave, const Json& x) {
            if (!primero) out += sep_elemento;
            primero = false;
            if (e.sangria >= 0) salto(nivel + 1);
            escribir_cadena(out, clave, e.ascii);
            out += e.sep_clave;
            valor(x, nivel + 1);
        };
        if (e.ordenar) {
            // Pointers avoid copying keys and whole subtrees. They stay valid because v does not
            // change while it is being written.
            std::vector<std::pair<const std::string*, const Json*>> miembros;
            miembros.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it) miembros.emplace_back(&it.key(), &it.value());
            // std::string compares its chars as unsigned bytes, which for UTF-8 is the same as
            // code point order.
            std::stable_sort(miembros.begin(), miembros.end(),
                             [](const auto& a, const auto& b) { return *a.first < *b.first; });
            for (const auto& [clave, x] : miembros) miembro(*clave, *x);
        } else {
            for (auto it = v.begin(); it != v.end(); ++it) miembro(it.key(), it.value());
        }
        if (e.sangria >= 0) salto(nivel);
        out += '}';
    }
};

// ---------------------------------------------------------------- reader

constexpr int PROFUNDIDAD_MAXIMA = 1000;

// Holds only a view, so the text must outlive the reader. The index i never goes back, except when
// cadena gives up on a surrogate pair.
struct Lector {
    std::string_view s;
    std::size_t i = 0;

    // The position is the byte offset of i, counted from 0, at the moment of the call. Being
    // noreturn lets the parsing methods end in a call to it without returning a value.
    [[noreturn]] void fallo(const std::string& que) const {
        throw ErrorJson("JSON inválido: " + que + " en la posición " + std::to_string(i));
    }

    void espacios() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }

    // Near the end substr gives a shorter piece, which just compares unequal. It throws if i is
    // past the end, so i may at most equal the size.
    bool sigue(std::string_view palabra) const { return s.substr(i, palabra.size()) == palabra; }

    Json valor(int profundidad) {
        // Each nested level uses more of the call stack, so this limit stops deep input before the
        // stack runs out. The outermost value has depth 0, and a value at depth 1000 is still
        // accepted.
        if (profundidad > PROFUNDIDAD_MAXIMA) fallo("anidamiento demasiado profundo");
        espacios();
        if (i >= s.size()) fallo("fin inesperado");
        char c = s[i];
        if (c == '{') return objeto(profundidad);
        if (c == '[') return lista(profundidad);
        if (c == '"') return Json(cadena());
        // Words match by prefix: for "truex" this returns true and leaves i on the "x", which the
        // enclosing list or object, or leer_json at the top level, then refuses.
        if (sigue("true")) { i += 4; return Json(true); }
        if (sigue("false")) { i += 5; return Json(false); }
        if (sigue("null")) { i += 4; return Json(nullptr); }
        if (sigue("NaN")) { i += 3; return Json(std::numeric_limits<double>::quiet_NaN()); }
        if (sigue("Infinity")) { i += 8; return Json(std::numeric_limits<double>::infinity()); }
        // Must come before the number test, because numero would take the minus sign and fail on
        // the "I".
        if (sigue("-Infinity")) { i += 9; return Json(-std::numeric_limits<double>::infinity()); }
        if (c == '-' || (c >= '0' && c <= '9')) return numero();
        fallo(std::string("carácter inesperado '") + c + "'");
    }

    // The ordered object finds a key by walking its members: fine for records, quadratic for a
    // file keyed by tens of thousands of ids. Past a few members repeated keys are found
    // through a hash index, and members are appended without the object's own lookup.
    static constexpr std::size_t MIEMBROS_SIN_INDICE = 16;

    Json objeto(int profundidad) {
        ++i;
        Json obj = Json::object();
        // The ordered object type derives from this vector, so the cast reaches its own storage.
        // Appending here checks nothing for repeats, which is why the loop must look for the key
        // first.
        auto& miembros = static_cast<std::vector<std::pair<const std::string, Json>>&>(obj.get_ref<Json::object_t&>());
        std::unordered_map<std::string, std::size_t> indice;
        espacios();
        if (i < s.size() && s[i] == '}') {
            ++i;
            return obj;
        }
        while (true) {
            espacios();
            if (i >= s.size() || s[i] != '"') fallo("se esperaba una clave");
            std::string clave = cadena();
            espacios();
            if (i >= s.size() || s[i] != ':') fallo("se esperaba ':'");
            ++i;
            Json v = valor(profundidad + 1);
            // A position equal to the size means the key is new; a smaller one points at the
            // earlier member with the same key.
            std::size_t donde = miembros.size();
            if (miembros.size() <= MIEMBROS_SIN_INDICE) {
                for (std::size_t k = 0; k < miembros.size(); ++k)
                    if (miembros[k].first == clave) donde = k;
            } else {
                // Built once, when a key arrives and 17 members are already stored. From then on
                // try_emplace records each new key with the position it is about to take, so the
                // index stays complete.
                if (indice.empty())
                    for (std::size_t k = 0; k < miembros.size(); ++k) indice.emplace(miembros[k].first, k);
                if (auto [it, nueva] = indice.try_emplace(clave, miembros.size()); !nueva) donde = it->second;
            }
            if (donde < miembros.size())
                miembros[donde].second = std::move(v);  // the last wins, at the place of the first
            else
                miembros.emplace_back(std::move(clave), std::move(v));
            espacios();
            if (i >= s.size()) fallo("fin inesperado");
            // After a comma the loop demands another key, so a trailing comma as in {"a":1,} is an
            // error.
            if (s[i] == ',') { ++i; continue; }
            if (s[i] == '}') { ++i; return obj; }
            fallo("se esperaba ',' o '}'");
        }
    }

    Json lista(int profundidad) {
        ++i;
        Json arr = Json::array();
        espacios();
        if (i < s.size() && s[i] == ']') {
            ++i;
            return arr;
        }
        while (true) {
            // After a comma valor must find an element, so "[1,]" fails on the closing bracket.
            arr.push_back(valor(profundidad + 1));
            espacios();
            if (i >= s.size()) fallo("fin inesperado");
            if (s[i] == ',') { ++i; continue; }
            if (s[i] == ']') { ++i; return arr; }
            fallo("se esperaba ',' o ']'");
        }
    }

    unsigned hex4() {
        // Expects i just past the "u". The length is checked once up front, so the four reads
        // below stay inside the text.
        if (i + 4 > s.size()) fallo("escape \\u incompleto");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else fallo("escape \\u inválido");
        }
        return v;
    }

    // Expects i on the opening quote, leaves it past the closing one and returns the text with its
    // escapes resolved. Object keys and string values both come through here.
    std::string cadena() {
        ++i;
        std::string out;
        while (true) {
            if (i >= s.size()) fallo("cadena sin cerrar");
            char c = s[i];
            if (c == '"') {
                ++i;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) fallo("carácter de control en una cadena");
            if (static_cast<unsigned char>(c) >= 0x80) {
                // A text read from a file holds only well-formed UTF-8 from here on.
                copiar_utf8(out, s, i);
                continue;
            }
            if (c != '\\') {
                // Starts one further on because s[i] has already been checked, so every run
                // consumes at least one byte and the loop moves on. Copying whole runs avoids
                // appending byte by byte.
                std::size_t j = i + 1;
                while (j < s.size()) {
                    const auto d = static_cast<unsigned char>(s[j]);
                    if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
                    ++j;
                }
                out.append(s, i, j - i);
                i = j;
                continue;
            }
            ++i;
            if (i >= s.size()) fallo("escape incompleto");
            char e = s[i++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    if (cp >= 0xD800 && cp < 0xDC00 && sigue("\\u")) {
                        std::size_t guardado = i;
                        i += 2;
                        unsigned bajo = hex4();
                        if (bajo >= 0xDC00 && bajo < 0xE000)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (bajo - 0xDC00);
                        else
                            i = guardado;
                    }
                    // A lone surrogate has no UTF-8 form; keep the text valid.
                    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
                    anexar_utf8(out, cp);
                    break;
                }
                default: fallo("escape desconocido");
            }
        }
    }

    Json numero() {
        std::size_t inicio = i;
        if (s[i] == '-') ++i;
        if (i >= s.size() || !(s[i] >= '0' && s[i] <= '9')) fallo("número inválido");
        // A leading zero stands alone: for "01" the number is 0 and the "1" is left over, which
        // the caller refuses.
        if (s[i] == '0') {
            ++i;
        } else {
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        }
        // A point or an exponent makes the value a double, whatever its size: 1 stays an integer,
        // while 1.0 and 1e2 are decimals.
        bool decimal = false;
        if (i < s.size() && s[i] == '.') {
            decimal = true;
            ++i;
            if (i >= s.size() || !(s[i] >= '0' && s[i] <= '9')) fallo("número inválido");
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            decimal = true;
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            if (i >= s.size() || !(s[i] >= '0' && s[i] <= '9')) fallo("número inválido");
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        }
        const char* a = s.data() + inicio;
        const char* b = s.data() + i;
        if (decimal) {
            double x = 0;
            auto r = std::from_chars(a, b, x);
            if (r.ec == std::errc::result_out_of_range) {
                // Overflow reads as infinity, underflow as zero, as strtod does.
                x = std::strtod(std::string(a, b).c_str(), nullptr);
            } else if (r.ec != std::errc()) {
                fallo("número inválido");
            }
            return Json(x);
        }
        // Signed comes first, so unsigned appears only above the int64 maximum:
        // 9223372036854775808 is read as unsigned. A negative number below the int64 minimum has
        // no fallback and fails, as does anything above the uint64 maximum.
        std::int64_t n = 0;
        auto r = std::from_chars(a, b, n);
        if (r.ec == std::errc()) return Json(n);
        std::uint64_t u = 0;
        if (*a != '-') {
            auto ru = std::from_chars(a, b, u);
            if (ru.ec == std::errc()) return Json(u);
        }
        fallo("entero fuera de rango");
    }
};

}  // namespace

std::string escribir_json(const Json& valor, const EstiloJson& estilo) {
    // With indentation a line break follows each separator, so the default is a bare comma without
    // a trailing blank.
    Escritor w{estilo, estilo.sep_elemento ? *estilo.sep_elemento : (estilo.sangria >= 0 ? "," : ", "), {}};
    w.valor(valor, 0);
    // Returning a member does not move it by itself; without std::move the whole text would be
    // copied.
    return std::move(w.out);
}

Json leer_json(std::string_view texto) {
    Lector r{texto};
    Json v = r.valor(0);
    r.espacios();
    // Only blanks may follow the value: "1 2" fails at position 2.
    if (r.i != texto.size()) r.fallo("texto sobrante");
    return v;
}

std::optional<Json> probar_json(std::string_view texto) {
    try {
        return leer_json(texto);
    } catch (const ErrorJson&) {
        return std::nullopt;
    }
}

LecturaJson leer_archivo_json(const std::filesystem::path& ruta) {
    auto contenido = leer_texto(ruta);
    if (!contenido) {
        std::error_code ec;
        // A file that exists but could not be read counts as damaged, not as missing. With the
        // error code, exists does not throw; if the check itself fails it returns false and the
        // file is reported as missing.
        bool existe = std::filesystem::exists(ruta, ec);
        return {existe ? EstadoLectura::danado : EstadoLectura::ausente, Json()};
    }
    std::string_view t = *contenido;
    // Tolerate a UTF-8 byte-order mark written by other programs.
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    auto v = probar_json(t);
    if (!v) return {EstadoLectura::danado, Json()};
    return {EstadoLectura::ok, std::move(*v)};
}

Json leer_json_o(const std::filesystem::path& ruta, Json defecto) {
    auto l = leer_archivo_json(ruta);
    if (l.estado != EstadoLectura::ok) return defecto;
    return std::move(l.valor);
}

void escribir_archivo_json(const std::filesystem::path& ruta, const Json& valor, const EstiloJson& estilo) {
    // The text is complete before the file is touched, so a value that cannot be written throws
    // with the old file still in place.
    escribir_atomico(ruta, escribir_json(valor, estilo));
}

std::string forma_texto(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "None";
        case Json::value_t::boolean: return v.get<bool>() ? "True" : "False";
        case Json::value_t::string: return v.get<std::string>();
        case Json::value_t::number_integer: return texto_entero(v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
        case Json::value_t::number_float: return repr(v.get<double>());
        // Inside a list or record, values follow JSON instead of the rules above: a null on its
        // own gives "None", but in a list it gives "null", and texts there carry quotes.
        default: return escribir_json(v, EstiloJson::respuesta());
    }
}

bool verdad(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return v.get<bool>();
        case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
        // NaN differs from 0.0 and so counts as true; -0.0 equals it and counts as false.
        case Json::value_t::number_float: return v.get<double>() != 0.0;
        case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !v.empty();
        default: return false;
    }
}

// The reference points into objeto and lasts only as long as that value is alive and unchanged. A
// value that is not an object fails like one without the key.
const Json& en(const Json& objeto, std::string_view clave) {
    if (objeto.is_object()) {
        auto it = objeto.find(clave);
        if (it != objeto.end()) return *it;
    }
    throw ErrorClave(std::string(clave));
}

const Json& en(const Json& lista, std::size_t indice) {
    // Anything but a list is reported as having length 0.
    if (!lista.is_array() || indice >= lista.size())
        throw ErrorIndice(indice, lista.is_array() ? lista.size() : 0);
    return lista[indice];
}

Json valor_o(const Json& objeto, std::string_view clave, Json defecto) {
    if (objeto.is_object()) {
        auto it = objeto.find(clave);
        // A member that is present but null is returned as null; the fallback covers only absence.
        if (it != objeto.end()) return *it;
    }
    return defecto;
}

double numero(const Json& v, std::string_view que) {
    switch (v.type()) {
        // Integers beyond 2^53 may lose their last digits here: 9007199254740993 becomes
        // 9007199254740992.
        case Json::value_t::number_integer: return static_cast<double>(v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return static_cast<double>(v.get<std::uint64_t>());
        case Json::value_t::number_float: return v.get<double>();
        case Json::value_t::boolean: return v.get<bool>() ? 1.0 : 0.0;
        default: throw ErrorValor(std::string(que) + " no es un número: " + escribir_json(v));
    }
}

std::int64_t entero(const Json& v, std::string_view que) {
    switch (v.type()) {
        case Json::value_t::number_integer: return v.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = v.get<std::uint64_t>();
            // Without this check the cast would turn large values negative. Unsigned values that
            // come from leer_json are all above the limit and so end here.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                throw ErrorValor(std::string(que) + " fuera de rango: " + std::to_string(u));
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: return truncar(v.get<double>());
        case Json::value_t::boolean: return v.get<bool>() ? 1 : 0;
        default: throw ErrorValor(std::string(que) + " no es un entero: " + escribir_json(v));
    }
}

const std::string& texto(const Json& v, std::string_view que) {
    if (!v.is_string()) throw ErrorValor(std::string(que) + " no es un texto: " + escribir_json(v));
    return v.get_ref<const std::string&>();
}

}  // namespace comun
