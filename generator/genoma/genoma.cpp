/*
 * Creates, mutates, crosses and identifies strategy genomes kept as JSON records. al_azar filters
 * the configured kinds, draws the signal family, filters, parameters, stop, bars, exit and entry,
 * and finally lays the fixed genes on top. mutar redoes one part of a copy with those same drawing
 * functions, while cruzar takes genes from two parents. The caller's generator is the state they
 * share, so adding, dropping or moving a draw changes the genomes that a seed produces. clave
 * turns a finished genome into a text for comparison.
 */
#include "generator/genoma/genoma.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "generator/genoma/catalogo.hpp"

namespace generador {

namespace {

using comun::Azar;
using comun::en;
using comun::valor_o;
using comun::verdad;

template <class T, std::size_t N>
const T& elegir(Azar& g, const std::array<T, N>& opciones) {
    return opciones[g.indice(N)];
}

// Overload for whole-number lists written at the call; the int64 result makes the gene an integer
// in the JSON record.
std::int64_t elegir(Azar& g, std::initializer_list<std::int64_t> opciones) {
    return opciones.begin()[g.indice(opciones.size())];
}

// The view points into v's own text, so v must outlive it. Anything but a text gives an empty
// view, which the callers use as a name that matches nothing.
std::string_view como_texto(const Json& v) {
    return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : std::string_view();
}

// A time-frame value in the engine's minute frames; anything but a text is not.
bool en_mins(const Json& tf) {
    if (!tf.is_string()) return false;
    return std::ranges::find(motor::MINS, como_texto(tf)) != motor::MINS.end();
}

// A list the configuration must hold.
const Json& lista_de(const Json& cfg, std::string_view clave) {
    const Json& v = en(cfg, clave);
    if (!v.is_array())
        throw ErrorGenerador("la clave '" + std::string(clave) +
                             "' de la configuración no es una lista: " + comun::escribir_json(v));
    return v;
}

// The texts of an optional list that pass `vale`, in order and with repetitions; a missing,
// empty or non-list value holds none.
template <class Vale>
std::vector<std::string> textos_validos(const Json& cfg, std::string_view clave, Vale vale) {
    std::vector<std::string> out;
    Json v = valor_o(cfg, clave, nullptr);
    if (!v.is_array()) return out;
    // Keeping repetitions lets the configuration weight a draw: a valid kind listed twice among
    // three entries comes out two times in three.
    for (const auto& e : v)
        if (e.is_string() && vale(como_texto(e))) out.push_back(e.get<std::string>());
    return out;
}

// An unknown or non-text family yields no ranges instead of failing. mutar relies on this: with
// nothing to move, a parameter mutation becomes a change of family.
std::span<const Rango> rangos_de(const Json& fam) {
    const Senal* s = senal(como_texto(fam));
    if (!fam.is_string() || !s) return {};
    return s->rangos();
}

// v + k keeping the kind of v.
Json sumar(const Json& v, std::int64_t k) {
    // 20 becomes 25 and 20.0 becomes 25.0 with k = 5, so a repaired parameter has the kind of the
    // one it was derived from.
    if (v.is_number_integer()) return Json(v.get<std::int64_t>() + k);
    return Json(comun::numero(v, "parámetro") + static_cast<double>(k));
}

// The larger of a and b, a when they are equal (so its kind stays).
const Json& mayor(const Json& a, const Json& b) {
    // Returns a reference to one of its arguments. Callers pass a temporary from sumar, so they
    // must copy the result within the same expression.
    return comun::numero(b, "parámetro") > comun::numero(a, "parámetro") ? b : a;
}

// One parameter of a family redrawn near its value, inside its bounds, then the family's rules.
Json paso_parametro(const Json& fam, const Json& p, std::span<const Rango> rangos, Azar& g) {
    if (!p.is_array())
        throw ErrorGenerador("los parámetros 'p' no son una lista: " + comun::escribir_json(p));
    Json v = p;
    // The position is drawn among the parameters present, not among the ranges. If the genome
    // carries more parameters than its family has ranges, landing on a surplus one raises the
    // index error below.
    const std::size_t i = g.indice(v.size());
    if (i >= rangos.size()) throw comun::ErrorIndice(i, rangos.size());
    const Rango& r = rangos[i];
    double nuevo;
    // Wide ranges move in proportion to the current value: 50 goes to somewhere between 40 and
    // 62.5. With a top of 3 or less, scaling can round back to the same whole number (2 times 1.2
    // is 2.4), so the value is drawn afresh from the range.
    if (r.alto > 3) {
        const double factor = g.uniforme(0.8, 1.25);
        nuevo = comun::numero(v[i], "parámetro") * factor;
    } else {
        nuevo = g.uniforme(r.bajo, r.alto);
    }
    if (r.decimal) {
        // Mutation may go half as far again as the range's top: a top of 50 admits 75. Whole
        // parameters get this extra room only when the top is above 3.
        nuevo = std::min(std::max(nuevo, r.bajo), r.alto * 1.5);
        v[i] = comun::redondear(nuevo, 1);
    } else {
        const double tope = r.alto > 3 ? r.alto * 1.5 : r.alto;
        v[i] = comun::redondear_entero(std::min(std::max(nuevo, r.bajo), tope));
    }

    const std::string_view f = como_texto(fam);
    if (f == "ema" || f == "macd") {
        // The second period must stay above the first, otherwise it is set 5 above it: 30 and 25
        // become 30 and 35. Reading through en makes a list that is too short fail here.
        if (comun::numero(en(v, 1), "parámetro") <= comun::numero(en(v, 0), "parámetro"))
            v[1] = sumar(v[0], 5);
    } else if (f == "medias_triple") {
        // Fails if the third parameter is missing, before the sort and the writes below count on
        // it.
        en(v, 2);
        std::stable_sort(v.begin(), v.end(), [](const Json& a, const Json& b) {
            return comun::numero(a, "parámetro") < comun::numero(b, "parámetro");
        });
        // Sorting alone may leave periods too close, so minimum gaps of 3 and 5 are imposed. The
        // order matters, since the third is measured from the already raised second: 50, 20, 21
        // sort to 20, 21, 50 and end as 20, 23, 50; 20, 21, 22 end as 20, 23, 28.
        v[1] = Json(mayor(v[1], sumar(v[0], 3)));
        v[2] = Json(mayor(v[2], sumar(v[1], 5)));
    }
    return v;
}

}  // namespace

// ---------------------------------------------------------------- signal

Json p_al_azar(std::string_view fam, Azar& g) {
    // The ema and macd branches index the ranges without a check, so their catalogue rows must
    // have at least two. An unknown family has no ranges and reaches the end without drawing.
    const Senal* s = senal(fam);
    const std::span<const Rango> r = s ? s->rangos() : std::span<const Rango>{};
    auto entero = [&](const Rango& x) {
        return g.entero(static_cast<std::int64_t>(x.bajo), static_cast<std::int64_t>(x.alto));
    };
    if (fam == "ema") {
        const std::int64_t a = entero(r[0]);
        // Draws the distance between the averages, not the second period itself, so the slow one
        // is at least 10 above the fast one. The second range supplies just the upper bound of
        // that distance: 20 with a distance of 30 gives [20, 50].
        const std::int64_t d = g.entero(10, static_cast<std::int64_t>(r[1].alto));
        return Json::array({a, a + d});
    }
    if (fam == "macd") {
        const std::int64_t a = entero(r[0]);
        const std::int64_t b = entero(r[1]);
        // Both periods are drawn from their own ranges and the second is then lifted if needed: 12
        // and 14 give [12, 17].
        return Json::array({a, std::max(b, a + 5)});
    }
    Json p = Json::array();
    for (const auto& x : r) {
        if (x.decimal)
            p.push_back(comun::redondear(g.uniforme(x.bajo, x.alto), 1));
        else
            p.push_back(entero(x));
    }
    if (p.empty()) p.push_back(0);
    return p;
}

std::vector<std::string> piezas_validas(const Json& cfg) {
    std::vector<std::string> out;
    for (const auto& s : lista_de(cfg, "piezas")) {
        if (!s.is_string()) continue;
        const Senal* fila = senal(como_texto(s));
        if (!fila) continue;
        // tf is read just for intraday families, so a configuration without it fails only when it
        // lists one. Such families need a time frame among the engine's minute frames.
        if (fila->intradia && !en_mins(en(cfg, "tf"))) continue;
        if (es_vol_senal(fila->clave) && !verdad(valor_o(cfg, "_vol", false))) continue;
        out.push_back(s.get<std::string>());
    }
    // The result is never empty, so callers can draw an index from it straight away.
    if (out.empty()) out.push_back("donchian");
    return out;
}

// ---------------------------------------------------------------- filters

Json filtro_al_azar(std::string_view t, Azar& g, const Json& cfg) {
    // Drawn for every kind, so the draws that follow do not depend on the kind's own rules.
    const bool sobre = g.uniforme() < 0.5;
    const Filtro* fila = filtro(t);
    // An unknown kind is an error, while a known intraday kind on an unsuitable time frame gives
    // null. al_azar drops such nulls.
    if (!fila) throw comun::ErrorClave(std::string(t));
    if (fila->intradia && !en_mins(en(cfg, "tf"))) return nullptr;

    Json f = Json::object();
    f["t"] = std::string(t);
    // Cleared by the kinds that have no opposite side: zona_fib, hora, dia and mes. Their drawn
    // side is discarded. Kinds without a branch below, such as macd_signo, carry just t and sobre.
    bool con_sobre = true;
    if (t == "tendencia") {
        f["n"] = elegir(g, {20, 50, 100, 200});
    } else if (t == "media_sube" || t == "pendiente_f") {
        f["n"] = elegir(g, {20, 50, 100});
    } else if (t == "roc") {
        f["n"] = elegir(g, {10, 20, 50, 100});
    } else if (t == "rsi_zona") {
        f["n"] = elegir(g, {7, 14, 21});
        f["lim"] = g.entero(25, 75);
    } else if (t == "estoc_zona") {
        f["n"] = elegir(g, {9, 14, 21});
        f["lim"] = g.entero(20, 80);
    } else if (t == "cci_zona") {
        f["n"] = elegir(g, {14, 20, 30});
        f["lim"] = elegir(g, {-100, -50, 0, 50, 100});
    } else if (t == "adx") {
        f["lim"] = g.entero(15, 35);
    } else if (t == "zona_fib") {
        f["n"] = elegir(g, {30, 50, 100, 150});
        con_sobre = false;
    } else if (t == "cerca_maximo") {
        f["n"] = elegir(g, {20, 50, 100, 200});
        f["pct"] = elegir(g, {1, 2, 3, 5});
    } else if (t == "racha") {
        f["n"] = g.entero(2, 4);
    } else if (t == "hora") {
        const std::int64_t desde = g.entero(0, 5);
        f["desde"] = desde;
        // The end is counted from the start, so it is 1 to 6 hours later and the interval can't be
        // empty: 5 plus 6 gives 11 at most.
        f["hasta"] = desde + g.entero(1, 6);
        con_sobre = false;
    } else if (t == "dia") {
        const auto c = static_cast<std::size_t>(g.entero(2, 4));
        auto dias = g.muestra_indices(5, c);
        // Sorted so that the same set of days gives the same gene. clave ignores the order of
        // filters but not the order inside a list, so unsorted days would make equal filters look
        // different.
        std::sort(dias.begin(), dias.end());
        f["dias"] = Json::array();
        for (auto d : dias) f["dias"].push_back(static_cast<std::int64_t>(d));
        con_sobre = false;
    } else if (t == "mes") {
        const auto c = static_cast<std::size_t>(g.entero(3, 9));
        auto meses = g.muestra_indices(12, c);
        std::sort(meses.begin(), meses.end());
        f["meses"] = Json::array();
        // The sample counts from 0 and months are stored from 1, so index 0 becomes month 1.
        for (auto m : meses) f["meses"].push_back(static_cast<std::int64_t>(m) + 1);
        con_sobre = false;
    } else if (t == "volumen_alto") {
        static constexpr std::array<Numero, 3> K = {{{1, false}, {1.5, true}, {2, false}}};
        f["k"] = elegir(g, K).json();
    } else if (t == "mfi_zona") {
        f["lim"] = g.entero(30, 70);
    }
    if (con_sobre) f["sobre"] = sobre;
    return f;
}

std::int64_t calienta(const Json& f) {
    const std::string_view t = como_texto(en(f, "t"));
    const Json n_dado = valor_o(f, "n", nullptr);
    // A missing or zero n counts as 14. The kinds with a fixed warm-up below ignore it.
    const std::int64_t n = verdad(n_dado) ? comun::entero(n_dado, "n") : 14;
    if (t == "tendencia") return 3 * n;
    if (t == "media_sube") return 3 * n + 5;
    if (t == "medias_alineadas") return 600;
    if (t == "rsi_zona") return 5 * n;
    if (t == "estoc_zona") return 3 * n;
    if (t == "macd_signo") return 120;
    if (t == "adx") return 80;
    if (t == "di_dir") return 60;
    if (t == "supertrend_dir") return 60;
    if (t == "nube") return 90;
    if (t == "volatilidad") return 120;
    if (t == "bb_ancho") return 120;
    if (t == "atr_sube") return 50;
    // Remaining kinds need their window plus 20 bars: roc with n = 50 gives 70, and vela_previa,
    // which has no n, gives 34.
    return n + 20;
}

std::int64_t historia_necesaria(const Json& x, std::string_view tf, std::string_view clase) {
    const std::string_view cal = calendario(clase);
    std::int64_t necesita = 1500;
    const Json filtros = valor_o(x, "filtros", nullptr);
    // Without filters the base of 1500 bars is enough; a value that is present but is not a list
    // fails below.
    if (!verdad(filtros)) return necesita;
    if (!filtros.is_array())
        throw ErrorGenerador("los filtros del genoma no son una lista: " + comun::escribir_json(filtros));
    for (const auto& f : filtros) {
        const Json tf_filtro = valor_o(f, "tf", nullptr);
        // A filter on the strategy's own time frame adds nothing to the base.
        if (!verdad(tf_filtro)) continue;
        const std::int64_t w = calienta(f);
        // Higher bars into bars of tf by bars per day; 20 % margin, 300 bars to settle.
        const double base = static_cast<double>(w * velas_dia(cal, tf));
        // If tf has 24 bars a day and the filter's frame has 1, a warm-up of 600 bars needs 600 x
        // 24 x 1.2 = 17280 bars of tf, and 17580 with the settling bars.
        const double v = base / static_cast<double>(velas_dia(cal, comun::texto(tf_filtro, "tf"))) * 1.2;
        // Filters warm up over the same history, so the most demanding one decides and the needs
        // are not added together.
        necesita = std::max(necesita, comun::truncar(v) + 300);
    }
    return necesita;
}

Json& con_tf(Json& f, Azar& g, const Json& cfg) {
    // These early returns take no draw from the generator, so turning multi_tf on or off shifts
    // the draws that follow.
    if (!verdad(f)) return f;
    if (!verdad(valor_o(cfg, "multi_tf", false))) return f;
    const Json& t = en(f, "t");
    if (t.is_string() && es_sin_tf(como_texto(t))) return f;
    const Json& tf = en(cfg, "tf");
    const auto superiores = tf_sup(como_texto(tf));
    if (!tf.is_string() || superiores.empty()) return f;
    if (g.uniforme() >= 0.5) return f;

    // A configuration without clase passes an empty text to the calendar, not the default class
    // that historia_necesaria declares.
    const Json clase = valor_o(cfg, "clase", nullptr);
    std::vector<std::string_view> candidatos;
    for (auto c : superiores) {
        Json copia = f;
        copia["tf"] = std::string(c);
        // historia_necesaria reads filters from a genome, so each candidate frame is tried in a
        // throwaway genome holding one filter. Frames that would need more history than
        // TOPE_HISTORIA are left out.
        Json solo = Json::object();
        solo["filtros"] = Json::array({copia});
        if (historia_necesaria(solo, como_texto(tf), como_texto(clase)) <= TOPE_HISTORIA)
            candidatos.push_back(c);
    }
    // If no higher frame fits, f stays on its own time frame and this second draw is not made.
    if (!candidatos.empty()) f["tf"] = std::string(candidatos[g.indice(candidatos.size())]);
    return f;
}

// ---------------------------------------------------------------- entry, exits, genome

Json entrada_al_azar(const Json& cfg, Azar& g) {
    auto tipos = textos_validos(cfg, "entradas", es_entrada);
    if (tipos.empty()) tipos.push_back("mercado");
    const std::string& e = tipos[g.indice(tipos.size())];
    // A market entry ends here, without drawing a distance or an expiry. The null tells callers to
    // leave out the entrada gene.
    if (e == "mercado") return nullptr;
    Json orden = Json::object();
    orden["tipo"] = e;
    orden["k"] = elegir(g, DIST_ENTRADA);
    orden["vence"] = elegir(g, VENCE_ENTRADA);
    return orden;
}

Json salida_al_azar(const Json& cfg, Azar& g) {
    // Only known kinds are drawn: an unknown one would make every trade exit at its entry price.
    auto tipos = textos_validos(cfg, "salidas", es_tipo_salida);
    if (tipos.empty()) tipos.push_back("fija");
    const std::string salida = tipos[g.indice(tipos.size())];
    Json s = Json::object();
    s["salida"] = salida;
    // Only a fixed exit draws a target; the others store 0, so the tp key that cruzar and clave
    // require is present in every case.
    s["tp"] = salida == "fija" ? elegir(g, LISTA_TP).json() : Json(0);
    // A trailing exit gets no move to break-even, even when the configuration allows it.
    const bool con_be = verdad(valor_o(cfg, "breakeven", false)) && salida != "arrastre";
    s["be"] = con_be ? elegir(g, LISTA_BE).json() : Json(0);
    // The conditions are evaluated in order: tf is required only when session closing is on, and
    // the draw happens only on a minute frame. Reordering them would change the sequence of draws.
    s["sesion"] =
        verdad(valor_o(cfg, "cierre_sesion", false)) && en_mins(en(cfg, "tf")) && g.uniforme() < 0.5;
    return s;
}

Json al_azar(const Json& cfg, Azar& g) {
    std::vector<std::string> tipos;
    for (const auto& t : lista_de(cfg, "filtros")) {
        if (!t.is_string()) continue;
        const Filtro* fila = filtro(como_texto(t));
        if (!fila) continue;
        if (fila->intradia && !en_mins(en(cfg, "tf"))) continue;
        if (es_vol_filtro(fila->clave) && !verdad(valor_o(cfg, "_vol", false))) continue;
        tipos.push_back(t.get<std::string>());
    }
    const auto piezas = piezas_validas(cfg);
    const std::string fam = piezas[g.indice(piezas.size())];
    const std::int64_t tope = comun::entero(en(cfg, "max_filtros"), "max_filtros");
    // Drawn even when no kind is allowed, so later draws do not depend on the list.
    const auto cuantos = std::min(static_cast<std::size_t>(g.entero(0, tope)), tipos.size());

    Json filtros = Json::array();
    for (const auto& t : g.muestra(tipos, cuantos)) {
        Json f = filtro_al_azar(t, g, cfg);
        if (f.is_null()) continue;
        // con_tf changes f in place and returns it, so the move takes the final gene. Each filter
        // finishes its draws, time frame included, before the next begins.
        filtros.push_back(std::move(con_tf(f, g, cfg)));
    }

    Json x = Json::object();
    x["fam"] = fam;
    x["p"] = p_al_azar(fam, g);
    x["filtros"] = std::move(filtros);
    x["stop"] = elegir(g, LISTA_STOP).json();
    x["barras"] = elegir(g, LISTA_BARRAS);
    const Json salida = salida_al_azar(cfg, g);
    // Spreads the four exit genes over the top level of the genome, where clave and cruzar look
    // for them.
    for (auto it = salida.begin(); it != salida.end(); ++it) x[it.key()] = it.value();
    Json entrada = entrada_al_azar(cfg, g);
    if (!entrada.is_null()) x["entrada"] = std::move(entrada);

    // A partial genome forced over the drawn one; the draws above are taken all the same.
    const Json fija = valor_o(cfg, "fija", nullptr);
    if (verdad(fija)) {
        if (!fija.is_object())
            throw ErrorGenerador("la estrategia fija no es un objeto: " + comun::escribir_json(fija));
        // Replaces whole genes key by key: a fixed record with just fam and p leaves the drawn
        // filters, stop and exit in place.
        for (auto it = fija.begin(); it != fija.end(); ++it) x[it.key()] = it.value();
    }
    return x;
}

// ---------------------------------------------------------------- breeding

Json mutar(const Json& x, const Json& cfg, Azar& g) {
    Json y = x;
    // Listing p twice doubles its chance: 2 in 6, or 2 in 7 once the entry part is added.
    std::vector<std::string_view> partes = {"p", "p", "filtro", "salida", "stop", "señal"};
    const Json entradas = valor_o(cfg, "entradas", nullptr);
    // With market entries alone there is nothing to vary, so the entry part joins the draw only if
    // another kind is listed.
    if (entradas.is_array() &&
        std::any_of(entradas.begin(), entradas.end(), [](const Json& e) { return e != Json("mercado"); }))
        partes.push_back("entrada");
    std::string_view q = partes[g.indice(partes.size())];
    // With a fixed strategy, a choice that would touch the signal or the filters is redirected by
    // one more draw to the exit or the stop. An entry mutation goes through unchanged.
    if (verdad(valor_o(cfg, "fija", nullptr)) && (q == "p" || q == "filtro" || q == "señal")) {
        static constexpr std::array<std::string_view, 2> LIBRES = {"salida", "stop"};
        q = elegir(g, LIBRES);
    }
    const std::span<const Rango> rangos = rangos_de(en(y, "fam"));

    if (q == "p" && !rangos.empty()) {
        y["p"] = paso_parametro(y["fam"], en(y, "p"), rangos, g);
    } else if (q == "filtro") {
        // Draws a complete genome to keep just its filters. The new ones follow the same rules as
        // at creation, and the generator advances by all the draws of al_azar.
        Json nuevos = al_azar(cfg, g)["filtros"];
        if (g.uniforme() < 0.5) {
            y["filtros"] = std::move(nuevos);
        } else {
            Json filtros = en(y, "filtros");
            if (!filtros.is_array())
                throw ErrorGenerador("los filtros del genoma no son una lista: " +
                                     comun::escribir_json(filtros));
            for (auto& f : nuevos) filtros.push_back(std::move(f));
            const auto tope =
                static_cast<std::size_t>(std::max<std::int64_t>(0, comun::entero(en(cfg, "max_filtros"))));
            // Cuts from the end, so the inherited filters win: two old and two new with a limit of
            // 3 keep both old and the first new. A genome already at the limit keeps its filters
            // as they were.
            if (filtros.size() > tope)
                filtros.erase(filtros.begin() + static_cast<std::ptrdiff_t>(tope), filtros.end());
            y["filtros"] = std::move(filtros);
        }
    } else if (q == "salida") {
        const Json salida = salida_al_azar(cfg, g);
        for (auto it = salida.begin(); it != salida.end(); ++it) y[it.key()] = it.value();
    } else if (q == "entrada") {
        Json entrada = entrada_al_azar(cfg, g);
        // The old order goes first, so that drawing a market entry removes it instead of leaving
        // it in force.
        y.erase("entrada");
        if (verdad(entrada)) y["entrada"] = std::move(entrada);
    } else if (q == "stop") {
        y["stop"] = elegir(g, LISTA_STOP).json();
        y["barras"] = elegir(g, LISTA_BARRAS);
    } else {
        // Reached for a signal change, and also for a parameter change in a family without ranges.
        // The parameters are redrawn with the family because their number and meaning depend on
        // it.
        const auto piezas = piezas_validas(cfg);
        const std::string fam = piezas[g.indice(piezas.size())];
        y["fam"] = fam;
        y["p"] = p_al_azar(fam, g);
    }
    return y;
}

Json cruzar(const Json& a, const Json& b, Azar& g) {
    Json c = Json::object();
    // The family and its parameters come from the same parent, since the values of one family make
    // no sense in another.
    c["fam"] = en(a, "fam");
    c["p"] = en(a, "p");
    c["filtros"] = en(g.uniforme() < 0.5 ? b : a, "filtros");
    // Exit, stop and target come from b as a block, together with be and sesion below: the target
    // is a multiple of the stop, so mixing parents would change its distance.
    c["salida"] = en(b, "salida");
    c["stop"] = en(b, "stop");
    c["tp"] = en(b, "tp");
    // Both parents must have barras, whichever is chosen. Pointers avoid copying the one that is
    // not.
    const std::array<const Json*, 2> barras = {&en(a, "barras"), &en(b, "barras")};
    c["barras"] = *elegir(g, barras);
    c["be"] = valor_o(b, "be", 0);
    c["sesion"] = valor_o(b, "sesion", false);
    const Json& donante = g.uniforme() < 0.5 ? a : b;
    Json entrada = valor_o(donante, "entrada", nullptr);
    // The order is inherited whole from one parent; a donor that enters at market leaves the child
    // without the gene.
    if (verdad(entrada)) c["entrada"] = std::move(entrada);
    return c;
}

// ---------------------------------------------------------------- identity key

std::string clave(const Json& x) {
    comun::EstiloJson ordenado;
    ordenado.ordenar = true;

    Json lista = Json::array();
    lista.push_back(en(x, "fam"));
    const Json& p = en(x, "p");
    if (!p.is_array())
        throw comun::ErrorValor("los parámetros 'p' no son una lista: " + comun::escribir_json(p));
    lista.push_back(p);
    const Json& filtros = en(x, "filtros");
    if (!filtros.is_array())
        throw comun::ErrorValor("los filtros del genoma no son una lista: " + comun::escribir_json(filtros));
    std::vector<std::string> textos;
    // Each filter is written with its keys sorted, then the texts are sorted, so neither key order
    // nor filter order affects the result.
    for (const auto& f : filtros) textos.push_back(comun::escribir_json(f, ordenado));
    std::sort(textos.begin(), textos.end());
    lista.push_back(textos);
    for (const char* k : {"salida", "stop", "tp", "barras"}) lista.push_back(en(x, k));
    // Defaults make a genome without be or sesion equal to one that stores 0 and false.
    lista.push_back(valor_o(x, "be", 0));
    lista.push_back(valor_o(x, "sesion", false));
    const Json entrada = valor_o(x, "entrada", nullptr);
    // Added only when an order exists, so a missing entrada and a null one give the same key.
    if (verdad(entrada)) lista.push_back(comun::escribir_json(entrada, ordenado));
    return comun::escribir_json(lista);
}

}  // namespace generador
