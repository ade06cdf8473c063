/*
 * Checks how evaluar() turns a run of trades and a list of rules into verdicts sorted best first.
 * The first tests feed hand-made figures to the separate steps: the cost per pass, the choice of
 * size and the sorting. The later ones run evaluar() on synthetic daily series and check what
 * accounts with one signature share, what happens when data or fields are missing, and which rules
 * apply when no list is given.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "carpeta.hpp"
#include "challenge/examen.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/veredictos.hpp"
#include "common/errores.hpp"
#include "operaciones.hpp"

using comun::Json;
using fondeo::Estadistica;

namespace {

Estadistica estadistica(double m, double aprueba, std::optional<std::int64_t> dias) {
    Estadistica e;
    e.multiplicador = m;
    e.intentos = 100;
    e.aprueba = aprueba;
    e.dias_mediana = dias;
    return e;
}

// A complete record with no daily loss, trailing, lock or minimum days, so the outcome depends
// only on the phases and the maximum loss. Tests erase keys from it to see which ones are
// required.
Json regla(const char* id, Json fases, double perdida_max, double precio = 100) {
    return {{"id", id}, {"empresa", "Prueba"}, {"programa", "P"}, {"cuenta", "10K"}, {"nombre", std::string(id)},
            {"capital", 10000}, {"precio", precio}, {"moneda", "EUR"}, {"fases", fases},
            {"perdida_diaria", nullptr}, {"perdida_max", perdida_max}, {"arrastre", "no"},
            {"bloqueo", nullptr}, {"consistencia", nullptr}, {"dias_min", 0}};
}

TEST(Veredictos, CostePorAprobada) {
    // The cost is price × 100 / pass rate, rounded to a whole number: 250 at 33.3 % is 750.75, so
    // 751. A tie goes to the even number, so 2.5 gives 2. With no passes there is nothing to
    // divide by and no cost.
    struct Caso {
        double aprueba, precio;
        std::optional<std::int64_t> coste;
    } const casos[] = {
        {50.0, 89, 178}, {0.0, 89, std::nullopt}, {33.3, 250, 751}, {100.0, 0, 0}, {40.0, 1, 2} /* 2.5 to even */,
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.aprueba) + " % a " + std::to_string(c.precio));
        EXPECT_EQ(fondeo::coste_por_aprobada(c.precio, c.aprueba), c.coste);
    }
}

TEST(Veredictos, MejorTamano) {
    struct Caso {
        const char* nombre;
        std::vector<Estadistica> candidatos;
        std::size_t elegido;
    };
    // More passes win first, even by 0.1, then fewer median days, then the size nearest 1.0. Sizes
    // 0.5 and 1.5 are equally far from it, so the earlier one stays. A median of 0 days ranks as
    // none and loses even to 300.
    const Caso casos[] = {
        {"0.5 y 1.5 empatados: el primero", {estadistica(0.5, 40, 12), estadistica(1.5, 40, 12)}, 0},
        {"sin aprobadas en ninguno: el 1.0",
         {estadistica(0.25, 0, std::nullopt), estadistica(1.0, 0, std::nullopt), estadistica(2.0, 0, std::nullopt)}, 1},
        {"más aprobadas gana a días y tamaño", {estadistica(1.0, 60, 5), estadistica(6.0, 60.1, 200)}, 1},
        {"a igual aprobación, menos días", {estadistica(1.0, 60, 30), estadistica(3.0, 60, 9)}, 1},
        {"mediana 0 cuenta como sin días", {estadistica(1.0, 60, 0), estadistica(4.0, 60, 300)}, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(fondeo::mejor_tamano(c.candidatos), c.elegido);
    }
}

TEST(Veredictos, OrdenMejoresPrimero) {
    Json v = Json::array({{{"id", "a"}, {"aprueba", 62.5}}, {{"id", "b"}, {"aprueba", 0.0}},
                          {{"id", "c"}, {"sin_datos", true}}, {{"id", "d"}, {"aprueba", 80.1}},
                          {{"id", "e"}, {"sin_datos", true}}, {{"id", "f"}, {"aprueba", 0.0}}});
    fondeo::ordenar_veredictos(v);
    std::vector<std::string> ids;
    for (const auto& x : v) ids.push_back(x["id"]);
    // A record without data ranks as 0 % and ties keep their input order, so c and e stay between
    // b and f.
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "a", "b", "c", "e", "f"}));
}

TEST(Veredictos, CuentasDeUnaFirmaComparten) {
    const auto o = operaciones(serie_azar(21, 400, 0.002, 0.009));
    const Json& plantillas = fondeo::PLANTILLAS();
    Json v = fondeo::evaluar(o.ops, o.desde_ns, o.hasta_ns, plantillas);
    ASSERT_EQ(v.size(), plantillas.size());
    // Verdicts come back sorted by result, not in template order, so they have to be found by id.
    auto buscar = [&](const std::string& id) {
        for (const auto& x : v)
            if (x["id"] == id) return x;
        return Json();
    };
    const Json a = buscar("ftmo2_10k"), b = buscar("ftmo2_200k");
    ASSERT_FALSE(a.contains("sin_datos"));
    // With no passes there would be no cost, and the optional dereferenced below would be empty.
    ASSERT_GT(a["aprueba"].get<double>(), 0.0);
    for (const char* k : {"multiplicador", "intentos", "aprueba", "dias_mediana", "curva"}) EXPECT_EQ(a[k], b[k]) << k;
    EXPECT_EQ(a["coste_por_aprobada"], *fondeo::coste_por_aprobada(89, a["aprueba"]));
    // The pass rate is taken from a on purpose: both accounts share the simulation, and only the
    // price, 89 or 1080, sets their costs apart.
    EXPECT_EQ(b["coste_por_aprobada"], *fondeo::coste_por_aprobada(1080, a["aprueba"]));
    EXPECT_NE(a["coste_por_aprobada"], b["coste_por_aprobada"]);

    std::vector<std::string> claves;
    for (const auto& [k, _] : a.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "nombre", "empresa", "programa", "cuenta", "moneda", "capital",
                                                 "precio", "multiplicador", "intentos", "aprueba", "diaria", "maxima",
                                                 "tiempo", "dias_mediana", "coste_por_aprobada", "curva"}));
    EXPECT_EQ(a["multiplicador"].type(), Json::value_t::number_float);
    // Best first; the order of the rest follows the list.
    for (std::size_t i = 1; i < v.size(); ++i) {
        double antes = v[i - 1].value("aprueba", 0.0), ahora = v[i].value("aprueba", 0.0);
        if (ahora != 0) {
            EXPECT_GE(antes, ahora);
        }
    }
}

