/*
 * Reads a rule record into a Regla, plays its phases day by day and condenses the outcomes into
 * statistics. examen scales the daily fractions to money and, from each start day, chains calls to
 * fase, where each phase begins on the day the previous one returned. An attempt stops at the
 * first phase that is not passed, and those that run out of data are dropped before resumir counts
 * the rest. resumir uses the numeric values of Codigo as indexes, so their order matters.
 */
#include "challenge/examen.hpp"

#include <algorithm>

#include "challenge/errores.hpp"
#include "challenge/plantillas.hpp"
#include "common/numeros.hpp"

namespace fondeo {

namespace {

// Returns a reference into the record, so the record must outlive its use. The object check comes
// first, so a list or a number gives the same error as a missing key.
const Json& requerido(const Json& r, const char* clave) {
    if (!r.is_object() || !r.contains(clave))
        throw ErrorFondeo(std::string("la regla no tiene la clave \"") + clave + "\"");
    return r[clave];
}

// Absent and null both mean that the rule does not apply; 0 is kept as a real value. A bloqueo of
// 0 thus caps the trailing floor at the starting balance, while null leaves it uncapped.
std::optional<double> opcional(const Json& r, const char* clave) {
    auto it = r.find(clave);
    if (it == r.end() || it->is_null()) return std::nullopt;
    return comun::numero(*it, clave);
}

}  // namespace

std::string_view nombre_codigo(Codigo c) {
    // Any value past the end of NOMBRES, such as sin_terminar, gets the fallback text instead of
    // indexing out of range.
    auto i = static_cast<std::size_t>(c);
    return i < NOMBRES.size() ? NOMBRES[i] : std::string_view("sin_terminar");
}

Regla leer_regla(const Json& r) {
    Regla g;
    g.capital = comun::numero(requerido(r, "capital"), "capital");
    const Json& fases = requerido(r, "fases");
    if (!fases.is_array()) throw ErrorFondeo("\"fases\" de la regla no es una lista");
    for (const auto& f : fases) g.fases.push_back(comun::numero(f, "fases"));
    g.perdida_max = comun::numero(requerido(r, "perdida_max"), "perdida_max");
    auto id = r.find("id");
    if (id != r.end() && id->is_string()) g.id = id->get<std::string>();
    // Absent, null or 0 alike: no fee, no minimum of days.
    g.precio = opcional(r, "precio").value_or(0.0);
    g.dias_min = opcional(r, "dias_min").value_or(0.0);
    g.perdida_diaria = opcional(r, "perdida_diaria");
    auto arrastre = r.find("arrastre");
    // Only the exact string "cierre" makes the floor trail; "no", null or a missing key keep it
    // fixed.
    g.cierre = arrastre != r.end() && arrastre->is_string() && arrastre->get_ref<const std::string&>() == "cierre";
    g.bloqueo = opcional(r, "bloqueo");
    g.consistencia = opcional(r, "consistencia");
    return g;
}

// Amounts are turned into money once, then each day is tested in a fixed order: daily limit,
// floor, and last the pass. A day that meets several conditions takes the first one, so changing
// the order changes outcomes. decidir in challenge/lote.cpp follows the same order and must change
// together with this.
FinFase fase(std::span<const double> v, std::int64_t ini, double capital, double objetivo, const Regla& r) {
    const auto n = static_cast<std::int64_t>(v.size());
    if (ini >= n) return {Codigo::sin_terminar, ini};
    const double pm = r.perdida_max / 100.0 * capital;
    const double meta = objetivo / 100.0 * capital;
    const bool con_diaria = r.perdida_diaria.has_value();
    const double limite = con_diaria ? -*r.perdida_diaria / 100.0 * capital : 0.0;
    const bool con_bloqueo = r.bloqueo.has_value();
    const double tope = con_bloqueo ? *r.bloqueo / 100.0 * capital : 0.0;
    const bool con_consistencia = r.consistencia.has_value();
    const double parte = con_consistencia ? *r.consistencia / 100.0 : 0.0;

    double bal = 0, pico = 0, mejor = 0, suelo = -pm;
    double dias_op = 0;
    const std::int64_t fin = std::min(ini + MAX_DIAS, n);
    std::int64_t d = ini;
    for (; d < fin; ++d) {
        const double p = v[static_cast<std::size_t>(d)];
        if (p != 0) dias_op += 1;
        // Touching the limit is enough: with capital 10000 and 5 percent, a day of -500 ends the
        // phase.
        if (con_diaria && p <= limite) return {Codigo::diaria, d + 1};
        bal += p;
        mejor = std::max(mejor, p);
        // The floor tested here comes from earlier closes, because today's close moves it only
        // afterwards.
        if (bal <= suelo) return {Codigo::maxima, d + 1};
        if (r.cierre) {
            pico = std::max(pico, bal);
            double candidato = pico - pm;
            if (con_bloqueo) candidato = std::min(candidato, tope);
            // The floor never goes down. With pm 1000, a peak of 400 puts it at -600, and a later
            // drop in the balance leaves it there.
            suelo = std::max(suelo, candidato);
        }
        // The consistency rule can delay a pass. With a share of 0.5 and a target of 1000, days of
        // 600 and 400 reach the target but 600 is more than 500; another 200 makes the balance
        // 1200 and the phase passes.
        if (bal >= meta && dias_op >= r.dias_min && (!con_consistencia || mejor <= parte * bal))
            return {Codigo::aprueba, d + 1};
    }
    // A full window of MAX_DIAS without a decision is "tiempo"; fewer days mean that the series
    // ended first, which says nothing about the account.
    return {d - ini >= MAX_DIAS ? Codigo::tiempo : Codigo::sin_terminar, d};
}

Json a_json(const Estadistica& e) {
    Json j = Json::object();
    j["multiplicador"] = e.multiplicador;
    j["intentos"] = e.intentos;
    j["aprueba"] = e.aprueba;
    j["diaria"] = e.diaria;
    j["maxima"] = e.maxima;
    j["tiempo"] = e.tiempo;
    // Without a passed attempt there is neither a median nor a cost, and both are written as null.
    j["dias_mediana"] = e.dias_mediana ? Json(*e.dias_mediana) : Json();
    j["coste_por_aprobada"] = e.coste_por_aprobada ? Json(*e.coste_por_aprobada) : Json();
    return j;
}

std::optional<Estadistica> resumir(std::span<const Codigo> codigos, std::span<const std::int64_t> duraciones,
                                   double precio, double multiplicador) {
    // Callers leave out unfinished attempts beforehand: a code above 3 is not counted below, yet
    // it would still enlarge the divisor and lower every percentage.
    if (codigos.size() < MIN_INTENTOS) return std::nullopt;
    std::int64_t cuenta[4] = {0, 0, 0, 0};
    std::vector<std::int64_t> aprobadas;
    for (std::size_t i = 0; i < codigos.size(); ++i) {
        auto c = static_cast<std::size_t>(codigos[i]);
        if (c > 3) continue;
        ++cuenta[c];
        if (codigos[i] == Codigo::aprueba) aprobadas.push_back(duraciones[i]);
    }
    const auto n = static_cast<double>(codigos.size());
    const auto a = static_cast<double>(cuenta[0]);
    Estadistica e;
    e.multiplicador = multiplicador;
    e.intentos = static_cast<std::int64_t>(codigos.size());
    e.aprueba = comun::redondear(a / n * 100.0, 1);
    e.diaria = comun::redondear(static_cast<double>(cuenta[1]) * 100.0 / n, 1);
    e.maxima = comun::redondear(static_cast<double>(cuenta[2]) * 100.0 / n, 1);
    e.tiempo = comun::redondear(static_cast<double>(cuenta[3]) * 100.0 / n, 1);
    if (!aprobadas.empty()) {
        std::sort(aprobadas.begin(), aprobadas.end());
        std::size_t k = aprobadas.size();
        // An even count takes the mean of the middle two: 12 and 15 give 13.5, which truncar then
        // makes whole.
        double mediana = k % 2 ? static_cast<double>(aprobadas[k / 2])
                               : (static_cast<double>(aprobadas[k / 2 - 1]) + static_cast<double>(aprobadas[k / 2])) / 2.0;
        e.dias_mediana = comun::truncar(mediana);
        // Average spending on fees per passed attempt: a fee of 100 with one pass in four gives
        // 400. The rate cannot be zero here because at least one attempt passed.
        e.coste_por_aprobada = comun::redondear_entero(precio / (a / n));
    }
    return e;
}

std::int64_t repeticiones(std::int64_t n, std::size_t fases) {
    const std::int64_t total = static_cast<std::int64_t>(MAX_DIAS) * static_cast<std::int64_t>(fases) + n;
    // Rounds up the copies needed to cover the total and adds one. With n 100 and 250 days for all
    // phases, the total is 350, which takes 4 copies, and the result is 5. n must not be zero.
    return (total + n - 1) / n + 1;
}

std::optional<Estadistica> examen(std::span<const double> diario_pct, const Regla& r, double multiplicador,
                                  bool circular) {
    const auto n = static_cast<std::int64_t>(diario_pct.size());
    std::vector<double> v;
    v.reserve(diario_pct.size());
    for (double x : diario_pct) v.push_back(x * r.capital * multiplicador);
    if (circular && n > 0) {
        const std::int64_t veces = repeticiones(n, r.fases.size());
        v.reserve(static_cast<std::size_t>(n * veces));
        // Starts at 1 because v already holds the first copy.
        for (std::int64_t k = 1; k < veces; ++k)
            for (std::int64_t j = 0; j < n; ++j) v.push_back(v[static_cast<std::size_t>(j)]);
    }
    std::vector<Codigo> codigos;
    std::vector<std::int64_t> duraciones;
    // Only the original n days are starts, also in circular mode; the added copies just give late
    // starts enough days to finish.
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t d = i;
        Codigo resultado = Codigo::aprueba;
        for (double objetivo : r.fases) {
            FinFase f = fase(v, d, r.capital, objetivo, r);
            resultado = f.codigo;
            d = f.siguiente;
            if (resultado != Codigo::aprueba) break;
        }
        if (resultado == Codigo::sin_terminar) continue;
        codigos.push_back(resultado);
        // The duration covers all the phases played, from the start day through the deciding day.
        duraciones.push_back(d - i);
    }
    return resumir(codigos, duraciones, r.precio, multiplicador);
}

std::optional<Estadistica> examen(std::span<const double> diario_pct, const Json& regla, double multiplicador,
                                  bool circular) {
    return examen(diario_pct, leer_regla(regla), multiplicador, circular);
}

}  // namespace fondeo
