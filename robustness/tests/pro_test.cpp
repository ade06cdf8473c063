/*
 * Checks the complete robustness study, from its small parts to the program run as a separate
 * process. The verdict, the percentage text and the saved summary are tested on hand-made values.
 * The fixture then writes two years of candles and a bank with one working and one broken strategy
 * into a temporary folder; the study looks up an id there, prints its report as it goes and saves
 * a summary. Quick and full studies are stored under separate keys, pro_rapida and pro, and
 * neither may disturb the other.
 */
#include "robustness/pro.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include <sys/wait.h>

#include "common/archivos.hpp"
#include "engine/constantes.hpp"
#include "engine/mercados.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/lab/preparar.hpp"
#include "paths/rutas.hpp"
#include "robustness/estudio.hpp"
#include "robustness/grafico.hpp"
#include "robustness/tests/fixtura.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace {

namespace fs = std::filesystem;
using comun::Json;

TEST(VeredictoPro, Tabla) {
    struct Caso {
        std::vector<bool> r;
        bool rapido;
        const char* texto;
        int pasadas;
    };
    // One failed test makes the result doubtful and two make it fragile, whether four or five were
    // run. A clean sweep reads ROBUSTA in the full study but just ORIENTATIVA in the quick one,
    // which runs fewer tests.
    const Caso casos[] = {
        {{true, true, true, true, true}, false, "ROBUSTA", 5},
        {{true, true, false, true, true}, false, "DUDOSA", 4},
        {{true, false, false, true, true}, false, "FRÁGIL", 3},
        {{true, true, true, true}, true, "ORIENTATIVA", 4},
        {{true, true, true, false}, true, "DUDOSA", 3},
        {{false, true, true, false}, true, "FRÁGIL", 2},
    };
    for (const auto& c : casos) {
        const robustez::Veredicto v = robustez::veredicto(c.r, c.rapido);
        EXPECT_EQ(v.texto, c.texto);
        EXPECT_EQ(v.pasadas, c.pasadas);
        EXPECT_EQ(v.pruebas, static_cast<int>(c.r.size()));
    }
    // Halves go to the even neighbour: 62.5 becomes 62 and 87.5 becomes 88.
    for (const auto& [v, t] : std::vector<std::pair<double, const char*>>{
             {0.6, "60"}, {0.625, "62"}, {0.875, "88"}, {1.0, "100"}, {0.0, "0"}})
        EXPECT_EQ(robustez::porcentaje_entero(v), t);
    EXPECT_STREQ(robustez::marca(Json{{"ok", true}}), "✔");
    EXPECT_STREQ(robustez::marca(Json{{"ok", false}, {"motivo", "pocas operaciones"}}), "✘");
}

TEST(VeredictoPro, Resumen) {
    // There is no matrix entry here, as after a quick study, and the summary must then carry null,
    // so that not run and failed stay distinct.
    Json run = {{"walk_forward", {{"ok", true}, {"wfe", 0.71}}},
                {"spp", {{"ok", false}}},
                {"mc_ops", {{"ok", false}, {"motivo", "pocas operaciones"}}},
                {"mc_precios", {{"ok", true}}},
                {"veredicto", "FRÁGIL"}};
    EXPECT_EQ(robustez::resumen(run, "07/11/2026 18:05").dump(),
              R"({"veredicto":"FRÁGIL","hora":"07/11/2026 18:05","wf":true,"wfe":0.71,"matriz":null,"spp":false,)"
              R"("mc_ops":false,"mc_precios":true})");
    run["matriz_wf"] = {{"ok", true}};
    // A record without its ok field also gives null; absence is not read as a failure.
    run["mc_ops"] = {{"motivo", "x"}};
    const Json r = robustez::resumen(run, "h");
    EXPECT_EQ(r["matriz"], true);
    EXPECT_TRUE(r["mc_ops"].is_null());
}

