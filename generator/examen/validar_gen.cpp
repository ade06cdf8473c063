/*
 * Checks a genome sent as JSON and rebuilds it field by field, so the result holds converted
 * values and only known keys. Signal, parameters, filters, exit and entry order are checked in
 * turn, and lenient conversions accept numbers written as text. The first broken rule throws a
 * Rechazo, which validar_gen turns into a reason beside a null genome. A genome or filter that is
 * no object raises comun::ErrorValor instead, and that passes through to the caller. The base time
 * frame is read from the settings through Base, which keeps a reference to them.
 */
#include "generator/examen/validar_gen.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errores.hpp"
#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "generator/genoma/catalogo.hpp"

namespace generador {

namespace {

// The first failing check ends the whole check with its reason; caught in validar_gen only.
struct Rechazo {
    std::string motivo;
};

[[noreturn]] void rechazar(std::string motivo) { throw Rechazo{std::move(motivo)}; }

// The arguments must be strings, since c_str() is called on each. A pattern without arguments
// skips formato, so a percent sign in it stays literal.
template <class... Args>
[[noreturn]] void rechazar(const char* patron, const Args&... args) {
    if constexpr (sizeof...(Args) == 0)
        rechazar(std::string(patron));
    else
        rechazar(comun::formato(patron, args.c_str()...));
}

[[noreturn]] void numero_malo(const std::string& detalle) { rechazar(textos::NUMERO_NO_VALIDO, detalle); }

// Texts are quoted and other scalars spelled out; lists and records are only named, which keeps
// their contents out of the message.
std::string muestra(const Json& v) {
    if (v.is_string()) return "«" + v.get<std::string>() + "»";
    if (v.is_array()) return "una lista";
    if (v.is_object()) return "un registro";
    return comun::forma_texto(v);
}

// Absent, null, false, 0, "" and empty lists count as 0 or as nothing.
bool falta(const Json& v) { return !comun::verdad(v); }

// The view points into `s`, so `s` must outlive it.
std::string_view recortado(const std::string& s) {
    const auto ini = s.find_first_not_of(" \t\r\n");
    if (ini == std::string::npos) return {};
    const auto fin = s.find_last_not_of(" \t\r\n");
    return std::string_view(s).substr(ini, fin - ini + 1);
}

bool digitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal numeral: digits with at most one point and at least one digit, then an exponent.
bool numeral(std::string_view s) {
    // This check comes before from_chars because that would also accept "inf" and "nan". "-.5e3"
    // passes with mantissa ".5" and exponent "3"; "." and "1e" do not.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    const auto e = s.find_first_of("eE");
    std::string_view mantisa = s.substr(0, e);
    if (e != std::string_view::npos) {
        std::string_view exp = s.substr(e + 1);
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
        if (!digitos(exp)) return false;
    }
    const auto punto = mantisa.find('.');
    if (punto == std::string_view::npos) return digitos(mantisa);
    const std::string_view ent = mantisa.substr(0, punto), dec = mantisa.substr(punto + 1);
    return (ent.empty() || digitos(ent)) && (dec.empty() || digitos(dec)) && !(ent.empty() && dec.empty());
}

double finito(double v, const Json& origen) {
    if (!std::isfinite(v)) numero_malo(muestra(origen) + " no es un número finito");
    return v;
}

// The real conversion: a number, or a text that spells a decimal number.
double real(const Json& v) {
    // An empty text is 0 here, but a text of blanks goes on, is trimmed to nothing and is rejected
    // as no number.
    if (falta(v)) return 0.0;
    if (v.is_boolean()) return 1.0;
    if (v.is_number()) return finito(v.get<double>(), v);
    if (v.is_string()) {
        const std::string_view s = recortado(v.get_ref<const std::string&>());
        if (numeral(s)) {
            // from_chars takes a leading minus but not a plus.
            const std::string_view sin_mas = !s.empty() && s[0] == '+' ? s.substr(1) : s;
            double d = 0;
            const auto r = std::from_chars(sin_mas.data(), sin_mas.data() + sin_mas.size(), d);
            // A numeral too large for a double, such as "1e999", fails here and is rejected below.
            if (r.ec == std::errc() && r.ptr == sin_mas.data() + sin_mas.size()) return finito(d, v);
        }
        numero_malo(muestra(v) + " no es un número");
    }
    numero_malo(muestra(v) + " no es un número");
}

// The whole conversion: a whole number, a real truncated toward zero, or a text of digits.
std::int64_t entero(const Json& v) {
    if (falta(v)) return 0;
    if (v.is_boolean()) return 1;
    if (v.is_number_unsigned()) {
        // Tested as unsigned first, because a value above INT64_MAX would not survive the signed
        // conversion.
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) numero_malo(muestra(v) + " es demasiado grande");
        return v.get<std::int64_t>();
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = finito(v.get<double>(), v);
        // The limit lies just under 2^63 (about 9.22e18), so the cast below stays defined. It
        // drops the fraction: 2.9 gives 2 and -0.5 gives 0.
        if (std::fabs(d) >= 9.2e18) numero_malo(muestra(v) + " es demasiado grande");
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        const std::string_view s = recortado(v.get_ref<const std::string&>());
        const bool signo = !s.empty() && (s[0] == '+' || s[0] == '-');
        // Stricter than for numbers: the number 3.0 gives 3, but the text "3.0" is rejected for
        // its point. A true result also means `s` is not empty, so s[0] below is valid.
        if (digitos(signo ? s.substr(1) : s)) {
            const std::string_view sin_mas = s[0] == '+' ? s.substr(1) : s;
            std::int64_t n = 0;
            const auto r = std::from_chars(sin_mas.data(), sin_mas.data() + sin_mas.size(), n);
            if (r.ec == std::errc() && r.ptr == sin_mas.data() + sin_mas.size()) return n;
        }
        numero_malo(muestra(v) + " no es un número entero");
    }
    numero_malo(muestra(v) + " no es un número entero");
}

// The elements of a list; nothing for a missing value.
Json lista(const Json& v) {
    if (falta(v)) return Json::array();
    if (!v.is_array()) numero_malo(muestra(v) + " no es una lista");
    return v;
}

// An absent key reads as null, so the checks treat both alike. The value is a copy.
Json miembro(const Json& x, std::string_view clave) {
    const auto it = x.find(clave);
    return it == x.end() ? Json(nullptr) : *it;
}

bool dentro(double v, double bajo, double alto) { return bajo <= v && v <= alto; }

std::string forma_llana(double v, bool decimal) {
    return decimal ? comun::repr(v) : comun::texto_entero(static_cast<std::int64_t>(v));
}

// Parameters may go half as far again above a range's top when that top is above 3.
double tope(const Rango& r) { return r.alto > 3 ? 1.5 * r.alto : r.alto; }

// The size bound lets callers cast the value to a 64-bit integer.
bool integral(double v) { return v == std::trunc(v) && std::fabs(v) < 9.2e18; }

// The base time frame, read only where a check needs it.
class Base {
public:
    // Only the reference is kept: `cfg` must outlive this object. A genome without intraday signal
    // or filters, filter time frames or session close never reads "tf".
    explicit Base(const Json& cfg) : cfg_(cfg) {}
    const std::string& tf() const { return comun::texto(comun::en(cfg_, "tf"), "tf"); }
    bool minutos() const { return motor::es_minutos(tf()); }

private:
    const Json& cfg_;
};

const Senal& revisar_senal(const Json& x, const Base& base) {
    const Json fam = miembro(x, "fam");
    const Senal* s = fam.is_string() ? senal(fam.get_ref<const std::string&>()) : nullptr;
    // A missing, non-text or unknown family all end with the same reason.
    if (!s) rechazar(textos::ELIGE_SENAL);
    if (s->intradia && !base.minutos()) rechazar(textos::SENAL_SOLO_MINUTOS, std::string(s->nombre));
    return *s;
}

Json revisar_parametros(const Json& x, const Senal& s) {
    const auto rangos = s.rangos();
    // A signal without parameters gets the fixed list [0], whatever "p" was sent.
    if (rangos.empty()) return Json::array({0});
    const Json dados = lista(miembro(x, "p"));
    if (dados.size() != rangos.size()) rechazar(textos::FALTAN_PARAMETROS);
    Json p = Json::array();
    std::vector<double> v;
    for (std::size_t i = 0; i < rangos.size(); ++i) {
        const Rango& r = rangos[i];
        const double dado = real(dados[i]);
        // The value is tested as given and rounded only afterwards. A range topped at 50 accepts
        // up to 75, one topped at 3 stays at 3, and the message quotes the widened top.
        if (!dentro(dado, r.bajo, tope(r)))
            rechazar(textos::PARAMETRO_FUERA, forma_llana(r.bajo, r.decimal), comun::general(tope(r)));
        // `v` keeps the rounded values as doubles for the order checks below, while `p` stores
        // whole parameters as JSON integers.
        v.push_back(r.decimal ? comun::redondear(dado, 1) : static_cast<double>(comun::redondear_entero(dado)));
        p.push_back(r.decimal ? Json(v.back()) : Json(static_cast<std::int64_t>(v.back())));
    }
    // The order is tested after rounding, so two averages that round to the same value are
    // rejected. The indexes rely on the catalogue giving these signals at least two ranges, and
    // medias_triple three.
    if ((s.clave == "ema" || s.clave == "macd") && v[1] <= v[0]) rechazar(textos::MEDIA_LENTA);
    if (s.clave == "medias_triple" && !(v[0] < v[1] && v[1] < v[2])) rechazar(textos::TRES_MEDIAS);
    return p;
}

Json revisar_campo(const CampoFiltro& c, const Json& v, const std::string& nombre) {
    const std::string campo(c.campo);
    switch (c.forma) {
        case FormaCampo::si_no:
            // A missing switch counts as on; only a value that is present and false, such as false
            // or 0, turns it off.
            return v.is_null() ? true : comun::verdad(v);
        case FormaCampo::dias:
        case FormaCampo::meses: {
            const bool dias = c.forma == FormaCampo::dias;
            const std::int64_t bajo = dias ? 0 : 1, alto = dias ? 4 : 12;
            std::set<std::int64_t> elegidos;
            for (const Json& e : lista(v)) {
                const std::int64_t n = entero(e);
                // Values outside the range are dropped without a rejection, and the set sorts and
                // removes duplicates: days [4, 9, 1, 1] become [1, 4]. A null element converts to
                // 0, which is a valid day but not a month.
                if (bajo <= n && n <= alto) elegidos.insert(n);
            }
            if (elegidos.empty()) rechazar(textos::ELIGE_ALGUN, std::string(dias ? "día" : "mes"), nombre);
            return Json(std::vector<std::int64_t>(elegidos.begin(), elegidos.end()));
        }
        case FormaCampo::rango:
        case FormaCampo::valores:
            break;
    }
    // Caught before real(), which would turn a field left blank into 0. An explicit 0 goes on to
    // the checks below.
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()))
        rechazar(textos::FALTA_CAMPO, campo, nombre);
    const double d = real(v);
    if (c.forma == FormaCampo::rango) {
        const Numero& bajo = c.valores.at(0);
        const Numero& alto = c.valores.at(1);
        if (!dentro(d, bajo.valor, alto.valor))
            rechazar(textos::CAMPO_FUERA, campo, nombre, forma_llana(bajo.valor, bajo.decimal),
                     forma_llana(alto.valor, alto.decimal));
    }
    // The field "k" is a real in every genome, also when the page sends 2.
    if (campo != "k" && integral(d)) return static_cast<std::int64_t>(d);
    return d;
}

