/*
 * Turns one filter gene, held as JSON, into a mask over the bars of D. filtro reads the kind and
 * the direction, finds the kind's function in TIPOS and calls it; that function reads its
 * parameters through Gen, gets its series, often shared per data object, and passes them to a
 * comparison helper. The helper decides what the opposite direction means: an exact negation,
 * where undefined bars come out true, or a reverse comparison, where they come out false.
 * mediana_movil and reloj_ny supply the rolling medians and the New York calendar.
 */
#include "generator/lab/filtros.hpp"

#include <date/tz.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "generator/lab/comparar.hpp"
#include "generator/lab/condicion.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "generator/lab/caches.hpp"
#include "generator/lab/compartidas.hpp"
#include "generator/lab/series.hpp"
#include "generator/genoma/textos.hpp"
#include "ta/ta.hpp"

namespace generador {

namespace {

using comun::Json;
using motor::Barra;
using motor::Mascara;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The gene's parameters as typed values, read only by the kinds that use them.
struct Gen {
    // A reference, not a copy: the JSON object must outlive the Gen. filtro builds one as a
    // temporary for a single call.
    const Json& f;
    int n() const { return static_cast<int>(comun::entero(comun::en(f, "n"), "n")); }
    double lim() const { return comun::numero(comun::en(f, "lim"), "lim"); }
    double pct() const { return comun::numero(comun::en(f, "pct"), "pct"); }
    double k() const { return comun::numero(comun::en(f, "k"), "k"); }
    double num(std::string_view clave) const { return comun::numero(comun::en(f, clave), clave); }
    // Whole numbers of a list ("dias", "meses"); what no bar can match is simply never true.
    std::vector<double> lista(std::string_view clave) const {
        std::vector<double> r;
        for (const Json& x : comun::en(f, clave)) r.push_back(comun::numero(x, clave));
        return r;
    }
};

// Condition when S holds, its bar-by-bar negation otherwise.
template <class F>
Mascara complemento(Barra n, bool S, F&& cond) {
    // A comparison with NaN is false, so its negation is true: bars with undefined values pass
    // when S is false.
    return S ? donde(n, cond) : donde(n, [&](Barra i) { return !cond(i); });
}

// Each direction computed directly: undefined values are false both ways.
template <class F, class G>
Mascara opuesto(Barra n, bool S, F&& cond, G&& contraria) {
    // The two conditions need not cover every bar: in filtro_nube a close inside the cloud meets
    // neither.
    return S ? donde(n, cond) : donde(n, contraria);
}

// x must hold at least n values; the length is not checked here.
Valores primeras(const std::vector<double>& x, Barra n) { return Valores(x.data(), static_cast<std::size_t>(n)); }

// a[i] > b[i] when S, its bar-by-bar negation otherwise, a word at a time.
Mascara sobre(Barra n, bool S, const std::vector<double>& a, const std::vector<double>& b) {
    // A tie is not above, so equal values pass when S is false. So does an undefined value,
    // because the comparison is false for it before the negation.
    Mascara m = compara(primeras(a, n), Cmp::mayor, primeras(b, n));
    return S ? m : negar(std::move(m));
}
Mascara sobre(Barra n, bool S, const std::vector<double>& a, double k) {
    Mascara m = compara(primeras(a, n), Cmp::mayor, k);
    return S ? m : negar(std::move(m));
}
// a[i] > a[i-k] from bar k on when S, the negation otherwise (so true on the first k bars).
Mascara sube_desde(Barra n, bool S, const std::vector<double>& a, std::int64_t k) {
    Mascara m = compara_atras(primeras(a, n), Cmp::mayor, k);
    return S ? m : negar(std::move(m));
}
// Each direction compared directly: undefined values are false both ways.
Mascara lado_de(Barra n, bool S, const std::vector<double>& a, const std::vector<double>& b) {
    return compara(primeras(a, n), S ? Cmp::mayor : Cmp::menor, primeras(b, n));
}

Mascara nivel(Barra n, bool S, const Serie& r, double lim) {
    // Strict both ways, so a value equal to lim passes neither direction: with lim 50, 50.1 passes
    // for S true and 49.9 for S false.
    return compara(Valores(r.data(), static_cast<std::size_t>(n)), S ? Cmp::mayor : Cmp::menor, lim);
}

// The directions are not complements: a candle that closes at its open ends a run of either kind.
Mascara racha(const motor::Datos& D, bool S, int n) {
    const auto x = [&](Barra i) { return S ? D.c[i] > D.o[i] : D.c[i] < D.o[i]; };
    if (n <= 1) return donde(D.n, x);
    // Bars i-n+1 .. i all hold: count the current run.
    Mascara r(D.n);
    Barra seguidas = 0;
    for (Barra i = 0; i < D.n; ++i) {
        seguidas = x(i) ? seguidas + 1 : 0;
        // With n = 3 and candles up, up, up, up, down, up the counter goes 1, 2, 3, 4, 0, 1, and
        // only the third and fourth bars are set.
        if (seguidas >= n) r.poner(i);
    }
    return r;
}

// A series and its rolling median.
struct ConMediana {
    Serie x, med;
};

bool contiene(const std::vector<double>& lista, int x) {
    // Exact equality on doubles, so an entry such as 1.5 matches no bar.
    return std::find(lista.begin(), lista.end(), static_cast<double>(x)) != lista.end();
}

}  // namespace

// Median of the w values ending at each bar, read from a sorted window that is updated in place
// instead of sorted again. A NaN restarts the window: with w = 100 and a NaN at bar 40, the result
// is NaN from bar 40 to bar 139 and resumes at bar 140.
Serie mediana_movil(const Serie& x, std::size_t w) {
    Serie r(x.size(), NaN);
    if (w == 0) return r;
    std::vector<double> orden;  // the window's values, sorted
    orden.reserve(w + 1);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(x[i])) {
            // NaN has no place in a sorted order and would break the binary searches, so it never
            // enters the window.
            orden.clear();
            continue;
        }
        if (orden.size() == w) {
            // The value leaving the window was defined: the run since the last NaN holds it.
            // One shift of the values between the leaving slot and the entering one.
            const double sale = x[i - w];
            // Equal values are interchangeable, so dropping the first one equal to sale is enough.
            const auto fuera = std::lower_bound(orden.begin(), orden.end(), sale);
            if (x[i] >= sale) {
                const auto dentro = std::upper_bound(fuera + 1, orden.end(), x[i]);
                // Window 1, 3, 5 with 3 leaving and 6 entering: 5 moves down to slot 1 and 6 takes
                // slot 2, giving 1, 5, 6.
                std::move(fuera + 1, dentro, fuera);
                *(dentro - 1) = x[i];
            } else {
                const auto dentro = std::upper_bound(orden.begin(), fuera, x[i]);
                // Window 1, 3, 5 with 5 leaving and 2 entering: 3 moves up to slot 2 and 2 takes
                // slot 1, giving 1, 2, 3. The values shift right over their own range, so they
                // must move from the back or some would be overwritten before being read.
                std::move_backward(dentro, fuera, fuera + 1);
                *dentro = x[i];
            }
        } else {
            orden.insert(std::upper_bound(orden.begin(), orden.end(), x[i]), x[i]);
        }
        // Odd w reads the middle slot; even w averages the middle two, slots 49 and 50 for w =
        // 100.
        if (orden.size() == w) r[i] = w % 2 ? orden[w / 2] : (orden[w / 2 - 1] + orden[w / 2]) / 2;
    }
    return r;
}

