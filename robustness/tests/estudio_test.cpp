/*
 * Checks how a strategy is found and loaded, how one evaluation behaves when the laboratory fails,
 * and how measures become a score. The loading tests share a fixture that writes candles, starts
 * the engine and the generator, and leaves each test to write its own bank, archives and results.
 * Copies of one id differ only in a numeric tag, so the tag read back shows which source was used.
 * The evaluation and score tests need no files: they use a scripted laboratory and hand-made
 * measures.
 */
#include "robustness/estudio.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "engine/constantes.hpp"
#include "engine/mercados.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/lab/preparar.hpp"
#include "generator/tests/examen/lab_guion.hpp"
#include "paths/rutas.hpp"
#include "robustness/textos.hpp"
#include "robustness/tests/fixtura.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace {

namespace fs = std::filesystem;
using comun::Json;
using namespace fixtura_robustez;

// A bank entry of the hourly EURUSD market; `marca` tells the copies of one id apart.
Json entrada(const std::string& id, int marca, Json gen = genoma("ema", Json::array({10, 50}))) {
    return Json{{"id", id}, {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"},
                {"lado", 1}, {"gen", std::move(gen)}, {"marca", marca}};
}
// One archive line: the entry as JSON text closed by a newline, so lines can be joined with + into
// a whole archive.
std::string linea(const Json& e) { return comun::escribir_json(e) + "\n"; }

// File paths and cached laboratories are global state that outlives a test, so both SetUp and
// TearDown reset them. Without this a test could load through a laboratory or a folder left by the
// one before.
class Cargar : public ::testing::Test {
protected:
    void SetUp() override {
        // A year of hourly bars, 8760 in all, written before the engine starts.
        // ConfiguracionGenomaYTiempos needs a history that can be cut into separate segments.
        prueba::MercadoHorario m;
        m.barras = 365 * 24;
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::mercado_horario(m));
        motor::iniciar();
        generador::iniciar();
        generador::reiniciar_archivos();
        fs::create_directories(generador::BASE());
        generador::vaciar_labs();
    }
    void TearDown() override {
        generador::vaciar_labs();
        generador::reiniciar_archivos();
    }
    static void escribir(const fs::path& ruta, const std::string& texto) { comun::escribir_atomico(ruta, texto); }
    static fs::path probadas() { return generador::BASE() / "archivo_probadas.jsonl"; }
    static fs::path suspendidas() { return generador::BASE() / "archivo_suspendidas.jsonl"; }

    // As a member it is built before SetUp and destroyed after TearDown, so the folder exists
    // during both.
    prueba::CarpetaTemporal carpeta_{"robustez_cargar"};
};

// The order of search is bank, tested archive, suspended archive, and within an archive the last
// line of the id wins. The unreadable suspended file of the third case is what proves that the
// search stops early: LineaDanadaFallaLaCarga shows that reading such a line throws.
TEST_F(Cargar, DondeSeBusca) {
    struct Caso {
        const char* nombre;
        Json banco;
        std::optional<std::string> probadas, suspendidas;
        int marca;  // the copy expected
    };
    const Caso casos[] = {
        {"el banco gana a los archivos", Json::array({entrada("G00001", 1)}), linea(entrada("G00001", 2)),
         linea(entrada("G00001", 3)), 1},
        {"la última de tres líneas",
         Json::array(),
         linea(entrada("G00001", 1)) + linea(entrada("G00002", 9)) + linea(entrada("G00001", 2)) +
             linea(entrada("G00001", 3)),
         std::nullopt, 3},
        {"probadas antes que suspendidas; la segunda no se lee", Json::array(), linea(entrada("G00001", 4)),
         "esto no es JSON\n", 4},
        {"sin probadas, de suspendidas", Json::array(), std::nullopt, linea(entrada("G00001", 5)), 5},
        {"probadas sin la estrategia", Json::array(), linea(entrada("G00002", 7)), linea(entrada("G00001", 6)), 6},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        generador::escribir(generador::BANCO(), caso.banco);
        // Both archives are removed first, since a case with nullopt means that the file does not
        // exist, not that it keeps the previous case's text.
        fs::remove(probadas());
        fs::remove(suspendidas());
        if (caso.probadas) escribir(probadas(), *caso.probadas);
        if (caso.suspendidas) escribir(suspendidas(), *caso.suspendidas);
        const robustez::Cargada s = robustez::cargar("G00001");
        EXPECT_EQ(s.b.at("marca"), caso.marca);
        EXPECT_EQ(s.b.at("id"), "G00001");
    }
}

