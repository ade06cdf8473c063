/*
 * Measures a list of trades over a span of time and gives the result as a typed record or as JSON.
 * medir_estadisticas clips and compounds the trade results, takes the basic measures from
 * motor::medir, and derives the daily, stability, streak and drawdown figures from the same
 * clipped series. The table OPCIONALES ties the other keys to their fields; valor, campo and
 * registro all work from it, so names, order and number kind are set in one place. RegistroJson
 * and RegistroTipado answer the same questions from either form and only point at the record,
 * which must outlive them.
 */
#include "generator/genoma/estadisticas.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "engine/lab.hpp"
#include "engine/medir.hpp"

namespace generador {

namespace {

constexpr double ANO = 3.15576e16;  // nanoseconds in 365.25 days
constexpr double DIAS_HABILES = 252.0;

// Rounds down where C++ division rounds toward zero: one nanosecond before a day boundary gives
// -1, not 0, so times before the origin land in the day before.
std::int64_t div_piso(std::int64_t x, std::int64_t d) {
    std::int64_t q = x / d;
    return (x % d != 0 && ((x < 0) != (d < 0))) ? q - 1 : q;
}

struct Momentos {
    double media = 0, desviacion = 0;
};

// Mean and population deviation.
Momentos momentos(std::span<const double> v) {
    Momentos m;
    if (v.empty()) return m;
    double suma = 0;
    for (double x : v) suma += x;
    m.media = suma / static_cast<double>(v.size());
    double cuadrados = 0;
    for (double x : v) cuadrados += (x - m.media) * (x - m.media);
    m.desviacion = std::sqrt(cuadrados / static_cast<double>(v.size()));
    return m;
}

// The count is capped at 100, so the root never exceeds 10: 400 trades with mean 0.01 and
// deviation 0.05 give 10 * 0.2 = 2. The negated test also turns away a NaN deviation.
std::optional<double> sqn(std::span<const double> v) {
    if (v.size() < 2) return std::nullopt;
    Momentos m = momentos(v);
    if (!(m.desviacion > 0)) return std::nullopt;
    return std::sqrt(static_cast<double>(std::min<std::size_t>(v.size(), 100))) * m.media / m.desviacion;
}

std::optional<double> red(std::optional<double> x, int decimales) {
    if (!x) return x;
    return comun::redondear(*x, decimales);
}

Json json_de(const std::optional<double>& x) { return x ? Json(*x) : Json(nullptr); }
Json json_de(const std::optional<std::int64_t>& x) { return x ? Json(*x) : Json(nullptr); }

}  // namespace

Estadisticas medir_estadisticas(std::span<const OpMedida> o, std::int64_t a, std::int64_t b,
                                std::optional<std::span<const double>> rs) {
    Estadisticas e;
    const std::size_t n = o.size();
    if (n == 0) return e;
    // The floor keeps the length in years above zero when a equals b.
    const double anos = std::max(static_cast<double>(b - a) / ANO, 1e-9);

    // Clipped results, compounded equity, peak and drawdown of every trade.
    std::vector<double> r(n), q(n), dd(n);
    double equidad = 1.0, pico = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Keeps every growth factor at 0.01 or more, so equity stays positive and the logarithms
        // below stay finite; a result of -1.5 counts as -0.99.
        r[i] = std::max(o[i].neto, -0.99);
        equidad *= 1.0 + r[i];
        q[i] = equidad;
        // The peak starts at the initial capital of 1, so a first losing trade already counts as
        // drawdown. Results of 0.10 and -0.20 give equity 1.10 and 0.88, and drawdowns 0 and
        // -0.20.
        pico = std::max(pico, equidad);
        dd[i] = equidad / pico - 1.0;
    }
    // The engine's four measures, one definition for every caller.
    const motor::Medidas basicas = motor::medir(r, anos);
    e.sin_operaciones = false;
    e.ops = basicas.ops;
    e.anual = basicas.anual;
    e.pf_sin_perdidas = basicas.sin_perdidas;
    e.pf = basicas.pf;
    e.caida = basicas.caida;
    // A single trade gets the four measures only; the other statistics stay empty and are written
    // as null.
    if (n < 2) return e;