TEST(Veredictos, SoloAlgunosTamanosTienenDatos) {
    // 35 days of +0.55 %: small sizes cannot reach a 10 % target in time for 20 starts to finish.
    const auto o = operaciones(std::vector<double>(35, 0.0055));
    Json v = fondeo::evaluar(o.ops, o.desde_ns, o.hasta_ns, Json::array({regla("x", {10}, 10)}));
    ASSERT_EQ(v.size(), 1u);
    // At 1.0 the 10 % target takes 19 days at 0.55 % each, which leaves 17 complete starts in 35
    // days, short of 20. At 1.5 it takes 13 days at 0.825 %, which leaves 23.
    EXPECT_EQ(v[0]["curva"], Json::parse("[[1.5, 100.0], [2.0, 100.0], [3.0, 100.0], [4.0, 100.0], [6.0, 100.0]]"));
    EXPECT_EQ(v[0]["multiplicador"], 6.0);  // all pass: the fewest days wins
    // At size 6 each day adds 3.3 %: three days reach only 9.9 %, so the fourth one passes.
    EXPECT_EQ(v[0]["dias_mediana"], 4);
    EXPECT_EQ(v[0]["coste_por_aprobada"], 100);
}

TEST(Veredictos, SinDatosYCamposAusentes) {
    const auto o = operaciones(serie_azar(3, 300, 0.002, 0.008));
    Json sin_moneda = regla("sin_moneda", {8}, 10);
    sin_moneda.erase("moneda");
    sin_moneda.erase("empresa");
    sin_moneda.erase("precio");
    Json v = fondeo::evaluar(o.ops, o.desde_ns, o.hasta_ns, Json::array({sin_moneda}));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]["moneda"], "USD");
    EXPECT_TRUE(v[0]["empresa"].is_null());
    EXPECT_TRUE(v[0]["precio"].is_null());
    // A missing price counts as 0 in the cost, but a cost exists only if some start passed.
    if (v[0]["aprueba"] != 0.0) {
        EXPECT_EQ(v[0]["coste_por_aprobada"], 0);
    }

    // Ten days: no size finishes 20 starts.
    const auto corta = operaciones(std::vector<double>(10, 0.001));
    Json w = fondeo::evaluar(corta.ops, corta.desde_ns, corta.hasta_ns, Json::array({regla("corta", {8}, 10)}));
    // A verdict without data carries only the naming fields and the flag, so readers must check
    // sin_datos before using any figure.
    EXPECT_EQ(w, Json::parse(R"([{"id": "corta", "nombre": "corta", "empresa": "Prueba", "programa": "P",
                                  "cuenta": "10K", "sin_datos": true}])"));

    EXPECT_EQ(fondeo::evaluar({}, corta.desde_ns, corta.hasta_ns), Json::array());
    // One incomplete rule makes the whole call throw, even when a complete rule comes before it.
    for (const char* k : {"id", "nombre", "capital", "fases", "perdida_max"}) {
        Json falta = regla("falta", {8}, 10);
        falta.erase(k);
        EXPECT_THROW(fondeo::evaluar(o.ops, o.desde_ns, o.hasta_ns, Json::array({regla("bien", {8}, 10), falta})),
                     comun::Error)
            << k;
    }
}

TEST(Veredictos, CircularTerminaCadaInicio) {
    const auto o = operaciones(serie_azar(5, 60, 0.001, 0.006));
    Json v = fondeo::evaluar(o.ops, o.desde_ns, o.hasta_ns, Json::array({fondeo::PLANTILLAS()[0]}), true);
    ASSERT_EQ(v.size(), 1u);
    // With the last argument true, each of the 60 days counts as a finished start, so every size
    // has enough data for the curve.
    EXPECT_EQ(v[0]["intentos"], 60);
    EXPECT_EQ(v[0]["curva"].size(), fondeo::MULTIPLICADORES.size());
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the test that needs the data folder
// has a suite of its own.
class VeredictosLista : public CarpetaDatos {};

TEST_F(VeredictosLista, ListaVaciaUsaLasReglasActuales) {
    const auto o = operaciones(serie_azar(8, 120, 0.002, 0.008));
    // Leaving the list out and passing an empty one mean the same: the current rules, which are
    // the templates while no file is saved.
    EXPECT_EQ(fondeo::evaluar(o.ops, o.desde_ns, o.hasta_ns).size(), fondeo::PLANTILLAS().size());
    EXPECT_EQ(fondeo::evaluar(o.ops, o.desde_ns, o.hasta_ns, Json::array()).size(), fondeo::PLANTILLAS().size());
}

}  // namespace