// Gives each test its own folder with prices and a bank, and resets the labs and file locations
// kept outside the fixture on both sides of the test, so that nothing loaded for one folder is
// used in the next.
class EstudioPro : public ::testing::Test {
protected:
    void SetUp() override {
        prueba::MercadoHorario m;
        // Two years of hourly bars, 17,520 in all, so that the study has trades to cut into
        // stretches.
        m.barras = 2 * 365 * 24;
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::mercado_horario(m));
        motor::iniciar();
        generador::iniciar();
        generador::reiniciar_archivos();
        fs::create_directories(generador::BASE());
        generador::vaciar_labs();
        const Json e = {{"id", "G00012"}, {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1},
                        {"gen", fixtura_robustez::genoma("ema", Json::array({10, 50}))},
                        {"reglas", {{"entrada", "cruce de medias"}}}};
        // Same strategy under another id but with an unknown family: the bank finds it, yet it
        // cannot be run, which leads to the study's path for an original without measures.
        Json rota = e;
        rota["id"] = "G00013";
        rota["gen"]["fam"] = "no_existe";
        generador::escribir(generador::BANCO(), Json::array({e, rota}));
    }
    // Runs before the fixture's members are destroyed, so the labs are emptied while the temporary
    // folder still exists.
    void TearDown() override {
        generador::vaciar_labs();
        generador::reiniciar_archivos();
    }
    // A missing file gives a null value, so callers that then use at() fail with an exception
    // instead of reading made-up results.
    Json resultados() const {
        const auto t = comun::leer_texto(generador::archivos_gen().resultados);
        return t ? comun::leer_json(*t) : Json();
    }
    prueba::CarpetaTemporal carpeta_{"robustez_estudio"};
};

TEST_F(EstudioPro, RapidoInformeYResumen) {
    // Stores a full verdict beforehand; the quick study must add its own entry and leave this one
    // as it is.
    generador::guardar_resultado("G00012", "pro", Json{{"veredicto", "ROBUSTA"}});
    std::ostringstream a;
    const Json run = robustez::estudiar("G00012", "", true, a);
    const std::string t = a.str();
    SCOPED_TRACE(t);
    // rfind with position 0 can match nowhere but at the start, so this is a test of the report's
    // opening text.
    EXPECT_EQ(t.rfind("Robustez profesional de G00012 · EURUSD 1h · cruce de medias\n  Datos usados: ", 0), 0u);
    // Each heading is searched from the start of the report, so this loop proves that they are
    // present but not their order.
    for (const char* parte :
         {" (la reserva queda fuera)\n  Original: ", "\n\n1 · OPTIMIZADOR (genético, todo el periodo)\n",
          "\n\n2 · WALK-FORWARD (5 tramos, 25 % fuera)\n    tramo 1: dentro ", "\n\n3 · SPP (permutación de parámetros)\n",
          "\n\n   MONTECARLO de operaciones (8.000 repeticiones)\n",
          "\n\n   MONTECARLO de precios históricos (backtest sobre datos alterados)\n", "\n\nVEREDICTO: "})
        EXPECT_NE(t.find(parte), std::string::npos) << parte;
    EXPECT_EQ(t.find("MATRIZ"), std::string::npos);
    EXPECT_EQ(t.back(), '\n');
    // Four tests, because the quick study leaves out the matrix.
    EXPECT_NE(t.substr(t.rfind("VEREDICTO: ")).find(" de 4 pruebas) · "), std::string::npos);
    EXPECT_FALSE(run.contains("matriz_wf"));

    const Json r = resultados();
    const Json& pro = r.at("G00012").at("pro_rapida");
    std::vector<std::string> claves;
    for (const auto& [k, v] : pro.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"veredicto", "hora", "wf", "wfe", "matriz", "spp", "mc_ops",
                                                "mc_precios"}));
    EXPECT_TRUE(pro["matriz"].is_null());
    EXPECT_EQ(pro["veredicto"], run["veredicto"]);
    EXPECT_EQ(r.at("G00012").at("pro"), (Json{{"veredicto", "ROBUSTA"}}));
    // Sixteen characters is the length of a stamp such as 07/11/2026 18:05. The length is checked
    // because the time itself changes from run to run.
    EXPECT_EQ(pro["hora"].get<std::string>().size(), 16u);
}

TEST_F(EstudioPro, NadieLaTiene) {
    std::ostringstream a;
    // An unknown id stops the study before it prints or saves anything.
    EXPECT_THROW(robustez::estudiar("G99999", "", true, a), robustez::Parada);
    EXPECT_EQ(a.str(), "");
    EXPECT_FALSE(fs::exists(generador::archivos_gen().resultados));
}

