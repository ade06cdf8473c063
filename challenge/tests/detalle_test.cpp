/*
 * Checks the challenge detail against small series whose results can be worked out by hand. The
 * first tests cover the histogram and the choice of sample paths alone; the rest build trades from
 * a list of daily returns, run detalle on them and compare counts, months, curves and floors. Most
 * records come from regla, so a case changes just the targets, the loss limit or the trailing
 * floor. The last two arguments of detalle are the size to detail and the most paths to return,
 * and the one before them makes the series circular.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "challenge/detalle.hpp"
#include "challenge/examen.hpp"
#include "challenge/plantillas.hpp"
#include "common/errores.hpp"
#include "operaciones.hpp"

using comun::Json;

namespace {

// A 10K account costing 90 with no daily limit, consistency rule or minimum days, so that only the
// targets and the overall loss can end an attempt.
Json regla(Json fases, Json perdida_max, const char* arrastre = "no", Json bloqueo = nullptr) {
    return {{"id", "prueba"}, {"empresa", "Prueba"}, {"programa", "P"}, {"cuenta", "10K"}, {"nombre", "Prueba"},
            {"capital", 10000}, {"precio", 90}, {"moneda", "USD"}, {"fases", fases}, {"perdida_diaria", nullptr},
            {"perdida_max", perdida_max}, {"arrastre", arrastre}, {"bloqueo", bloqueo}, {"consistencia", nullptr},
            {"dias_min", 0}};
}

TEST(Detalle, Histograma) {
    struct Caso {
        const char* nombre;
        std::vector<std::int64_t> duraciones;
        const char* esperado;
    };
    const Caso casos[] = {
        {"todas en un día", {1, 1, 1}, R"([{"desde": 0, "hasta": 1, "n": 3}])"},
        {"ninguna", {}, "[]"},
        {"bordes repetidos quitados, el mayor en la última caja", {5, 1, 4},
         R"([{"desde": 0, "hasta": 1, "n": 0}, {"desde": 1, "hasta": 2, "n": 1}, {"desde": 2, "hasta": 3, "n": 0},
             {"desde": 3, "hasta": 4, "n": 0}, {"desde": 4, "hasta": 5, "n": 2}])"},
    };
    // A bin includes its lower edge, and only the last one includes its upper edge. For {5, 1, 4}
    // the edges are twelfths of 5 rounded to whole days, which leaves 0 to 5 once repeats go; 4
    // and 5 then share the last bin.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(fondeo::histograma(c.duraciones), Json::parse(c.esperado));
    }
    // Twelve bins of two days: 24 falls in the last one, 12 opens the seventh.
    Json h = fondeo::histograma(std::vector<std::int64_t>{24, 12});
    ASSERT_EQ(h.size(), 12u);
    EXPECT_EQ(h[11], Json::parse(R"({"desde": 22, "hasta": 24, "n": 1})"));
    EXPECT_EQ(h[6], Json::parse(R"({"desde": 12, "hasta": 14, "n": 1})"));
}

TEST(Detalle, PosicionesDeEjemplo) {
    struct Caso {
        std::size_t n, k;
        std::vector<std::size_t> esperado;
    } const casos[] = {
        {10, 1, {0}}, {10, 4, {0, 3, 6, 9}}, {10, 3, {0, 4, 9}}, {5, 0, {}}, {3, 24, {0, 1, 2}}, {0, 24, {}},
    };
    // The first and last positions are both taken: four out of ten are 9 / 3 = 3 apart. Three out
    // of ten puts the middle at 4.5, expected as 4, and asking for more than there are returns
    // them all.
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.n) + " de " + std::to_string(c.k));
        EXPECT_EQ(fondeo::posiciones_ejemplo(c.n, c.k), c.esperado);
    }
}

TEST(Detalle, SinOperacionesYSinDatos) {
    const auto o = operaciones(std::vector<double>(19, 0.2));
    // No trades at all gives null, which is distinct from the sin_datos object for too few
    // finished attempts.
    EXPECT_TRUE(fondeo::detalle({}, o.desde_ns, o.hasta_ns, regla({10}, 10)).is_null());
    // 19 days: at most 19 finished attempts at any size.
    EXPECT_EQ(fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10)), Json::parse(R"({"sin_datos": true})"));
    // 20 are enough.
    const auto veinte = operaciones(std::vector<double>(20, 0.2));
    Json d = fondeo::detalle(veinte.ops, veinte.desde_ns, veinte.hasta_ns, regla({10}, 10));
    EXPECT_EQ(d["intentos"], 20);
    for (const char* k : {"id", "capital", "fases", "perdida_max"}) {
        // The record is rebuilt on each pass so that one key is missing at a time. firma itself
        // asks only for fases and perdida_max, but detalle must refuse a record without id or
        // capital too.
        Json r = regla({10}, 10);
        r.erase(k);
        EXPECT_THROW(fondeo::detalle(veinte.ops, veinte.desde_ns, veinte.hasta_ns, r), comun::Error) << k;
    }
}

TEST(Detalle, TodasAprobadasEnUnDia) {
    // +11 % a day against a 10 % target: from 1.0 up every start passes on its own day.
    const auto o = operaciones(std::vector<double>(30, 0.11));
    Json d = fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10));
    // 1.0 and the larger sizes all pass every start in one day, and the earliest of them in
    // MULTIPLICADORES wins the tie. At 0.75 a day gives 8.25 %, short of the target.
    EXPECT_EQ(d["mejor"], 1.0);
    EXPECT_EQ(d["multiplicador"], 1.0);
    EXPECT_EQ(d["intentos"], 30);
    EXPECT_EQ(d["aprueba"], 100.0);
    EXPECT_EQ(d["histograma"], Json::parse(R"([{"desde": 0, "hasta": 1, "n": 30}])"));
    EXPECT_EQ(d["dias"], Json::parse(R"({"mediana": 1, "p25": 1, "p75": 1, "minimo": 1, "maximo": 1})"));
    EXPECT_EQ(d["motivos"], Json::parse(R"({"aprueba": 100.0, "diaria": 0.0, "maxima": 0.0, "tiempo": 0.0})"));
    // With every attempt passing, the cost is just the price of one account.
    EXPECT_EQ(d["coste"], 90);
    // The series has one entry per weekday from Monday 1 January 2024: 23 fall in January and the
    // other 7 reach 9 February.
    EXPECT_EQ(d["meses"], Json::parse(R"([{"mes": "2024-01", "intentos": 23, "aprueba": 100.0},
                                         {"mes": "2024-02", "intentos": 7, "aprueba": 100.0}])"));
    EXPECT_EQ(d["desde"], "2024-01-01");
    EXPECT_EQ(d["hasta"], "2024-02-09");
    EXPECT_EQ(d["objetivos"], Json::parse("[10.0]"));
    EXPECT_EQ(d["perdida_max"], 10);
    EXPECT_EQ(d["caminos"].size(), 24u);
    EXPECT_EQ(d["caminos"][0], Json::parse(R"({"inicio": "2024-01-01", "resultado": "aprueba", "dias": 1,
                                               "curva": [11.0], "suelo": [-10.0], "fases": []})"));
    std::vector<std::string> claves;
    for (const auto& [k, _] : d.items()) claves.push_back(k);
    // The order of the keys is compared as well as their names, so moving a field in the output
    // fails here.
    EXPECT_EQ(claves, (std::vector<std::string>{"regla", "multiplicador", "mejor", "curva", "intentos", "aprueba",
                                                 "motivos", "dias", "histograma", "meses", "caminos", "objetivos",
                                                 "perdida_max", "coste", "desde", "hasta"}));
    // A size outside the table details the best one; a size of the table is detailed as asked.
    EXPECT_EQ(fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10), false, 1.25)["multiplicador"], 1.0);
    Json medio = fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10), false, 0.5);
    EXPECT_EQ(medio["multiplicador"], 0.5);
    // At half size a day adds 5.5 %, so the 10 % target takes two days.
    EXPECT_EQ(medio["dias"]["maximo"], 2);
}

TEST(Detalle, DiasYCuartiles) {
    // +1.1 % a day against 10 %: ten days; the last nine starts cannot finish.
    const auto o = operaciones(std::vector<double>(35, 0.011));
    Json d = fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10), false, 1.0);
    // Nine days add 9.9 % and the tenth reaches 11 %, so 35 days leave 35 - 9 = 26 starts with
    // room to finish.
    EXPECT_EQ(d["intentos"], 26);
    EXPECT_EQ(d["dias"]["mediana"], 10);
    // Edges 0 to 10 rounded from twelfths: 2.5 and 7.5 go to the even 2 and 8.
    const Json& h = d["histograma"];
    // The thirteen rounded edges reduce to the eleven values 0 to 10, hence ten bins instead of
    // twelve.
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h.back(), Json::parse(R"({"desde": 9, "hasta": 10, "n": 26})"));
    EXPECT_EQ(d["caminos"].size(), 24u);
    EXPECT_EQ(d["caminos"].back()["inicio"], "2024-02-05");  // the 26th weekday
    for (const auto& c : d["caminos"]) {
        EXPECT_EQ(c["dias"], 10);
        EXPECT_EQ(c["curva"].size(), 10u);
    }
    EXPECT_TRUE(fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10), false, 1.0, 0)["caminos"].empty());
    EXPECT_EQ(fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10), false, 1.0, 100)["caminos"].size(), 26u);
    // A size with no finished attempt (37 days needed at 0.25) is still detailed.
    Json nada = fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({10}, 10), false, 0.25);
    // With nothing finished the rates, the median and the cost are null rather than 0, since 0
    // would read as every attempt failing.
    EXPECT_EQ(nada["intentos"], 0);
    EXPECT_TRUE(nada["aprueba"].is_null());
    EXPECT_TRUE(nada["motivos"].empty());
    EXPECT_TRUE(nada["dias"]["mediana"].is_null());
    EXPECT_TRUE(nada["histograma"].empty());
    EXPECT_TRUE(nada["meses"].empty());
    EXPECT_TRUE(nada["caminos"].empty());
    EXPECT_TRUE(nada["coste"].is_null());
}

TEST(Detalle, CircularCadaInicioTermina) {
    // Eight copies of 100 days make 800, enough for the 99 days before the last start plus two
    // phases of MAX_DIAS, 99 + 520 = 619.
    EXPECT_EQ(fondeo::repeticiones(100, 2), 8);
    const auto o = operaciones(serie_azar(41, 100, 0.0015, 0.008));
    Json d = fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, fondeo::PLANTILLAS()[0], true, 1.0, 200);
    // No start is lost at the end of the series, unlike in the linear cases, because an attempt
    // runs on into the next copy.
    EXPECT_EQ(d["intentos"], 100);
    EXPECT_EQ(d["caminos"].size(), 100u);
    EXPECT_EQ(d["hasta"], fondeo::fecha_texto(o.hasta_ns));
    std::int64_t por_meses = 0;
    for (const auto& m : d["meses"]) por_meses += m["intentos"].get<std::int64_t>();
    // Each start must be counted in exactly one month, also when its attempt runs past the end of
    // the series.
    EXPECT_EQ(por_meses, 100);
}

TEST(Detalle, CaminosPorFases) {
    // Two phases of 5 % and 3 %: +2.5 % days pass them in 2 + 2 days; a -12 % day fails phase one.
    std::vector<double> v(30, 0.026);
    v[25] = -0.13;
    const auto o = operaciones(v);
    Json d = fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, regla({5, 3}, 10), false, 1.0, 100);
    const Json& caminos = d["caminos"];
    // A passing attempt takes four days, so start 26 is the last that fits, using days 26 to 29.
    ASSERT_EQ(caminos.size(), 27u);  // starts 27 to 29 cannot finish
    EXPECT_EQ(caminos[0]["resultado"], "aprueba");
    EXPECT_EQ(caminos[0]["fases"], Json::parse("[2]"));
    // The curve starts again from zero in the second phase: 5.2 closes the first, and the next day
    // shows 2.6, not 7.8. fases holds the day count at which the first phase ended.
    EXPECT_EQ(caminos[0]["curva"], Json::parse("[2.6, 5.2, 2.6, 5.2]"));
    EXPECT_EQ(caminos[0]["dias"], 4);
    // Start 24: one good day, then the loss.
    EXPECT_EQ(caminos[24]["resultado"], "maxima");
    EXPECT_EQ(caminos[24]["fases"], Json::array());
    EXPECT_EQ(caminos[24]["curva"], Json::parse("[2.6, -10.4]"));
    // Start 22: phase one passes, phase two fails on the loss.
    EXPECT_EQ(caminos[22]["resultado"], "maxima");
    EXPECT_EQ(caminos[22]["fases"], Json::parse("[2]"));
    EXPECT_EQ(caminos[22]["curva"], Json::parse("[2.6, 5.2, 2.6, -10.4]"));
}

TEST(Detalle, SueloDeLosCaminos) {
    // The floor on each day is the one the previous close set: from -5 it trails the best close
    // of the phase, never above the lock of 3 %.
    std::vector<double> v(30, 0.0);
    v[0] = 0.02, v[1] = 0.01, v[2] = -0.01, v[3] = 0.03, v[4] = 0.04;
    const auto o = operaciones(v);
    struct Caso {
        const char* nombre;
        Json regla;
        const char* suelo;
    };
    // The closes add up to 2, 3, 2, 5 and then 9. The floor is the best earlier close minus 5: -3,
    // -2, still -2 after the dip, 0, and then 4, which the lock holds at 3. Without a trailing
    // floor the lock of 3 changes nothing.
    const Caso casos[] = {
        {"cierre con bloqueo 3", regla({50}, 5, "cierre", 3), "[-5.0, -3.0, -2.0, -2.0, 0.0, 3.0, 3.0]"},
        {"cierre sin bloqueo", regla({50}, 5, "cierre"), "[-5.0, -3.0, -2.0, -2.0, 0.0, 4.0, 4.0]"},
        {"sin arrastre", regla({50}, 5, "no", 3), "[-5.0, -5.0, -5.0, -5.0, -5.0, -5.0, -5.0]"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The 50 % target keeps the attempt open well beyond the seven days compared, and a limit
        // of one path returns the first start.
        Json d = fondeo::detalle(o.ops, o.desde_ns, o.hasta_ns, c.regla, true, 1.0, 1);
        ASSERT_EQ(d["caminos"].size(), 1u);
        const Json& suelo = d["caminos"][0]["suelo"];
        ASSERT_GE(suelo.size(), 7u);
        EXPECT_EQ(Json(std::vector<Json>(suelo.begin(), suelo.begin() + 7)), Json::parse(c.suelo));
    }
}

}  // namespace
