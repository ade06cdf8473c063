// The batch figures of the verdicts, the quick score and the detail against a plain chain of
// the day-by-day phase over random series, for every rule signature and size multiplier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "carpeta.hpp"
#include "challenge/detalle.hpp"
#include "challenge/examen.hpp"
#include "challenge/nota.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "challenge/veredictos.hpp"
#include "operaciones.hpp"

using comun::Json;
using fondeo::Codigo;

namespace {

// Every start day chained phase after phase with `fase`, over money and (circular) repeated.
struct Conteo {
    // Decided attempts; starts that run out of data are left out, and the percentages share this
    // divisor.
    std::int64_t n = 0;
    // Indexed by the value of Codigo: 0 passed, 1 daily limit, 2 maximum loss, 3 time.
    std::int64_t codigos[4] = {0, 0, 0, 0};
    std::vector<std::int64_t> aprobadas;  // durations, in start order
    // n must not be 0. The tests skip empty counts before they ask for a share.
    double pct(int k) const { return 100.0 * static_cast<double>(codigos[k]) / static_cast<double>(n); }
};

// Plain reference calculation: scales the series to money, repeats it if circular, then runs the
// phases one after another from each original day. It relies on leer_regla and fase, so what it
// verifies is agreement with those two.
Conteo cadena_escalar(const std::vector<double>& v, const Json& regla, double m, bool circular) {
    const fondeo::Regla r = fondeo::leer_regla(regla);
    const auto n0 = static_cast<std::int64_t>(v.size());
    std::vector<double> dinero;
    // The multiplier touches the results and not r, so limits and targets keep their size.
    for (double x : v) dinero.push_back(x * r.capital * m);
    if (circular) {
        // Enough copies for the last start to use MAX_DIAS days in each phase, so repetition
        // leaves no attempt unfinished. With a limit of 260, two phases and 45 days, 565 / 45
        // rounds up to 13, and plus 1 makes 14 copies.
        const auto copias = static_cast<std::int64_t>(
            std::ceil(static_cast<double>(fondeo::MAX_DIAS * static_cast<int>(r.fases.size()) + n0) / n0) + 1);
        for (std::int64_t k = 1; k < copias; ++k)
            for (std::int64_t j = 0; j < n0; ++j) dinero.push_back(dinero[static_cast<std::size_t>(j)]);
    }
    Conteo c;
    // Starts come from the first n0 days even when the series is repeated, so an attempt is not
    // counted twice.
    for (std::int64_t i = 0; i < n0; ++i) {
        std::int64_t d = i;
        Codigo cod = Codigo::aprueba;
        for (double objetivo : r.fases) {
            const auto f = fondeo::fase(dinero, d, r.capital, objetivo, r);
            cod = f.codigo;
            // The next phase begins the day after this one ended, with its balance back at zero.
            d = f.siguiente;
            if (cod != Codigo::aprueba) break;
        }
        if (cod == Codigo::sin_terminar) continue;
        ++c.n;
        ++c.codigos[static_cast<int>(cod)];
        // Duration across the phases: 10 days for the first and 5 for the second give 15.
        if (cod == Codigo::aprueba) c.aprobadas.push_back(d - i);
    }
    return c;
}

// Linear interpolation between the two nearest sorted values, cut toward zero: for 10, 20, 30, 50
// and q = 0.25 the position is 0.75, so 17.5 gives 17. v is a copy, which leaves the caller's
// order alone, and must not be empty, since size() - 1 would wrap.
std::int64_t cuantil(std::vector<std::int64_t> v, double q) {
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const auto i = static_cast<std::size_t>(pos);
    const double t = pos - static_cast<double>(i);
    const double a = static_cast<double>(v[i]);
    // At the last element there is no right neighbour; min reuses the element itself.
    const double b = static_cast<double>(v[std::min(i + 1, v.size() - 1)]);
    return static_cast<std::int64_t>(a + t * (b - a));
}

// A percentage rounded to one decimal agrees with the exact share.
void cerca(const Json& pct, double exacto) { EXPECT_NEAR(pct.get<double>(), exacto, 0.05 + 1e-9); }

// Adds rules for cases such as three phases, consistency without a daily limit, a negative lock
// and a daily limit of 0. They carry no empresa key, which is how the quick score check tells them
// from templates.
Json reglas_prueba() {
    Json reglas = fondeo::PLANTILLAS();
    for (const auto& r : Json::parse(R"([
      {"id": "tres", "nombre": "tres", "capital": 20000, "precio": 10, "fases": [3, 2, 1], "perdida_diaria": 2,
       "perdida_max": 4, "arrastre": "cierre", "bloqueo": 1.5, "consistencia": null, "dias_min": 2},
      {"id": "constante", "nombre": "constante", "capital": 50000, "precio": 99.5, "fases": [4],
       "perdida_diaria": null, "perdida_max": 6, "arrastre": "no", "bloqueo": null, "consistencia": 30, "dias_min": 6},
      {"id": "negativo", "nombre": "negativo", "capital": 10000, "fases": [2], "perdida_max": 3, "arrastre": "cierre",
       "bloqueo": -1},
      {"id": "cero", "nombre": "cero", "capital": 10000, "precio": 1, "fases": [1.5], "perdida_diaria": 0,
       "perdida_max": 2}
    ])"))
        reglas.push_back(r);
    return reglas;
}

struct Caso {
    std::uint64_t semilla;
    std::size_t dias;
    double media, desvio;
};
const Caso SERIES[] = {{1, 45, 0.002, 0.01}, {2, 300, 0.001, 0.008}, {3, 520, 0.0015, 0.012}, {4, 160, -0.001, 0.004}};

class Oraculo : public CarpetaDatos {};

TEST_F(Oraculo, VeredictosYNotaRapida) {
    const Json reglas = reglas_prueba();
    std::size_t con_datos = 0;
    for (const auto& s : SERIES) {
        const auto v = serie_azar(s.semilla, s.dias, s.media, s.desvio);
        const auto o = operaciones(v);
        // The trades must give back v exactly; otherwise the reference and evaluar would judge
        // different series and the later checks would mean nothing.
        ASSERT_EQ(fondeo::diario(o.ops, o.desde_ns, o.hasta_ns)->valores, v);
        for (bool circular : {false, true}) {
            const Json veredictos = fondeo::evaluar(o.ops, o.desde_ns, o.hasta_ns, reglas, circular);
            ASSERT_EQ(veredictos.size(), reglas.size());
            std::map<std::string, Json> por_id;
            for (const auto& x : veredictos) por_id[x["id"]] = x;
            // One chain per signature and size, shared by its accounts as the verdicts share it.
            std::map<fondeo::Firma, std::vector<Conteo>> por_firma;
            for (const auto& r : reglas) {
                const std::string id = r["id"];
                SCOPED_TRACE("serie " + std::to_string(s.semilla) + (circular ? " circular " : " ") + id);
                // nueva is true just for the first account of a signature, which fills the vector;
                // later accounts compare against the same counts.
                auto [it, nueva] = por_firma.try_emplace(fondeo::firma(r));
                if (nueva)
                    for (double m : fondeo::MULTIPLICADORES) it->second.push_back(cadena_escalar(v, r, m, circular));
                const auto& conteos = it->second;
                const Json& ver = por_id.at(id);
                // Position in the verdict's curve, which skips sizes with fewer than 20 attempts.
                // If the first size has 12 and the second 40, curve entry 0 belongs to the second.
                std::size_t c = 0;
                for (std::size_t k = 0; k < fondeo::MULTIPLICADORES.size(); ++k) {
                    const Conteo& esperado = conteos[k];
                    if (esperado.n < 20) continue;
                    if (circular) {
                        EXPECT_EQ(esperado.n, static_cast<std::int64_t>(v.size()));
                    }
                    // Stops before reading past the array: operator[] on a const Json does not
                    // check the index.
                    ASSERT_LT(c, ver["curva"].size());
                    EXPECT_EQ(ver["curva"][c][0], fondeo::MULTIPLICADORES[k]);
                    cerca(ver["curva"][c][1], esperado.pct(0));
                    // The verdict gives its other figures for one chosen size, so they are
                    // compared at that size alone.
                    if (ver["multiplicador"] == fondeo::MULTIPLICADORES[k]) {
                        EXPECT_EQ(ver["intentos"], esperado.n);
                        cerca(ver["diaria"], esperado.pct(1));
                        cerca(ver["maxima"], esperado.pct(2));
                        cerca(ver["tiempo"], esperado.pct(3));
                        if (esperado.aprobadas.empty()) {
                            EXPECT_TRUE(ver["dias_mediana"].is_null());
                        } else {
                            // Sorts a copy, because the counts are shared by the accounts of the
                            // signature.
                            auto ap = esperado.aprobadas;
                            std::sort(ap.begin(), ap.end());
                            const auto mitad = ap.size() / 2;
                            const double mediana = ap.size() % 2 ? static_cast<double>(ap[mitad])
                                                                 : (static_cast<double>(ap[mitad - 1] + ap[mitad])) / 2.0;
                            EXPECT_EQ(ver["dias_mediana"], static_cast<std::int64_t>(mediana));
                        }
                    }
                    ++c;
                }
                EXPECT_EQ(c == 0, ver.contains("sin_datos"));
                if (c > 0) {
                    EXPECT_EQ(ver["curva"].size(), c);
                }
                con_datos += c;

                // nota_rapida is called without a circular option, so it is compared with the
                // plain counts.
                if (circular) continue;
                // The quick score: the best pass rate at 0.5, 1.0 and 2.0.
                double mejor = 0;
                for (double m : fondeo::MULTIPLICADORES_NOTA) {
                    // Needs the sizes of the score to be among MULTIPLICADORES, since k indexes
                    // the counts made for that list.
                    const auto k = static_cast<std::size_t>(
                        std::find(fondeo::MULTIPLICADORES.begin(), fondeo::MULTIPLICADORES.end(), m) -
                        fondeo::MULTIPLICADORES.begin());
                    if (conteos[k].n >= 20) mejor = std::max(mejor, conteos[k].pct(0));
                }
                if (r.contains("empresa")) {  // a template: reachable through the rule list
                    EXPECT_NEAR(fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns, id) * 100.0, mejor, 0.05 + 1e-9);
                }
            }
        }
    }
    // Guards against a run that passes because its comparisons were skipped for lack of data.
    EXPECT_GT(con_datos, 500u);
}