// Takes nanoseconds since the Unix epoch in UTC and gives each bar's local weekday, month and hour
// block. Timestamps in time order need few zone lookups, but the result does not depend on their
// order.
RelojNY reloj_ny(std::span<const std::int64_t> ts_ns) {
    using namespace std::chrono;
    static const date::time_zone* zona = date::locate_zone("America/New_York");
    RelojNY r;
    r.dia_semana.resize(ts_ns.size());
    r.mes.resize(ts_ns.size());
    r.hora.resize(ts_ns.size());
    // The zone's offset holds over long spans: ask again only when a bar leaves the span.
    sys_seconds desde = sys_seconds::max(), hasta = sys_seconds::min();
    seconds desfase{0};
    std::int64_t dia_visto = std::numeric_limits<std::int64_t>::min();
    int semana = 0, mes = 0;
    for (std::size_t i = 0; i < ts_ns.size(); ++i) {
        const auto t = floor<seconds>(sys_time<nanoseconds>(nanoseconds(ts_ns[i])));
        // The starting span is empty, so the first bar asks for its offset. hasta lies outside the
        // span, so the very second of a clock change already takes the new offset.
        if (t < desde || t >= hasta) {
            const date::sys_info info = zona->get_info(t);
            desde = info.begin;
            hasta = info.end;
            desfase = info.offset;
        }
        const std::int64_t local = (t.time_since_epoch() + desfase).count();
        // Integer division truncates toward zero, so times before 1970 are rounded down by hand:
        // local = -1 gives day -1 and second 86399 of that day.
        const std::int64_t dia = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
        const std::int64_t segundos = local - dia * 86400;
        if (dia != dia_visto) {
            // The offset is already applied; sys_days serves only for its calendar arithmetic on
            // the local day number.
            const date::sys_days d{date::days(dia)};
            // ISO counts Monday as 1 and Sunday as 7; after the shift Monday is 0, the numbering
            // that a "dias" list must use.
            semana = static_cast<int>(date::weekday(d).iso_encoding()) - 1;
            mes = static_cast<int>(static_cast<unsigned>(date::year_month_day(d).month()));
            dia_visto = dia;
        }
        const std::int64_t minutos = segundos / 60;
        // 570 minutes is 09:30, the start of hour block 0.
        const std::int64_t x = minutos - 570;
        r.dia_semana[i] = static_cast<std::int8_t>(semana);
        r.mes[i] = static_cast<std::int8_t>(mes);
        // Rounded down as well, so blocks stay 60 minutes long below zero: 10:29 gives 0, 09:00
        // gives x = -30 and block -1, and midnight gives x = -570 and block -10.
        r.hora[i] = static_cast<std::int32_t>(x >= 0 ? x / 60 : -((-x + 59) / 60));
    }
    return r;
}

