/*
 * Checks the quick score, the best pass rate over three sizes given as a fraction. nota_de is
 * tested on hand-made statistics; nota_rapida is tested on trades, with its rule looked up by id
 * in the current rule list. Saving rules changes that list for later calls, so the order of saves
 * and scores within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "carpeta.hpp"
#include "challenge/examen.hpp"
#include "challenge/nota.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "operaciones.hpp"

using comun::Json;
using fondeo::Estadistica;

namespace {

std::optional<Estadistica> aprobadas(double m, double aprueba) {
    Estadistica e;
    e.multiplicador = m;
    e.intentos = 60;
    e.aprueba = aprueba;
    return e;
}

TEST(NotaRapida, MejorAprobacionEnFraccion) {
    struct Caso {
        const char* nombre;
        // One slot per size, 0.5, 1.0 and 2.0; an empty slot means no statistic and cannot win.
        std::array<std::optional<Estadistica>, 3> por_tamano;
        double nota;
    };
    const Caso casos[] = {
        {"41.7 y 55.0, sin datos en 2.0", {aprobadas(0.5, 41.7), aprobadas(1.0, 55.0), std::nullopt}, 0.55},
        {"ninguno con datos", {std::nullopt, std::nullopt, std::nullopt}, 0.0},
        {"todos a 0", {aprobadas(0.5, 0.0), aprobadas(1.0, 0.0), aprobadas(2.0, 0.0)}, 0.0},
        {"el mayor al final", {aprobadas(0.5, 10.0), aprobadas(1.0, 20.0), aprobadas(2.0, 55.7)}, 0.557},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_DOUBLE_EQ(fondeo::nota_de(c.por_tamano), c.nota);
    }
}

// GoogleTest rejects a suite that mixes TEST and TEST_F, so the tests with a fixture need a suite
// name other than NotaRapida.
class NotaRapidaReglas : public CarpetaDatos {};

TEST_F(NotaRapidaReglas, AliasYCuentaIgualesSinOperacionesCero) {
    const auto o = operaciones(serie_azar(31, 500, 0.0025, 0.01));
    const double nota = fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns, "ftmo2_100k");
    EXPECT_EQ(fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns, "ftmo2"), nota);
    EXPECT_EQ(fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns), nota);
    // The score is the best pass rate of the day-by-day replay at 0.5, 1.0 and 2.0.
    const std::vector<double> v = fondeo::diario(o.ops, o.desde_ns, o.hasta_ns)->valores;
    double mejor = 0;
    for (double m : fondeo::MULTIPLICADORES_NOTA)
        if (auto e = fondeo::examen(v, fondeo::regla_por_id("ftmo2_100k"), m)) mejor = std::max(mejor, e->aprueba);
    // Keeps the comparison from passing as 0 against 0.
    EXPECT_GT(mejor, 0.0);
    EXPECT_DOUBLE_EQ(nota, mejor / 100.0);

    EXPECT_EQ(fondeo::nota_rapida({}, o.desde_ns, o.hasta_ns, "ftmo2"), 0.0);
    // Twelve days offer at most 12 starts, under the 20 attempts a statistic needs, so the score
    // is 0.
    const auto corta = operaciones(std::vector<double>(12, 0.004));
    EXPECT_EQ(fondeo::nota_rapida(corta.ops, corta.desde_ns, corta.hasta_ns), 0.0);
}

TEST_F(NotaRapidaReglas, ArchivoPropioYSusCambios) {
    const auto o = operaciones(serie_azar(32, 300, 0.002, 0.008));
    // Both rules copy one template and differ in id and target, 1 % against 40 %, so a gap in
    // score comes from the target.
    Json facil = fondeo::PLANTILLAS()[0];
    facil["id"] = "facil";
    facil["fases"] = Json::array({1});
    Json dificil = fondeo::PLANTILLAS()[0];
    dificil["id"] = "dificil";
    dificil["fases"] = Json::array({40});
    fondeo::guardar_reglas(Json::array({facil, dificil}));
    const double primera = fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns, "dificil");
    // No "ftmo2_100k" in the user's list: the default id scores the first record.
    EXPECT_EQ(fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns), fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns, "facil"));
    EXPECT_GT(fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns), primera);
    // An edit of the file reaches the next call, also for the same id.
    dificil["fases"] = Json::array({1});
    fondeo::guardar_reglas(Json::array({facil, dificil}));
    // Both targets are now 1 %, so equal scores show the new one was read; a score kept from
    // before would still be primera, which was lower.
    EXPECT_EQ(fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns, "dificil"),
              fondeo::nota_rapida(o.ops, o.desde_ns, o.hasta_ns, "facil"));
}

}  // namespace
