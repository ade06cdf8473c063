/*
 * Lists the numbers of a genome that can be moved and makes copies with one of them changed.
 * _parametros pairs each label with a Camino, and _mover follows that path through en_camino into
 * its own copy, scales the value with movido and refuses the copy if the signal's parameters fall
 * out of order. The two must agree on places and keys: a new Lugar needs a branch in en_camino as
 * well as an entry in the list.
 */
#include "generator/examen/parametros.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "common/errores.hpp"
#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/reglas.hpp"

namespace generador {

namespace {

// Paths keep string views into these tables, which is sound because the tables live as long as the
// program. Their order is also the order in which a filter's numbers are listed.
constexpr std::array<std::string_view, 4> CLAVES_FILTRO = {"n", "lim", "k", "pct"};
constexpr std::array<std::string_view, 2> CLAVES_ENTRADA = {"k", "vence"};

// A number to move is an integer or a decimal (the JSON kinds exclude truth values).
bool cero(const Json& v) {
    return v.is_number() && v.get<double>() == 0.0;
}

// Listed when a number other than zero.
bool movible(const Json& v) {
    return v.is_number() && !cero(v);
}

const Json& lista(const Json& x, std::string_view clave) {
    const Json& v = comun::en(x, clave);
    if (!v.is_array())
        throw comun::ErrorValor("'" + std::string(clave) + "' no es una lista: " + comun::escribir_json(v));
    return v;
}

// Hands back the table's own view, not the caller's, and fails with the accepted keys listed when
// none matches.
std::string_view clave_de(std::string_view clave, std::span<const std::string_view> validas) {
    for (auto v : validas)
        if (v == clave) return v;
    std::string esperadas;
    for (auto v : validas) esperadas += (esperadas.empty() ? "" : ", ") + std::string(v);
    throw comun::ErrorValor("clave de parámetro '" + std::string(clave) + "' fuera de " + esperadas);
}

// comun::en on a record the caller may change: the lookups' errors, a reference into `y`.
template <class Clave>
Json& en(Json& y, Clave clave) {
    // The const lookup throws on a missing key, where operator[] on a changeable object would
    // insert null. Casting const away is allowed because `y` itself is not const.
    return const_cast<Json&>(comun::en(std::as_const(y), clave));
}

// The value the path names inside y.
Json& en_camino(Json& y, const Camino& donde) {
    // `indice` is used just for p and filtro, `clave` just for entrada and filtro; the other
    // places ignore both.
    switch (donde.lugar) {
        case Lugar::p:
            return en(en(y, "p"), donde.indice);
        case Lugar::stop:
            return en(y, "stop");
        case Lugar::barras:
            return en(y, "barras");
        case Lugar::tp:
            return en(y, "tp");
        case Lugar::be:
            return en(y, "be");
        case Lugar::entrada:
            return en(en(y, "entrada"), clave_de(donde.clave, CLAVES_ENTRADA));
        case Lugar::filtro:
            return en(en(en(y, "filtros"), donde.indice), clave_de(donde.clave, CLAVES_FILTRO));
    }
    throw comun::ErrorValor("lugar de parámetro desconocido");
}

Json movido(const Json& v, double factor) {
    if (!v.is_number()) throw comun::ErrorValor("el parámetro no es un número: " + comun::escribir_json(v));
    // Decimals stay decimals even when the result is whole, so 2.5 times 1.2 is stored as 3.0.
    if (v.is_number_float()) return comun::redondear(v.get<double>() * factor, 3);
    const std::int64_t antes = comun::entero(v);
    // 14 times 0.9 is 12.6 and becomes 13. 3 times 1.1 is 3.3, rounds back to 3 and is stepped to
    // 4 below.
    std::int64_t n = comun::redondear_entero(static_cast<double>(antes) * factor);
    // An unchanged integer would test nothing: move it one step the factor's way.
    if (n == antes) n = factor > 1 ? antes + 1 : antes - 1;
    // The floor wins over the step: 1 times 0.8 rounds to 1, steps to 0 and comes back as 1.
    return std::max<std::int64_t>(n, 1);
}

double num(const Json& p, std::size_t i) {
    return comun::numero(comun::en(p, i), "p");
}

// The order a moved signal parameter must keep.
bool orden_roto(const Json& y) {
    const std::string& fam = comun::texto(comun::en(y, "fam"), "fam");
    const Json& p = comun::en(y, "p");
    // Equal values count as broken too. With p 9 and 10, moving the first by 1.2 gives 11, and 10
    // <= 11 refuses the copy.
    if (fam == "ema" || fam == "macd") return num(p, 1) <= num(p, 0);
    if (fam == "medias_triple") return !(num(p, 0) < num(p, 1) && num(p, 1) < num(p, 2));
    return false;
}

}  // namespace

std::vector<Parametro> _parametros(const Json& x) {
    std::vector<Parametro> lista_p;
    const std::string& fam = comun::texto(comun::en(x, "fam"), "fam");
    const Json& p = lista(x, "p");
    // Pattern and level choices are indices into tables, not quantities.
    if (fam != "pivote" && fam != "patron") {
        const bool fib = fam == "fib_rebote" || fam == "fib_ruptura";
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (fib && i == 1) continue;
            if (!movible(p[i])) continue;
            // Labels count from 1 and paths from 0, and skipped values keep their place: p of 14,
            // 0, 2 lists parameters 1 and 3.
            lista_p.push_back({comun::formato(textos::PARAMETRO_SENAL, i + 1), {Lugar::p, i, {}}});
        }
    }
    // stop and barras are listed without being read, so a genome lacking one fails later, when
    // _mover follows the path.
    lista_p.push_back({textos::PARAMETRO_STOP, {Lugar::stop, 0, {}}});
    lista_p.push_back({textos::PARAMETRO_BARRAS, {Lugar::barras, 0, {}}});
    if (comun::en(x, "salida") == "fija") lista_p.push_back({textos::PARAMETRO_TP, {Lugar::tp, 0, {}}});
    // An absent "be" reads as null and is left out, just as a zero is.
    const Json be = comun::valor_o(x, "be", nullptr);
    if (!be.is_null() && !cero(be) && !be.is_boolean())
        lista_p.push_back({textos::PARAMETRO_BE, {Lugar::be, 0, {}}});
    const Json entrada = comun::valor_o(x, "entrada", nullptr);
    if (entrada.is_object()) {
        const Json tipo = comun::valor_o(entrada, "tipo", nullptr);
        if (tipo == "stop" || tipo == "limite") {
            lista_p.push_back({textos::PARAMETRO_ENTRADA_K, {Lugar::entrada, 0, CLAVES_ENTRADA[0]}});
            lista_p.push_back({textos::PARAMETRO_ENTRADA_VENCE, {Lugar::entrada, 0, CLAVES_ENTRADA[1]}});
        }
    }
    const Json& filtros = lista(x, "filtros");
    for (std::size_t j = 0; j < filtros.size(); ++j) {
        const Json& f = filtros[j];
        const std::string& t = comun::texto(comun::en(f, "t"), "t");
        const Filtro* fila = filtro(t);
        // One unknown filter kind fails the whole list instead of being skipped.
        if (!fila) throw ErrorGenerador("filtro desconocido: '" + t + "'");
        const std::string nombre = minusculas(fila->nombre);
        for (auto clave : CLAVES_FILTRO) {
            auto it = f.find(clave);
            // A filter need not have all four keys; those it lacks are passed over.
            if (it == f.end() || cero(*it) || it->is_boolean()) continue;
            const std::string texto_clave(clave);
            lista_p.push_back(
                {comun::formato(textos::PARAMETRO_FILTRO, j + 1, nombre.c_str(), texto_clave.c_str()),
                 {Lugar::filtro, j, clave}});
        }
    }
    return lista_p;
}

std::optional<Json> _mover(const Json& x, const Camino& donde, double factor) {
    Json y = x;  // a deep copy that keeps integers and decimals apart
    Json& v = en_camino(y, donde);
    v = movido(v, factor);
    // Checked after the move, on the copy. Moves elsewhere leave p as it was, so they skip the
    // check.
    if (donde.lugar == Lugar::p && orden_roto(y)) return std::nullopt;
    return y;
}

}  // namespace generador
