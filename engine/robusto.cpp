// The robust bank of seven tests: neighbouring parameters, calendar years, a one-bar delay,
// triple costs, reshuffled drawdown, the chance of losing over a year, and other markets.
#include "engine/robusto.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/numeros.hpp"
#include "engine/azar_lab.hpp"
#include "engine/constantes.hpp"
#include "engine/lab.hpp"
#include "engine/medir.hpp"
#include "engine/mercados.hpp"
#include "engine/registro.hpp"

namespace motor {

namespace {

using comun::en;
using comun::Json;

// x * factor in the kind of x: a whole number is truncated toward zero; zero keeps x.
Json escalar(const Json& x, double factor) {
    if (x.is_number_integer()) {
        const std::int64_t v = comun::truncar(static_cast<double>(x.get<std::int64_t>()) * factor);
        // A whole 3 at 0.75 becomes 2 (2.25 truncated). A whole 1 at 0.5 truncates to 0 and so
        // stays 1, which leaves that variant equal to the original.
        return v == 0 ? x : Json(v);
    }
    const double v = comun::numero(x) * factor;
    return v == 0 ? x : Json(v);
}

// Holds up: enough trades, some loss, and gains above `razon` times the losses.
bool aguanta(const std::vector<double>& rr, std::size_t minimo, double razon) {
    double G = 0, L = 0;
    for (double r : rr) {
        if (r > 0)
            G += r;
        else
            L -= r;
    }
    // L > 0 comes before the division, so a run without losses does not hold up, whatever it
    // gained. Gains of 0.24 against losses of 0.20 give 1.2 and pass a limit of 1.1.
    return rr.size() >= minimo && L > 0 && G / L > razon;
}

}  // namespace

// Each variant is a copy of c with one parameter moved. stop and barras always give four, a fixed
// exit adds two, and each nonzero element of p adds up to two. The list is therefore never empty,
// which robusto relies on when it divides by its size.
std::vector<Json> variantes(const Json& c) {
    std::vector<std::pair<const char*, double>> pasos = {{"stop", 0.75}, {"stop", 1.25}, {"barras", 0.5}, {"barras", 2}};
    const Json& salida = en(c, "salida");
    if (salida.is_string() && salida.get_ref<const std::string&>() == "fija") {
        pasos.emplace_back("tp", 0.75);
        pasos.emplace_back("tp", 1.25);
    }
    std::vector<Json> r;
    for (const auto& [clave, factor] : pasos) {
        Json w = c;
        w[clave] = escalar(en(c, clave), factor);
        r.push_back(std::move(w));
    }
    const Json& p = en(c, "p");
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Json& x = p[i];
        if (comun::numero(x, "p") == 0) continue;
        for (double q : {0.8, 1.2}) {
            Json otra = p;
            if (x.is_number_integer())
                otra[i] = std::max<std::int64_t>(
                    1, comun::redondear_entero(static_cast<double>(x.get<std::int64_t>()) * q));
            else
                otra[i] = comun::redondear(comun::numero(x) * q, 1);
            // Small whole numbers can round back to themselves: 2 gives 1.6 and 2.4, both 2 again.
            // Such a copy would only repeat the original strategy, so it is dropped; 14 gives 11
            // and 17 and keeps both.
            if (otra == p) continue;
            Json w = c;
            w["p"] = std::move(otra);
            r.push_back(std::move(w));
        }
    }
    return r;
}

std::int64_t operaciones_por_ano(std::size_t operaciones, double anos) {
    // With no draws a simulated year would end at exactly 1 and never count as a loss, hence at
    // least 1. 100 trades over 3 years give 33.
    return std::max<std::int64_t>(1, comun::redondear_entero(static_cast<double>(operaciones) / anos));
}

double percentil(std::vector<double> v, double q) {
    if (v.empty()) throw ErrorMotor("percentil de una lista vacía");
    std::sort(v.begin(), v.end());
    // The position may fall between two sorted values: with 5 values and q = 0.05 it is 0.2, a
    // fifth of the way from the lowest to the next. q must lie in [0, 1].
    const double pos = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    // Capped so that q = 1 or a single value does not read past the end.
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    const double t = pos - static_cast<double>(lo), d = v[hi] - v[lo];
    // Interpolated from the nearer end, as the usual numeric libraries do.
    return t >= 0.5 ? v[hi] - d * (1 - t) : v[lo] + d * t;
}