TEST_F(Oraculo, Detalle) {
    const Json reglas = reglas_prueba();
    const auto v = serie_azar(9, 260, 0.0015, 0.009);
    const auto o = operaciones(v);
    std::size_t con_aprobadas = 0;
    for (const auto& r : reglas) {
        for (double m : {0.5, 1.0, 3.0}) {
            for (bool circular : {false, true}) {
                SCOPED_TRACE(r["id"].get<std::string>() + " x" + std::to_string(m) + (circular ? " circular" : ""));
                const Json d = fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, r, circular, m);
                if (d.contains("sin_datos")) continue;
                const Conteo esperado = cadena_escalar(v, r, m, circular);
                EXPECT_EQ(d["intentos"], esperado.n);
                // With no attempts pct would divide by zero.
                if (esperado.n == 0) continue;
                cerca(d["aprueba"], esperado.pct(0));
                for (int k = 0; k < 4; ++k) cerca(d["motivos"][std::string(fondeo::NOMBRES[k])], esperado.pct(k));
                // Months split the attempts: the sum fails if one is lost or counted twice.
                std::int64_t en_meses = 0;
                for (const auto& mes : d["meses"]) en_meses += mes["intentos"].get<std::int64_t>();
                EXPECT_EQ(en_meses, esperado.n);
                const auto& caminos = d["caminos"];
                EXPECT_EQ(caminos.size(), std::min<std::size_t>(24, static_cast<std::size_t>(esperado.n)));
                for (const auto& c : caminos) {
                    EXPECT_EQ(c["curva"].size(), c["dias"].get<std::size_t>());
                    EXPECT_EQ(c["suelo"].size(), c["dias"].get<std::size_t>());
                }
                // Without passes the quantiles and extremes have no element to read, so the checks
                // for this case end here.
                if (esperado.aprobadas.empty()) {
                    EXPECT_TRUE(d["histograma"].empty());
                    continue;
                }
                ++con_aprobadas;
                const auto& ap = esperado.aprobadas;
                EXPECT_EQ(d["dias"]["mediana"], cuantil(ap, 0.5));
                EXPECT_EQ(d["dias"]["p25"], cuantil(ap, 0.25));
                EXPECT_EQ(d["dias"]["p75"], cuantil(ap, 0.75));
                EXPECT_EQ(d["dias"]["minimo"], *std::min_element(ap.begin(), ap.end()));
                EXPECT_EQ(d["dias"]["maximo"], *std::max_element(ap.begin(), ap.end()));
                // The bins must hold each pass once, including those on a bin edge.
                std::int64_t en_cajas = 0;
                for (const auto& b : d["histograma"]) en_cajas += b["n"].get<std::int64_t>();
                EXPECT_EQ(en_cajas, static_cast<std::int64_t>(ap.size()));
            }
        }
    }
    // Makes sure the duration checks really ran for more than 20 combinations of rule, size and
    // repetition.
    EXPECT_GT(con_aprobadas, 20u);
}

}  // namespace
