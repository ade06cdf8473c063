/*
 * Sends JSON requests to the generator-side actions and checks the reply's flag and text together
 * with the files and tasks left behind. The cleaning and number-reading functions are also called
 * directly, outside the fixture, because they need no files. The fixture tests work on real shared
 * state: files under the configured paths, background tasks found by key, and a replaceable
 * processor count. A task still alive under a key makes the next start under it a refusal, so
 * tests that launch repeatedly stop the task and wait between steps.
 */
#include "server/acciones_gen.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#include "common/archivos.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/config.hpp"
#include "paths/rutas.hpp"
#include "server/sanear.hpp"
#include "server/servidor.hpp"
#include "tasks/tareas.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Json j(const char* t) { return comun::leer_json(t); }
// The marker "<falta>" keeps a missing file distinct from an empty one, and the tests rely on both
// results.
std::string texto(const fs::path& p) { return comun::leer_texto(p).value_or("<falta>"); }
Resultado hacer(const char* peticion) { return accion(j(peticion)); }

// Asks the task to stop, then polls up to 200 times at 20 ms, about 4 seconds. It gives up
// silently, so a task that outlives the wait shows up only in a later check.
void esperar_fin(const std::string& clave) {
    tareas::parar(clave);
    for (int i = 0; i < 200 && tareas::viva(clave); ++i) std::this_thread::sleep_for(20ms);
}

// Gives each test the same starting files. The folder of robustness reports is not among the paths
// cleared, so tests that look there must allow for reports left by others.
class AccionesGen : public ::testing::Test {
protected:
    void SetUp() override { limpiar(); }
    // Tasks are stopped before the files go, since one still running could write them again. The
    // processor count is global and outlives the test, so it is put back to 4 here.
    void TearDown() override {
        for (const char* k : {"generar", "examen", "reserva", "robustez"}) esperar_fin(k);
        limpiar();
        PROCESADORES() = [] { return 4u; };
    }
    static void limpiar() {
        // The error code overload keeps a failed removal from throwing, and a file that does not
        // exist is no error at all.
        std::error_code ec;
        for (const auto& p : {generador::BANCO(), generador::RESULTADOS(), generador::CONFIG(), generador::PARAR(),
                              rutas::AJUSTES()})
            fs::remove(p, ec);
    }
    static void escribir(const fs::path& p, const std::string& t) {
        fs::create_directories(p.parent_path());
        comun::escribir_atomico(p, t);
    }
};

