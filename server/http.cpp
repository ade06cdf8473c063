// The frame over plain values: what a request's line and headers may hold, the Host and token
// checks, the body limits and one catch per request. The socket side lives in adaptador.cpp.
#include "server/http.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "common/utf8.hpp"
#include "server/textos.hpp"

namespace servidor {

// An empty value counts as absent, because consulta_de drops it: "?tramo=" yields `defecto`. The
// result is a copy, so it may outlive the request.
std::string Peticion::param(const std::string& nombre, std::string defecto) const {
    auto it = consulta.find(nombre);
    return it == consulta.end() ? defecto : it->second;
}

namespace {

Respuesta json_vacio(int estado) { return {estado, textos::TIPO_JSON, textos::VACIO}; }

// Puts a Resultado on the wire. `estado` and `r.ok` are independent: a refused upload or a failed
// action travels as 200 with ok false.
Respuesta resultado(int estado, const Resultado& r, bool ascii) {
    auto estilo = comun::EstiloJson::respuesta();
    estilo.ascii = ascii;
    Json j = Json::object();
    j["ok"] = r.ok;
    j["texto"] = r.texto;
    return {estado, textos::TIPO_JSON, comun::escribir_json(j, estilo)};
}

// Value of one hexadecimal digit, or -1 for anything else; descodificar relies on that -1 to
// recognise a broken escape.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding of one name or value. A "%" without two hexadecimal digits after it is kept as it
// stands, so "50%" and "%zz" come out unchanged.
std::string descodificar(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The loop's own increment passes the first
            // of the three characters, hence the step of only two below.
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    // Repaired once the whole text is decoded, since one character may be spread over several
    // escapes: "%C3%B1" is a single letter.
    return utf8_saneado(out);
}

// Whole decimal number, nothing else around it.
std::optional<std::size_t> numero(const std::string& s) {
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // from_chars takes no blanks and no plus sign, and reports overflow through `ec`. In "12a" it
    // stops at the "a", so the end check refuses it.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return n;
}

// Takes an exception_ptr so that it can be called from a catch (...) block, where the type is
// unknown.
void informar(const std::string& donde, std::exception_ptr e) {
    std::fprintf(stderr, "%s: %s\n", donde.c_str(), comun::texto_fallo(e).c_str());
    std::fflush(stderr);
}

// Runs the first route whose path matches. The token is checked here as well as in rechazo, so
// this function doesn't depend on having been called after it. What a handler throws goes up to
// filtrar, which answers 500.
Respuesta servir_get(const Entrada& e, const Marco& m) {
    const auto camino = camino_de(e.objetivo);
    for (const auto& ruta : m.rutas) {
        if (ruta.camino != camino) continue;
        if (ruta.con_token && !token_valido(e.token, m.token)) return json_vacio(403);
        if (!ruta.manejar) return json_vacio(404);
        return ruta.manejar(Peticion{camino, consulta_de(e.objetivo), {}});
    }
    return json_vacio(404);
}

// Every failure, from a badly encoded body to an exception inside the action, becomes a Resultado
// with ok false. atender therefore sends it as 200, not as 500.
Resultado servir_accion(const Marco& m, std::string_view cuerpo) {
    try {
        // The encoding is settled first because the parser is given UTF-8; a_utf8 may throw on a
        // truncated body, and the catch below turns that into the reply text.
        auto d = comun::leer_json(a_utf8(cuerpo));
        if (!d.is_object()) throw comun::ErrorValor("la petición no es un objeto JSON");
        return m.accion(d);
    } catch (...) {
        return {false, comun::cortar_utf8(textos::ERROR + comun::texto_fallo(std::current_exception()), 200)};
    }
}

// A token character (strchr would also find a NUL: the string's own end).
bool es_tchar(char c) {
    // The cast matters: a char above 0x7F may be negative, and isalnum is undefined for negative
    // values other than EOF.
    return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool igual_sin_caso(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The result is a view into the same bytes, so the caller must keep them alive or copy it, as
// entrada_de does.
std::string_view sin_blancos(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// Compared as unsigned, so bytes of 0x80 and above, such as those of UTF-8 text, don't count as
// control characters.
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

}  // namespace

std::string camino_de(std::string_view objetivo) {
    objetivo = objetivo.substr(0, objetivo.find('#'));
    objetivo = objetivo.substr(0, objetivo.find('?'));
    auto barra = objetivo.rfind('/');
    // Only the last segment loses its parameters: "/a;x/b;y?q" first becomes "/a;x/b;y", then the
    // search from the last slash finds the second ";" and leaves "/a;x/b".
    auto punto = objetivo.find(';', barra == std::string_view::npos ? 0 : barra);
    return std::string(objetivo.substr(0, punto));
}

// For "?a=1&a=2&b=&c" the result holds only a = 1: the second "a" comes too late, "b" is empty and
// "c" has no equals sign.
std::map<std::string, std::string> consulta_de(std::string_view objetivo) {
    std::map<std::string, std::string> out;
    // The fragment goes first, so a "?" inside it can't be taken for the start of the query.
    objetivo = objetivo.substr(0, objetivo.find('#'));
    auto q = objetivo.find('?');
    if (q == std::string_view::npos) return out;
    auto resto = objetivo.substr(q + 1);
    while (!resto.empty()) {
        auto fin = resto.find('&');
        auto par = resto.substr(0, fin);
        // The last pair needs its own case: npos + 1 wraps to 0, so substr would return the same
        // text and the loop would never end.
        resto = fin == std::string_view::npos ? std::string_view{} : resto.substr(fin + 1);
        auto igual = par.find('=');
        if (igual == std::string_view::npos || igual + 1 == par.size()) continue;
        // try_emplace leaves an existing entry alone, which is what makes the first value win.
        // Names are compared decoded, so "%61" and "a" are the same one.
        out.try_emplace(descodificar(par.substr(0, igual)), descodificar(par.substr(igual + 1)));
    }
    return out;
}

std::string utf8_saneado(std::string_view b) {
    std::string out;
    out.reserve(b.size());
    // No increment in the loop header: copiar_utf8 moves `i` past what it consumed.
    for (std::size_t i = 0; i < b.size();) comun::copiar_utf8(out, b, i);
    return out;
}

std::string a_utf8(std::string_view b) {
    auto u = [&](std::size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0xFFu; };
    int ancho = 1;
    bool grande = false;
    std::size_t salto = 0;
    // The four-byte marks are tested before the two-byte ones, because FF FE 00 00 also begins
    // with FF FE and would otherwise be read as UTF-16.
    if (b.size() >= 4 && u(0) == 0 && u(1) == 0 && u(2) == 0xFE && u(3) == 0xFF) {
        ancho = 4, grande = true, salto = 4;
    } else if (b.size() >= 4 && u(0) == 0xFF && u(1) == 0xFE && u(2) == 0 && u(3) == 0) {
        ancho = 4, salto = 4;
    } else if (u(0) == 0xFE && u(1) == 0xFF) {
        ancho = 2, grande = true, salto = 2;
    } else if (u(0) == 0xFF && u(1) == 0xFE) {
        ancho = 2, salto = 2;
    } else if (u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
        return std::string(b.substr(3));
    } else if (b.size() >= 4) {
        // Without a mark, the zeros around an ASCII first character tell the width and order: 00
        // 7B is UTF-16 and 00 00 00 7B UTF-32, both big-endian. Reversed, 7B 00 22 00 is UTF-16
        // and 7B 00 00 00 UTF-32.
        if (u(0) == 0) ancho = u(1) ? 2 : 4, grande = true;
        else if (u(1) == 0) ancho = u(2) || u(3) ? 2 : 4;
    } else if (b.size() == 2) {
        if (u(0) == 0) ancho = 2, grande = true;
        else if (u(1) == 0) ancho = 2;
    }
    // One-byte text is handed on as it came, with no check that it is valid UTF-8.
    if (ancho == 1) return std::string(b);
    b.remove_prefix(salto);
    // Every unit must be complete; this is what lets `unidad` read `ancho` bytes at each step
    // without a bounds check.
    if (b.size() % ancho) throw comun::ErrorValor("cuerpo UTF-" + std::to_string(ancho * 8) + " truncado");
    auto unidad = [&](std::size_t i) {
        char32_t v = 0;
        for (int k = 0; k < ancho; ++k) {
            // Takes the most significant byte first in either order. For the little-endian pair 7B
            // 00 it reads index 1, then index 0, and gives 0x007B.
            char32_t byte = static_cast<unsigned char>(b[i + (grande ? k : ancho - 1 - k)]);
            v = (v << 8) | byte;
        }
        return v;
    };
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += ancho) {
        char32_t cp = unidad(i);
        // A high surrogate is joined only if another unit follows it and that unit is a low
        // surrogate; otherwise it stays alone and is refused below.
        if (ancho == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 2 < b.size()) {
            char32_t bajo = unidad(i + 2);
            if (bajo >= 0xDC00 && bajo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The step below skips
                // the low half, already used.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (bajo - 0xDC00);
                i += 2;
            }
        }
        // Catches unpaired surrogates in UTF-16 as well as surrogates and values past the Unicode
        // range in UTF-32.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) throw comun::ErrorValor("cuerpo con un carácter no válido");
        comun::anexar_utf8(out, cp);
    }
    return out;
}

// The whole value must match, blanks at its end included: the library cuts only those after the colon.
bool host_local(const std::optional<std::string>& host, int puerto) {
    // The port is part of the comparison, so a bare "localhost" fails, as does any other spelling
    // in capitals.
    if (!host) return false;
    auto p = std::to_string(puerto);
    return *host == "127.0.0.1:" + p || *host == "localhost:" + p;
}

bool token_valido(const std::optional<std::string>& dado, const std::string& token) {
    // The equal sizes checked here are also what keeps the index into `*dado` within range in the
    // loop.
    if (!dado || dado->empty() || token.empty() || dado->size() != token.size()) return false;
    unsigned char diferencia = 0;
    // Differences are gathered without leaving the loop, so its length doesn't tell where the
    // first wrong character is.
    for (std::size_t i = 0; i < token.size(); ++i) diferencia |= static_cast<unsigned char>((*dado)[i] ^ token[i]);
    return diferencia == 0;
}

// Yields either the Entrada or the bare status of the first rule broken, with the total size
// tested before anything else. Headers with other names are checked for form and then dropped.
std::variant<Entrada, int> entrada_de(const Llegada& l) {
    if (l.bytes > MAX_CABECERA) return 431;
    if (l.metodo.empty() || !std::all_of(l.metodo.begin(), l.metodo.end(), es_tchar)) return 400;
    if (l.objetivo.empty() ||
        std::any_of(l.objetivo.begin(), l.objetivo.end(), [](char c) { return c == ' ' || control(c); }))
        return 400;
    if (l.version != "HTTP/1.1" && l.version != "HTTP/1.0") return 400;
    Entrada e{l.metodo, l.objetivo, {}, {}, {}};
    bool codificacion = false;
    for (const auto& [nombre, valor] : l.cabeceras) {
        // A name with a blank or a control byte, or a value with a control byte (a tab aside),
        // could be read two ways by whatever reads it next.
        if (nombre.empty() || !std::all_of(nombre.begin(), nombre.end(), es_tchar)) return 400;
        if (std::any_of(valor.begin(), valor.end(), [](char c) { return c != '\t' && control(c); })) return 400;
        if (igual_sin_caso(nombre, "Host")) {
            if (e.host) return 400;
            e.host = valor;
        } else if (igual_sin_caso(nombre, "Content-Length")) {
            if (e.longitud || !numero(std::string(sin_blancos(valor)))) return 400;
            // Stored without blanks, so rechazo can pass it to `numero` again and get the same
            // answer.
            e.longitud = std::string(sin_blancos(valor));
        } else if (igual_sin_caso(nombre, "Transfer-Encoding")) {
            if (codificacion) return 400;
            codificacion = true;
            // Only the single word is accepted: a list such as "gzip, chunked" is answered 501
            // too.
            if (!igual_sin_caso(sin_blancos(valor), "chunked")) return 501;
            e.troceado = true;
        } else if (igual_sin_caso(nombre, "X-Token")) {
            // A repeated X-Token is not an error, unlike the framing headers above: the first one
            // counts and the rest are ignored.
            if (!e.token) e.token = std::string(sin_blancos(valor));
        }
    }
    // Checked after the loop because the two headers may come in either order; together they would
    // give two different ends for the body.
    if (e.longitud && e.troceado) return 400;
    return e;
}

// atender also tells an upload from an action by this value, so the two limits must stay
// different.
std::size_t limite_cuerpo(const Entrada& e) {
    return camino_de(e.objetivo) == "/api/importar" ? MAX_SUBIDA : MAX_ACCION;
}

// The order of checks decides what a caller learns: on a POST, Host and token come before the
// path, so an unknown path without a token gets 403, not 404. An empty result means the request
// goes on.
std::optional<Respuesta> rechazo(const Entrada& e, const Marco& m) {
    try {
        if (e.metodo != "GET" && e.metodo != "POST") return json_vacio(501);
        const auto camino = camino_de(e.objetivo);
        if (e.metodo == "GET") {
            if (!host_local(e.host, m.puerto)) return json_vacio(403);
            for (const auto& ruta : m.rutas) {
                if (ruta.camino != camino) continue;
                if (ruta.con_token && !token_valido(e.token, m.token)) return json_vacio(403);
                if (!ruta.manejar) return json_vacio(404);
                return std::nullopt;
            }
            return json_vacio(404);
        }
        if (!host_local(e.host, m.puerto) || !token_valido(e.token, m.token))
            return resultado(403, {false, textos::RECHAZADA}, true);
        if (camino != "/api/importar" && camino != "/api/accion") return json_vacio(404);
        // A length that is not a number leaves the body's end unknown: malformed framing.
        const auto declarada = e.longitud ? numero(*e.longitud) : std::optional<std::size_t>(0);
        if (!declarada) return json_vacio(400);
        // Only the declared length is judged here. With none declared it counts as 0 and passes,
        // and atender measures the real body later.
        if (*declarada > limite_cuerpo(e))
            return camino == "/api/importar" ? resultado(200, {false, textos::GRANDE}, false) : json_vacio(413);
        return std::nullopt;
    } catch (...) {
        informar(e.metodo + " " + camino_de(e.objetivo), std::current_exception());
        return json_vacio(500);
    }
}

// Runs the refusals first and then, for a GET, the handler itself, so an empty result can only
// mean a POST that is still waiting for its body.
std::optional<Respuesta> filtrar(const Entrada& e, const Marco& m) {
    if (auto r = rechazo(e, m)) return r;
    if (e.metodo != "GET") return std::nullopt;
    try {
        return servir_get(e, m);
    } catch (...) {
        informar(e.metodo + " " + camino_de(e.objetivo), std::current_exception());
        return json_vacio(500);
    }
}

Respuesta atender(const Entrada& e, const Marco& m, const LectorCuerpo& leer) {
    if (auto r = filtrar(e, m)) return *r;
    try {
        // The whole body before any handler, and only within its limit: a cut or oversized body
        // must never run an action with whatever arrived first.
        const auto limite = limite_cuerpo(e);
        // The reader may return one byte more than `limite`; that extra byte is how the next line
        // recognises a body that is too long.
        const std::string cuerpo = leer(limite);
        const bool subida = limite == MAX_SUBIDA;
        if (cuerpo.size() > limite) return subida ? resultado(200, {false, textos::GRANDE}, false) : json_vacio(413);
        // The view points into `cuerpo`, which lives until this function returns, so the import
        // can use it without a copy.
        if (subida) return importar_subida(e, m, [&] { return std::string_view(cuerpo); });
        return resultado(200, servir_accion(m, cuerpo), false);
    } catch (...) {
        informar(e.metodo + " " + camino_de(e.objetivo), std::current_exception());
        return json_vacio(500);
    }
}

// The reader is called inside the try, so a failure to get the bytes is reported like a failed
// import: status 200, ok false and a text.
Respuesta importar_subida(const Entrada& e, const Marco& m, const std::function<std::string_view()>& leer) {
    Resultado r;
    try {
        std::string_view bytes = leer();
        const auto consulta = consulta_de(e.objetivo);
        auto param = [&](const char* k, const char* defecto) {
            auto it = consulta.find(k);
            return it == consulta.end() ? std::string(defecto) : it->second;
        };
        // Most uploads are valid already: those are imported from where they lie.
        std::string saneado;
        // `bytes` ends up pointing into `saneado`, which is why that string is declared outside
        // the condition: it has to live until the import returns.
        if (!comun::utf8_valido(bytes)) bytes = saneado = utf8_saneado(bytes);
        r = m.importar(bytes, param("clase", ""), param("sim", ""), param("velas", ""), param("zona", "UTC"));
    } catch (...) {
        r = {false, comun::cortar_utf8(textos::ERROR_IMPORTAR + comun::texto_fallo(std::current_exception()), 200)};
    }
    return resultado(200, r, false);
}

}  // namespace servidor
