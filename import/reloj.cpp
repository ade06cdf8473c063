/*
 * Converts server times to UTC and finds which winter offset and summer rule best explain a
 * market's week opens. `detectar` collects the bars that follow a long gap, turns them into UTC
 * under each candidate clock with `a_utc`, and scores how many land on Sunday at the anchor hour
 * in New York. `Tramos` holds a zone's changes in plain vectors, built once per span, so these
 * passes need no zone library call per bar. `describir` stands apart: it checks a stored clock
 * record and words it for the user.
 */
#include "import/reloj.hpp"

#include <date/tz.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/texto.hpp"
#include "import/errores.hpp"
#include "import/exportados.hpp"
#include "import/mensajes.hpp"

namespace pasavelas {

namespace {

namespace msj = mensajes;
using I64 = std::int64_t;

// The zone rules are asked only inside these years (1900 to 2200); outside them the nearest
// stretch holds, and no arithmetic on a wild file time can overflow the zone library.
constexpr I64 LIMITE_INF = -2208988800LL;
constexpr I64 LIMITE_SUP = 7258118400LL;

I64 acotar(I64 t) { return std::clamp(t, LIMITE_INF, LIMITE_SUP); }

// a + b without overflow: the nearest representable value.
I64 sumar(I64 a, I64 b) {
    I64 r;
    // The sum overflows only in the direction of b, so the sign of b picks the limit.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<I64>::max() : std::numeric_limits<I64>::min();
    return r;
}

const date::time_zone* zona(std::string_view nombre) { return date::locate_zone(nombre); }

// Keeps ASCII letters only, in upper case: "eur/usd.1" gives "EURUSD".
std::string letras(std::string_view s) {
    std::string r;
    for (unsigned char c : s) {
        const char m = static_cast<char>(std::toupper(c));
        if (c < 128 && m >= 'A' && m <= 'Z') r += m;
    }
    return r;
}

}  // namespace

// Walks the zone from the stretch holding `desde` to the one holding `hasta`. A `hasta` below
// `desde` is raised to it, so at least one stretch is stored.
Tramos::Tramos(const date::time_zone* z, I64 desde, I64 hasta) {
    using namespace std::chrono;
    desde = acotar(desde);
    hasta = acotar(std::max(desde, hasta));
    auto info = z->get_info(date::sys_seconds(seconds(desde)));
    for (;;) {
        // The library may put the start of the first stretch far in the past, so it is raised to
        // the lower limit.
        inicios_.push_back(std::max<I64>(info.begin.time_since_epoch().count(), LIMITE_INF));
        desfases_.push_back(info.offset.count());
        veranos_.push_back(info.save != minutes(0));
        const I64 fin = info.end.time_since_epoch().count();
        // A stretch excludes its end, so when `fin` equals `hasta` the next stretch is still
        // needed.
        if (fin > hasta) break;
        info = z->get_info(info.end);
    }
}

// Finds the last start not later than t. A t before the first start gets the first stretch and one
// past the end gets the last. Both callers check for empty vectors first, since index 0 would not
// exist there.
std::size_t Tramos::tramo(I64 t) const {
    auto it = std::upper_bound(inicios_.begin(), inicios_.end(), t);
    return it == inicios_.begin() ? 0 : static_cast<std::size_t>(it - inicios_.begin() - 1);
}

Tramos tramos_regla(std::string_view regla, I64 desde, I64 hasta) {
    if (regla == "ninguno") return Tramos();
    return Tramos(zona(regla == "europa" ? "Europe/London" : "America/New_York"), desde, hasta);
}

Tramos tramos_ny(I64 desde, I64 hasta) { return Tramos(zona("America/New_York"), desde, hasta); }

std::vector<int> _verano(std::span<const I64> utc, std::string_view regla) {
    std::vector<int> r(utc.size(), 0);
    if (regla == "ninguno" || utc.empty()) return r;
    // The instants need not be sorted, so the span comes from their extremes.
    const auto [lo, hi] = std::minmax_element(utc.begin(), utc.end());
    const Tramos tr = tramos_regla(regla, *lo, *hi);
    for (std::size_t i = 0; i < utc.size(); ++i) r[i] = tr.verano(utc[i]);
    return r;
}

std::optional<int> ancla_ny(std::string_view simbolo, std::string_view clase) {
    if (clase == "forex") return 17;
    const std::string l = letras(simbolo);
    // `tres` is a view into `l`, so `l` must outlive it.
    const std::string_view tres = std::string_view(l).substr(0, 3);
    if (l.size() >= 3 && std::find(METALES.begin(), METALES.end(), tres) != METALES.end()) return 18;
    if (indice_eeuu(simbolo)) return 18;
    return std::nullopt;
}

void a_utc(std::span<const I64> t_srv, int w, const Tramos& regla, std::vector<I64>& utc) {
    utc.resize(t_srv.size());
    const I64 dw = I64{w} * 3600;
    for (std::size_t i = 0; i < t_srv.size(); ++i) {
        // The flag is asked at s, the time with only the winter offset removed, so the stretches
        // must cover s. With w = 2, a server time of 15:00 in summer gives s = 13:00 and UTC
        // 12:00.
        const I64 s = sumar(t_srv[i], -dw);
        utc[i] = sumar(s, -I64{regla.verano(s)} * 3600);
    }
}

std::vector<I64> a_utc(std::span<const I64> t_srv, int w, std::string_view regla, bool diario) {
    std::vector<I64> r;
    // Daily bars carry a date rather than an instant, so neither offset nor rule is applied to
    // them.
    if (diario) {
        r.resize(t_srv.size());
        for (std::size_t i = 0; i < t_srv.size(); ++i) {
            // Toward minus infinity: a day before 1970 keeps its own date.
            I64 q = t_srv[i] / 86400;
            // Division truncates toward zero: -3600 gives 0, and this step makes it -1, the day
            // starting at -86400.
            if (t_srv[i] % 86400 < 0) --q;
            I64 d;
            r[i] = __builtin_mul_overflow(q, I64{86400}, &d) ? std::numeric_limits<I64>::min() : d;
        }
        return r;
    }
    if (t_srv.empty()) return r;
    const auto [lo, hi] = std::minmax_element(t_srv.begin(), t_srv.end());
    const I64 dw = I64{w} * 3600;
    a_utc(t_srv, w, tramos_regla(regla, sumar(*lo, -dw), sumar(*hi, -dw)), r);
    return r;
}

std::optional<Apertura> detectar(std::span<const I64> t_srv, int ancla) {
    std::vector<I64> aper;
    for (std::size_t i = 1; i < t_srv.size(); ++i) {
        I64 d;
        // If the subtraction overflows, only a jump forward counts as a gap. A gap of exactly 36 h
        // does not open a week.
        if (__builtin_sub_overflow(t_srv[i], t_srv[i - 1], &d) ? t_srv[i] > t_srv[i - 1] : d > HUECO_SEMANA)
            aper.push_back(t_srv[i]);
    }
    // This return also keeps the division by the number of opens below from meeting zero.
    if (aper.size() < MIN_APERTURAS) return std::nullopt;

    const auto [lo, hi] = std::minmax_element(aper.begin(), aper.end());
    // Every shift a candidate makes: w from -6 to 14 and one summer hour.
    const I64 desde = sumar(*lo, -I64{W_MAX + 1} * 3600), hasta = sumar(*hi, -I64{W_MIN} * 3600);
    // One set of New York stretches serves all 63 candidates, three rules by 21 offsets.
    const Tramos ny = tramos_ny(desde, hasta);
    std::optional<Apertura> mejor;
    std::vector<I64> utc;
    for (std::string_view regla : REGLAS) {
        const Tramos tr = tramos_regla(regla, desde, hasta);
        for (int w = W_MIN; w <= W_MAX; ++w) {
            a_utc(aper, w, tr, utc);
            std::size_t aciertos = 0;
            for (I64 u : utc) {
                // With w = 2 in winter, an open stamped Monday 00:00 is Sunday 22:00 UTC and 17:00
                // in New York, a hit for anchor 17.
                const I64 local = sumar(u, ny.desfase(u));
                I64 dia = local / 86400;
                if (local % 86400 < 0) --dia;
                const I64 segundo = local - dia * 86400;
                // 1970-01-04 (day 3) was a Sunday.
                const bool domingo = ((dia + 4) % 7 + 7) % 7 == 0;
                // The whole anchor hour counts, so 17:05 is a hit for 17. The extra + 7 keeps the
                // weekday right for days before 1970.
                aciertos += domingo && segundo / 3600 == ancla;
            }
            const double acierto = static_cast<double>(aciertos) / static_cast<double>(aper.size());
            // A tie keeps the earlier candidate: rules in the order of `REGLAS`, then the lowest
            // offset. The margin stops rounding noise from replacing it.
            if (!mejor || acierto > mejor->acierto + 1e-9) mejor = Apertura{w, std::string(regla), acierto};
        }
    }
    return mejor;
}

std::string describir(const Json& srv) {
    if (srv.is_null() || (srv.is_object() && srv.empty())) return std::string(msj::SIN_AVERIGUAR);
    if (!srv.is_object()) throw ErrorPasavelas(msj::reloj_sin("desfase"));
    const auto d = srv.find("desfase");
    if (d == srv.end()) throw ErrorPasavelas(msj::reloj_sin("desfase"));
    const auto r = srv.find("regla");
    if (r == srv.end()) throw ErrorPasavelas(msj::reloj_sin("regla"));
    I64 w = 0;
    // Whole numbers may also arrive as floats: 2.0 is taken as 2, while 2.5 goes to the error. An
    // unsigned value above 1000 is refused too, before it is narrowed to a signed one.
    if (d->is_number_integer() && !(d->is_number_unsigned() && d->get<std::uint64_t>() > 1000))
        w = d->get<I64>();
    else if (d->is_number_float() && std::isfinite(d->get<double>()) && std::trunc(d->get<double>()) == d->get<double>() &&
             std::fabs(d->get<double>()) < 1e6)
        w = static_cast<I64>(d->get<double>());
    else
        throw ErrorPasavelas(msj::desfase_no_entero(comun::forma_texto(*d)));
    const std::string regla = r->is_string() ? r->get<std::string>() : comun::forma_texto(*r);
    std::string_view texto;
    if (regla == "europa") texto = msj::REGLA_EUROPA;
    else if (regla == "eeuu") texto = msj::REGLA_EEUU;
    else if (regla == "ninguno") texto = msj::REGLA_NINGUNO;
    else throw ErrorPasavelas(msj::regla_desconocida(regla));

    std::string s = "GMT" + std::string(w < 0 ? "-" : "+") + std::to_string(w < 0 ? -w : w) + " en invierno, ";
    s += texto;
    const auto a = srv.find("auto");
    // Only a boolean true means automatic; a missing or differently typed value reads as set by
    // hand.
    const bool automatico = a != srv.end() && a->is_boolean() && a->get<bool>();
    if (!automatico) {
        s += msj::A_MANO;
    } else {
        const auto m = srv.find("metodo");
        s += m != srv.end() && m->is_string() && m->get<std::string>() == "referencia" ? msj::POR_REFERENCIA
                                                                                       : msj::POR_APERTURA;
    }
    return s;
}

}  // namespace pasavelas
