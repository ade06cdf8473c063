#include <gtest/gtest.h>

#include "challenge/lote.hpp"
#include "challenge/plantillas.hpp"
#include "common/azar.hpp"

using comun::Json;
using fondeo::Base;
using fondeo::Codigo;

namespace {

// A noisy daily series with flat days and now and then a large loss or gain.
std::vector<double> serie(std::uint64_t semilla, std::size_t n, double media, double desvio) {
    comun::Azar azar(semilla);
    std::vector<double> v(n);
    for (auto& x : v) {
        double u = azar.uniforme();
        if (u < 0.15) x = 0.0;
        else if (u < 0.18) x = azar.normal(0.0, 6 * desvio);
        else x = azar.normal(media, desvio);
    }
    return v;
}

// Rules beyond the templates that reach every branch: three phases, a minimum of days with
// consistency, a negative lock, a daily limit of 0, no daily limit with a fixed floor.
Json reglas_extra() {
    return Json::parse(R"([
      {"id": "tres", "capital": 20000, "precio": 10, "fases": [3, 2, 1], "perdida_diaria": 2, "perdida_max": 4,
       "arrastre": "cierre", "bloqueo": 1.5, "consistencia": null, "dias_min": 2},
      {"id": "constante", "capital": 50000, "precio": 99.5, "fases": [4], "perdida_diaria": null, "perdida_max": 6,
       "arrastre": "no", "bloqueo": null, "consistencia": 30, "dias_min": 6},
      {"id": "negativo", "capital": 10000, "fases": [2], "perdida_max": 3, "arrastre": "cierre", "bloqueo": -1},
      {"id": "cero", "capital": 10000, "precio": 1, "fases": [1.5], "perdida_diaria": 0, "perdida_max": 2}
    ])");
}

TEST(ExamenLote, IgualAlExamenDiaADia) {
    Json reglas = fondeo::PLANTILLAS();
    for (const auto& r : reglas_extra()) reglas.push_back(r);
    const std::vector<std::vector<double>> series = {
        serie(1, 45, 0.002, 0.01),  serie(2, 280, 0.001, 0.008), serie(3, 600, 0.0015, 0.012),
        serie(4, 150, -0.001, 0.004), serie(5, 90, 0.0005, 0.002),
    };
    std::size_t con_datos = 0, comparados = 0;
    std::size_t vistos[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < series.size(); ++k) {
        for (bool circular : {false, true}) {
            auto lote = fondeo::examen_lote(series[k], reglas, fondeo::MULTIPLICADORES, circular);
            EXPECT_EQ(lote.size(), reglas.size() * fondeo::MULTIPLICADORES.size());
            for (const auto& r : reglas) {
                for (double m : fondeo::MULTIPLICADORES) {
                    SCOPED_TRACE("serie " + std::to_string(k) + (circular ? " circular " : " ") +
                                 r["id"].get<std::string>() + " x" + std::to_string(m));
                    auto esperado = fondeo::examen(series[k], r, m, circular);
                    const auto& obtenido = lote.at({r["id"].get<std::string>(), m});
                    ASSERT_EQ(obtenido.has_value(), esperado.has_value());
                    ++comparados;
                    if (!esperado) continue;
                    ++con_datos;
                    vistos[0] += esperado->aprueba > 0;
                    vistos[1] += esperado->diaria > 0;
                    vistos[2] += esperado->maxima > 0;
                    vistos[3] += esperado->tiempo > 0;
                    EXPECT_EQ(fondeo::a_json(*obtenido), fondeo::a_json(*esperado));
                    if (circular) {
                        EXPECT_EQ(obtenido->intentos, static_cast<std::int64_t>(series[k].size()));
                    }
                }
            }
        }
    }
    // The series must exercise the statistics, not only the null entries.
    EXPECT_GT(con_datos, comparados / 2);
    for (auto n : vistos) EXPECT_GT(n, 20u);
}