// Each round makes two experiments from one random stream. Shuffling the real trades leaves their
// final product unchanged up to rounding but alters the drawdown on the way; drawing por_ano
// trades with replacement gives a possible year. Changing the order or number of draws changes
// every later result.
Remuestreo remuestrear_operaciones(std::span<const double> r, std::int64_t por_ano, comun::Azar& azar, int rondas) {
    if (r.empty()) throw ErrorMotor("remuestreo sin operaciones");
    std::vector<double> orden(r.begin(), r.end());
    std::vector<double> caidas;
    caidas.reserve(static_cast<std::size_t>(rondas));
    int perdidas = 0;
    for (int ronda = 0; ronda < rondas; ++ronda) {
        // Fisher-Yates shuffle, continuing from the previous round's order. It needs the upper
        // bound of uniforme_en to be excluded, since i equals the size in the first swap.
        for (std::size_t i = orden.size(); i > 1; --i)
            std::swap(orden[i - 1], orden[static_cast<std::size_t>(uniforme_en(azar, 0, static_cast<std::int64_t>(i)))]);
        double e = 1.0, pico = 1.0, peor = 0.0;
        for (double x : orden) {
            e *= 1 + x;
            pico = std::max(pico, e);
            peor = std::min(peor, e / pico - 1);
        }
        caidas.push_back(peor);
        double final_ = 1.0;
        for (std::int64_t j = 0; j < por_ano; ++j)
            final_ *= 1 + r[static_cast<std::size_t>(uniforme_en(azar, 0, static_cast<std::int64_t>(r.size())))];
        if (final_ < 1) ++perdidas;
    }
    // Drawdowns are zero or negative, so the 5th percentile is the bad tail: about 95 % of rounds
    // fall no deeper than caida_95, which is in percent, while riesgo stays a fraction.
    return {percentil(std::move(caidas), 0.05) * 100, static_cast<double>(perdidas) / rondas};
}

std::vector<std::string> fallos(const MedidasRobustas& m) {
    std::vector<std::string> f;
    if (!(m.vecinos >= 0.7)) f.emplace_back("vecinos");
    if (!(m.anos >= 0.6)) f.emplace_back("años");
    if (!(m.retraso > 0)) f.emplace_back("retraso");
    if (!(m.costes > 0)) f.emplace_back("costes");
    if (!(m.caida_95 > -35.0)) f.emplace_back("montecarlo");
    if (!(m.riesgo < 0.25)) f.emplace_back("capital");
    if (m.mercados && !(*m.mercados >= 0.4)) f.emplace_back("mercados");
    return f;
}

