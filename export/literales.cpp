/*
 * Converts JSON values to the text written into MQL5 code and fills the tokens of the code pieces.
 * The JSON forms of f and _i go through como_numero, so numbers, booleans and numeric texts follow
 * the same path and other values fail with one error type. rellenar only finds the tokens; what
 * each one stands for is left to the caller's function.
 */
#include "export/literales.hpp"

#include <charconv>
#include <cmath>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "export/errores.hpp"
#include "export/mensajes.hpp"

namespace forjador {

namespace {

bool es_espacio(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A text as a decimal number, blanks around it allowed.
double leer_decimal(const std::string& s, std::string_view que) {
    std::size_t ini = 0, fin = s.size();
    while (ini < fin && es_espacio(s[ini])) ++ini;
    while (fin > ini && es_espacio(s[fin - 1])) --fin;
    // std::from_chars takes a minus sign but no plus sign.
    if (ini < fin && s[ini] == '+') ++ini;
    double v = 0;
    const auto r = std::from_chars(s.data() + ini, s.data() + fin, v);
    // The whole text has to be consumed: "12" passes, while "12x", a blank text and a value beyond
    // the range of double throw.
    if (ini == fin || r.ec != std::errc() || r.ptr != s.data() + fin)
        throw ErrorForjador(mensajes::no_es_numero(que));
    return v;
}

bool es_ficha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

double como_numero(const Json& x, std::string_view que) {
    if (x.is_boolean()) return x.get<bool>() ? 1.0 : 0.0;
    if (x.is_number()) return x.get<double>();
    if (x.is_string()) return leer_decimal(x.get_ref<const std::string&>(), que);
    throw ErrorForjador(mensajes::no_es_numero(que) + ": " + como_texto(x));
}

std::string como_texto(const Json& x) {
    if (x.is_string()) return x.get<std::string>();
    return comun::escribir_json(x, comun::EstiloJson::respuesta());
}

std::string f(double x) {
    if (!std::isfinite(x)) throw ErrorForjador(mensajes::sin_literal(comun::repr(x)));
    if (x == 0) return "0.0";
    // The ".0" keeps the literal a double in MQL5, where dividing two int values drops the
    // fraction.
    if (x == std::trunc(x)) return comun::fijo(x, 0) + ".0";
    return comun::repr(x);
}

std::string f(const Json& x) {
    return f(como_numero(x));
}

std::string _i(double x) {
    try {
        return comun::texto_entero(comun::redondear_entero(x));
    } catch (const comun::ErrorValor&) {
        throw ErrorForjador(mensajes::sin_literal(comun::repr(x)));
    }
}

std::string _i(const Json& x) {
    return _i(como_numero(x));
}

std::string unir(const std::vector<std::string>& partes, std::string_view separador) {
    std::string out;
    for (std::size_t k = 0; k < partes.size(); ++k) {
        if (k) out.append(separador);
        out.append(partes[k]);
    }
    return out;
}

std::string rellenar(std::string_view pieza, const ValorFicha& valor) {
    std::string out;
    out.reserve(pieza.size() + 32);
    std::size_t pos = 0;
    while (pos < pieza.size()) {
        const std::size_t marca = pieza.find('$', pos);
        if (marca == std::string_view::npos) {
            out.append(pieza.substr(pos));
            break;
        }
        out.append(pieza.substr(pos, marca - pos));
        std::size_t fin = marca + 1;
        while (fin < pieza.size() && es_ficha(pieza[fin])) ++fin;
        // The token goes to `valor` without its "$". The result is appended to `out` while the
        // search goes on in `pieza`, so a "$" inside a value is not taken as a token.
        out += valor(pieza.substr(marca + 1, fin - marca - 1));
        pos = fin;
    }
    return out;
}

}  // namespace forjador
