// Whole runs of the task "flujo" as processes of this test binary (see anfitrion.cpp).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "common/archivos.hpp"
#include "common/procesos.hpp"
#include "tasks/tareas.hpp"
#include "workflows/flujo.hpp"
#include "workflows/tests/prueba.hpp"

namespace {

using namespace prueba;
using comun::Json;

// A cap, not a pause: a loaded machine (the suite's other processes, a sanitizer build) can
// take long to start and stop the task processes.
template <class F>
bool hasta(F&& condicion, double segundos = 120.0) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

const Json CIEGAS = {{"ops", 40}, {"anual", 20.0}, {"pf", 1.5}, {"caida", -10.0}};
const Json APROBADA = {{"examen", {{"aprobado", true}}}, {"estres", {{"veredicto", "Pasar a demo"}}}};

class ComoTarea : public Datos {
protected:
    void TearDown() override {
        ::tareas::parar_todas();
        Datos::TearDown();
    }
    static Json estrategia(const std::string& id) {
        return {{"id", id}, {"mercado", "XAUUSD"}, {"tf", "1h"}, {"nota", 1.0}, {"ciegas", CIEGAS},
                {"reglas", {{"entrada", "Compra cuando el cierre cruza la media"}}}};
    }
    static void plan(const Json& p) { generador::escribir(rutas::USUARIO() / "plan.json", p); }
    // Starts "flujo <nombre>" with the workflow log opened for appending, as the page's start does.
    static comun::Proceso lanzar(const std::vector<Json>& args) {
        const std::string nombre = args.empty() ? "sin_nombre" : args[0].get<std::string>();
        int fd = ::open((flujo::CARPETA() / (nombre + ".log")).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        auto p = ::tareas::lanzar("flujo", "flujo", args, {}, false, fd);
        ::close(fd);
        return p;
    }
    // Waits for the run to close its state, then for the process; its exit code.
    static int terminar(const std::string& nombre, comun::Proceso& p) {
        EXPECT_TRUE(hasta([&] { return flujo::estado(nombre).value("en_marcha", true) == false; })) << registro(nombre);
        return p.esperar();
    }
    static std::string registro(const std::string& nombre) {
        return comun::leer_texto(flujo::CARPETA() / (nombre + ".log")).value_or("");
    }
    // The log's lines without their "dd/mm HH:MM " time.
    static std::vector<std::string> lineas_log(const std::string& nombre) {
        std::vector<std::string> r;
        std::istringstream in(registro(nombre));
        for (std::string l; std::getline(in, l);) r.push_back(l.size() > 12 ? l.substr(12) : l);
        return r;
    }
    static std::string eventos() { return comun::leer_texto(rutas::USUARIO() / "eventos.txt").value_or(""); }
};

TEST_F(ComoTarea, UnaCorridaCompletaYOtraQueSigue) {
    plan({{"generar", {{"banco", {estrategia("G00001")}}, {"segundos", 0.05}}},
          {"examinador", {{"resultados", {{"G00001", APROBADA}}}}},
          {"robustez", {{"G00001", {{"imprimir", "VEREDICTO: ORIENTATIVA\n"}, {"resumen", {{"veredicto", "ORIENTATIVA"}}}}},
                        {"G00002", {{"imprimir", "VEREDICTO: FRÁGIL\n"}, {"resumen", {{"veredicto", "FRÁGIL"}}}}}}}});
    escribir_texto(flujo::ruta("oro"), R"({"nombre": "oro", "minutos": 60})");
    auto p = lanzar({"oro"});
    EXPECT_EQ(terminar("oro", p), 0);

    const std::vector<std::string> esperadas = {
        "Flujo «oro» en marcha · 1 rondas · robustez rapida",
        "── Ronda 1 ──",
        "Generando NVDA 4h durante 60 min · ranking nota",
        "Generación terminada: 1 estrategias nuevas en el banco",
        "Filtro a ciegas: pasan 1 de 1 (G00001)",
        "Examinador arrancado",
        "Examen (7 criterios + azar p < 0.01): aprueban 1 de 1 (G00001)",
        "Prueba de estrés («Pasar a demo»): pasan 1 de 1",
        "Robustez rapida de G00001: ORIENTATIVA",
        "Ronda 1 terminada: 1 finalistas nuevas · 1 en total",
        "Flujo terminado · 1 finalistas",
    };
    EXPECT_EQ(lineas_log("oro"), esperadas) << registro("oro");
    EXPECT_EQ(comun::leer_texto(flujo::INFORMES() / "G00001_rapida.txt"), "VEREDICTO: ORIENTATIVA\n");
    Json e = flujo::estado("oro");
    EXPECT_EQ(e["en_marcha"], false);
    EXPECT_EQ(e["paso"], "terminado");
    EXPECT_TRUE(e["error"].is_null());
    EXPECT_TRUE(e["fin"].is_string());
    ASSERT_EQ(e["finalistas"].size(), 1u);
    std::vector<std::string> campos;
    for (const auto& [k, v] : e["finalistas"][0].items()) campos.push_back(k);
    EXPECT_EQ(campos, (std::vector<std::string>{"id", "ronda", "mercado", "tf", "regla", "ciegas", "hora", "robustez"}));
    EXPECT_EQ(e["registro"].size(), esperadas.size());

    // The second run: the examiner still lives (and examined G00002 meanwhile).
    plan({{"generar", {{"banco", {estrategia("G00001"), estrategia("G00002")}}, {"segundos", 0.05}}},
          {"robustez", {{"G00002", {{"imprimir", "otra\n"}, {"resumen", {{"veredicto", "ORIENTATIVA"}}}}}}}});
    generador::guardar_resultado("G00002", "examen", APROBADA["examen"]);
    generador::guardar_resultado("G00002", "estres", APROBADA["estres"]);
    auto q = lanzar({"oro"});
    EXPECT_EQ(terminar("oro", q), 0);
    Json f = flujo::estado("oro");
    EXPECT_EQ(f["ronda"], 1);
    ASSERT_EQ(f["finalistas"].size(), 2u);
    EXPECT_EQ(f["finalistas"][1]["id"], "G00002");
    EXPECT_EQ(f["registro"].size(), esperadas.size() * 2 - 1);  // no examiner start this time
    EXPECT_EQ(f["registro"][0].get<std::string>().substr(15), esperadas[0]);
    EXPECT_EQ(lineas_log("oro").back(), "Flujo terminado · 2 finalistas");
    EXPECT_EQ(eventos(), "generar inicio\ngenerar fin\nexaminador inicio\nrobustez G00001 rapido\n"
                         "generar inicio\ngenerar fin\nrobustez G00002 rapido\n");
}

TEST_F(ComoTarea, NoArrancaSinDefinicionNiNombre) {
    auto p = lanzar({"nada"});
    EXPECT_EQ(p.esperar(), 1);
    EXPECT_EQ(registro("nada"), "No existe el flujo «nada»\n");
    EXPECT_FALSE(fs::exists(flujo::ruta("nada", "estado.json")));

    fs::remove(flujo::ruta("nada", "log"));
    auto sin = ::tareas::lanzar("flujo", "flujo", {});
    EXPECT_EQ(sin.esperar(), 2);
    EXPECT_TRUE(fs::is_empty(flujo::CARPETA()));
    EXPECT_NE(comun::leer_texto(rutas::REGISTROS() / "flujo.log").value_or("").find("Falta el nombre del flujo"),
              std::string::npos);

    auto malo = ::tareas::lanzar("flujo", "flujo", {"../banco/x"});
    EXPECT_EQ(malo.esperar(), 1);
    EXPECT_TRUE(fs::is_empty(flujo::CARPETA()));
}

// A signal during the generation closes the run and stops its generator by the stop file, the
// generator closing its generation: with it already at the file, and still starting when the
// signal comes. The run ends after its generator, or the generator's watch on its parent would
// end it before it ever looked at the file.
TEST_F(ComoTarea, SenalDuranteLaGeneracionCierraYParaAlGenerador) {
    for (double arranque : {0.0, 1.0}) {
        SCOPED_TRACE(arranque);
        fs::remove(rutas::USUARIO() / "eventos.txt");
        plan({{"generar", {{"banco", Json::array()}, {"arranque", arranque}}}});  // lives until its stop file
        escribir_texto(flujo::ruta("oro"), R"({"minutos": 0, "rondas": 0})");
        auto p = lanzar({"oro"});
        ASSERT_TRUE(hasta([] { return flujo::estado("oro").value("paso", "").rfind("generando", 0) == 0; }))
            << registro("oro");
        ASSERT_TRUE(::tareas::parar("flujo"));
        EXPECT_EQ(terminar("oro", p), 128 + SIGTERM);
        Json e = flujo::estado("oro");
        EXPECT_EQ(e["paso"], "terminado");
        EXPECT_TRUE(e["error"].is_null());
        EXPECT_TRUE(e["fin"].is_string());
        EXPECT_EQ(lineas_log("oro").back(), "Flujo terminado · 0 finalistas");
        EXPECT_TRUE(hasta([] { return eventos().find("generar PARAR") != std::string::npos; })) << eventos();
    }
}

// A workflow killed outright cannot stop its generator; the generator sees its parent gone and
// ends by itself, so the next workflow does not wait for it.
TEST_F(ComoTarea, GeneradorNoSobreviveAlFlujoMatado) {
    plan({{"generar", {{"banco", Json::array()}}}});  // lives until its stop file, up to a minute
    escribir_texto(flujo::ruta("oro"), R"({"minutos": 0, "rondas": 0})");
    auto p = lanzar({"oro"});
    ASSERT_TRUE(hasta([] { return flujo::estado("oro").value("paso", "").rfind("generando", 0) == 0; }))
        << registro("oro");
    auto generador = ::tareas::info("generar");
    ASSERT_TRUE(generador);
    const int pid = (*generador)["pid"].get<int>();
    ASSERT_EQ(::kill(p.pid(), SIGKILL), 0);
    EXPECT_EQ(p.esperar(), 128 + SIGKILL);
    EXPECT_TRUE(hasta([pid] { return !comun::proceso_vivo(pid); }, 10.0));
    EXPECT_EQ(eventos().find("generar PARAR"), std::string::npos) << eventos();  // killed, not asked
}

}  // namespace