// Each case: the page's configuration keys, then the cleaned key to look at and its JSON, or the refusal.
TEST(Sanear, TablaDeCasos) {
    struct Caso {
        const char* cfg;
        const char* clave;
        const char* espera;  // JSON of cfg[clave], or the refusal text when clave is null
    };
    // Out-of-range numbers are clamped while zero takes the default: a population of 5 gives 20,
    // 1000 gives 400 and 0 gives 150. Weights stay within 0 to 5 and unknown weight names vanish,
    // which is why a personal ranking with only "x" weighted is refused. In "entradas" unknown
    // items are dropped but repeats stay, and nothing usable leaves "mercado". A switch follows
    // truthiness, so the text "no" counts as true.
    const Caso casos[] = {
        {R"({"pesos": {"sharpe": 9}})", "pesos", R"({"sharpe": 5.0})"},
        {R"({"pesos": {"caida": -1, "x": 2}})", "pesos", R"({"caida": 0.0})"},
        {R"({"ranking": "personal", "pesos": {"anual": 0, "x": 3}})", nullptr,
         "Con el ranking a tu medida, pon peso a alguna medida."},
        {R"({"ranking": "personal", "pesos": {"sharpe": 2}})", "ranking", R"("personal")"},
        {R"({"ranking": "raro"})", "ranking", R"("nota")"},
        {R"({"poblacion": 5})", "poblacion", "20"},
        {R"({"poblacion": 1000})", "poblacion", "400"},
        {R"({"poblacion": 0})", "poblacion", "150"},
        {R"({"poblacion": 149.9})", "poblacion", "149"},
        {R"({"poblacion": " 60 "})", "poblacion", "60"},
        {R"({"poblacion": "x"})", nullptr, "La población tiene que ser un número."},
        {R"({"min_ops": 10})", "min_ops", "30"},
        {R"({"min_ops": "45"})", "min_ops", "45"},
        {R"({"min_ops": "4.5"})", "min_ops", "30"},
        {R"({"min_sqn": ""})", "min_sqn", "null"},
        {R"({"min_sqn": "1.5"})", "min_sqn", "1.5"},
        {R"({"min_sqn": 0})", "min_sqn", "0.0"},
        {R"({"min_sqn": "nan"})", nullptr, "«min_sqn» tiene que ser un número."},
        {R"({"min_estabilidad": "-inf"})", nullptr, "«min_estabilidad» tiene que ser un número."},
        {R"({"pesos": {"sqn": "inf"}})", nullptr, "Los pesos tienen que ser números."},
        {R"({"pesos": {"sqn": "abc"}})", nullptr, "Los pesos tienen que ser números."},
        {R"({"entradas": ["stop", "otro", "stop"]})", "entradas", R"(["stop", "stop"])"},
        {R"({"entradas": ["otro"]})", "entradas", R"(["mercado"])"},
        {R"({"entradas": "stop"})", "entradas", R"(["mercado"])"},
        {R"({"fondeo_regla": "ftmo2"})", "fondeo_regla", R"("ftmo2_100k")"},
        {R"({"fondeo_regla": ""})", "fondeo_regla", R"("ftmo2_100k")"},
        {R"({"multi_tf": "no"})", "multi_tf", "true"},
        {R"({"multi_tf": 0})", "multi_tf", "false"},
    };
    for (const auto& c : casos) {
        // A fresh object per row, because the cleaning rewrites the configuration it is given.
        Json cfg = j(c.cfg);
        const auto r = sanear(cfg);
        if (c.clave) {
            // The streamed message is evaluated only when the check fails, that is when a refusal
            // exists, so the dereference never meets an empty optional.
            EXPECT_FALSE(r) << c.cfg << " -> " << *r;
            // Comparing written JSON also pins the number's type: 5.0 and 5 are equal as values
            // but differ as text.
            EXPECT_EQ(comun::escribir_json(cfg[c.clave]), c.espera) << c.cfg;
        } else {
            // An unexpected acceptance is turned into visible text, so the failure message shows
            // what happened.
            EXPECT_EQ(r.value_or("<acepta>"), c.espera) << c.cfg;
        }
    }
    // A refusal leaves the keys of the steps before it rewritten.
    Json cfg = j(R"({"min_sqn": "2", "min_ret_dd": "abc"})");
    EXPECT_EQ(sanear(cfg).value_or(""), "«min_ret_dd» tiene que ser un número.");
    EXPECT_EQ(cfg["min_sqn"], 2.0);
    // Malformed kinds are errors, not refusals.
    for (const char* malo : {R"({"pesos": [1]})", R"({"entradas": 3})", R"({"ranking": ["nota"]})"}) {
        Json m = j(malo);
        EXPECT_THROW(sanear(m), comun::Error) << malo;
    }
}

// Real numbers are cut toward zero, so -3.9 gives -3, but text must already be a whole number, so
// "12.5" gives nothing. Spaces around text are ignored, and a decimal comma is not read.
TEST(Sanear, Conversiones) {
    EXPECT_EQ(a_entero(j(R"(" -12 ")")), -12);
    EXPECT_EQ(a_entero(j("-3.9")), -3);
    EXPECT_EQ(a_entero(j("true")), 1);
    EXPECT_FALSE(a_entero(j(R"("12.5")")));
    EXPECT_FALSE(a_entero(j("null")));
    EXPECT_EQ(a_decimal(j(R"(" +1e3 ")")), 1000.0);
    EXPECT_FALSE(a_decimal(j(R"("1,5")")));
    EXPECT_FALSE(a_decimal(j("[1]")));
}