    // Daily log results by the slot of the exit; weekends kept only when a trade closed there.
    // A reversed span (never passed by the callers) keeps one slot rather than none.
    const std::int64_t dias = std::max<std::int64_t>(div_piso(b - a, DIA_NS) + 1, 1);
    // Slots are 24 hours long and counted from a, with both ends included: a span of exactly two
    // days gives three.
    std::vector<double> diario(static_cast<std::size_t>(dias), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // An exit before a goes to the first slot and one after b to the last, so no trade is
        // lost. Logs of trades closing in the same slot add up to their compounded result.
        std::int64_t ranura = std::clamp<std::int64_t>(div_piso(o[i].salida_ns - a, DIA_NS), 0, dias - 1);
        diario[static_cast<std::size_t>(ranura)] += std::log(1.0 + r[i]);
    }
    std::vector<double> habiles;
    habiles.reserve(diario.size());
    const std::int64_t dia_a = div_piso(a, DIA_NS);
    // Day of the week (0 = Monday) stepped along, not divided out for every day.
    std::int64_t semana = (((dia_a + 3) % 7) + 7) % 7;
    for (std::int64_t k = 0; k < dias; ++k) {
        double v = diario[static_cast<std::size_t>(k)];
        // Weekdays without trades stay in as zeros and pull the mean down. Spans of up to seven
        // slots keep their weekends as well.
        if (dias <= 7 || semana < 5 || v != 0) habiles.push_back(v);
        if (++semana == 7) semana = 0;
    }
    Momentos md = momentos(habiles);
    double negativos = 0;
    for (double v : habiles)
        if (v < 0) negativos += v * v;
    // Losing days are squared around zero, not around the mean, and divided by the number of all
    // kept days: -0.01, 0.02, 0, 0 gives the root of 0.0001 / 4, which is 0.005.
    const double sdn = std::sqrt(negativos / static_cast<double>(std::max<std::size_t>(habiles.size(), 1)));

