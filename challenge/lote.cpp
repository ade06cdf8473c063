/*
 * Replays many rules and size multipliers over one daily series while sharing work between start
 * days. preparar computes what depends on the rule and the multiplier but not on the target, and
 * decidir uses it to settle one phase from one row. cadena links the phases of each attempt and
 * remembers rows already decided, since attempts often meet on the same day. examen_lote lays out
 * the series, runs cadena for each pair of rule and multiplier, and hands the finished attempts to
 * resumir. Everything is in fractions of the capital, so the capital itself plays no part.
 */
#include "challenge/lote.hpp"

#include <algorithm>

#include "challenge/errores.hpp"

namespace fondeo {

namespace {

// A rule at one size multiplier, in fractions of the capital, ready for the row scans.
struct Preparada {
    double m;
    double pm;
    bool cierre;
    bool con_bloqueo;
    double tope;
    bool con_consistencia;
    double parte;
    double dias_min;
    // Per day: the first day at or after it whose result breaks the daily limit (N when none).
    std::vector<std::int64_t> proximo_diario;
};

Preparada preparar(std::span<const double> v, const Regla& r, double m) {
    Preparada p;
    p.m = m;
    p.pm = r.perdida_max / 100.0;
    p.cierre = r.cierre;
    p.con_bloqueo = r.bloqueo.has_value();
    p.tope = p.con_bloqueo ? *r.bloqueo / 100.0 : 0.0;
    p.con_consistencia = r.consistencia.has_value();
    p.parte = p.con_consistencia ? *r.consistencia / 100.0 : 0.0;
    p.dias_min = r.dias_min;
    const auto n = static_cast<std::int64_t>(v.size());
    // n means that no later day breaks the limit. Without a daily limit the whole table stays at
    // n, and decidir never reports "diaria".
    p.proximo_diario.assign(v.size(), n);
    if (r.perdida_diaria) {
        const double limite = -*r.perdida_diaria / 100.0;
        std::int64_t proximo = n;
        // Going backwards lets each day inherit the next breaking day in a single pass. If only
        // day 3 of 5 breaks the limit, the table reads 3, 3, 3, 3, 5.
        for (std::int64_t d = n - 1; d >= 0; --d) {
            if (v[static_cast<std::size_t>(d)] * m <= limite) proximo = d;
            p.proximo_diario[static_cast<std::size_t>(d)] = proximo;
        }
    }
    return p;
}

// The phase of row i: the first column on which the daily limit, the floor or the pass fires,
// tested in that order within a column, as the day-by-day replay does.
FinFase decidir(std::span<const double> v, std::int64_t i, const Preparada& p, double meta) {
    const auto n = static_cast<std::int64_t>(v.size());
    const std::int64_t largo = std::min<std::int64_t>(Base::W, n - i);
    // Columns before the daily limit fires; on that column nothing else is looked at.
    const std::int64_t kd = p.proximo_diario[static_cast<std::size_t>(i)] - i;
    // For row 10 with the next breaking day at 14, kd is 4: columns 0 to 3 are scanned, and if
    // none decides, day 14 does and the phase ends with 15 as the next day.
    const std::int64_t tope_col = std::min(largo, kd);
    const double* x = v.data() + i;
    double bal = 0, pico = 0, mejor = 0, suelo = -p.pm, dias_op = 0;
    for (std::int64_t j = 0; j < tope_col; ++j) {
        const double dia = x[j];
        if (dia != 0) dias_op += 1;
        bal += dia;
        mejor = std::max(mejor, dia);
        // Balance, peak and best day are kept at size 1 and multiplied by m only when compared,
        // since the limits do not scale with the size.
        const double balm = bal * p.m;
        if (balm <= suelo) return {Codigo::maxima, i + j + 1};
        if (p.cierre) {
            pico = std::max(pico, bal);
            double t = pico * p.m - p.pm;
            if (p.con_bloqueo) t = std::min(t, p.tope);
            suelo = std::max(suelo, t);
        }
        if (balm >= meta && dias_op >= p.dias_min && (!p.con_consistencia || mejor * p.m <= p.parte * balm))
            return {Codigo::aprueba, i + j + 1};
    }
    // Reached only when no earlier column decided. A breaking day outside the window does not
    // count, and the row ends as "tiempo" or "sin_terminar".
    if (kd < largo) return {Codigo::diaria, i + kd + 1};
    return {largo >= Base::W ? Codigo::tiempo : Codigo::sin_terminar, i + largo};
}

}  // namespace

Base::Base(std::span<const double> v) : v_(v.begin(), v.end()) {}

std::int64_t Base::largo(std::int64_t i) const { return std::clamp<std::int64_t>(N() - i, 0, W); }

FinFase Base::fila(std::int64_t i, const Regla& regla, double m, double objetivo) const {
    // A row outside the series has no days to play, so it comes back unfinished instead of
    // reaching the unchecked reads of decidir.
    if (i < 0 || i >= N()) return {Codigo::sin_terminar, N()};
    // Prepares the whole series to decide a single row; for many rows, fase and cadena share one
    // preparation.
    return decidir(v_, i, preparar(v_, regla, m), objetivo / 100.0);
}

std::vector<Base::Resultado> Base::fase(const Regla& regla, double m, std::span<const double> objetivos) const {
    // The preparation does not depend on the target, so one serves all the targets.
    const Preparada p = preparar(v_, regla, m);
    std::vector<Resultado> out;
    for (double objetivo : objetivos) {
        Resultado r;
        r.cod.reserve(v_.size());
        r.sig.reserve(v_.size());
        for (std::int64_t i = 0; i < N(); ++i) {
            FinFase f = decidir(v_, i, p, objetivo / 100.0);
            r.cod.push_back(f.codigo);
            r.sig.push_back(f.siguiente);
        }
        out.push_back(std::move(r));
    }
    return out;
}

Cadena cadena(const Base& B, std::span<const std::int64_t> inicios, const Regla& regla, double m) {
    const std::int64_t n = B.N();
    Cadena c;
    // aprueba here means "still in play": each phase takes up only the attempts with that code. A
    // rule without phases therefore returns all of them as passed, with zero days.
    c.est.assign(inicios.size(), Codigo::aprueba);
    c.fin.assign(inicios.begin(), inicios.end());
    if (regla.fases.empty()) return c;
    // Only the rows that some attempt reaches are decided, each once per phase.
    const std::span<const double> v = B.valores();
    const Preparada p = preparar(v, regla, m);
    std::vector<FinFase> memo(static_cast<std::size_t>(n));
    std::vector<std::uint8_t> hecho(static_cast<std::size_t>(n));
    for (double objetivo : regla.fases) {
        // Decisions depend on the target, so those of the previous phase cannot be reused.
        std::fill(hecho.begin(), hecho.end(), 0);
        const double meta = objetivo / 100.0;
        for (std::size_t s = 0; s < inicios.size(); ++s) {
            if (c.est[s] != Codigo::aprueba) continue;
            const std::int64_t d = c.fin[s];
            // A phase passed on the last day of the series leaves no day for the next one. The
            // check also keeps the index into memo within range.
            if (d >= n) {
                c.est[s] = Codigo::sin_terminar;
                continue;
            }
            auto fila = static_cast<std::size_t>(d);
            // If the attempts from days 0 and 3 both pass a phase on day 9, both go on from row 10
            // and the second reuses the decision of the first.
            if (!hecho[fila]) {
                memo[fila] = decidir(v, d, p, meta);
                hecho[fila] = 1;
            }
            c.est[s] = memo[fila].codigo;
            c.fin[s] = memo[fila].siguiente;
        }
    }
    return c;
}

ResultadoLote examen_lote(std::span<const double> diario_pct, std::span<const Regla> reglas,
                          std::span<const double> mults, bool circular) {
    const auto n0 = static_cast<std::int64_t>(diario_pct.size());
    std::vector<double> v(diario_pct.begin(), diario_pct.end());
    if (circular && n0 > 0) {
        std::size_t fases = 0;
        // One series serves all the rules, so it is made long enough for the one with the most
        // phases.
        for (const auto& r : reglas) fases = std::max(fases, r.fases.size());
        const std::int64_t veces = repeticiones(n0, fases);
        v.reserve(static_cast<std::size_t>(n0 * veces));
        for (std::int64_t k = 1; k < veces; ++k)
            for (std::int64_t j = 0; j < n0; ++j) v.push_back(v[static_cast<std::size_t>(j)]);
    }
    const Base B(v);
    // In circular mode only the original days are starts, as in examen; otherwise each repeated
    // copy would count the same attempts again.
    std::vector<std::int64_t> inicios(static_cast<std::size_t>(circular ? n0 : B.N()));
    for (std::size_t i = 0; i < inicios.size(); ++i) inicios[i] = static_cast<std::int64_t>(i);

    ResultadoLote out;
    std::vector<Codigo> codigos;
    std::vector<std::int64_t> duraciones;
    for (const auto& regla : reglas) {
        for (double m : mults) {
            Cadena c = cadena(B, inicios, regla, m);
            codigos.clear();
            duraciones.clear();
            for (std::size_t s = 0; s < inicios.size(); ++s) {
                if (c.est[s] == Codigo::sin_terminar) continue;
                codigos.push_back(c.est[s]);
                duraciones.push_back(c.fin[s] - inicios[s]);
            }
            // Results are keyed by id and multiplier, so a repeated pair keeps the last one
            // computed. The entry exists even without enough attempts, holding nullopt.
            out[{regla.id, m}] = resumir(codigos, duraciones, regla.precio, m);
        }
    }
    return out;
}

ResultadoLote examen_lote(std::span<const double> diario_pct, const Json& reglas, std::span<const double> mults,
                          bool circular) {
    std::vector<Regla> tipadas;
    for (const auto& r : reglas) {
        // The id is required here, unlike in leer_regla, because it is part of the key of the
        // results.
        if (!r.is_object() || !r.contains("id")) throw ErrorFondeo("la regla no tiene la clave \"id\"");
        Regla g = leer_regla(r);
        g.id = comun::texto(r["id"], "id");
        tipadas.push_back(std::move(g));
    }
    return examen_lote(diario_pct, tipadas, mults, circular);
}

}  // namespace fondeo