TEST_F(AccionesGen, IniciarEscribeLaConfiguracion) {
    auto r = hacer(R"({"accion": "iniciar"})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texto, "Generador en marcha. Seguirá hasta que lo pares.");
    // With no "config" in the request, the file must match the initial configuration byte for
    // byte.
    EXPECT_EQ(texto(generador::CONFIG()), comun::escribir_json(generador::CONFIG_INICIAL()));
    EXPECT_NE(texto(generador::CONFIG()).find("\"tf\": \"4h\", "), std::string::npos);
    EXPECT_TRUE(en_marcha());
    r = hacer(R"({"accion": "iniciar"})");
    EXPECT_EQ(r.texto, "El generador ya está en marcha.");
    // The next start needs the slot free, or it would get the "already running" reply again.
    esperar_fin("generar");

    // Leaves a stop marker from an earlier run; a start has to remove it.
    escribir(generador::PARAR(), "");
    r = hacer(R"({"accion": "iniciar", "config": {"generaciones": 5, "fija": {}}})");
    // With a limit of 5 generations the reply no longer says that the run goes on until stopped.
    EXPECT_EQ(r.texto, "Generador en marcha.");
    EXPECT_FALSE(fs::exists(generador::PARAR()));
    const Json cfg = j(texto(generador::CONFIG()).c_str());
    EXPECT_EQ(cfg["generaciones"], 5);
    EXPECT_FALSE(cfg.contains("fija"));
    // Only one known key was sent, so the other 27 were filled in by the start, and the unknown
    // "fija" was dropped.
    EXPECT_EQ(cfg.size(), 28u);
    esperar_fin("generar");
}

TEST_F(AccionesGen, IniciarRechazaSinTocarNada) {
    // Both files are planted so that a refused start can be seen to change neither the old
    // configuration nor the old marker.
    escribir(generador::CONFIG(), "{\"tf\": \"1h\"}");
    escribir(generador::PARAR(), "");
    struct Caso {
        const char* peticion;
        const char* texto;
    };
    for (const Caso& c : {Caso{R"({"accion": "iniciar", "config": {"piezas": []}})", "Elige al menos una señal."},
                          Caso{R"({"accion": "iniciar", "config": {"min_ret_dd": "abc"}})",
                               "«min_ret_dd» tiene que ser un número."}}) {
        const auto r = hacer(c.peticion);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, c.texto);
    }
    EXPECT_EQ(texto(generador::CONFIG()), "{\"tf\": \"1h\"}");
    EXPECT_TRUE(fs::exists(generador::PARAR()));
    EXPECT_FALSE(en_marcha());
    // The generation limit: clamped, texts of digits read.
    struct Gen {
        const char* valor;
        int espera;
    };
    // The limit is held between 0 and 100000, so -3 becomes 0 and 200000 becomes 100000. The
    // values are raw JSON, and the quotes in the last row make it a text.
    for (const Gen& g : {Gen{"-3", 0}, Gen{"200000", 100000}, Gen{"\"12\"", 12}}) {
        const std::string p = std::string(R"({"accion": "iniciar", "config": {"generaciones": )") + g.valor + "}}";
        EXPECT_TRUE(accion(j(p.c_str())).ok) << g.valor;
        EXPECT_EQ(j(texto(generador::CONFIG()).c_str())["generaciones"], g.espera) << g.valor;
        // Without this wait the next row would be refused because a generator is already running.
        esperar_fin("generar");
    }
}