namespace {

// The New-York calendar of D's bars, once per data object: the day, month and hour genes of
// every genome read it.
std::shared_ptr<const RelojNY> reloj(const motor::Datos& D) {
    return m<RelojNY>(D, {"reloj_ny", {}}, [&] { return reloj_ny(D.ts); });
}

using FuncionFiltro = Mascara (*)(const motor::Datos& D, const Gen& g, bool S);

Mascara filtro_tendencia(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    const auto pe = comp::ema(D, g.n());
    const Serie& e = *pe;
    return sobre(n, S, c, e);
}

Mascara filtro_media_sube(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const auto pe = comp::ema(D, g.n());
    const Serie& e = *pe;
    // The slope is the average against itself five bars earlier; a flat average counts as not
    // rising.
    return sube_desde(n, S, e, 5);
}

Mascara filtro_medias_alineadas(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto pa = comp::ema(D, 20), pb = comp::ema(D, 50), pd = comp::ema(D, 200);
    const Serie &a = *pa, &b = *pb, &d = *pd;
    // The falling order is tested on its own, so a mixed order, such as the 20 above the 50 but
    // the 50 below the 200, passes neither direction.
    Mascara r = lado_de(n, S, a, b);
    r &= lado_de(n, S, b, d);
    return r;
}

Mascara filtro_di_dir(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto pmas = comp::mas_di(D, 14), pmenos = comp::menos_di(D, 14);
    const Serie &mas = *pmas, &menos = *pmenos;
    return sobre(n, S, mas, menos);
}

Mascara filtro_macd_signo(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto m = comp::macd(D, 12, 26);
    return sobre(n, S, m->histograma, 0.0);
}

Mascara filtro_supertrend_dir(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto d = supertrend(D, 10, 3.0);
    // nivel rather than sobre: a bar with an undefined direction passes neither way.
    return nivel(n, S, *d, 0.0);
}

Mascara filtro_nube(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    const auto x = ichimoku(D);
    // With one span undefined the other alone bounds the cloud.
    return opuesto(
        n, S, [&](Barra i) { return c[i] > std::fmax(x->a[i], x->b[i]); },
        [&](Barra i) { return c[i] < std::fmin(x->a[i], x->b[i]); });
}

Mascara filtro_pendiente_f(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const auto ps = comp::pendiente(D, g.n());
    const Serie& s = *ps;
    return sobre(n, S, s, 0.0);
}

Mascara filtro_roc(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    const Serie r = ta::ROC(c, g.n());
    return sobre(n, S, r, 0.0);
}

Mascara filtro_rsi_zona(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const int periodo = g.n();
    return nivel(n, S, *comp::rsi(D, periodo), g.lim());
}

Mascara filtro_estoc_zona(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const int periodo = g.n();
    return nivel(n, S, *comp::estoc_k(D, periodo), g.lim());
}

Mascara filtro_cci_zona(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const int periodo = g.n();
    return nivel(n, S, *comp::cci(D, periodo), g.lim());
}

Mascara filtro_adx(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    // ADX measures strength without direction, so S chooses between a strong and a weak trend, not
    // between up and down.
    return nivel(n, S, *comp::adx(D, 14), g.lim());
}

Mascara filtro_volatilidad(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    // Both directions of the gene share the series and its median.
    const auto v = compartida<ConMediana>(D, {"volatilidad", {}}, [&] {
        ConMediana r{Serie(static_cast<std::size_t>(n)), {}};
        // Dividing by the close makes bars at different price levels comparable within one median.
        for (Barra i = 0; i < n; ++i) r.x[i] = D.atr[i] / c[i];
        r.med = mediana_movil(r.x, 100);
        return r;
    });
    const Serie &x = v->x, &med = v->med;
    // The median needs 100 defined values in a row; until then only the S false direction passes.
    return sobre(n, S, x, med);
}

Mascara filtro_atr_sube(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto& a = D.atr;
    return sube_desde(n, S, a, 10);
}

Mascara filtro_bb_ancho(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    const auto v = compartida<ConMediana>(D, {"bb_ancho", {}}, [&] {
        const ta::Bandas bb = ta::BBANDS(c, 20, 2, 2);
        ConMediana r{Serie(static_cast<std::size_t>(n)), {}};
        // Width relative to the middle band: bands at 110 and 90 around 100 give 0.2.
        for (Barra i = 0; i < n; ++i) r.x[i] = (bb.superior[i] - bb.inferior[i]) / bb.media[i];
        r.med = mediana_movil(r.x, 100);
        return r;
    });
    const Serie &w = v->x, &med = v->med;
    return sobre(n, S, w, med);
}

Mascara filtro_vela_grande(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    return complemento(n, S, [&](Barra i) { return D.h[i] - D.l[i] > D.atr[i]; });
}

Mascara filtro_zona_fib(const motor::Datos& D, const Gen& g, bool) {
    const Barra n = D.n;
    const auto& c = D.c;
    const int periodo = g.n();
    const auto hi = comp::alto_max(D, periodo);
    const auto lo = comp::bajo_min(D, periodo);
    return donde(n, [&](Barra i) {
        const double rg = hi[i] - lo[i];
        // With a high of 110 and a low of 100 the close must lie from 103.82 to 106.18, bounds
        // included. Both directions of the gene use this same band.
        return c[i] <= hi[i] - 0.382 * rg && c[i] >= hi[i] - 0.618 * rg;
    });
}

// Each direction watches its own extreme. With pct = 2, a high of 100 needs a close of at least
// 98, and a low of 100 a close of at most 102; in a narrow window both can hold on the same bar.
Mascara filtro_cerca_maximo(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    const int periodo = g.n();
    const double pct = g.pct();
    if (S) {
        const auto hi = comp::alto_max(D, periodo);
        return donde(n, [&](Barra i) { return c[i] >= hi[i] * (1 - pct / 100); });
    }
    const auto lo = comp::bajo_min(D, periodo);
    return donde(n, [&](Barra i) { return c[i] <= lo[i] * (1 + pct / 100); });
}

Mascara filtro_sobre_pivote(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    const auto d = diario(D);
    Serie pv(n);
    for (Barra i = 0; i < n; ++i) pv[i] = (d->alto[i] + d->bajo[i] + d->cierre[i]) / 3;
    // High 110, low 100 and close 108 give a pivot of 106; a close exactly on it passes neither
    // direction.
    return lado_de(n, S, c, pv);
}

Mascara filtro_vela_previa(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    // The shift lets bar i see candle i-1. The negation comes after it, so S false accepts a flat
    // previous candle as well as a falling one.
    Mascara m = atrasar(compara(primeras(c, n), Cmp::mayor, primeras(D.o, n)), 1);
    return S ? m : negar(std::move(m));
}

Mascara filtro_racha(const motor::Datos& D, const Gen& g, bool S) {
    return racha(D, S, g.n());
}

Mascara filtro_volumen_alto(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    const auto pmv = comp::media_volumen(D);
    const Serie& mv = *pmv;
    // The factor k applies to, and is read for, the high side only. With k = 1.5 and an average of
    // 1000, a volume of 1200 passes neither direction: one needs more than 1500, the other less
    // than 1000.
    if (S) {
        const double k = g.k();
        return donde(n, [&](Barra i) { return D.v[i] > k * mv[i]; });
    }
    return compara(primeras(D.v, n), Cmp::menor, primeras(mv, n));
}

Mascara filtro_obv_tendencia(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto pob = comp::obv(D), pe = comp::ema_obv(D, 20);
    const Serie &ob = *pob, &e = *pe;
    return sobre(n, S, ob, e);
}

Mascara filtro_mfi_zona(const motor::Datos& D, const Gen& g, bool S) {
    const Barra n = D.n;
    return nivel(n, S, *comp::mfi(D, 14), g.lim());
}

Mascara filtro_sobre_vwap(const motor::Datos& D, const Gen&, bool S) {
    const Barra n = D.n;
    const auto& c = D.c;
    const auto w = vwap(D);
    return lado_de(n, S, c, *w);
}

Mascara filtro_dia(const motor::Datos& D, const Gen& g, bool) {
    const Barra n = D.n;
    const std::vector<double> dias = g.lista("dias");
    const auto pr = reloj(D);
    const RelojNY& r = *pr;
    // An empty list matches no bar.
    return donde(n, [&](Barra i) { return contiene(dias, r.dia_semana[i]); });
}

Mascara filtro_mes(const motor::Datos& D, const Gen& g, bool) {
    const Barra n = D.n;
    const std::vector<double> meses = g.lista("meses");
    const auto pr = reloj(D);
    const RelojNY& r = *pr;
    return donde(n, [&](Barra i) { return contiene(meses, r.mes[i]); });
}

Mascara filtro_hora(const motor::Datos& D, const Gen& g, bool) {
    const Barra n = D.n;
    const double desde = g.num("desde"), hasta = g.num("hasta");
    const auto pr = reloj(D);
    const RelojNY& r = *pr;
    // Half-open, in hour blocks from 09:30: desde 0 and hasta 2 keep 09:30 to 11:29. The range
    // does not wrap, so desde at or above hasta keeps nothing.
    return donde(n, [&](Barra i) { return desde <= r.hora[i] && r.hora[i] < hasta; });
}

// Ties the name that a gene gives in "t" to its function. filtro takes the first match, so a
// repeated name would hide the later row.
struct Tipo {
    std::string_view t;
    FuncionFiltro calcular;
};

// One row per filter kind of the catalogue (a test holds them equal).
constexpr std::array TIPOS = {
    Tipo{"tendencia", filtro_tendencia},
    Tipo{"media_sube", filtro_media_sube},
    Tipo{"medias_alineadas", filtro_medias_alineadas},
    Tipo{"di_dir", filtro_di_dir},
    Tipo{"macd_signo", filtro_macd_signo},
    Tipo{"supertrend_dir", filtro_supertrend_dir},
    Tipo{"nube", filtro_nube},
    Tipo{"pendiente_f", filtro_pendiente_f},
    Tipo{"roc", filtro_roc},
    Tipo{"rsi_zona", filtro_rsi_zona},
    Tipo{"estoc_zona", filtro_estoc_zona},
    Tipo{"cci_zona", filtro_cci_zona},
    Tipo{"adx", filtro_adx},
    Tipo{"volatilidad", filtro_volatilidad},
    Tipo{"atr_sube", filtro_atr_sube},
    Tipo{"bb_ancho", filtro_bb_ancho},
    Tipo{"vela_grande", filtro_vela_grande},
    Tipo{"zona_fib", filtro_zona_fib},
    Tipo{"cerca_maximo", filtro_cerca_maximo},
    Tipo{"sobre_pivote", filtro_sobre_pivote},
    Tipo{"vela_previa", filtro_vela_previa},
    Tipo{"racha", filtro_racha},
    Tipo{"volumen_alto", filtro_volumen_alto},
    Tipo{"obv_tendencia", filtro_obv_tendencia},
    Tipo{"mfi_zona", filtro_mfi_zona},
    Tipo{"sobre_vwap", filtro_sobre_vwap},
    Tipo{"dia", filtro_dia},
    Tipo{"mes", filtro_mes},
    Tipo{"hora", filtro_hora},
};

}  // namespace

// A missing "sobre" means true. The kinds zona_fib, dia, mes and hora ignore the direction, so
// setting it to false does not invert them. A kind outside TIPOS throws ErrorValor.
Mascara filtro(const motor::Datos& D, const Json& f) {
    const std::string& t = comun::texto(comun::en(f, "t"), "t");
    const auto it = f.find("sobre");
    const bool S = it == f.end() ? true : comun::verdad(*it);
    for (const Tipo& tipo : TIPOS)
        if (tipo.t == t) return tipo.calcular(D, Gen{f}, S);
    throw comun::ErrorValor(std::string(textos::FILTRO_DESCONOCIDO) + t);
}

// The names come in table order and point at string literals, so the views stay valid after the
// vector is gone.
std::vector<std::string_view> filtros_conocidos() {
    std::vector<std::string_view> r;
    for (const Tipo& tipo : TIPOS) r.push_back(tipo.t);
    return r;
}

}  // namespace generador