TEST(ExamenLote, ClavesRepetidasYSinSerie) {
    Json una = Json::array({fondeo::PLANTILLAS()[0]});
    const double mults[] = {1.0, 1.0, 2.0};
    auto lote = fondeo::examen_lote(serie(7, 100, 0.002, 0.01), una, mults);
    EXPECT_EQ(lote.size(), 2u);
    EXPECT_EQ(lote.count({"ftmo2_10k", 1.0}), 1u);
    auto vacio = fondeo::examen_lote(std::vector<double>{}, una, mults, true);
    ASSERT_EQ(vacio.size(), 2u);
    EXPECT_FALSE(vacio.begin()->second.has_value());
    Json sin_id = una;
    sin_id[0].erase("id");
    EXPECT_ANY_THROW(fondeo::examen_lote(serie(7, 100, 0.002, 0.01), sin_id, mults));
}

TEST(Base, CodigosDeLaFase) {
    fondeo::Regla r;
    r.capital = 1;
    r.perdida_max = 5;
    r.perdida_diaria = 5;
    r.fases = {3};
    // Row 0: +3 % passes on its first day. Row 1: -6 % breaks the daily limit and the floor.
    // The rest of the rows never decide: near the end they are unfinished.
    const std::vector<double> v = {0.03, -0.06, 0.001, 0.0, -0.001};
    const Base B(v);
    auto f = B.fase(r, 1.0, std::vector<double>{3, 0.05});
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].cod, (std::vector<Codigo>{Codigo::aprueba, Codigo::diaria, Codigo::sin_terminar,
                                              Codigo::sin_terminar, Codigo::sin_terminar}));
    EXPECT_EQ(f[0].sig, (std::vector<std::int64_t>{1, 2, 5, 5, 5}));
    EXPECT_EQ(f[1].cod[2], Codigo::aprueba);
    EXPECT_EQ(f[1].sig[2], 3);
    EXPECT_EQ(B.largo(0), 5);

    // The same day meets the target and breaks a trailing floor: the floor wins.
    fondeo::Regla t;
    t.capital = 1;
    t.perdida_max = 5;
    t.cierre = true;
    t.dias_min = 3;
    t.fases = {1};
    const Base C(std::vector<double>{0.07, 0.01, -0.05});
    EXPECT_EQ(C.fila(0, t, 1.0, 1), (fondeo::FinFase{Codigo::maxima, 3}));
    // Without a daily limit a large loss is judged by the floor only.
    t.perdida_max = 50;
    const Base D(std::vector<double>{-0.2, -0.31});
    EXPECT_EQ(D.fila(0, t, 1.0, 1), (fondeo::FinFase{Codigo::maxima, 2}));
}

TEST(Base, CadenaYFinDeSerie) {
    fondeo::Regla r;
    r.capital = 1;
    r.perdida_max = 10;
    r.fases = {2, 2};
    // Each phase takes two days of +1 %; an attempt needs four.
    const Base B(std::vector<double>(6, 0.01));
    const std::int64_t inicios[] = {0, 1, 2, 3, 5};
    auto c = fondeo::cadena(B, inicios, r, 1.0);
    EXPECT_EQ(c.est, (std::vector<Codigo>{Codigo::aprueba, Codigo::aprueba, Codigo::aprueba, Codigo::sin_terminar,
                                          Codigo::sin_terminar}));
    EXPECT_EQ(c.fin, (std::vector<std::int64_t>{4, 5, 6, 6, 6}));
    // A chain whose next phase would start at the end of the series is unfinished.
    const Base C(std::vector<double>(4, 0.01));
    const std::int64_t dos[] = {2};
    auto d = fondeo::cadena(C, dos, r, 1.0);
    EXPECT_EQ(d.est[0], Codigo::sin_terminar);
    EXPECT_EQ(d.fin[0], 4);
}

}  // namespace
