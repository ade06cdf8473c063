/*
 * Drives the run-state record through its whole life: iniciar_estado fills a JSON object, and
 * cerrar_generacion, anotar_cerca, terminar_estado and fallar_estado then change that same object
 * in place. The start call therefore comes first in each test. Besides the values, the tests pin
 * the key order, since a record taken from an earlier file must keep its keys where they were.
 */
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "generator/genoma/config.hpp"
#include "generator/banco/estado_gen.hpp"

using comun::Json;
using namespace generador;

namespace {

Json medida(double anual, double pf, double caida, int ops) {
    return Json{{"ops", ops}, {"anual", anual}, {"pf", pf}, {"caida", caida}};
}

// Keys come out in iteration order, so comparing this list checks the order of the record as well
// as its content.
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> v;
    for (auto it = o.begin(); it != o.end(); ++it) v.push_back(it.key());
    return v;
}

TEST(EstadoGen, RegistroNuevoConSusClavesEnOrden) {
    Json est = Json::object();
    const Json cfg = CONFIG_INICIAL();
    iniciar_estado(est, cfg, 1000.5, "01/02/2026 10:00");
    for (int g = 1; g <= 2; ++g) {
        // The best score 1.23456 is stored rounded as 1.235, and the scores 1.0 and 2.0 average to
        // 1.5.
        cerrar_generacion(est, {g, 1.23456, {1.0, 2.0}, "01/02/2026 10:01", 3, 7, 1.23456});
        // Added after the first closing, the key lands behind record; the second round finds it
        // there and must not move it, and fin still comes last.
        est["intentos_reserva"] = 0;
    }
    terminar_estado(est, 1002.0, "01/02/2026 10:02");
    const std::vector<std::string> esperadas = {"en_marcha", "config", "generacion", "evaluadas", "inicio", "mejor",
                                                "media",     "reinicios", "error", "cerca", "hora", "en_banco",
                                                "siguiente", "record", "intentos_reserva", "fin"};
    EXPECT_EQ(claves(est), esperadas);
    EXPECT_EQ(est["mejor"], Json::array({1.235, 1.235}));
    EXPECT_EQ(est["media"], Json::array({1.5, 1.5}));
    EXPECT_FALSE(est["en_marcha"].get<bool>());
}

TEST(EstadoGen, ArchivoAnteriorConservaSusClavesYSusSitios) {
    // A restart resets generacion from 9 to 0 in its old place, while fin and the unknown key
    // propia keep their values.
    Json est = Json{{"fin", 5.0}, {"propia", "x"}, {"generacion", 9}};
    iniciar_estado(est, CONFIG_INICIAL(), 10.0, "h");
    auto c = claves(est);
    EXPECT_EQ(c[0], "fin");
    EXPECT_EQ(c[1], "propia");
    EXPECT_EQ(c[2], "generacion");
    EXPECT_EQ(est["generacion"], 0);
    EXPECT_EQ(est["fin"], 5.0);
}

TEST(EstadoGen, HistoriasGuardanLasUltimas500YMediaVaciaEsCero) {
    Json est = Json::object();
    iniciar_estado(est, CONFIG_INICIAL(), 0.0, "h");
    // With 501 closings the first one drops out, so index 0 holds generation 2. The empty score
    // list gives a mean of integer 0.
    for (int g = 1; g <= 501; ++g) cerrar_generacion(est, {g, double(g), {}, "h", 0, 1, -99.0});
    ASSERT_EQ(est["mejor"].size(), 500u);
    EXPECT_EQ(est["mejor"][0], 2.0);
    EXPECT_EQ(est["mejor"][499], 501.0);
    EXPECT_TRUE(est["media"][0].is_number_integer());
    EXPECT_EQ(est["record"], -99.0);
}

TEST(EstadoGen, CercaSeComparaConLaDistanciaGuardada) {
    Json est = Json::object();
    Json cfg = CONFIG_INICIAL();
    iniciar_estado(est, cfg, 0.0, "h");
    // Only the trades fail: distance (30 - ops) / 30.
    anotar_cerca(est, medida(20, 2, -10, 4), cfg);
    EXPECT_TRUE(est["cerca"].is_null()) << "menos de 5 operaciones";
    anotar_cerca(est, medida(20, 2, -10, 40), cfg);
    EXPECT_TRUE(est["cerca"].is_null()) << "pasa los filtros";
    cfg["min_ops"] = 100000;
    anotar_cerca(est, medida(20, 2, -10, 75004), cfg);  // 0.24996 -> 0.25
    ASSERT_TRUE(est["cerca"].is_object());
    EXPECT_EQ(est["cerca"]["distancia"], 0.25);
    // The exact distance is larger than the earlier 0.24996, yet the entry is replaced because the
    // comparison uses the rounded 0.25.
    anotar_cerca(est, medida(20, 2, -10, 75002), cfg);  // 0.24998 < 0.25 stored
    EXPECT_EQ(est["cerca"]["ops"], 75002);
    anotar_cerca(est, medida(20, 2, -10, 70000), cfg);  // farther: kept
    EXPECT_EQ(est["cerca"]["ops"], 75002);
    EXPECT_EQ(claves(est["cerca"]), (std::vector<std::string>{"distancia", "anual", "pf", "caida", "ops", "fallos"}));
    EXPECT_EQ(est["cerca"]["fallos"][0][0], "operaciones");
}

TEST(EstadoGen, FalloDejaErrorYFin) {
    Json est = Json::object();
    iniciar_estado(est, CONFIG_INICIAL(), 0.0, "h");
    fallar_estado(est, "algo falló", 3.5, "h2");
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_EQ(est["error"], "algo falló");
    EXPECT_EQ(est["fin"], 3.5);
}

}  // namespace