TEST_F(EstudioPro, OriginalSinMedidasYGuardadoFallido) {
    std::ostringstream a;
    EXPECT_THROW(robustez::estudiar("G00013", "", true, a), robustez::Parada);
    const std::string t = a.str();
    // Taking the text from this mark to the end shows that the report stops right after the line
    // on the original, with no section or verdict behind it.
    EXPECT_EQ(t.substr(t.find(" (la reserva queda fuera)\n")),
              " (la reserva queda fuera)\n  Original: sin medidas (la estrategia no se pudo ejecutar).\n");
    EXPECT_FALSE(fs::exists(generador::archivos_gen().resultados));

    // A folder where the results file should be: the save fails, the report keeps every line.
    fs::create_directories(generador::archivos_gen().resultados);
    std::ostringstream b;
    const Json run = robustez::estudiar("G00012", "", true, b);
    const std::string u = b.str();
    // The verdict must come first and the notice of the failed save after it, so a problem with
    // the file costs the user none of the report.
    const auto veredicto = u.find("\nVEREDICTO: ");
    ASSERT_NE(veredicto, std::string::npos);
    const auto fallo = u.find("\n(no guardé el resultado: ", veredicto + 1);
    ASSERT_NE(fallo, std::string::npos) << u;
    // The next line break after the notice is the last character of the report: the notice fills a
    // single line, whatever the error text says, and nothing follows it.
    EXPECT_EQ(u.find('\n', fallo + 1), u.size() - 1);
    EXPECT_EQ(u.substr(u.size() - 2), ")\n");
    EXPECT_TRUE(run.contains("veredicto"));
}

TEST_F(EstudioPro, GraficoDeLaEstrategia) {
    const Json g = robustez::montecarlo_visual("G00012", 300);
    ASSERT_EQ(g["ok"], true) << g;
    EXPECT_GE(g["operaciones"].get<std::int64_t>(), 10);
    // The horizontal axis ends at the number of trades.
    EXPECT_EQ(g["x"].back(), g["operaciones"]);
    // No generator is passed in, so two calls can agree only if the chart starts its draws from
    // the same place each time.
    EXPECT_EQ(g, robustez::montecarlo_visual("G00012", 300));
    EXPECT_THROW(robustez::montecarlo_visual("G99999"), robustez::Parada);
}

// The task as the program runs it, each time in a fresh process.
TEST_F(EstudioPro, Tarea) {
    const std::string orvanta = ORVANTA_BIN_DIR "/orvanta --tarea robustez ";
    // Runs a command and returns its exit code and output. Error output is merged into the same
    // pipe because the message for an unknown id is compared as well. The pipe is read to its end
    // before closing, and a process that did not exit normally gives -1, which no exit code can
    // equal.
    const auto ejecutar = [](const std::string& orden) {
        std::pair<int, std::string> s;
        FILE* p = ::popen((orden + " 2>&1").c_str(), "r");
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) s.second += buf;
        const int estado = ::pclose(p);
        s.first = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
        return s;
    };
    const auto nadie = ejecutar(orvanta + "G99999");
    EXPECT_NE(nadie.first, 0);
    EXPECT_EQ(nadie.second, "No encuentro G99999\n");
    EXPECT_FALSE(fs::exists(generador::archivos_gen().resultados));

    // The same draws in every process: only the seconds may differ.
    const auto sin_segundos = [](std::string t) { return t.substr(0, t.rfind(" · ")); };
    const auto una = ejecutar(orvanta + "G00012 rapido");
    // The extra word in front must not hide rapido: the study stays quick and prints the same
    // report.
    const auto otra = ejecutar(orvanta + "G00012 x rapido");
    EXPECT_EQ(una.first, 0) << una.second;
    EXPECT_EQ(otra.first, 0) << otra.second;
    EXPECT_EQ(sin_segundos(una.second), sin_segundos(otra.second));
    EXPECT_NE(una.second.find("VEREDICTO: "), std::string::npos) << una.second;
    // Both runs so far were quick, so the full entry must not exist yet. This copy is also kept to
    // compare with after the full study.
    const Json r = resultados();
    EXPECT_TRUE(r.at("G00012").contains("pro_rapida"));
    EXPECT_FALSE(r.at("G00012").contains("pro"));

    const auto completa = ejecutar(orvanta + "G00012");
    EXPECT_EQ(completa.first, 0) << completa.second;
    const std::string& t = completa.second;
    const auto matriz = t.find("\n\n   MATRIZ WALK-FORWARD (4 × 4)\n");
    ASSERT_NE(matriz, std::string::npos) << t;
    // Position matters here: the matrix belongs between the walk-forward and the permutation
    // section.
    EXPECT_LT(t.find("2 · WALK-FORWARD"), matriz);
    EXPECT_LT(matriz, t.find("3 · SPP"));
    EXPECT_NE(t.find(" combinaciones aprobadas · bloque 3×3 aprobado: "), std::string::npos) << t;
    EXPECT_NE(t.find(" de 5 pruebas) · "), std::string::npos) << t;
    const Json pro = resultados().at("G00012");
    // In a full study the matrix has been run, so the summary holds true or false where the quick
    // one has null.
    EXPECT_TRUE(pro.at("pro").at("matriz").is_boolean());
    // The full study writes its own entry and leaves the earlier quick one unchanged.
    EXPECT_EQ(pro.at("pro_rapida"), r.at("G00012").at("pro_rapida"));
}

}  // namespace