    // Stability: correlation of the log equity with time.
    std::optional<double> estabilidad;
    {
        std::vector<double> t(n), lq(n);
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = static_cast<double>(o[i].salida_ns - a) / ANO;
            lq[i] = std::log(q[i]);
        }
        auto [tmin, tmax] = std::minmax_element(t.begin(), t.end());
        auto [lmin, lmax] = std::minmax_element(lq.begin(), lq.end());
        // Without spread in both series a deviation would be zero and the correlation undefined;
        // the statistic then stays empty.
        if (*tmax - *tmin > 0 && *lmax - *lmin > 0) {
            Momentos mt = momentos(t), ml = momentos(lq);
            double cruzado = 0;
            for (std::size_t i = 0; i < n; ++i) cruzado += (t[i] - mt.media) * (lq[i] - ml.media);
            double rho = (cruzado / static_cast<double>(n)) / (mt.desviacion * ml.desviacion);
            // The square keeps the sign of the correlation, so a steadily falling curve scores
            // low: -0.9 gives -0.81.
            estabilidad = (rho > 0 ? 1.0 : rho < 0 ? -1.0 : 0.0) * rho * rho;
        }
    }

    // Wins, losses and the longest losing run (a trade of exactly 0 is a loss).
    std::int64_t racha = 0, peor_racha = 0, n_ganadas = 0, n_perdidas = 0;
    double suma_ganadas = 0, suma_perdidas = 0, suma = 0, dd2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        suma += r[i];
        dd2 += dd[i] * dd[i];
        if (r[i] > 0) {
            ++n_ganadas;
            suma_ganadas += r[i];
            racha = 0;
        } else {
            ++n_perdidas;
            suma_perdidas += r[i];
            peor_racha = std::max(peor_racha, ++racha);
        }
    }

    // Time in the market, and the longest stretch under water.
    std::int64_t dentro = 0, bajo_agua = 0, desde = 0;
    bool abierto = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Only the part of a trade inside the span counts. Overlapping trades are added, not
        // merged, so two held throughout give an exposure of 200.
        dentro += std::max<std::int64_t>(0, std::min(b, o[i].salida_ns) - std::max(a, o[i].entrada_ns));
        if (dd[i] < 0) {
            if (!abierto) {
                abierto = true;
                // A stretch runs from the exit before the first losing step, or from a, to the
                // exit that regains the peak. Exits on days 2, 5 and 9 with drawdowns 0, -0.1 and
                // 0 give 7 days.
                desde = i == 0 ? a : o[i - 1].salida_ns;
            }
        } else if (abierto) {
            bajo_agua = std::max(bajo_agua, o[i].salida_ns - desde);
            abierto = false;
        }
    }
    // A drawdown not recovered by the last trade lasts until the end of the span.
    if (abierto) bajo_agua = std::max(bajo_agua, b - desde);

    const double raiz_ano = std::sqrt(DIAS_HABILES);
    const double dn = static_cast<double>(n);
    // The divisor is at least 1, so a tiny drawdown cannot inflate the ratio: 20 over a drawdown
    // of -0.5 gives 20, not 40.
    e.ret_dd = comun::redondear(e.anual / std::max(std::abs(e.caida), 1.0), 2);
    e.sqn = red(sqn(r), 2);
    // Daily figures are scaled to a year by the root of 252: mean 0.001 over deviation 0.01 gives
    // 1.59. With no deviation the statistic stays empty.
    if (md.desviacion != 0) e.sharpe = comun::redondear(md.media / md.desviacion * raiz_ano, 2);
    if (sdn != 0) e.sortino = comun::redondear(md.media / sdn * raiz_ano, 2);
    e.estabilidad = red(estabilidad, 3);
    e.ulcer = comun::redondear(std::sqrt(dd2 / dn) * 100.0, 2);
    e.esperanza = comun::redondear(suma / dn * 100.0, 3);
    e.aciertos = comun::redondear(100.0 * static_cast<double>(n_ganadas) / dn, 1);
    if (n_ganadas > 0 && n_perdidas > 0) {
        double media_perdida = suma_perdidas / static_cast<double>(n_perdidas);
        // Trades of exactly 0 count as losses, so the average loss can be 0 and must not become a
        // divisor.
        if (media_perdida < 0)
            e.ratio_gp =
                comun::redondear((suma_ganadas / static_cast<double>(n_ganadas)) / -media_perdida, 2);
    }
    e.perdidas_seguidas = peor_racha;
    e.exposicion = comun::redondear(
        100.0 * (static_cast<double>(dentro) / static_cast<double>(std::max<std::int64_t>(b - a, 1))), 1);
    e.bajo_agua_dias = div_piso(bajo_agua, DIA_NS);
    // A list of another length cannot be matched to the trades and is ignored, leaving both
    // statistics empty.
    if (rs && rs->size() == n) {
        e.sqn_r = red(sqn(*rs), 2);
        e.r_esperado = comun::redondear(momentos(*rs).media, 3);
    }
    return e;
}

namespace {

// The record's keys in order; each either a decimal or a whole-number field.
struct Campo {
    std::string_view clave;
    // Exactly one of the two pointers must be set: valor and campo test decimal first and
    // otherwise follow entero without a check.
    std::optional<double> Estadisticas::*decimal;
    std::optional<std::int64_t> Estadisticas::*entero;
};
// Row order is the key order registro writes. A new optional statistic needs a row here, or
// lookups find nothing and the record omits it.
constexpr Campo OPCIONALES[] = {
    {"ret_dd", &Estadisticas::ret_dd, nullptr},
    {"sqn", &Estadisticas::sqn, nullptr},
    {"sharpe", &Estadisticas::sharpe, nullptr},
    {"sortino", &Estadisticas::sortino, nullptr},
    {"estabilidad", &Estadisticas::estabilidad, nullptr},
    {"ulcer", &Estadisticas::ulcer, nullptr},
    {"esperanza", &Estadisticas::esperanza, nullptr},
    {"aciertos", &Estadisticas::aciertos, nullptr},
    {"ratio_gp", &Estadisticas::ratio_gp, nullptr},
    {"perdidas_seguidas", nullptr, &Estadisticas::perdidas_seguidas},
    {"exposicion", &Estadisticas::exposicion, nullptr},
    {"bajo_agua_dias", nullptr, &Estadisticas::bajo_agua_dias},
    {"sqn_r", &Estadisticas::sqn_r, nullptr},
    {"r_esperado", &Estadisticas::r_esperado, nullptr},
    {"fondeo", &Estadisticas::fondeo, nullptr},
};

const Campo* opcional(std::string_view clave) {
    for (const Campo& c : OPCIONALES)
        if (c.clave == clave) return &c;
    return nullptr;
}

}  // namespace