Json revisar_filtro(const Json& f, const Base& base) {
    // Not a Rechazo, so validar_gen does not catch it.
    if (!f.is_object()) throw comun::ErrorValor("un filtro del genoma no es un objeto: " + comun::forma_texto(f));
    const Json t = miembro(f, "t");
    const Filtro* fila = t.is_string() ? filtro(t.get_ref<const std::string&>()) : nullptr;
    if (!fila) rechazar(textos::HAY_FILTRO_DESCONOCIDO);
    const std::string nombre(fila->nombre);
    if (fila->intradia && !base.minutos()) rechazar(textos::FILTRO_SOLO_MINUTOS, nombre);

    Json g = Json::object();
    g["t"] = t;
    const std::vector<CampoFiltro>* campos = campos_filtro(fila->clave);
    if (!campos) throw comun::ErrorValor("el filtro " + std::string(fila->clave) + " no tiene campos en el editor");
    // Only the catalogue's fields are copied; any other key of the filter is lost, except "tf",
    // handled below.
    for (const CampoFiltro& c : *campos) g[std::string(c.campo)] = revisar_campo(c, miembro(f, c.campo), nombre);

    if (fila->clave == "hora" && g["hasta"].get<double>() <= g["desde"].get<double>())
        rechazar(textos::HORA_AL_REVES);
    const Json tf = miembro(f, "tf");
    if (!falta(tf)) {
        // A filter's own time frame must be one that tf_sup lists for the base, and the filter
        // must not be among those es_sin_tf names. Without one, the "tf" key is left out.
        const auto superiores = tf_sup(base.tf());
        const bool admitido = tf.is_string() && !es_sin_tf(fila->clave) &&
                              std::find(superiores.begin(), superiores.end(), tf.get_ref<const std::string&>()) !=
                                  superiores.end();
        if (!admitido) rechazar(textos::TF_NO_ADMITIDO, nombre);
        g["tf"] = tf;
    }
    return g;
}

