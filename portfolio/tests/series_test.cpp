/*
 * Checks how a strategy's trades become a daily series and how that series is cached on disk.
 * Tests build an Entorno for a temporary folder and a table-driven loader, register strategies
 * with poner, call cartera::serie or cartera::construir, and read the file back through cache().
 * The counters corridas and cargas tell a cached answer from a new laboratory run. The loader and
 * the writer are global hooks, so a test that replaces the writer resets it after the call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "common/numeros.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/genoma.hpp"
#include "portfolio/tests/fixtura.hpp"

namespace {

using namespace prueba_cartera;

// The library's log1p, as the code under test calls it (a constant would be folded exactly).
double ln1p(double x) {
    volatile double v = x;
    return std::log1p(v);
}

// Parses the file anew on each call, so checks see what reached the disk. The file must exist,
// because the optional is dereferenced.
Json cache() { return comun::leer_json(*comun::leer_texto(cartera::CACHE())); }

// NAN on a missing day makes the caller's numeric comparison fail as well.
double en_dia(const cartera::Serie& s, const std::string& fecha) {
    const auto d = cartera::dia_de_fecha(fecha);
    for (std::size_t i = 0; i < s.dias.size(); ++i)
        if (s.dias[i] == d) return s.v[i];
    ADD_FAILURE() << "sin día " << fecha;
    return NAN;
}

// Exactly one match is required, so a repeated day fails too.
bool tiene(const cartera::Serie& s, const std::string& fecha) {
    return std::count(s.dias.begin(), s.dias.end(), cartera::dia_de_fecha(fecha)) == 1;
}

// Returns of one UTC day multiply: 1.01 * 1.02 - 1 = 0.0302. The cache holds the sum of logarithms
// instead, and the exact comparison repeats the additions in the same order, starting from 0.0.
TEST(Serie, DosOperacionesDelMismoDiaSeCompuestan) {
    Entorno e;
    e.poner("G00001", {op(ns("2020-02-04", 9), 0.01), op(ns("2020-02-04", 23.5), 0.02)});
    const auto [s, corte] = cartera::serie("G00001");
    EXPECT_NEAR(en_dia(s, "2020-02-04"), 0.0302, 1e-12);
    EXPECT_EQ(corte, "2020-06-01");
    const Json dias = cache().begin().value()["dias"];
    EXPECT_EQ(dias.size(), 1u);
    EXPECT_EQ(dias["2020-02-04"].get<double>(), 0.0 + ln1p(0.01) + ln1p(0.02));
}

// The logarithm of 1 + r does not exist for r = -1.5, so the loss is held at -0.99 before log1p,
// which gives about -4.605.
TEST(Serie, PerdidaMayorQueNoventaYNueveSeTopa) {
    Entorno e;
    e.poner("G00001", {op(ns("2020-02-05", 12), -1.5)});
    const auto [s, corte] = cartera::serie("G00001");
    EXPECT_NEAR(en_dia(s, "2020-02-05"), -0.99, 1e-12);
    EXPECT_EQ(cache().begin().value()["dias"]["2020-02-05"].get<double>(), ln1p(-0.99));
}

// The grid is the weekdays plus the days on which a trade closed. The two Saturdays with closes
// are in; Sunday 02-09 and Saturday 02-22, without any, are out.
TEST(Serie, RejillaDeDiasLaborablesYDiasConCierre) {
    Entorno e;
    // 2020-02-08 is a Saturday; 22:00 in New York on Friday 2020-02-14 is 03:00 UTC on Saturday.
    e.poner("G00001", {op(ns("2020-02-08", 10), 0.01), op(ns("2020-02-15", 3), 0.02)});
    const auto [s, corte] = cartera::serie("G00001");
    EXPECT_TRUE(tiene(s, "2020-02-08"));
    EXPECT_TRUE(tiene(s, "2020-02-15"));
    EXPECT_FALSE(tiene(s, "2020-02-09"));
    EXPECT_FALSE(tiene(s, "2020-02-22"));
    EXPECT_EQ(s.dias.front(), cartera::dia_de_fecha("2020-01-06"));
    EXPECT_EQ(s.dias.back(), cartera::dia_de_fecha("2020-09-02"));  // the reserve's first day
    EXPECT_EQ(s.v.back(), 0.0);
    EXPECT_TRUE(std::is_sorted(s.dias.begin(), s.dias.end()));
}

// Fourteen calendar days hold ten weekdays, and the Sunday at the end adds none. Zero days are
// filled in on reading: the cache keeps only days with trades, here an empty object.
TEST(Serie, SinOperacionesCerosEnCadaDiaLaborable) {
    Entorno e;
    e.poner("G00001", {}, "2020-01-06", "2020-01-13", "2020-01-19");  // Monday to Sunday
    const auto [s, corte] = cartera::serie("G00001");
    EXPECT_EQ(s.dias.size(), 10u);
    for (double v : s.v) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(cache().begin().value()["dias"], Json::object());
}

// The key joins id, genome key, start and end in nanoseconds, so a change in any of them misses
// the cache. The blind part's start is stored in the entry but is not in the key.
TEST(Cache, ClaveYEntrada) {
    Entorno e;
    e.poner("G00012", {op(ns("2020-02-04", 9), 0.01)});
    cartera::serie("G00012");
    const Json c = cache();
    ASSERT_EQ(c.size(), 1u);
    const std::string clave = "G00012|" + generador::clave(genoma()) + "|" + comun::texto_entero(ns("2020-01-06")) +
                              "|" + comun::texto_entero(ns("2020-09-02"));
    EXPECT_EQ(c.begin().key(), clave);
    EXPECT_EQ(comun::escribir_json(c[clave]),
              R"({"desde": "2020-01-06", "hasta": "2020-09-02", "dias": {"2020-02-04": )" +
                  comun::repr(ln1p(0.01)) + R"(}, "corte": "2020-06-01"})");
}

TEST(Cache, SegundaLlamadaNoCorreNiEscribe) {
    Entorno e;
    auto& lab = e.poner("G00001", {op(ns("2020-02-04", 9), 0.01)});
    const auto primera = cartera::serie("G00001");
    const auto bytes = comun::leer_texto(cartera::CACHE());
    const auto huella = comun::huella(cartera::CACHE());
    const auto segunda = cartera::serie("G00001");
    EXPECT_EQ(lab.corridas, 1);
    EXPECT_EQ(e.cargas["G00001"], 2);  // loaded on every call: the key needs the current genome
    EXPECT_EQ(comun::leer_texto(cartera::CACHE()), bytes);
    EXPECT_EQ(comun::huella(cartera::CACHE()), huella);
    EXPECT_EQ(segunda.first.v, primera.first.v);
    EXPECT_EQ(segunda.second, primera.second);
}

TEST(Cache, NuevoTramoReemplazaSoloLaEntradaDeEseId) {
    Entorno e;
    e.poner("G00001", {op(ns("2020-02-04", 9), 0.01)});
    e.poner("G00002", {op(ns("2020-02-05", 9), 0.01)});
    cartera::serie("G00001");
    cartera::serie("G00002");
    // Entries follow the order of the two calls above, so the second one belongs to G00002.
    const std::string otra = std::next(cache().begin()).key();
    auto& lab = e.poner("G00001", {op(ns("2020-02-04", 9), 0.01)}, "2020-01-06", "2020-06-01", "2020-09-09");
    cartera::serie("G00001");
    // poner installed a new laboratory with its counter at zero, so 1 means the longer period was
    // run again.
    EXPECT_EQ(lab.corridas, 1);
    const Json c = cache();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(c.contains(otra));
    // The bar in the prefix ends the id, so a longer id with the same beginning would not be
    // counted.
    int de_uno = 0;
    for (const auto& [k, v] : c.items()) de_uno += k.starts_with("G00001|");
    EXPECT_EQ(de_uno, 1);
    EXPECT_EQ(c[std::string("G00001|") + generador::clave(genoma()) + "|" + comun::texto_entero(ns("2020-01-06")) +
                "|" + comun::texto_entero(ns("2020-09-09"))]["hasta"],
              "2020-09-09");
}

TEST(Cache, JsonInvalidoCuentaVacioYSeSobrescribe) {
    Entorno e;
    e.poner("G00001", {});
    std::filesystem::create_directories(cartera::CARPETA());
    comun::escribir_atomico(cartera::CACHE(), "{roto");
    cartera::serie("G00001");
    EXPECT_EQ(cache().size(), 1u);
}

// The hook counts writes and must call escribir, or no file would appear. The unknown id lands in
// errores without stopping the other three from being cached.
TEST(Cache, UnaConstruccionEscribeUnaVezTrasLaUltimaSerie) {
    Entorno e;
    for (const char* id : {"G00001", "G00002", "G00003"}) e.poner(id, {op(ns("2020-02-04", 9), 0.01)});
    int escrituras = 0;
    generador::fijar_escritor([&](const std::filesystem::path&, const std::function<void()>& escribir) {
        ++escrituras;
        escribir();
    });
    const Json r = cartera::construir(Json::parse(R"({"ids": ["G00001", "G00002", "G00003", "G00009"]})"));
    generador::fijar_escritor(nullptr);
    EXPECT_EQ(escrituras, 1);
    EXPECT_EQ(cache().size(), 3u);
    EXPECT_EQ(r["errores"]["G00009"], "Parada: No encuentro G00009");
}

// A failed write is thrown to the caller, unlike a failed load, which is only listed in errores.
// This hook never calls the function it is given, so the old content survives only if writing goes
// through the hook.
TEST(Cache, EscrituraFallidaHaceFallarLaConstruccionYDejaElArchivo) {
    Entorno e;
    for (const char* id : {"G00001", "G00002"}) e.poner(id, {op(ns("2020-02-04", 9), 0.01)});
    std::filesystem::create_directories(cartera::CARPETA());
    comun::escribir_atomico(cartera::CACHE(), "{}");
    generador::fijar_escritor(
        [](const std::filesystem::path&, const std::function<void()>&) { throw comun::ErrorArchivo("disco lleno"); });
    EXPECT_THROW(cartera::construir(Json::parse(R"({"ids": ["G00001", "G00002"]})")), comun::ErrorArchivo);
    generador::fijar_escritor(nullptr);
    EXPECT_EQ(comun::leer_texto(cartera::CACHE()), "{}");
}

TEST(Cache, IdDesconocidoTerminaConLaParadaDelCargador) {
    Entorno e;
    try {
        cartera::serie("G99999");
        FAIL() << "sin parada";
    } catch (const cartera::Parada& p) {
        EXPECT_EQ(p.texto(), "No encuentro G99999");
    }
    // The stand-in loader over an empty bank and no archives stops the same way.
    cartera::fijar_cargador(nullptr);
    try {
        cartera::serie("G99999");
        FAIL() << "sin parada";
    } catch (const cartera::Parada& p) {
        EXPECT_EQ(p.texto(), "No encuentro G99999");
    }
}

}  // namespace