// Results live in their own file, keyed by id. The bank entry has no "examen", so finding it in
// the loaded entry shows that the two were merged.
TEST_F(Cargar, ElBancoTraeSusResultados) {
    generador::escribir(generador::BANCO(), Json::array({entrada("G00001", 1)}));
    generador::escribir(generador::RESULTADOS(), Json{{"G00001", {{"examen", {{"aprobado", true}}}}}});
    const robustez::Cargada s = robustez::cargar("G00001");
    EXPECT_EQ(s.b.at("examen"), (Json{{"aprobado", true}}));
}

// The wanted entry is intact and comes after the broken line, yet the load must throw: a damaged
// line is not skipped, even when it belongs to no strategy being asked for.
TEST_F(Cargar, LineaDanadaFallaLaCarga) {
    generador::escribir(generador::BANCO(), Json::array());
    escribir(probadas(), linea(entrada("G00002", 1)) + "{roto\n" + linea(entrada("G00001", 2)));
    EXPECT_THROW(robustez::cargar("G00001"), comun::ErrorJson);
}

// Two nested handlers tell the kinds of exception apart. A Parada derived from std::exception
// would be caught inside and set ordinario; if nothing were thrown, texto would stay empty and
// fail the last check.
TEST_F(Cargar, NadieLaTieneParadaOrdenada) {
    generador::escribir(generador::BANCO(), Json::array({entrada("G00001", 1)}));
    escribir(probadas(), linea(entrada("G00002", 1)));
    std::string texto;
    bool ordinario = false;
    try {
        try {
            robustez::cargar("G99999");
        } catch (const std::exception&) {
            ordinario = true;  // an ordinary handler must not stop it
        }
    } catch (const robustez::Parada& p) {
        texto = p.texto();
    }
    EXPECT_FALSE(ordinario);
    EXPECT_EQ(texto, "No encuentro G99999");
}

// The first entry stores its genome as JSON text and no sizing, so it shows the parsing and the
// defaults: "capital", 1.0 and null. The second stores its own values, which must win over those
// defaults, even a false "cartera" that could be mistaken for an absent one.
TEST_F(Cargar, ConfiguracionGenomaYTiempos) {
    Json texto = entrada("G00001", 1);
    texto["gen"] = comun::escribir_json(genoma("ema", Json::array({10, 50})));
    Json completa = entrada("G00002", 2);
    completa["tamano"] = "riesgo";
    completa["riesgo_pct"] = 0.5;
    completa["cartera"] = false;  // kept as stored; a basket needs markets of its own
    generador::escribir(generador::BANCO(), Json::array({texto, completa}));

    const robustez::Cargada s = robustez::cargar("G00001");
    EXPECT_EQ(s.x, genoma("ema", Json::array({10, 50})));
    EXPECT_TRUE(s.b.at("gen").is_string());  // the entry stays as stored
    EXPECT_EQ(s.cfg, (Json{{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"lado", 1},
                           {"tamano", "capital"}, {"riesgo_pct", 1.0}, {"cartera", nullptr}}));
    EXPECT_EQ(s.mb.size(), 1u);
    // The four times must be strictly increasing, so none of the segments between them is empty.
    EXPECT_LT(s.t.ta, s.t.corte);
    EXPECT_LT(s.t.corte, s.t.tr);
    EXPECT_LT(s.t.tr, s.t.tb);

    const robustez::Cargada c = robustez::cargar("G00002");
    EXPECT_EQ(c.x, genoma("ema", Json::array({10, 50})));
    EXPECT_EQ(c.cfg["tamano"], "riesgo");
    EXPECT_EQ(c.cfg["riesgo_pct"], 0.5);
    EXPECT_EQ(c.cfg["cartera"], false);
}

