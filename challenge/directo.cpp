/*
 * Replays an account's phases over the daily results since its start and returns the live state as
 * JSON. leer_regla checks the record, diario turns the trades into days, and fase decides each
 * phase from the day where the previous one ended. Since fase returns just the outcome and the
 * next day, directo adds up the same days again, in fractions of the capital, to draw the balance
 * and floor curves. The floor formula here therefore has to stay in step with the one in fase.
 */
#include "challenge/directo.hpp"

#include <algorithm>

#include "challenge/errores.hpp"
#include "challenge/examen.hpp"
#include "common/numeros.hpp"

namespace fondeo {

namespace {

// -x keeping a whole number whole, as the rule stores it.
Json negado(const Json& x) {
    if (x.is_number_integer()) return -x.get<std::int64_t>();
    return -comun::numero(x, "perdida_max");
}

// Turns a fraction of the capital into percent with three decimals: 0.01234 becomes 1.234.
double tres(double x) { return comun::redondear(x * 100.0, 3); }

}  // namespace

Json directo(std::span<const Operacion> ops, std::int64_t inicio_ns, std::int64_t hasta_ns, const Json& regla,
             double multiplicador) {
    // Has to run before the record is indexed below: it throws when "fases" or "perdida_max" is
    // missing, and indexing a const Json needs the key to exist.
    const Regla r = leer_regla(regla);
    if (r.fases.empty()) throw ErrorFondeo("la regla no tiene ninguna fase");
    const Json& fases = regla["fases"];
    const Json& perdida_max = regla["perdida_max"];
    const auto serie = ops.empty() ? std::nullopt : diario(ops, inicio_ns, hasta_ns);
    const auto num_ops = static_cast<std::int64_t>(ops.size());

    Json out = Json::object();
    if (!serie || serie->size() == 0) {
        out["estado"] = "en_curso";
        out["fase"] = 1;
        out["fases"] = fases.size();
        out["dias"] = 0;
        out["dias_op"] = 0;
        out["saldo"] = 0.0;
        out["objetivo"] = fases[0];
        out["suelo"] = negado(perdida_max);
        out["curva"] = Json::array();
        out["fechas"] = Json::array();
        out["ops"] = num_ops;
        return out;
    }

    const double cap = r.capital;
    const double pm = r.perdida_max / 100.0;
    const auto n = static_cast<std::int64_t>(serie->size());
    std::vector<double> x(serie->valores.size()), dinero(serie->valores.size());
    for (std::size_t d = 0; d < x.size(); ++d) {
        x[d] = serie->valores[d] * multiplicador;
        dinero[d] = x[d] * cap;
    }

    Json curva = Json::array(), suelos = Json::array(), cortes = Json::array();
    std::string estado = "en_curso";
    std::size_t fase_actual = 1;
    std::int64_t d0 = 0;
    for (std::size_t i = 0; i < r.fases.size(); ++i) {
        const FinFase f = fase(dinero, d0, cap, r.fases[i], r);
        // Balance and peak restart at zero with each phase, as they do inside fase, so the curve
        // starts afresh after every cut.
        double b = 0.0, pico = 0.0;
        // f.siguiente is the day after the deciding one, so the deciding day is drawn too. A phase
        // that would start at n draws nothing.
        for (std::int64_t d = d0; d < std::min(f.siguiente, n); ++d) {
            b += x[static_cast<std::size_t>(d)];
            // The floor this close sets, for the next day.
            double s = -pm;
            if (r.cierre) {
                pico = std::max(pico, std::max(b, 0.0));
                // With pm 0.10 and a peak of 0.04 the floor is -0.06. With a peak of 0.12 it would
                // be 0.02, but a bloqueo of 0 holds it at 0.
                s = std::max(-pm, pico - pm);
                if (r.bloqueo) s = std::max(-pm, std::min(s, *r.bloqueo / 100.0));
            }
            curva.push_back(tres(b));
            suelos.push_back(tres(s));
        }
        fase_actual = i + 1;
        d0 = f.siguiente;
        if (f.codigo == Codigo::aprueba) {
            cortes.push_back(curva.size());
            if (i + 1 == r.fases.size()) estado = "aprobado";
            continue;
        }
        // sin_terminar matches none of these branches and leaves "en_curso".
        if (f.codigo == Codigo::diaria) estado = "suspendido_diaria";
        else if (f.codigo == Codigo::maxima) estado = "suspendido_maxima";
        else if (f.codigo == Codigo::tiempo) estado = "suspendido_tiempo";
        break;
    }

    // The phase in play has no day yet when the last cut is the end of the curve.
    const bool con_dias = !curva.empty() && (cortes.empty() || cortes.back().get<std::size_t>() < curva.size());
    std::int64_t dias_op = 0;
    for (double v : serie->valores) dias_op += v != 0 ? 1 : 0;
    Json fechas = Json::array();
    for (auto dia : serie->dias_ns) fechas.push_back(fecha_texto(dia));
    // The cut of the last phase is the end of the curve and separates nothing, so only the cuts
    // between phases stay.
    if (estado == "aprobado") cortes.erase(cortes.size() - 1);

    out["estado"] = estado;
    out["fase"] = fase_actual;
    out["fases"] = fases.size();
    out["dias"] = n;
    out["dias_op"] = dias_op;
    out["saldo"] = con_dias ? comun::redondear(curva.back().get<double>(), 3) : 0.0;
    out["objetivo"] = fases[fase_actual - 1];
    out["suelo"] = suelos.empty() ? negado(perdida_max) : suelos.back();
    out["curva"] = std::move(curva);
    out["suelos"] = std::move(suelos);
    out["cortes"] = std::move(cortes);
    out["fechas"] = std::move(fechas);
    out["ops"] = num_ops;
    return out;
}

}  // namespace fondeo
