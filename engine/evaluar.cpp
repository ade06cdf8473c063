// Evaluation of a strategy (selection, blind run, chance, robust bank) and the one attempt
// on the reserve; both leave their row in the evaluation register.
#include <cmath>
#include <optional>

#include "common/numeros.hpp"
#include "engine/azar_lab.hpp"
#include "engine/constantes.hpp"
#include "engine/lab.hpp"
#include "engine/medir.hpp"
#include "engine/registro.hpp"

namespace motor {

namespace {

using comun::en;
using comun::Json;

// A value of the strategy as the idea key writes it: text as it is, numbers in plain form.
std::string como_texto(const Json& v) {
    // Taken without the quotes that JSON would add around it.
    if (v.is_string()) return v.get<std::string>();
    return comun::escribir_json(v);
}

Json opcional(const std::optional<double>& x) { return x ? Json(*x) : Json(nullptr); }

}  // namespace

// Parameters ("p") are not in the key, so variants of one idea that differ only in them share the
// same allowance of blind runs.
std::string clave_idea(const Json& c) {
    return como_texto(en(c, "sim")) + "|" + como_texto(en(c, "tf")) + "|" + como_texto(en(c, "fam")) + "|" +
           como_texto(en(c, "lado")) + "|" + como_texto(en(c, "salida"));
}

// Buy-and-hold to beat; none for a short-only strategy.
std::optional<double> Lab::mercado(const Json& c, const std::vector<Clave>& mb, std::int64_t ta, std::int64_t tb) {
    if (comun::numero(en(c, "lado"), "lado") < 0) return std::nullopt;
    return comprar_y_mantener(c, mb, ta, tb);
}

// The flag is false only when there are too few markets to evaluate; the row comes back only when
// every stage passes. Stages run from cheap to costly, each on the survivors of the one before.
std::pair<std::optional<Json>, bool> Lab::evaluar(const Json& c, Json& est) {
    const std::vector<Clave> mb = miembros(c);
    // A portfolio needs at least three markets, a single strategy just its own.
    if (mb.empty() || (comun::verdad(comun::valor_o(c, "cartera", nullptr)) && mb.size() < 3))
        return {std::nullopt, false};
    const Segmentos s = tiempos(c, mb);
    // Selection runs over [t0, corte) and the blind run over [corte, tr). The reserve from tr on
    // is left for confirmar.
    const std::int64_t ta = s.t0, corte = s.corte, tb = s.tr;
    const double a1 = static_cast<double>(corte - ta) / ANO, a2 = static_cast<double>(tb - corte) / ANO;

    const auto o1 = correr(c, mb, ta, corte);
    const Medidas m1 = medir(netos(o1), a1);
    // Leaving here spends no use of the idea and writes no row in the register.
    if (m1.ops < 30 || m1.pf < 1.3 || m1.anual < 8 || m1.caida < -30)
        return {std::nullopt, true};

    const std::string idea = clave_idea(c);
    Json& usos = est["usos"];
    // With USOS at 3, a fourth blind run of the same idea is refused. The use is counted before
    // the run, so a failed result spends it too.
    if (comun::entero(comun::valor_o(usos, idea, 0)) >= USOS) return {std::nullopt, true};
    usos[idea] = comun::entero(comun::valor_o(usos, idea, 0)) + 1;
    est["a_ciegas"] = comun::entero(comun::valor_o(est, "a_ciegas", 0)) + 1;
    const std::int64_t K = est["a_ciegas"].get<std::int64_t>();

    const auto o2 = correr(c, mb, corte, tb);
    const std::vector<double> r2 = netos(o2);
    const Medidas m2 = medir(r2, a2);
    // The trades are the same as in o2, since cost plays no part in choosing them; only their net
    // result changes.
    const Medidas doble = medir(netos(correr(c, mb, corte, tb, 2.0)), a2);
    const int positivos = tramos(r2).positivos;
    const std::optional<double> bh = mercado(c, mb, corte, tb);

    // The copy carries the number of markets for the register; confirmar removes that key before
    // using the strategy again.
    Json copia = c;
    copia["miembros"] = static_cast<std::int64_t>(mb.size());
    Json fila = {{"c", std::move(copia)}, {"eleccion", m1.json()}, {"ciegas", m2.json()}, {"doble", doble.json()}, {"tramos", positivos},
                 {"mercado", opcional(bh)},  {"K", K},         {"hora", hora_local()}};

    const double anual2 = m2.anual;
    // Stricter than the selection: yearly gain 10 against 8, profit factor 1.4 against 1.3. Where
    // there is no buy-and-hold figure, -HUGE_VAL lets that comparison pass.
    bool ok = m2.ops >= 30 && anual2 >= 10 && m2.pf >= 1.4 && m2.caida > -25 && doble.anual > 0 && positivos >= 3 &&
              anual2 > bh.value_or(-HUGE_VAL);
    if (ok) {
        const double p = azar(c, mb, o2, corte, tb, LISTON_BUSQUEDA);
        fila["p"] = p;
        ok = p < LISTON_BUSQUEDA;
    }
    if (ok) {
        std::vector<Operacion> todas = o1;
        todas.insert(todas.end(), o2.begin(), o2.end());
        fila["robusto"] = robusto(c, mb, todas, ta, corte, tb);
        ok = fila["robusto"]["fallos"].empty();
    }
    fila["preseleccionada"] = ok;
    fila["aprobada"] = false;
    // Written for failures as well, so each completed blind run leaves a row; "p" and "robusto"
    // appear only if those stages were reached.
    anexar_registro(REGISTRO(), fila);
    if (!ok) return {std::nullopt, true};
    return {std::move(fila), true};
}

// Runs the strategy over the reserve [tr, tb), which evaluar does not trade, and registers the
// verdict whether it passes or not.
Json Lab::confirmar(const Json& fila) {
    Json c = en(fila, "c");
    if (c.is_object()) c.erase("miembros");
    const std::vector<Clave> mb = miembros(c);
    const Segmentos s = tiempos(c, mb);
    const double a = static_cast<double>(s.tb - s.tr) / ANO;

    const auto o = correr(c, mb, s.tr, s.tb);
    const Medidas m = medir(netos(o), a);
    const Medidas dob = medir(netos(correr(c, mb, s.tr, s.tb, 2.0)), a);
    const std::optional<double> bh = mercado(c, mb, s.tr, s.tb);
    // No trades means p = 1 and a sure refusal. With 20000 rounds the bar is 0.004 * 20001 =
    // 80.004, so at most 79 rounds may reach the real growth; the count stops early at 81.
    const double p = o.empty() ? 1.0 : azar(c, mb, o, s.tr, s.tb, LISTON_FINAL, 20000);

    // The required 30 trades a year shrink with the span: 91 days are 0.249 years, 7.47 trades,
    // rounded up to 8. It never falls below 1.
    const std::int64_t minimo = std::max<std::int64_t>(1, comun::truncar(std::ceil(OPS_MINIMAS * a)));
    // Minute time frames are excused from beating buy-and-hold; the other conditions hold for all
    // frames.
    const bool aprobada = m.ops >= minimo && m.pf >= 1.2 && dob.anual > 0 &&
                          (es_minutos(comun::texto(en(c, "tf"), "tf")) || m.anual > bh.value_or(-HUGE_VAL)) &&
                          p < LISTON_FINAL;

    // fila's keys first; "aprobada" and "hora" stay where fila had them, else go last.
    Json r = fila;
    r["confirmacion"] = Json{{"reserva", m.json()}, {"doble", dob.json()}, {"mercado", opcional(bh)}, {"p", p}, {"desde", fecha_utc(s.tr)}};
    r["aprobada"] = aprobada;
    r["hora"] = hora_local();
    anexar_registro(REGISTRO(), r);
    return r;
}

}  // namespace motor
