// The greedy portfolio builder: the request, the common period, the correlations, the greedy
// steps from the mandatory or best single strategy, and the result record.
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include "common/fallos.hpp"
#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "portfolio/cargador.hpp"
#include "portfolio/cartera.hpp"
#include "portfolio/textos.hpp"

namespace cartera {

namespace {

// Compared with last day minus first day of the common period: a difference of 120 is accepted,
// 119 refused.
constexpr int DIAS_MINIMOS = 120;
// A candidate must beat the current portfolio by more than this, so that floating-point noise does
// not count as an improvement.
constexpr double MEJORA_MINIMA = 1e-9;
// Sets the sampling step, not a hard limit: n / PUNTOS is an integer division, so 399 days give
// step 1 and 399 points, while 400 days give step 2 and 200 points.
constexpr std::size_t PUNTOS = 200;

// The initial values are the defaults that stand when the request leaves a field out.
struct Pedido {
    std::vector<std::string> ids;
    std::string objetivo = "sharpe";
    int max_n = 4;
    double max_corr = 0.5;
    Json pesos = "iguales";
    std::vector<std::string> obligatorias;
};

// Keeps the first appearance of each id, so [A, B, A] gives A, B. Later code depends on this: ids
// become object keys that are appended without a duplicate check.
std::vector<std::string> lista_ids(const Json& p, const char* clave) {
    const Json v = comun::valor_o(p, clave, nullptr);
    std::vector<std::string> r;
    if (!comun::verdad(v)) return r;
    if (!v.is_array()) throw ErrorCartera(comun::formato(textos::NO_LISTA, clave));
    std::set<std::string> vistos;
    for (const Json& x : v) {
        const std::string& id = comun::texto(x, clave);
        if (vistos.insert(id).second) r.push_back(id);
    }
    return r;
}

// A number of the request: JSON numbers, or text that reads whole as one.
double numero_de(const Json& v, const char* clave) {
    if (v.is_number() || v.is_boolean()) return comun::numero(v, clave);
    if (v.is_string()) {
        const std::string& t = v.get_ref<const std::string&>();
        char* fin = nullptr;
        const double x = std::strtod(t.c_str(), &fin);
        // strtod stops at the first character it cannot use and skips leading blanks. Requiring
        // `fin` at the terminator refuses "0.5x", and the isspace test refuses " 0.5".
        if (!t.empty() && fin && *fin == '\0' && !std::isspace(static_cast<unsigned char>(t[0]))) return x;
    }
    throw ErrorCartera(comun::formato(textos::NO_NUMERO, clave, comun::forma_texto(v).c_str()));
}

Pedido leer_pedido(const Json& p) {
    if (!p.is_object()) throw ErrorCartera(textos::NO_OBJETO);
    Pedido r;
    r.ids = lista_ids(p, "ids");
    const Json obj = comun::valor_o(p, "objetivo", nullptr);
    // An unknown or non-text objective is not an error: the default sharpe stays.
    for (const auto& [k, etiqueta] : OBJETIVOS)
        if (obj.is_string() && obj.get_ref<const std::string&>() == k) r.objetivo = std::string(k);
    const Json n = comun::valor_o(p, "max_n", nullptr);
    if (comun::verdad(n)) {
        const std::int64_t entero = comun::truncar(numero_de(n, "max_n"));
        // Limited while still 64 bits wide, so a huge request cannot overflow the int. 1 becomes 2
        // and 25 becomes 10.
        r.max_n = static_cast<int>(std::clamp<std::int64_t>(entero, 2, 10));
    }
    const Json c = comun::valor_o(p, "max_corr", nullptr);
    // Tested against null and not with verdad, so that a limit of 0 is taken as a limit and not as
    // a missing value.
    if (!c.is_null()) r.max_corr = numero_de(c, "max_corr");
    const Json w = comun::valor_o(p, "pesos", nullptr);
    if (comun::verdad(w)) r.pesos = w;
    r.obligatorias = lista_ids(p, "obligatorias");
    return r;
}

// Anything but text gives an empty mode. The request's raw value is kept in Pedido because the
// result repeats it.
std::string modo_de(const Json& pesos) { return pesos.is_string() ? pesos.get<std::string>() : std::string(); }

using Matriz = std::vector<std::vector<double>>;

// Pearson correlation of every pair of columns, 3 decimals; 0.0 where undefined (a column
// without variation, fewer than two rows).
Matriz correlaciones(const std::vector<std::vector<double>>& columnas) {
    const std::size_t k = columnas.size();
    Matriz m(k, std::vector<double>(k, 0.0));
    // Centred columns and their norms once, then one dot product per pair.
    std::vector<std::vector<double>> centradas;
    // Holds sums of squares, not roots; the square root is taken once per pair, on the product.
    // The usual division by the row count cancels out, so it is left out.
    std::vector<double> norma(k, 0.0);
    for (std::size_t a = 0; a < k; ++a) {
        const auto& c = columnas[a];
        double suma = 0.0;
        for (const double x : c) suma += x;
        const double media = c.empty() ? 0.0 : suma / static_cast<double>(c.size());
        std::vector<double> d(c.size());
        for (std::size_t i = 0; i < c.size(); ++i) {
            d[i] = c[i] - media;
            norma[a] += d[i] * d[i];
        }
        centradas.push_back(std::move(d));
    }
    for (std::size_t a = 0; a < k; ++a) {
        // Written as a negated comparison so that a NaN sum is skipped as well as a zero one. The
        // skipped cells keep their initial 0.0, the diagonal included.
        if (!(norma[a] > 0) || centradas[a].size() < 2) continue;
        for (std::size_t b = a; b < k; ++b) {
            if (!(norma[b] > 0)) continue;
            const auto& x = centradas[a];
            const auto& y = centradas[b];
            double sxy = 0.0;
            // Indexes both columns by the length of the first, so all columns must be equally
            // long, as those of a Tabla are.
            for (std::size_t i = 0; i < x.size(); ++i) sxy += x[i] * y[i];
            const double r = sxy / std::sqrt(norma[a] * norma[b]);
            // Rounding can push the quotient slightly past 1, hence the clamp. Each pair is
            // computed once and stored in both halves.
            m[a][b] = m[b][a] = std::isfinite(r) ? comun::redondear(std::clamp(r, -1.0, 1.0), 3) : 0.0;
        }
    }
    return m;
}

// Appends a member whose key is known to be new, without the lookup of operator[].
void anadir(Json& objeto, const std::string& clave, Json valor) {
    // Reaches the vector beneath the ordered object. A repeated key would be stored twice, so
    // callers must pass distinct ones; the matrices below qualify because lista_ids removed
    // duplicates.
    auto& miembros = objeto.get_ref<Json::object_t&>();
    static_cast<std::vector<Json::object_t::value_type>&>(miembros).emplace_back(clave, std::move(valor));
}

// Compounded weekly returns over weeks ending on Sunday.
std::vector<std::vector<double>> semanal(const Tabla& t) {
    // Maps each row to its week number. A new week begins when the closing Sunday changes, which
    // is correct only because the days ascend. Weeks without rows get no number.
    std::vector<std::size_t> semana(t.dias.size());
    std::size_t n = 0;
    std::int32_t domingo_previo = 0;
    for (std::size_t d = 0; d < t.dias.size(); ++d) {
        const std::int32_t dia = t.dias[d];
        // 1970-01-01 was a Thursday: days to the next Sunday.
        const std::int32_t w = ((dia + 4) % 7 + 7) % 7;  // 0 Sunday .. 6 Saturday
        // Day 0, a Thursday, has w = 4 and closes on day 3; day 3 is itself a Sunday and stays;
        // day 4, a Monday, closes on day 10. The outer remainder keeps a Sunday from moving a week
        // ahead.
        const std::int32_t domingo = dia + (7 - w) % 7;
        if (d == 0 || domingo != domingo_previo) ++n;
        domingo_previo = domingo;
        semana[d] = n - 1;
    }
    std::vector<std::vector<double>> r;
    for (const auto& c : t.columnas) {
        std::vector<double> s(n, 1.0);
        // Growth factors multiply within a week: +10 % and then -10 % give 1.1 * 0.9 = 0.99, a
        // weekly return of -0.01.
        for (std::size_t d = 0; d < c.size(); ++d) s[semana[d]] *= 1.0 + c[d];
        for (double& x : s) x -= 1.0;
        r.push_back(std::move(s));
    }
    return r;
}

Json numero_o_nulo(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

std::string hora_local() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%d/%m/%Y %H:%M", &tm);
    return b;
}

Json rechazo(const std::string& texto, const Json& errores) {
    Json r = Json::object();
    r["ok"] = false;
    r["texto"] = texto;
    r["errores"] = errores;
    return r;
}

// Sampled compounded curve in percent.
Json curva_de(const std::vector<double>& r, std::size_t paso) {
    Json c = Json::array();
    double q = 1.0;
    for (std::size_t d = 0; d < r.size(); ++d) {
        q *= 1.0 + r[d];
        // Every day is compounded, but only days 0, paso, 2 * paso and so on are kept. The first
        // point already includes the first day's return, so it need not be 0.
        if (d % paso == 0) c.push_back(comun::redondear((q - 1.0) * 100.0, 2));
    }
    return c;
}

}  // namespace

Json construir(const Json& p) {
    CacheSeries cache;
    // Both functions refer to the local cache, which outlives them because the build finishes
    // within this call.
    return construir(p, {[&cache](const std::string& id) { return cache.serie(id); }, [&cache] { cache.guardar(); }});
}

// Loads the series, cuts them to their common period and aligns them in one table. It then grows
// the portfolio greedily and records the outcome. Positions in `ids`, `series`, the table's
// columns, both matrices and `solas` all mean the same strategy. Bad requests throw; too few
// series or too short a period return a refusal record.
Json construir(const Json& p, const FuenteSeries& fuente) {
    const auto inicio = std::chrono::steady_clock::now();
    const Pedido pedido = leer_pedido(p);
    const std::string modo = modo_de(pedido.pesos);

    // Series, one guard per id: a strategy that fails is left out with its error.
    std::vector<std::string> ids;
    std::vector<Serie> series;
    Json cortes = Json::object(), errores = Json::object();
    for (const auto& id : pedido.ids) {
        try {
            auto [s, corte] = fuente.serie(id);
            // A grid without days has no period to share with the others.
            if (s.dias.empty()) throw ErrorCartera(comun::formato(textos::SERIE_VACIA, id.c_str()));
            // Added only once the series is known to be usable, so `ids` and `series` stay aligned
            // after a failure.
            ids.push_back(id);
            series.push_back(std::move(s));
            cortes[id] = corte;
        } catch (...) {
            errores[id] = comun::cortar_utf8(texto_fallo(std::current_exception()), 160);
        }
    }
    // Runs before the refusals below, so that series computed for a refused build are still saved.
    // It is outside the guard: a failure here ends the build.
    if (fuente.fin) fuente.fin();
    if (series.size() < 2) return rechazo(textos::POCAS, errores);

    // The common period runs from the latest start to the earliest end: series covering days
    // 100-500 and 200-400 share 200-400. Series that do not overlap give a negative length, which
    // the minimum also refuses.
    std::int32_t primero = series[0].dias.front(), ultimo = series[0].dias.back();
    for (const auto& s : series) {
        primero = std::max(primero, s.dias.front());
        ultimo = std::min(ultimo, s.dias.back());
    }
    if (ultimo - primero < DIAS_MINIMOS)
        return rechazo(comun::formato(textos::PERIODO_CORTO, fecha_iso(primero).c_str(), fecha_iso(ultimo).c_str()),
                       errores);

    // Common table: every day any series has within the period, 0.0 where a series has none.
    Tabla t;
    t.ids = ids;
    for (const auto& s : series)
        for (const auto d : s.dias)
            if (d >= primero && d <= ultimo) t.dias.push_back(d);
    // unique removes only neighbouring repeats, so the sort must come first. The ascending order
    // is also what semanal and the alignment below rely on.
    std::sort(t.dias.begin(), t.dias.end());
    t.dias.erase(std::unique(t.dias.begin(), t.dias.end()), t.dias.end());
    for (const auto& s : series) {
        std::vector<double> c(t.dias.size(), 0.0);
        // Walks the series and the table together, both ascending, so `j` only moves forward. The
        // inner search needs no end check: each day of the series within the period was put in the
        // table.
        std::size_t j = 0;
        for (std::size_t i = 0; i < s.dias.size(); ++i) {
            if (s.dias[i] < primero || s.dias[i] > ultimo) continue;
            while (t.dias[j] < s.dias[i]) ++j;
            c[j] = s.v[i];
        }
        t.columnas.push_back(std::move(c));
    }
    const std::size_t k = t.ids.size();
    // The weekly matrix decides which candidates are blocked; the daily one is only reported.
    const Matriz semanas = correlaciones(semanal(t));
    const Matriz diaria = correlaciones(t.columnas);
    std::vector<Medidas> solas;
    for (const auto& c : t.columnas) solas.push_back(medidas(c));

    // The pointers refer into t.columnas, which must not grow from here on.
    auto punteros = [&t](const std::vector<std::size_t>& cols) {
        std::vector<const std::vector<double>*> r;
        for (auto c : cols) r.push_back(&t.columnas[c]);
        return r;
    };
    auto medir = [&](const std::vector<std::size_t>& cols) { return medidas(combinar(punteros(cols), modo).first); };
    auto paso = [](const std::string& entra, const Medidas& m) {
        Json r = Json::object();
        r["entra"] = entra;
        const Json medidas_j = m.json();
        for (const auto& [clave, v] : medidas_j.items()) r[clave] = v;
        return r;
    };

    // Start: the mandatory strategies that were loaded, else the best single one.
    std::vector<std::size_t> elegidas;
    // Mandatory strategies enter in the order requested, and are checked neither against max_corr
    // nor against max_n. If they already fill max_n, the greedy loop does not run. One that was
    // not loaded is passed over here.
    for (const auto& id : pedido.obligatorias)
        for (std::size_t c = 0; c < k; ++c)
            if (t.ids[c] == id) elegidas.push_back(c);
    if (elegidas.empty()) {
        std::size_t mejor = 0;
        // Strictly greater, so the earlier strategy wins a tie.
        for (std::size_t c = 1; c < k; ++c)
            if (valor(solas[c], pedido.objetivo) > valor(solas[mejor], pedido.objetivo)) mejor = c;
        elegidas.push_back(mejor);
    }
    Json pasos = Json::array();
    {
        std::string entra;
        for (auto c : elegidas) entra += (entra.empty() ? "" : ", ") + t.ids[c];
        pasos.push_back(paso(entra, medir(elegidas)));
    }
    // Each round tries every remaining strategy together with those chosen, weights recomputed,
    // and keeps the best. Earlier choices are not revisited.
    while (elegidas.size() < static_cast<std::size_t>(pedido.max_n)) {
        const double base = valor(medir(elegidas), pedido.objetivo);
        std::optional<std::size_t> mejor;
        double v_mejor = 0.0;
        Medidas m_mejor;
        for (std::size_t c = 0; c < k; ++c) {
            if (std::find(elegidas.begin(), elegidas.end(), c) != elegidas.end()) continue;
            bool bloqueada = false;
            // Signed comparison: with a limit of 0.5, a correlation of 0.5 or of -0.9 passes and
            // 0.501 blocks. One chosen strategy above the limit is enough.
            for (auto e : elegidas) bloqueada = bloqueada || semanas[c][e] > pedido.max_corr;
            if (bloqueada) continue;
            auto prueba = elegidas;
            prueba.push_back(c);
            const Medidas m = medir(prueba);
            const double v = valor(m, pedido.objetivo);
            if (v > base + MEJORA_MINIMA && (!mejor || v > v_mejor)) {
                mejor = c;
                v_mejor = v;
                m_mejor = m;
            }
        }
        // Nothing allowed improves the objective, so the portfolio may end smaller than max_n.
        if (!mejor) break;
        elegidas.push_back(*mejor);
        pasos.push_back(paso(t.ids[*mejor], m_mejor));
    }

    const auto [retornos, pesos] = combinar(punteros(elegidas), modo);
    const Medidas total = medidas(retornos);
    const std::size_t n = t.dias.size();
    // At least 1: below 200 days the division gives 0, and curva_de would then take a remainder by
    // zero.
    const std::size_t salto = std::max<std::size_t>(1, n / PUNTOS);

    Json r = Json::object();
    r["ok"] = true;
    r["hora"] = hora_local();
    r["desde"] = fecha_iso(primero);
    r["hasta"] = fecha_iso(ultimo);
    r["dias"] = n;
    r["objetivo"] = pedido.objetivo;
    r["pesos_modo"] = pedido.pesos;
    r["max_corr"] = pedido.max_corr;
    Json lista = Json::array(), w = Json::object(), curvas = Json::object();
    for (std::size_t i = 0; i < elegidas.size(); ++i) {
        lista.push_back(t.ids[elegidas[i]]);
        // Weights come back in the order of `elegidas`, not in that of the table.
        w[t.ids[elegidas[i]]] = comun::redondear(pesos[i], 4);
        curvas[t.ids[elegidas[i]]] = curva_de(t.columnas[elegidas[i]], salto);
    }
    r["elegidas"] = lista;
    r["pesos"] = w;
    r["cartera"] = total.json();
    Json solas_j = Json::object(), cs = Json::object(), cd = Json::object();
    for (std::size_t a = 0; a < k; ++a) {
        anadir(solas_j, t.ids[a], solas[a].json());
        Json fs = Json::object(), fd = Json::object();
        for (std::size_t b = 0; b < k; ++b) {
            anadir(fs, t.ids[b], semanas[a][b]);
            anadir(fd, t.ids[b], diaria[a][b]);
        }
        anadir(cs, t.ids[a], std::move(fs));
        anadir(cd, t.ids[a], std::move(fd));
    }
    r["solas"] = solas_j;
    r["pasos"] = pasos;
    r["corr_semanal"] = cs;
    r["corr_diaria"] = cd;
    r["curva"] = curva_de(retornos, salto);
    r["curvas"] = curvas;
    Json fechas = Json::array();
    // Uses the same step as the curves, so that date i belongs to point i of each curve.
    for (std::size_t d = 0; d < n; d += salto) fechas.push_back(fecha_iso(t.dias[d]));
    r["fechas"] = fechas;
    r["errores"] = errores;
    r["cortes"] = cortes;
    const std::chrono::duration<double> pasado = std::chrono::steady_clock::now() - inicio;
    r["segundos"] = comun::redondear(pasado.count(), 1);

    // The comparison is with the best of the chosen strategies, not of all those loaded; with
    // mandatory ones, a strategy left out may score higher alone.
    std::size_t mejor_sola = elegidas.front();
    for (auto c : elegidas)
        if (valor(solas[c], pedido.objetivo) > valor(solas[mejor_sola], pedido.objetivo)) mejor_sola = c;
    // The position must be searched for, since the two lists are ordered differently: ret_dd is
    // second among the objectives but has index 3 among the measures.
    std::size_t i_objetivo = 0;
    for (std::size_t i = 0; i < CLAVES_MEDIDAS.size(); ++i)
        if (CLAVES_MEDIDAS[i] == pedido.objetivo) i_objetivo = i;
    std::string etiqueta;
    for (const auto& [clave, e] : OBJETIVOS)
        if (clave == pedido.objetivo) etiqueta = e;
    const std::size_t m = elegidas.size();
    // v[1] is caida, the second key of CLAVES_MEDIDAS; changing that order would change what this
    // text reports.
    r["texto"] = comun::texto_entero(static_cast<std::int64_t>(m)) + " " + (m == 1 ? "estrategia" : "estrategias") +
                 " · " + etiqueta + " de la cartera " + comun::forma_texto(numero_o_nulo(total.v[i_objetivo])) +
                 " frente a " + comun::forma_texto(numero_o_nulo(solas[mejor_sola].v[i_objetivo])) +
                 " de la mejor sola (" + t.ids[mejor_sola] + ") · caída " +
                 comun::forma_texto(numero_o_nulo(total.v[1])) + " % · periodo común " + fecha_iso(primero) + " → " +
                 fecha_iso(ultimo);
    return r;
}

}  // namespace cartera