TEST_F(AccionesGen, PararExamenReserva) {
    // Stopping is accepted with no generator running, and leaves an empty marker file.
    EXPECT_EQ(hacer(R"({"accion": "parar"})").texto, "Se detendrá al acabar la generación en curso.");
    EXPECT_EQ(texto(generador::PARAR()), "");

    escribir(generador::BANCO(), R"([{"id": "G00001", "examen": null, "reserva": null}])");
    // The leading space makes this a different id: exam ids are matched exactly, unlike those of
    // the robustness action, which are trimmed.
    EXPECT_EQ(hacer(R"({"accion": "examen", "id": " G00001"})").texto, "Estrategia no encontrada.");
    EXPECT_EQ(hacer(R"({"accion": "reserva", "id": "G2"})").texto, "Estrategia no encontrada.");
    // The task is started directly under the action's key, with no arguments. The busy check goes
    // by that key, so it answers as if the action had launched it.
    tareas::lanzar("reserva", "generador", {});
    EXPECT_EQ(hacer(R"({"accion": "reserva", "id": "G00001"})").texto, "Ya hay una prueba de reserva en curso.");
    tareas::lanzar("examen", "generador", {});
    EXPECT_EQ(hacer(R"({"accion": "examen", "id": "G00001"})").texto, "Ya hay un examen en curso: espera a que acabe.");

    char hora[32];
    // The attempts are stamped with the current local time, in the format the results file uses,
    // so they count as recent.
    const std::time_t t = std::time(nullptr);
    std::strftime(hora, sizeof hora, "%d/%m/%Y %H:%M", std::localtime(&t));
    // The two attempts belong to G8 and G9, yet G00001 is refused: the allowance is shared between
    // strategies and not kept per strategy.
    const std::string res = std::string(R"({"G8": {"reserva": {"hora": ")") + hora + R"("}}, "G9": {"reserva": {"hora": ")" +
                            hora + "\"}}}";
    escribir(generador::RESULTADOS(), res);
    EXPECT_EQ(hacer(R"({"accion": "reserva", "id": "G00001"})").texto, "Ya se han usado los 2 intentos de la reserva.");
}

TEST_F(AccionesGen, Robustez) {
    struct Caso {
        const char* peticion;
        const char* texto;
        const char* informe;
    };
    // An id is trimmed and put in capitals, so " g12 " becomes G12, and must then be G followed by
    // digits alone. The quick study writes to its own file with a "_rapida" suffix, so it does not
    // overwrite the full report.
    const Caso casos[] = {
        {R"({"accion": "pro", "id": " g12 "})", "Robustez profesional de G12 en marcha: unos 10–20 minutos (completa).",
         "G12.txt"},
        {R"({"accion": "pro", "id": "G12", "rapido": true})",
         "Robustez profesional de G12 en marcha: unos 2–4 minutos (rápida, sin matriz).", "G12_rapida.txt"},
        {R"({"accion": "pro", "id": "G"})", "Escribe un ID válido, por ejemplo G00012.", nullptr},
        {R"({"accion": "pro", "id": "G12A"})", "Escribe un ID válido, por ejemplo G00012.", nullptr},
        {R"({"accion": "pro", "id": "X12"})", "Escribe un ID válido, por ejemplo G00012.", nullptr},
    };
    for (const auto& c : casos) {
        if (c.informe) escribir(rutas::ROBUSTEZ() / c.informe, "viejo");
        const auto r = hacer(c.peticion);
        EXPECT_EQ(r.texto, c.texto);
        if (c.informe) {
            // By the time the reply arrives, the old report has given way to an empty one, so a
            // reader cannot take the earlier result for the new one.
            EXPECT_EQ(texto(rutas::ROBUSTEZ() / c.informe), "");
            EXPECT_EQ(*pro_en_marcha(), "G12");
            EXPECT_EQ(hacer(c.peticion).texto, "Ya hay una robustez en curso (G12). Solo una a la vez.");
            // Only one study may run at a time, so the next row needs this one finished.
            esperar_fin("robustez");
        }
    }
    // Started without arguments, the task gives no id to show, and the reply falls back to a
    // question mark.
    tareas::lanzar("robustez", "robustez", {});
    EXPECT_EQ(hacer(R"({"accion": "pro", "id": "G5"})").texto, "Ya hay una robustez en curso (?). Solo una a la vez.");
}