// Fills m test by test and lets fallos name the tests that miss their limits. The years, the
// resampling and the basket's markets reuse todas; the other tests run the strategy again through
// correr, so overrides apply. An empty todas ends in ErrorMotor from the resampling.
Json Lab::robusto(const Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& todas, std::int64_t ta,
                  std::int64_t corte, std::int64_t tb) {
    comun::Azar azar;
    const std::vector<double> r = netos(todas);
    const double anos_tot = static_cast<double>(tb - ta) / ANO;
    const double anos_ciegas = static_cast<double>(tb - corte) / ANO;
    MedidasRobustas m;

    // 1. Neighbouring parameters over selection and blind together.
    const auto ws = variantes(c);
    int buenas = 0;
    for (const auto& w : ws)
        if (aguanta(netos(correr(w, mb, ta, tb)), 30, 1.1)) ++buenas;
    m.vecinos = static_cast<double>(buenas) / static_cast<double>(ws.size());

    // 2. Full calendar years (the first and last are partial).
    std::map<int, std::vector<double>> por;
    // A trade belongs wholly to the UTC year of its signal bar, even when it closes in the next
    // one.
    for (const auto& o : todas) por[ano_utc(o.entrada)].push_back(o.neto);
    std::map<int, double> suma_ano;
    for (const auto& [ano, v] : por) {
        double s = 0;
        for (double x : v) s += x;
        suma_ano[ano] = s;
    }
    // Only years with trades are in the map. Trades in 2019 to 2023 leave 2020 to 2022 to judge,
    // and two positive ones give 0.67, enough for the limit of 0.6. With fewer than three years
    // m.anos keeps its initial value.
    if (suma_ano.size() >= 3) {
        int positivos = 0;
        for (auto it = std::next(suma_ano.begin()); it != std::prev(suma_ano.end()); ++it)
            if (it->second > 0) ++positivos;
        m.anos = static_cast<double>(positivos) / static_cast<double>(suma_ano.size() - 2);
    }

    // 3 and 4. The blind segment a bar late and with triple costs.
    m.retraso = medir(netos(correr(c, mb, corte, tb, 1.0, true)), anos_ciegas).anual;
    // If a run makes no trades, medir returns -100 a year, so this test and the delay test fail
    // rather than pass by default.
    m.costes = medir(netos(correr(c, mb, corte, tb, 3.0)), anos_ciegas).anual;

    // 5 and 6. Reshuffled trades and simulated years.
    const auto mc = remuestrear_operaciones(r, operaciones_por_ano(r.size(), anos_tot), azar);
    m.caida_95 = mc.caida_95;
    m.riesgo = mc.riesgo;

    // 7. Other markets: the basket's own markets, or the strategy alone on the class's others.
    if (comun::verdad(comun::valor_o(c, "cartera", nullptr))) {
        // Totals per market in order of first trade. Members that never traded are not counted, so
        // 2 positive out of 5 traded give 0.4, which passes.
        std::vector<std::pair<Clave, double>> mk;
        for (const auto& o : todas) {
            auto it = std::find_if(mk.begin(), mk.end(), [&](const auto& e) { return e.first == o.mercado; });
            if (it == mk.end())
                mk.emplace_back(o.mercado, o.neto);
            else
                it->second += o.neto;
        }
        const auto positivos = std::count_if(mk.begin(), mk.end(), [](const auto& e) { return e.second > 0; });
        m.mercados = mk.empty() ? 0.0 : static_cast<double>(positivos) / static_cast<double>(mk.size());
    } else {
        if (mb.empty()) throw ErrorMotor("banco robusto sin mercados");
        const std::string& clase = comun::texto(en(c, "clase"), "clase");
        const std::string& tf = comun::texto(en(c, "tf"), "tf");
        const std::string propio = base(mb.front());
        std::vector<Clave> otros;
        // base ignores the leading "Y-", so the daily twin of the strategy's own symbol is left
        // out too. For other symbols with both forms, usable accepts just one of the twins, so
        // none counts twice.
        for (const auto& [k, tabla] : ms())
            if (k.clase == clase && base(k) != propio && usable(k, tf, ms())) otros.push_back(k);
        // Without other markets m.mercados is left unset: fallos skips the test and the row holds
        // null.
        if (!otros.empty()) {
            int aguantan = 0;
            for (const auto& k : otros)
                if (aguanta(netos(correr(c, {k}, ta, tb)), 15, 1.0)) ++aguantan;
            m.mercados = static_cast<double>(aguantan) / static_cast<double>(otros.size());
        }
    }

    Json por_ano = Json::object();
    // Plain sums of the trades' net results in percent, not compounded; the first and last years
    // are listed too.
    for (const auto& [ano, s] : suma_ano) por_ano[std::to_string(ano)] = comun::redondear(s * 100, 1);
    Json nombres = Json::array();
    // Judged on the unrounded values, so a vecinos of 0.696 appears as 0.7 in the row and is still
    // listed as failed.
    for (auto& f : fallos(m)) nombres.push_back(std::move(f));
    return Json{{"vecinos", comun::redondear(m.vecinos, 2)},
                {"anos", comun::redondear(m.anos, 2)},
                {"retraso", comun::redondear(m.retraso, 1)},
                {"costes_triples", comun::redondear(m.costes, 1)},
                {"caida_95", comun::redondear(m.caida_95, 1)},
                {"prob_perder_ano", comun::redondear(m.riesgo, 3)},
                {"mercados", m.mercados ? Json(comun::redondear(*m.mercados, 2)) : Json(nullptr)},
                {"por_ano", std::move(por_ano)},
                {"fallos", std::move(nombres)}};
}

}  // namespace motor