// The first four always have a value, even without trades, when the defaults 0 and -100 come back.
// Whole-number statistics are widened to double.
std::optional<double> Estadisticas::valor(std::string_view clave) const {
    if (clave == "ops") return static_cast<double>(ops);
    if (clave == "anual") return anual;
    if (clave == "pf") return pf;
    if (clave == "caida") return caida;
    const Campo* c = opcional(clave);
    if (!c) return std::nullopt;
    if (c->decimal) return this->*(c->decimal);
    const auto& entero = this->*(c->entero);
    return entero ? std::optional<double>(static_cast<double>(*entero)) : std::nullopt;
}

Json Estadisticas::campo(std::string_view clave) const {
    // The integer literals matter: a run without trades writes -100, not -100.0, and a run without
    // losses writes 99 for "pf", whereas valor returns the stored pf.
    if (clave == "ops") return sin_operaciones ? Json(0) : Json(ops);
    if (clave == "anual") return sin_operaciones ? Json(-100) : Json(anual);
    if (clave == "pf") return sin_operaciones ? Json(0) : pf_sin_perdidas ? Json(99) : Json(pf);
    if (clave == "caida") return sin_operaciones ? Json(-100) : Json(caida);
    const Campo* c = opcional(clave);
    if (!c) return nullptr;
    if (c->decimal) return json_de(this->*(c->decimal));
    return json_de(this->*(c->entero));
}

Json registro(const Estadisticas& e) {
    Json m = Json::object();
    for (const char* clave : {"ops", "anual", "pf", "caida"}) m[clave] = e.campo(clave);
    // Only "fondeo" is dropped when unset; the other empty statistics keep their key with null.
    for (const Campo& c : OPCIONALES)
        if (c.clave != "fondeo" || e.fondeo) m[std::string(c.clave)] = e.campo(c.clave);
    return m;
}

double RegistroJson::estricto(std::string_view clave) const { return comun::numero(comun::en(*m_, clave), clave); }

std::optional<double> RegistroJson::valor(std::string_view clave) const {
    const auto it = m_->find(clave);
    if (it == m_->end() || it->is_null()) return std::nullopt;
    return comun::numero(*it, clave);
}

Json RegistroJson::campo(std::string_view clave) const { return comun::en(*m_, clave); }

double RegistroJson::fondeo() const {
    const Json f = comun::valor_o(*m_, "fondeo", nullptr);
    return comun::verdad(f) ? comun::numero(f, "fondeo") : 0.0;
}

// An empty statistic fails just as an unknown key does, since valor returns nothing for both.
double RegistroTipado::estricto(std::string_view clave) const {
    const auto v = e_->valor(clave);
    if (!v) throw comun::ErrorClave(std::string(clave));
    return *v;
}

Json estadisticas(std::span<const OpMedida> o, std::int64_t a, std::int64_t b,
                  std::optional<std::span<const double>> rs) {
    return registro(medir_estadisticas(o, a, b, rs));
}

std::vector<OpMedida> medibles(const std::vector<motor::Operacion>& ops) {
    std::vector<OpMedida> o;
    o.reserve(ops.size());
    for (const motor::Operacion& op : ops) o.push_back({op.entrada, op.salida, op.neto});
    return o;
}

// The reduced copy lives until the call ends, which is enough because the record holds no
// reference to it.
Json estadisticas(const std::vector<motor::Operacion>& o, std::int64_t a, std::int64_t b,
                  std::optional<std::span<const double>> rs) {
    return estadisticas(medibles(o), a, b, rs);
}

}  // namespace generador