// With no room left for the report the study is refused before it starts: the page hears why,
// and the earlier report stays.
TEST_F(AccionesGen, RobustezSinSitioEnElDisco) {
    escribir(rutas::ROBUSTEZ() / "G12.txt", "viejo");
    // Names are sorted because directory iteration has no defined order, and the two listings are
    // compared as vectors.
    const auto listar = [] {
        std::vector<std::string> l;
        for (const auto& e : fs::directory_iterator(rutas::ROBUSTEZ())) l.push_back(e.path().filename().string());
        std::sort(l.begin(), l.end());
        return l;
    };
    // Taken as a baseline because earlier tests may have left reports in this folder.
    const auto habia = listar();
    ::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write past the size limit fails with an error; by default the
    // signal would end the test process.
    rlimit antes{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    rlimit poco = antes;
    // Only the soft limit drops. The hard limit stays as it was, so the old value can be restored
    // without privileges.
    poco.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &poco), 0);
    const auto r = hacer(R"({"accion": "pro", "id": "G12"})");
    // Restored before the checks, since the limit covers the whole process, including any report
    // file the test runner writes.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &antes), 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, "No hay sitio en el disco para el informe de G12: libera espacio y vuelve a lanzarlo.");
    EXPECT_EQ(pro_en_marcha(), std::nullopt);
    EXPECT_EQ(texto(rutas::ROBUSTEZ() / "G12.txt"), "viejo");
    // Nothing new in the folder: no empty report, no temporary left.
    EXPECT_EQ(listar(), habia);
}

// A study whose task cannot start leaves the earlier report: the new one is put in place only once
// the task runs. Here the start fails for want of a file descriptor to hand the task its output.
TEST_F(AccionesGen, RobustezQueNoArrancaDejaElInforme) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime itself needs descriptors to check the failure's type.
    GTEST_SKIP() << "not with the sanitizers";