Json revisar_filtros(const Json& x, const Base& base) {
    Json limpios = Json::array();
    for (const Json& f : lista(miembro(x, "filtros"))) limpios.push_back(revisar_filtro(f, base));
    // Counted only once every filter has passed its own checks.
    if (limpios.size() > 4) rechazar(textos::CUATRO_FILTROS);
    return limpios;
}

// Returns nothing for an entry at market, and then its "k" and "vence" are not even converted.
std::optional<Json> revisar_entrada(const Json& x) {
    const Json e = miembro(x, "entrada");
    if (!e.is_object()) return std::nullopt;
    const Json tipo = miembro(e, "tipo");
    if (tipo != "stop" && tipo != "limite") return std::nullopt;  // an entry at market
    const double k = real(miembro(e, "k"));
    const std::int64_t vence = entero(miembro(e, "vence"));
    // `vence` is already truncated: 20.9 passes as 20, while 0.9 becomes 0 and is rejected.
    if (!dentro(k, 0.05, 3) || vence < 1 || vence > 20) rechazar(textos::ENTRADA_FUERA);
    Json orden = Json::object();
    orden["tipo"] = tipo;
    orden["k"] = k;
    orden["vence"] = vence;
    return orden;
}

// The order of the checks decides which reason is given when several things are wrong.
Json revisar(const Json& x, const Base& base) {
    const Senal& s = revisar_senal(x, base);
    Json p = revisar_parametros(x, s);
    Json filtros = revisar_filtros(x, base);

    const Json dada = miembro(x, "salida");
    // An unknown or missing exit type falls back to "fija" instead of being rejected.
    const std::string salida =
        dada.is_string() && es_tipo_salida(dada.get_ref<const std::string&>()) ? dada.get<std::string>() : "fija";
    const bool fija = salida == "fija";
    const double stop = real(miembro(x, "stop"));
    const std::int64_t barras = entero(miembro(x, "barras"));
    // Other exits store 0.0 and ignore the "tp" sent, even a malformed one. All these conversions
    // run before the range checks, so an unreadable number is reported ahead of a stop out of
    // range.
    const double tp = fija ? real(miembro(x, "tp")) : 0.0;
    // A missing stop converts to 0 and fails here; missing bars fail the next check the same way.
    if (!dentro(stop, 0.25, 10)) rechazar(textos::STOP_FUERA);
    if (barras < 1 || barras > 1000) rechazar(textos::BARRAS_FUERA);
    if (fija && !dentro(tp, 0.25, 20)) rechazar(textos::TP_FUERA);
    const double be = real(miembro(x, "be"));
    // Zero, also the result of a missing value, means not used and passes with any exit. With
    // "arrastre" every other value is rejected.
    if (be != 0 && (salida == "arrastre" || !dentro(be, 0.25, 10))) rechazar(textos::BE_FUERA);

    Json gen = Json::object();
    gen["fam"] = std::string(s.clave);
    gen["p"] = std::move(p);
    gen["filtros"] = std::move(filtros);
    gen["stop"] = stop;
    gen["barras"] = barras;
    gen["salida"] = salida;
    gen["tp"] = tp;
    gen["be"] = be;
    // A session close only exists on minute time frames.
    gen["sesion"] = comun::verdad(miembro(x, "sesion")) && base.minutos();
    // The key exists only for stop and limit orders, so its absence means an entry at market.
    if (auto orden = revisar_entrada(x)) gen["entrada"] = std::move(*orden);
    return gen;
}

}  // namespace

GenomaRevisado validar_gen(const Json& x, const Json& cfg) {
    // Thrown outside the try, as a wrong call rather than a genome to correct.
    if (!x.is_object()) throw comun::ErrorValor("el genoma no es un objeto: " + comun::forma_texto(x));
    const Base base(cfg);
    try {
        return {revisar(x, base), ""};
    } catch (Rechazo& r) {
        // Caught by non-const reference so that the reason can be moved out.
        return {nullptr, std::move(r.motivo)};
    }
}

}  // namespace generador