// An empty folder leaves the current paths alone. A given one moves all of them, and they stay
// moved after the call, which is why TearDown resets them. Tag 8 exists only in the second
// folder's bank.
TEST_F(Cargar, CarpetaDada) {
    generador::escribir(generador::BANCO(), Json::array({entrada("G00001", 1)}));
    const generador::ArchivosGen antes = generador::archivos_gen();
    robustez::cargar("G00001", "");
    EXPECT_EQ(generador::archivos_gen().banco, antes.banco);

    const fs::path otra = carpeta_.raiz() / "flujo";
    fs::create_directories(otra);
    generador::escribir(otra / "banco.json", Json::array({entrada("G00001", 8)}));
    EXPECT_EQ(robustez::cargar("G00001", otra.string()).b.at("marca"), 8);
    const generador::ArchivosGen ahora = generador::archivos_gen();
    EXPECT_EQ(ahora.base, otra);
    EXPECT_EQ(ahora.config, otra / "config.json");
    EXPECT_EQ(ahora.estado, otra / "estado.json");
    EXPECT_EQ(ahora.banco, otra / "banco.json");
    EXPECT_EQ(ahora.parar, otra / "PARAR");
    EXPECT_EQ(ahora.resultados, otra / "resultados.json");
}

// An exception from the laboratory must not leave evaluar: it becomes an evaluation with no
// measures and no trades. The second half runs the same genome on a script of 12 equal trades, so
// the empty result above is due to the failure and not to the arguments.
TEST(Evaluar, FalloDelLaboratorio) {
    prueba::LabGuion lab([](const prueba::Corrida&) -> std::vector<double> { throw std::runtime_error("sin datos"); });
    const Json cfg = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"lado", 1},
                      {"tamano", "capital"}, {"riesgo_pct", 1.0}, {"cartera", nullptr}};
    const robustez::Evaluacion e = robustez::evaluar(lab, cfg, genoma("ema", Json::array({10, 50})), {}, 0, 10);
    EXPECT_FALSE(e.m);
    EXPECT_TRUE(e.o.empty());

    prueba::LabGuion bien([](const prueba::Corrida&) { return prueba::iguales(12, 0.01); });
    const robustez::Evaluacion ok = robustez::evaluar(bien, cfg, genoma("ema", Json::array({10, 50})), {}, 0,
                                                      prueba::DIA_NS * 365);
    ASSERT_TRUE(ok.m);
    EXPECT_EQ(ok.m->ops, 12);
    EXPECT_EQ(ok.o.size(), 12u);
}

// A missing result, in any of its three forms, scores -99, well below the -9 that the formula for
// too few trades gives at 0 trades.
TEST(Nota, SinMedidasYPocasOperaciones) {
    EXPECT_EQ(robustez::nota(Json(), 30), -99.0);
    EXPECT_EQ(robustez::nota(Json::object(), 30), -99.0);
    EXPECT_EQ(robustez::nota(std::optional<generador::Estadisticas>(), 30), -99.0);
    // Too few trades: the generator's low score, -9 + ops / min_ops, in both forms.
    EXPECT_DOUBLE_EQ(robustez::nota(medidas(15, 40.0), 30), -8.5);
    // 15 trades of the 30 required give -9 + 0.5; the 40 % annual return plays no part.
    EXPECT_DOUBLE_EQ(robustez::nota(Json{{"ops", 15}, {"anual", 40.0}, {"pf", 1.5}, {"caida", -10.0}}, 30), -8.5);
    // Enough trades: the classic score, annual / max(|drawdown|, 5) × min(pf / 1.5, 1).
    EXPECT_DOUBLE_EQ(robustez::nota(medidas(40, 20.0), 30), 2.0);
    // 20 / max(10, 5) is 2, and a profit factor of 1.5 gives the full factor 1.
    EXPECT_DOUBLE_EQ(robustez::nota(Json{{"ops", 40}, {"anual", 20.0}, {"pf", 1.5}, {"caida", -10.0}}, 30), 2.0);
}

}  // namespace