#endif
    escribir(rutas::ROBUSTEZ() / "G12.txt", "viejo");
    rlimit antes{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &antes), 0);
    // The lowest free number: the report's temporary file takes it, and none is left above.
    const int libre = ::dup(0);
    ASSERT_GE(libre, 3);
    ::close(libre);
    rlimit poco = antes;
    // The limit is one above the highest usable number: if 5 is free, a limit of 6 lets descriptor
    // 5 open and refuses 6.
    poco.rlim_cur = static_cast<rlim_t>(libre) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &poco), 0);
    Resultado r{true, ""};
    // A failed start may come back as a refusal or as an exception. Both end as a false flag, and
    // catching here makes sure the limit is restored below.
    try {
        r = hacer(R"({"accion": "pro", "id": "G12"})");
    } catch (const std::exception& e) {
        r = {false, e.what()};
    }
    // Must come before the folder is listed, because opening a directory takes a descriptor too.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &antes), 0);
    EXPECT_FALSE(r.ok) << r.texto;
    EXPECT_EQ(pro_en_marcha(), std::nullopt);
    EXPECT_EQ(texto(rutas::ROBUSTEZ() / "G12.txt"), "viejo");
    for (const auto& e : fs::directory_iterator(rutas::ROBUSTEZ()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(AccionesGen, Ajustes) {
    // With 16 processors the generator's ceiling is 8 cores, the figure the refusal below quotes.
    PROCESADORES() = [] { return 16u; };
    struct Caso {
        const char* ajustes;
        const char* texto;  // a refusal, or the reply when accepted
    };
    // The rows depend on their order, because accepted settings persist: the row with only "x": 1
    // reports the 50.000 saved by the first row, untouched by the refusals between. When two
    // values are wrong, the examiner's cores are reported before the capital. The reply rounds
    // 1234567.8 to 1.234.568.
    const Caso casos[] = {
        {R"({"capital": "50000"})", "Ajustes guardados (capital 50.000 $). Se aplican en las próximas búsquedas."},
        {R"({"capital": 99.5})", "El capital va de 100 $ a 100 millones."},
        {R"({"capital": "nan"})", "El capital va de 100 $ a 100 millones."},
        {R"({"capital": "inf"})", "El capital va de 100 $ a 100 millones."},
        {R"({"cpu_examinador": 0.05, "capital": 5})", "Los núcleos del examinador van de 0,1 a 4."},
        {R"({"cpu_generador": 12})", "Los núcleos del generador van de 0,2 a 8."},
        {R"({"x": "y"})", "Los ajustes tienen que ser números."},
        {R"({"x": 1})", "Ajustes guardados (capital 50.000 $). Se aplican en las próximas búsquedas."},
        {R"({"capital": 100})", "Ajustes guardados (capital 100 $). Se aplican en las próximas búsquedas."},
        {R"({"capital": 100000000})", "Ajustes guardados (capital 100.000.000 $). Se aplican en las próximas búsquedas."},
        {R"({"capital": 1234567.8})", "Ajustes guardados (capital 1.234.568 $). Se aplican en las próximas búsquedas."},
    };
    for (const auto& c : casos) {
        const std::string p = std::string(R"({"accion": "ajustes", "ajustes": )") + c.ajustes + "}";
        EXPECT_EQ(accion(j(p.c_str())).texto, c.texto) << c.ajustes;
    }
    // The file keeps the unrounded capital, and the two core counts, which no accepted row set,
    // appear with their defaults.
    EXPECT_EQ(texto(rutas::AJUSTES()), "{\n \"capital\": 1234567.8,\n \"cpu_generador\": 1.0,\n \"cpu_examinador\": 0.6\n}");
    hacer(R"({"accion": "ajustes", "ajustes": {"capital": "50000"}})");
    EXPECT_NE(texto(rutas::AJUSTES()).find("\"capital\": 50000.0"), std::string::npos);
    // With fewer processors the ceiling follows the machine: 2 processors allow 2 cores, so 3 is
    // refused.
    PROCESADORES() = [] { return 2u; };
    EXPECT_EQ(hacer(R"({"accion": "ajustes", "ajustes": {"cpu_generador": 3}})").texto,
              "Los núcleos del generador van de 0,2 a 2.");
    // Zero is what the standard library reports when the processor count is unknown; it must not
    // turn into a ceiling of zero.
    PROCESADORES() = [] { return 0u; };
    EXPECT_TRUE(hacer(R"({"accion": "ajustes", "ajustes": {"cpu_generador": 4}})").ok);
}

TEST_F(AccionesGen, Vaciar) {
    const char* vaciado = "Banco vaciado (se conservan las examinadas y las probadas en la reserva).";
    // No bank file exists yet, and emptying still succeeds and writes an empty list.
    EXPECT_EQ(hacer(R"({"accion": "vaciar"})").texto, vaciado);
    EXPECT_EQ(texto(generador::BANCO()), "[]");

    // G1 stays for its exam and G2 for its reserve test, although it failed that test. G3 has
    // neither and goes.
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": {"aprobado": true}, "reserva": null},
        {"id": "G2", "examen": null, "reserva": {"aprobada": false}}, {"id": "G3", "examen": null, "reserva": null},
        {"id": "G4", "examen": null, "reserva": null}])");
    // G4's exam is recorded only in the results file. It must be merged into the bank before
    // choosing what to keep, or G4 would be lost.
    escribir(generador::RESULTADOS(), R"({"G4": {"examen": {"aprobado": false}}})");
    EXPECT_EQ(hacer(R"({"accion": "vaciar"})").texto, vaciado);
    const Json b = j(texto(generador::BANCO()).c_str());
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0]["id"], "G1");
    EXPECT_EQ(b[1]["id"], "G2");
    EXPECT_EQ(b[2]["id"], "G4");
    EXPECT_EQ(b[2]["examen"]["aprobado"], false);

    // A bank cut off in mid-write must raise an error and keep its bytes, not be replaced by an
    // empty list.
    escribir(generador::BANCO(), "[{\"id\": \"G3\"");
    EXPECT_THROW(hacer(R"({"accion": "vaciar"})"), comun::Error);
    EXPECT_EQ(texto(generador::BANCO()), "[{\"id\": \"G3\"");

    tareas::lanzar("generar", "generador", {});
    // The bank is still damaged here, so getting this refusal and no exception shows that the
    // generator check comes before the bank is read.
    EXPECT_EQ(hacer(R"({"accion": "vaciar"})").texto, "Para el generador antes de vaciar el banco.");
    EXPECT_EQ(texto(generador::BANCO()), "[{\"id\": \"G3\"");
    EXPECT_EQ(hacer(R"({"accion": "recargar_mercados"})").texto, "Releyendo los mercados…");
}

}  // namespace
}  // namespace servidor
