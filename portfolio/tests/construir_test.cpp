/*
 * Runs `cartera::construir` on JSON requests and synthetic daily series, and checks how requests
 * are read, when a build is refused, which strategies the greedy selection takes and what the
 * record holds. Helpers lay values on business or calendar days, and `Fuente` keeps the resulting
 * series by id. Its `construir` parses the request and passes a callback that hands out those
 * series or throws for an unknown id. The noise comes from fixed seeds, so the selections repeat
 * from run to run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>

#include "common/formato.hpp"
#include "common/json.hpp"
#include "portfolio/cargador.hpp"
#include "portfolio/cartera.hpp"

namespace {

using cartera::Json;
using cartera::Serie;

bool laborable(std::int32_t d) {
    const unsigned w = std::chrono::weekday(std::chrono::sys_days(std::chrono::days(d))).c_encoding();
    return w != 0 && w != 6;
}

// n business days from `desde`, the i-th worth f(i).
Serie serie(const std::string& desde, std::size_t n, const std::function<double(std::size_t)>& f) {
    Serie s;
    // Weekend days advance `d` without adding an entry, so the loop ends at n business days: five
    // from Monday 2020-01-06 end on Friday 2020-01-10.
    for (auto d = cartera::dia_de_fecha(desde); s.dias.size() < n; ++d)
        if (laborable(d)) {
            // The value goes in before the day, while `s.dias.size()` is still the index i that
            // `f` expects.
            s.v.push_back(f(s.dias.size()));
            s.dias.push_back(d);
        }
    return s;
}

// Every calendar day from `desde` to `hasta`.
Serie calendario(const std::string& desde, const std::string& hasta, double v = 0.0) {
    Serie s;
    // Both ends are included, weekends too: 2020-01-01 to 2020-04-30 gives 31 + 29 + 31 + 30 = 121
    // days. A `hasta` before `desde` gives an empty series.
    for (auto d = cartera::dia_de_fecha(desde); d <= cartera::dia_de_fecha(hasta); ++d) {
        s.dias.push_back(d);
        s.v.push_back(v);
    }
    return s;
}

// A fixed pseudo-random stream in [-1, 1).
struct Ruido {
    std::uint64_t s;
    double operator()() {
        // Unsigned overflow wraps modulo 2^64 by definition, so a seed yields the same stream on
        // any platform.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^52 gives [0, 2),
        // and subtracting 1 moves it to [-1, 1).
        return static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
    }
};

std::vector<double> ruido(std::uint64_t semilla, std::size_t n) {
    Ruido r{semilla};
    std::vector<double> v(n);
    for (auto& x : v) x = r();
    return v;
}

// Stand-in series: unknown ids stop as the loader does; calls are counted.
struct Fuente {
    std::map<std::string, Serie> series;
    std::map<std::string, int> llamadas;
    // The callback captures `this`, so the `Fuente` must outlive the source it returns. Later
    // changes to `series` are visible through it.
    cartera::FuenteSeries f() {
        return {[this](const std::string& id) {
                    // Counted before the lookup, so requests for unknown ids count as well.
                    ++llamadas[id];
                    auto it = series.find(id);
                    if (it == series.end()) throw cartera::Parada("No encuentro " + id);
                    // The second value is the cut date, the same for all strategies here, and it
                    // reappears under `cortes` in the record.
                    return std::pair{it->second, std::string("2020-06-01")};
                },
                {}};
    }
    Json construir(const std::string& peticion) { return cartera::construir(Json::parse(peticion), f()); }
};

// k independent strategies of equal mean and spread on 1000 business days: each one added
// raises the portfolio's Sharpe ratio clearly.
Fuente independientes(int k) {
    Fuente f;
    for (int i = 1; i <= k; ++i) {
        // A separate seed for each strategy gives it its own stream.
        const auto v = ruido(static_cast<std::uint64_t>(i) * 7919, 1000);
        // Uniform noise of half-width 0.017 has a deviation of about 0.0098, so with a mean of
        // 0.001 each strategy has a yearly Sharpe ratio near 1.6. Equal weights over k independent
        // ones multiply that by about the square root of k, roughly 3.2 for four.
        f.series[comun::formato("G%05d", i * 10)] = serie("2020-01-06", 1000, [&](std::size_t d) { return 0.001 + 0.017 * v[d]; });
    }
    return f;
}

TEST(Peticion, TablaDeLecturas) {
    // More strategies than the largest selection of 10, so the case with `max_n` 25 meets the cap
    // and does not simply run out of candidates.
    const int MUCHAS = 12;
    Fuente f = independientes(MUCHAS);
    std::string ids;
    for (const auto& [id, s] : f.series) ids += (ids.empty() ? "\"" : ", \"") + id + "\"";
    struct Caso {
        const char* extra;
        // Zero means that the number chosen is not checked in that case.
        std::size_t elegidas;
        double max_corr;
        const char* objetivo;
        Json pesos_modo;
    };
    // A `max_n` of null or 0 falls back to 4, 1 is raised to 2, 25 is lowered to 10, 3.9 is
    // truncated to 3 and the string "5" is read as a number. A `max_corr` of 0, by contrast, is a
    // real limit and is kept. An unknown objective falls back to "sharpe", while a `pesos` of 7 is
    // recorded as it came.
    const Caso casos[] = {
        {"", 4, 0.5, "sharpe", "iguales"},
        {R"(, "max_n": null, "max_corr": null)", 4, 0.5, "sharpe", "iguales"},
        {R"(, "max_n": 0, "max_corr": 0.9)", 4, 0.9, "sharpe", "iguales"},
        {R"(, "max_n": 1)", 2, 0.5, "sharpe", "iguales"},
        {R"(, "max_n": 25)", 10, 0.5, "sharpe", "iguales"},
        {R"(, "max_n": 3.9, "objetivo": "nota", "pesos": "")", 3, 0.5, "sharpe", "iguales"},
        {R"(, "max_n": "5", "pesos": "volatilidad")", 5, 0.5, "sharpe", "volatilidad"},
        {R"(, "objetivo": "anual", "pesos": 7)", 0, 0.5, "anual", 7},
        {R"(, "max_corr": 0)", 0, 0.0, "sharpe", "iguales"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.extra);
        const Json r = f.construir(R"({"ids": [)" + ids + "]" + c.extra + "}");
        ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
        if (c.elegidas) {
            EXPECT_EQ(r["elegidas"].size(), c.elegidas);
        }
        EXPECT_EQ(r["max_corr"].get<double>(), c.max_corr);
        EXPECT_EQ(r["objetivo"], c.objetivo);
        EXPECT_EQ(r["pesos_modo"], c.pesos_modo);
    }
    // Values of the wrong kind throw, unlike a shortage of data, which returns a record with `ok`
    // false.
    for (const char* mala : {R"({"ids": [], "max_n": "x"})", R"({"ids": "G00010"})", R"({"max_corr": "poco"})"})
        EXPECT_THROW(f.construir(mala), cartera::ErrorCartera) << mala;
}

TEST(Peticion, IdsYObligatoriasRepetidasCuentanUnaVez) {
    Fuente f = independientes(3);
    const Json r = f.construir(R"({"ids": ["G00010", "G00010", "G00020", "G00030"],
                                   "obligatorias": ["G00020", "G00020"], "max_n": 2})");
    // The repeated id must be loaded once, not once for each mention.
    EXPECT_EQ(f.llamadas["G00010"], 1);
    EXPECT_EQ(r["solas"].size(), 3u);
    // The required strategy forms the first step alone, and the search then fills the one place
    // left under `max_n`.
    EXPECT_EQ(r["pasos"][0]["entra"], "G00020");
    EXPECT_EQ(r["elegidas"][0], "G00020");
    EXPECT_EQ(r["elegidas"].size(), 2u);
    EXPECT_EQ(r["pesos"].size(), 2u);
}

TEST(Rechazos, PocasEstrategiasYPeriodoComun) {
    Fuente f;
    f.series["G00001"] = calendario("2020-01-01", "2020-04-30");
    f.series["G00003"] = calendario("2020-01-01", "2020-04-29");
    f.series["G00004"] = calendario("2020-01-06", "2021-06-30");
    f.series["G00005"] = calendario("2019-01-01", "2019-12-31");
    // One usable series is not enough. The failed load is reported under its id with the error's
    // type and message.
    EXPECT_EQ(comun::escribir_json(f.construir(R"({"ids": ["G00001", "G00002"]})")),
              R"({"ok": false, "texto": "Hacen falta al menos dos estrategias con datos.", )"
              R"("errores": {"G00002": "Parada: No encuentro G00002"}})");
    // The overlap runs from the later start to the earlier end, here 26 + 29 + 31 + 29 = 115 days,
    // which is refused; the 121 days further down are accepted.
    EXPECT_EQ(comun::escribir_json(f.construir(R"({"ids": ["G00003", "G00004"]})"), comun::EstiloJson::respuesta()),
              R"({"ok": false, "texto": "El periodo común es demasiado corto (2020-01-06 → 2020-04-29).", )"
              R"("errores": {}})");
    // These periods do not overlap at all, so the computed start falls after the end, and the
    // message shows both dates as they are.
    EXPECT_EQ(f.construir(R"({"ids": ["G00004", "G00005"]})")["texto"],
              "El periodo común es demasiado corto (2020-01-06 → 2019-12-31).");
    // Moving the start back to 2020-01-01 makes the overlap 121 days. G00009 still fails to load,
    // but two good series remain and the build goes ahead.
    f.series["G00004"] = calendario("2020-01-01", "2021-06-30");
    const Json r = f.construir(R"({"ids": ["G00001", "G00004", "G00009"]})");
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r["desde"], "2020-01-01");
    EXPECT_EQ(r["hasta"], "2020-04-30");
    EXPECT_EQ(r["dias"], 121);
    EXPECT_EQ(r["errores"]["G00009"], "Parada: No encuentro G00009");
}

// A strategy whose result arrives once a week, on Wednesday, worth w[semana].
Serie semanal(const std::vector<double>& w) {
    // The start date is a Monday, so index 2 of each group of five is Wednesday. The other days
    // are zero, which makes each week's total equal to its entry in `w` and the weekly correlation
    // equal to that of the vectors themselves.
    return serie("2020-01-06", w.size() * 5, [&w](std::size_t d) { return d % 5 == 2 ? w[d / 5] : 0.0; });
}

// Weekly results with Pearson correlation `rho` to `x`, the same mean and spread.
std::vector<double> correlada(const std::vector<double>& x, const std::vector<double>& z, double rho) {
    // Builds y from the centred x and the part of z that is independent of it. `x` and `z` must
    // have the same length, and neither that part of z nor the centred x may be zero, because both
    // are divided by.
    const double n = static_cast<double>(x.size());
    double mx = 0, mz = 0;
    for (std::size_t i = 0; i < x.size(); ++i) mx += x[i] / n, mz += z[i] / n;
    std::vector<double> a(x.size()), b(x.size());
    double xz = 0, xx = 0;
    for (std::size_t i = 0; i < x.size(); ++i) a[i] = x[i] - mx, b[i] = z[i] - mz, xz += a[i] * b[i], xx += a[i] * a[i];
    double bb = 0;
    // Removing the projection on `a` leaves `b` uncorrelated with x, so the correlation of y
    // depends on `rho` alone.
    for (std::size_t i = 0; i < x.size(); ++i) b[i] -= xz / xx * a[i], bb += b[i] * b[i];
    // Scales `b` to the spread of `a`, so that the two parts can be mixed by their squared
    // weights.
    const double k = std::sqrt(xx / bb);
    std::vector<double> y(x.size());
    // The squared weights add up to 1, which keeps the spread of x: for `rho` 0.6 the mix is 0.6
    // and 0.8, and 0.36 + 0.64 = 1.
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = mx + rho * a[i] + std::sqrt(1 - rho * rho) * k * b[i];
    return y;
}

TEST(Voraz, LimiteDeCorrelacionSemanal) {
    std::vector<double> x = ruido(11, 150);
    // The positive shift gives the noise a mean gain, and with it a Sharpe ratio to select on.
    for (auto& v : x) v = 0.004 + 0.02 * v;
    const auto z = ruido(12, 150);
    Fuente f;
    f.series["G00001"] = semanal(x);
    f.series["G00002"] = semanal(correlada(x, z, 0.51));
    f.series["G00003"] = semanal(correlada(x, z, -0.9));
    // Equal mean and spread: the same Sharpe ratio, so the earlier id starts.
    struct Caso {
        const char* peticion;
        Json elegidas;
    };
    // A correlation of 0.51 exceeds the default limit of 0.5 but passes when the limit is 0.51.
    // The sign counts: -0.9 passes at 0.5, yet fails at -0.95 because it is greater. Reversing the
    // ids reverses the start, so ties follow the order of the request.
    const Caso casos[] = {
        {R"({"ids": ["G00001", "G00002"]})", {"G00001"}},
        {R"({"ids": ["G00001", "G00002"], "max_corr": 0.51})", {"G00001", "G00002"}},
        {R"({"ids": ["G00002", "G00001"], "max_corr": 0.51})", {"G00002", "G00001"}},
        {R"({"ids": ["G00001", "G00003"]})", {"G00001", "G00003"}},
        {R"({"ids": ["G00001", "G00003"], "max_corr": -0.95})", {"G00001"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.peticion);
        const Json r = f.construir(c.peticion);
        EXPECT_EQ(r["elegidas"], c.elegidas);
        EXPECT_EQ(r["pasos"].size(), c.elegidas.size());
    }
    // The matrices cover all loaded strategies, including those the limit keeps out of the
    // portfolio.
    const Json r = f.construir(R"({"ids": ["G00001", "G00002", "G00003"]})");
    EXPECT_EQ(r["corr_semanal"]["G00001"]["G00002"], 0.51);
    EXPECT_EQ(r["corr_semanal"]["G00003"]["G00001"], -0.9);
    EXPECT_EQ(r["corr_semanal"]["G00002"]["G00002"], 1.0);
    EXPECT_EQ(r["solas"]["G00001"]["sharpe"], r["solas"]["G00002"]["sharpe"]);
}

TEST(Voraz, ObligatoriasGananSinPasosYUnaSolaSeQuedaSola) {
    Fuente f = independientes(4);
    // G00099 is not among the ids and is dropped. The three remaining required strategies exceed
    // `max_n` 2 and still all stay, in the order of `obligatorias`, entering together as a single
    // step.
    Json r = f.construir(R"({"ids": ["G00010", "G00020", "G00030", "G00040"],
                             "obligatorias": ["G00030", "G00099", "G00010", "G00040"], "max_n": 2})");
    EXPECT_EQ(r["elegidas"], Json({"G00030", "G00010", "G00040"}));
    ASSERT_EQ(r["pasos"].size(), 1u);
    EXPECT_EQ(r["pasos"][0]["entra"], "G00030, G00010, G00040");
    EXPECT_EQ(r["pasos"][0].size(), 8u);

    // A copy adds nothing (a gain of 0, not above 1e-9): the start stays alone.
    f.series["G00050"] = f.series["G00010"];
    // With the limit at 1.0 the perfect correlation does not block the copy, so the lack of gain
    // alone keeps it out.
    r = f.construir(R"({"ids": ["G00010", "G00050"], "max_corr": 1.0})");
    EXPECT_EQ(r["elegidas"], Json({"G00010"}));
    EXPECT_EQ(r["pesos"], Json::parse(R"({"G00010": 1.0})"));
    EXPECT_EQ(r["pasos"].size(), 1u);
    EXPECT_EQ(r["corr_diaria"]["G00010"]["G00050"], 1.0);
    EXPECT_TRUE(r["texto"].get<std::string>().starts_with("1 estrategia · Sharpe de la cartera ")) << r["texto"];
}

TEST(Voraz, EstrategiaSinResultadosNoCorrelaConNada) {
    Fuente f = independientes(1);
    f.series["G00020"] = serie("2020-01-06", 1000, [](std::size_t) { return 0.0; });
    const Json r = f.construir(R"({"ids": ["G00010", "G00020"]})");
    for (const char* m : {"corr_semanal", "corr_diaria"}) {
        SCOPED_TRACE(m);
        // A series without variation has no defined correlation, so the record gives 0 in its row,
        // even on the diagonal, and not NaN or null.
        EXPECT_EQ(r[m]["G00020"], Json::parse(R"({"G00010": 0.0, "G00020": 0.0})"));
        EXPECT_EQ(r[m]["G00010"]["G00020"], 0.0);
        EXPECT_EQ(r[m]["G00010"]["G00010"], 1.0);
    }
    EXPECT_TRUE(r["solas"]["G00020"]["sharpe"].is_null());
}

TEST(Registro, ClavesCurvasYTexto) {
    Fuente f = independientes(3);
    const Json r = f.construir(R"({"ids": ["G00010", "G00020", "G00030"], "max_n": 2})");
    std::vector<std::string> claves;
    for (const auto& [k, v] : r.items()) claves.push_back(k);
    // The order of the keys is checked too, not only their presence.
    EXPECT_EQ(claves, (std::vector<std::string>{"ok", "hora", "desde", "hasta", "dias", "objetivo", "pesos_modo",
                                                "max_corr", "elegidas", "pesos", "cartera", "solas", "pasos",
                                                "corr_semanal", "corr_diaria", "curva", "curvas", "fechas", "errores",
                                                "cortes", "segundos", "texto"}));
    EXPECT_EQ(r["dias"], 1000);
    // The 1000 days are thinned to 200 points, one in five, which is why the second date is a full
    // week after the first.
    EXPECT_EQ(r["curva"].size(), 200u);
    EXPECT_EQ(r["fechas"].size(), 200u);
    EXPECT_EQ(r["fechas"][0], "2020-01-06");
    EXPECT_EQ(r["fechas"][1], "2020-01-13");
    for (const auto& [id, c] : r["curvas"].items()) EXPECT_EQ(c.size(), 200u) << id;
    EXPECT_EQ(r["cortes"]["G00030"], "2020-06-01");
    EXPECT_EQ(r["hora"].get<std::string>().size(), 16u);

    // The text, built from the record's own values.
    const std::string mejor = r["solas"][r["elegidas"][0].get<std::string>()]["sharpe"] >=
                                      r["solas"][r["elegidas"][1].get<std::string>()]["sharpe"]
                                  ? r["elegidas"][0]
                                  : r["elegidas"][1];
    EXPECT_EQ(r["texto"], "2 estrategias · Sharpe de la cartera " + comun::forma_texto(r["cartera"]["sharpe"]) +
                              " frente a " + comun::forma_texto(r["solas"][mejor]["sharpe"]) + " de la mejor sola (" +
                              mejor + ") · caída " + comun::forma_texto(r["cartera"]["caida"]) +
                              " % · periodo común 2020-01-06 → " + r["hasta"].get<std::string>());

    Fuente corta;
    // At 399 days the curve is not thinned and keeps one point per day.
    corta.series["G00001"] = serie("2020-01-06", 399, [](std::size_t) { return 0.0; });
    corta.series["G00002"] = corta.series["G00001"];
    const Json c = corta.construir(R"({"ids": ["G00001", "G00002"]})");
    EXPECT_EQ(c["curva"].size(), 399u);
    EXPECT_EQ(c["fechas"].size(), 399u);
    // With no variation the Sharpe ratio is null, which the text prints as "None". The second
    // series is a copy that adds nothing, so only G00001 is chosen and the noun is singular.
    EXPECT_EQ(c["texto"], "1 estrategia · Sharpe de la cartera None frente a None de la mejor sola (G00001) · "
                          "caída 0.0 % · periodo común 2020-01-06 → " + c["hasta"].get<std::string>());
}

}  // namespace
