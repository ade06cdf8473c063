// The download actions, their queue and the follow-up, over the test tasks of anfitrion.cpp.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "common/archivos.hpp"
#include "paths/rutas.hpp"
#include "server/estado.hpp"
#include "server/origenes.hpp"
#include "tasks/tareas.hpp"
#include "testing/carpeta.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing file reads as "<falta>", so a comparison fails with readable text, and a test can also
// expect that marker to state that nothing was written.
std::string leer(const fs::path& p) { return comun::leer_texto(p).value_or("<falta>"); }

// Distinct numbers give distinct ids: id(7) is "yahoo:accion:S7:1d". The tests then compare queues
// and arguments by number.
std::string id(int n) { return "yahoo:accion:S" + std::to_string(n) + ":1d"; }

// One recorded call of the launch hook, with the arguments already turned into text.
struct Lanzada {
    std::string clave, nombre;
    std::vector<std::string> args;
};

// Puts recording fakes in place of the launcher, the follow-up and the catalogue. The fakes
// capture this fixture, so TearDown has to put other functions back before the fixture is
// destroyed. The counters are atomic because the follow-up may run on a thread other than the
// test's.
struct Descargas : ::testing::Test {
    prueba::CarpetaTemporal carpeta{"descargas"};
    std::vector<Lanzada> lanzadas;
    std::atomic<int> seguidas{0};
    std::atomic<int> recargas{0};

    void SetUp() override {
        preparar(9000);
        TIEMPOS().sondeo = 20ms;
        // Restoring first gives each test the stock hooks as a base, whatever an earlier test
        // left; the lines below then replace chosen ones.
        restaurar_origenes();
        // By default nothing is started: the tests that need a live task start it themselves.
        ORIGENES().lanzar = [this](const std::string& c, const std::string& n, const std::vector<Json>& a) {
            Lanzada l{c, n, {}};
            // Numbers become the text a task would receive, so a double 2.0 is recorded as "2.0"
            // and compared as a string.
            for (const auto& v : a) l.args.push_back(tareas::texto_argumento(v));
            lanzadas.push_back(l);
        };
        // Counting instead of following keeps the test in control: the follow-up tests call
        // recargar_al_acabar themselves.
        ORIGENES().seguir = [this] { ++seguidas; };
        ORIGENES().sondeo = 150ms;
        // A plain sleep: the server's own ends at once once any test has shut the server down.
        ORIGENES().dormir = [](std::chrono::milliseconds t) {
            std::this_thread::sleep_for(t);
            return true;
        };
        VECINOS().catalogo = [this] {
            ++recargas;
            return Json::object();
        };
        // Several tests assert that the state or the queue does not exist, so each one must begin
        // without them.
        for (const auto& f : {"descarga.json", "descarga_cola.json", "descarga_prueba.json"})
            fs::remove(rutas::USUARIO() / f);
    }
    void TearDown() override {
        tareas::parar_todas();
        // Stopping is not instantaneous. The wait is bounded at 200 rounds of 20 ms, about 4 s,
        // and comes before the hooks are swapped so that a dying task does not overlap the next
        // test.
        for (int i = 0; i < 200 && tareas::viva("descargar"); ++i) std::this_thread::sleep_for(20ms);
        restaurar_origenes();
        VECINOS().catalogo = [] { return Json::object(); };
    }

    // The action as the page posts it, through the frame: the reply object.
    static Json publicar(const Json& d) {
        // The announced length must be that of the serialized text, so the body is built first.
        // The reader ignores the size it is asked for and hands over the whole body.
        auto cuerpo = comun::escribir_json(d);
        Entrada e{"POST", "/api/accion", "127.0.0.1:9000", TOKEN(), std::to_string(cuerpo.size())};
        auto r = atender(e, marco(), [&](std::size_t) { return cuerpo; });
        // Refused actions also answer 200; the refusal is told by "ok" in the body.
        EXPECT_EQ(r.estado, 200);
        return comun::leer_json(r.cuerpo);
    }
    // The object is taken by value, so adding "accion" does not alter the caller's copy, which the
    // test tables use again in their failure messages.
    static Json pedir(const char* accion_, Json d) {
        d["accion"] = accion_;
        return publicar(d);
    }
    static fs::path cola() { return COLA_DESCARGA(); }
    static fs::path estado() { return rutas::USUARIO() / "descarga.json"; }
    static void escribir_cola(const Json& ids) { comun::escribir_archivo_json(cola(), ids); }
    // A task that lives under the download key: a public download or a broker one.
    static void descarga_viva(const std::string& nombre = "descargar") {
        // Goes straight to the task launcher and not through the hook, so lanzadas stays empty and
        // a test can still prove that the action itself launched nothing. The key is the same for
        // both names.
        tareas::lanzar("descargar", nombre, {Json("descargar"), Json("{}")});
        // A fatal assertion in a helper leaves only the helper: the calling test goes on after a
        // failure here.
        ASSERT_TRUE(tareas::viva("descargar"));
    }
};

TEST_F(Descargas, UnaSerieEntreBasura) {
    // Of six entries, one survives: text without the parts of an id, a number, a null, a symbol
    // holding a path and an object are dropped without failing the request.
    auto r = pedir("descargar", {{"ids", {"nada", 5, nullptr, id(1), "duka:forex:../x:1h", Json::object()}}});
    EXPECT_EQ(r, (Json{{"ok", true}, {"texto", "Descargando 1 serie. Puedes seguir usando el programa."}}));
    // Compared as text, which pins the key order, the spacing and the unescaped "…" as well as the
    // values.
    EXPECT_EQ(leer(estado()),
              R"({"en_marcha": true, "total": 1, "hechos": 0, "actual": "empezando…", "errores": []})");
    ASSERT_EQ(lanzadas.size(), 1u);
    EXPECT_EQ(lanzadas[0].clave, "descargar");
    EXPECT_EQ(lanzadas[0].nombre, "descargar");
    // With no "anos" in the request the second argument is the default, "2.0".
    EXPECT_EQ(lanzadas[0].args, (std::vector<std::string>{id(1), "2.0"}));
    EXPECT_EQ(seguidas, 1);
    EXPECT_FALSE(fs::exists(cola()));
}

TEST_F(Descargas, DoscientasComoMucho) {
    Json ids = Json::array();
    std::string esperado;
    for (int i = 0; i < 201; ++i) {
        ids.push_back(id(i));
        // The expected argument joins S0 to S199 with commas; the 201st id, S200, must be cut off
        // silently.
        if (i < 200) esperado += (i ? "," : "") + id(i);
    }
    auto r = pedir("descargar", {{"ids", ids}, {"anos", 1}});
    EXPECT_EQ(r["texto"], "Descargando 200 series. Puedes seguir usando el programa.");
    EXPECT_EQ(comun::leer_json(leer(estado()))["total"], 200);
    ASSERT_EQ(lanzadas.size(), 1u);
    EXPECT_EQ(lanzadas[0].args, (std::vector<std::string>{esperado, "1.0"}));
}

TEST_F(Descargas, AnosDentroDeLimites) {
    // Absent, zero or unreadable values give 2.0, the rest are held between 0.25 and 10. So 20
    // becomes "10.0" and -3 becomes "0.25". The number 0 takes the default, whereas the text
    // "1e-999" lands on the lower limit and "1e999" on the upper one.
    const std::vector<std::pair<Json, std::string>> casos{
        {Json(), "2.0"},       {0, "2.0"},        {"x", "2.0"},       {Json::array({3}), "2.0"},
        {20, "10.0"},          {0.1, "0.25"},     {-3, "0.25"},       {"nan", "10.0"},
        {"1.5", "1.5"},        {" +4 ", "4.0"},   {"-inf", "0.25"},   {true, "1.0"},
        {10, "10.0"},          {0.25, "0.25"},    {"1e1", "10.0"},    {"--1", "2.0"},
        {"1e999", "10.0"},     {"1e-999", "0.25"}, {".5", "0.5"},     {"3 años", "2.0"},
    };
    for (const auto& [anos, texto] : casos) {
        lanzadas.clear();
        Json d{{"ids", {id(1)}}};
        // A null row stands for a request without the key, not for a key holding null.
        if (!anos.is_null()) d["anos"] = anos;
        pedir("descargar", d);
        // The size is asserted before args[1] is read, since an empty vector would make the next
        // line undefined behaviour.
        ASSERT_EQ(lanzadas.size(), 1u) << anos;
        EXPECT_EQ(lanzadas[0].args[1], texto) << anos;
    }
}

// Four ways to end with no series: a bare string in place of a list, an empty list, no key, and
// two ids with four parts that are still not accepted.
TEST_F(Descargas, NadaQueDescargar) {
    for (const auto& d : {Json{{"ids", id(1)}}, Json{{"ids", Json::array()}}, Json::object(),
                          Json{{"ids", {"duka:forex:EURUSD:1d", "binance:cripto:BTCUSDT:4h"}}}}) {
        EXPECT_EQ(pedir("descargar", d), (Json{{"ok", false}, {"texto", "Elige algún mercado."}})) << d;
    }
    // The refusal must come before any side effect: no launch and no state that would show a
    // download.
    EXPECT_TRUE(lanzadas.empty());
    EXPECT_FALSE(fs::exists(estado()));
}

TEST_F(Descargas, EnColaMientrasOtraCorre) {
    // What counts as busy is the key, so a broker task sends a public request to the queue just as
    // a public one does.
    for (const char* tarea : {"descargar", "corredor"}) {
        SCOPED_TRACE(tarea);
        descarga_viva(tarea);
        escribir_cola({id(2)});
        auto r = pedir("descargar", {{"ids", {id(1), id(2), id(3)}}, {"anos", 7}});
        EXPECT_EQ(r["texto"], "Hay una descarga en marcha: 2 añadidas a la cola. Empezarán al terminar.");
        // S2 was already queued, so asking for S1, S2 and S3 appends two: the old order stays in
        // front and the result is S2, S1, S3. The requested 7 years leave no trace, as the queue
        // holds bare ids.
        EXPECT_EQ(leer(cola()), comun::escribir_json(Json{id(2), id(1), id(3)}));
        r = pedir("descargar", {{"ids", {id(4)}}});
        EXPECT_EQ(r["texto"], "Hay una descarga en marcha: 1 añadida a la cola. Empezarán al terminar.");
        const auto antes = leer(cola());
        r = pedir("descargar", {{"ids", {id(1), id(2), id(3)}}});
        EXPECT_EQ(r["texto"], "Hay una descarga en marcha: 0 añadidas a la cola. Empezarán al terminar.");
        // Adding nothing is still a success, and the queue keeps its exact text.
        EXPECT_EQ(r["ok"], true);
        EXPECT_EQ(leer(cola()), antes);
        EXPECT_TRUE(lanzadas.empty());
        EXPECT_FALSE(fs::exists(estado()));
        tareas::parar("descargar");
        // The next round launches under the same key, so the old task has to be gone first.
        for (int i = 0; i < 200 && tareas::viva("descargar"); ++i) std::this_thread::sleep_for(20ms);
    }
}

TEST_F(Descargas, ColaDanadaNoSeReemplaza) {
    descarga_viva();
    // One text is cut short and the other is valid JSON of the wrong kind. Both must be refused:
    // starting a fresh queue over them would lose the ids they still hold. The reply names the
    // path so that the user can find the file.
    for (const char* danada : {"[\"yahoo:accion:S1:1d\",", R"({"ids": []})"}) {
        comun::escribir_atomico(cola(), danada);
        auto r = pedir("descargar", {{"ids", {id(1)}}});
        EXPECT_EQ(r["ok"], false);
        EXPECT_NE(r["texto"].get<std::string>().find(cola().string()), std::string::npos) << r;
        EXPECT_EQ(leer(cola()), danada);
    }
}

TEST_F(Descargas, LaTareaRealLlevaSusArgumentos) {
    // Brings the real launcher back, so a test task does start; the follow-up is replaced again so
    // that none runs here.
    restaurar_origenes();
    ORIGENES().seguir = [this] { ++seguidas; };
    auto r = pedir("descargar", {{"ids", {id(1), id(2)}}, {"anos", "0.5"}});
    EXPECT_EQ(r["ok"], true);
    auto ficha = tareas::info("descargar");
    ASSERT_TRUE(ficha);
    EXPECT_EQ((*ficha)["nombre"], "descargar");
    // The ids travel as one comma-joined argument, and the years posted as text arrive as "0.5".
    EXPECT_EQ((*ficha)["args"], Json::array({id(1) + "," + id(2), "0.5"}));
    // The same request now joins the queue of the download it started.
    r = pedir("descargar", {{"ids", {id(1), id(3)}}});
    // S1 counts as new although the running download already has it: duplicates are looked for in
    // the queue, not in the live task's arguments.
    EXPECT_EQ(r["texto"], "Hay una descarga en marcha: 2 añadidas a la cola. Empezarán al terminar.");
}

TEST_F(Descargas, ArranqueFallido) {
    ORIGENES().lanzar = [](const std::string&, const std::string&, const std::vector<Json>&) {
        throw tareas::ErrorTarea("no se pudo arrancar");
    };
    // Both actions must handle a launcher that throws in the same way.
    for (const auto& [accion_, d] : {std::pair{"descargar", Json{{"ids", {id(1)}}}},
                                     std::pair{"corredor_descargar", Json{{"items", {{{"tipo", "STK"}}}}}}}) {
        auto r = pedir(accion_, d);
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["texto"], "Error: ErrorTarea: no se pudo arrancar");
        auto e = comun::leer_json(leer(estado()));
        // The state has to end as not running with the cause listed, or the page would show a
        // download that never began. The reply puts "Error: " before the same text.
        EXPECT_EQ(e["en_marcha"], false);
        EXPECT_EQ(e["errores"], Json::array({"ErrorTarea: no se pudo arrancar"}));
    }
    // With no task there is nothing to follow, so the follow-up must not be started either.
    EXPECT_EQ(seguidas, 0);
}

// --- Broker download

Json item(const char* tipo, const char* sim = "X") { return {{"tipo", tipo}, {"sim", sim}}; }

TEST_F(Descargas, CorredorTreintaComoMucho) {
    Json items = Json::array();
    // Makes 31 entries, S0 to S30, alternating two accepted types: even numbers are CONTFUT and
    // odd ones CASH.
    for (int i = 0; i < 31; ++i) items.push_back(item(i % 2 ? "CASH" : "CONTFUT", ("S" + std::to_string(i)).c_str()));
    auto r = pedir("corredor_descargar", {{"items", items}});
    EXPECT_EQ(r, (Json{{"ok", true}, {"texto", "Descargando 30 mercados de Interactive Brokers (solo lectura)."}}));
    // The total counts market and candle size pairs: 30 markets by the 2 default sizes, 1h and 1d,
    // give 60.
    EXPECT_EQ(leer(estado()), R"({"en_marcha": true, "total": 60, "hechos": 0, )"
                              R"("actual": "conectando con Interactive Brokers…", "errores": []})");
    ASSERT_EQ(lanzadas.size(), 1u);
    EXPECT_EQ(lanzadas[0].clave, "descargar");
    EXPECT_EQ(lanzadas[0].nombre, "corredor");
    ASSERT_EQ(lanzadas[0].args.size(), 2u);
    EXPECT_EQ(lanzadas[0].args[0], "descargar");
    auto peticion = comun::leer_json(lanzadas[0].args[1]);
    // Dropping the entry at index 30 leaves the expected list, which shows that the first thirty
    // are kept in their order.
    items.erase(30);
    EXPECT_EQ(peticion, (Json{{"puerto", nullptr}, {"items", items}, {"velas", {"1h", "1d"}}, {"anos", 10}}));
    EXPECT_EQ(seguidas, 1);
}

TEST_F(Descargas, CorredorPeticionEnAscii) {
    auto r = pedir("corredor_descargar", {{"items", {item("STK", "Año Telefónica")}},
                                          {"velas", {"1d"}},
                                          {"anos", 0},
                                          {"puerto", 7497}});
    EXPECT_EQ(r["texto"], "Descargando 1 mercado de Interactive Brokers (solo lectura).");
    ASSERT_EQ(lanzadas.size(), 1u);
    EXPECT_EQ(lanzadas[0].args[1], R"({"puerto": 7497, "items": [{"tipo": "STK", "sim": "A\u00f1o Telef\u00f3nica"}], )"
                                   R"("velas": ["1d"], "anos": 10})");
    // One market with a single candle size: 1 by 1.
    EXPECT_EQ(comun::leer_json(leer(estado()))["total"], 1);
}

TEST_F(Descargas, CorredorSinMercadosValidos) {
    // Five rejects: an unaccepted type, a bare string, a number, an object without "tipo", and a
    // lower-case "stk", as types are matched by case.
    auto r = pedir("corredor_descargar", {{"items", {item("OPT"), "STK", 5, Json{{"sim", "X"}}, item("stk")}}});
    EXPECT_EQ(r, (Json{{"ok", false}, {"texto", "Elige algún mercado de Interactive Brokers."}}));
    EXPECT_EQ(pedir("corredor_descargar", Json::object())["ok"], false);
    EXPECT_TRUE(lanzadas.empty());
    EXPECT_FALSE(fs::exists(estado()));
}

TEST_F(Descargas, CorredorNuncaSeEncola) {
    // A broker request is refused while the key is busy, whichever kind of task holds it, and
    // leaves no queue behind.
    for (const char* tarea : {"descargar", "corredor"}) {
        descarga_viva(tarea);
        auto r = pedir("corredor_descargar", {{"items", {item("STK")}}});
        EXPECT_EQ(r, (Json{{"ok", false}, {"texto", "Ya hay una descarga en marcha: espera a que termine."}}));
        tareas::parar("descargar");
        for (int i = 0; i < 200 && tareas::viva("descargar"); ++i) std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(fs::exists(cola()));
    EXPECT_FALSE(fs::exists(estado()));
    EXPECT_TRUE(lanzadas.empty());
}

// A download whose task ends without writing its end (killed, or stopped with the server) reads
// as not running at the next state request; its counts stay as the task left them.
TEST_F(Descargas, TareaMuertaNoSigueEnMarcha) {
    // Needs real processes to send signals to, so the recording launcher is removed.
    restaurar_origenes();
    ORIGENES().seguir = [] {};
    struct Caso {
        const char* accion;
        Json d;
        int senal;
    };
    const Caso casos[] = {
        {"descargar", {{"ids", {id(1), id(2)}}}, SIGKILL},
        {"corredor_descargar", {{"items", {item("STK")}}}, SIGKILL},
        {"descargar", {{"ids", {id(1)}}}, SIGTERM},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.accion) + " " + std::to_string(c.senal));
        ASSERT_EQ(pedir(c.accion, c.d)["ok"], true);
        // Read while the task lives, the state must not be corrected yet; this keeps the later
        // check from passing for the wrong reason.
        EXPECT_EQ(estado_descarga()["en_marcha"], true);
        const auto ficha = tareas::info("descargar");
        ASSERT_TRUE(ficha);
        const pid_t pid = (*ficha)["pid"].get<pid_t>();
        ASSERT_EQ(::kill(pid, c.senal), 0);
        // The deadline turns a task that refuses to die into a failed assertion instead of a hung
        // test.
        const auto plazo = std::chrono::steady_clock::now() + 60s;
        while (tareas::viva("descargar") && std::chrono::steady_clock::now() < plazo) std::this_thread::sleep_for(20ms);
        ASSERT_FALSE(tareas::viva("descargar"));

        // The qualifier is needed: inside the fixture, plain estado() is the static member that
        // returns the path of the state file.
        const Json e = servidor::estado()["descarga"];
        EXPECT_EQ(e["en_marcha"], false) << e;
        EXPECT_EQ(e["hechos"], 0);
        EXPECT_EQ(e["actual"], "interrumpida");
        // The file keeps what the task wrote: only the reading is corrected.
        EXPECT_EQ(comun::leer_json(leer(estado()))["en_marcha"], true);
    }
}

// --- Follow-up

TEST_F(Descargas, SeguimientoRecargaYPasaLaCola) {
    // Steers the test task: three series with 700 ms between them. That is several polls of 150
    // ms, so each advance can be noticed separately.
    comun::escribir_archivo_json(rutas::USUARIO() / "descarga_prueba.json", Json{{"series", 3}, {"pausa_ms", 700}});
    tareas::lanzar("descargar", "descargar", {Json(id(9)), Json(2.0)});
    escribir_cola({id(1), id(2)});
    // Runs on the test's own thread and returns once the task has ended and the queue has been
    // handed on.
    recargar_al_acabar();
    // Three series noticed one by one plus the reload at the end; a download that is already over
    // gives just one.
    EXPECT_EQ(recargas, 4);
    EXPECT_EQ(leer(cola()), "[]");
    ASSERT_EQ(lanzadas.size(), 1u);
    // The queued ids leave in a single launch with the default of 2 years, since the queue stores
    // no years.
    EXPECT_EQ(lanzadas[0].args, (std::vector<std::string>{id(1) + "," + id(2), "2.0"}));
    EXPECT_EQ(seguidas, 1);
}

TEST_F(Descargas, SeguimientoDeUnaDescargaYaAcabada) {
    escribir_cola({id(1)});
    // With no live task there is nothing to wait for, but the reload and the hand-over of the
    // queue still take place.
    recargar_al_acabar();
    EXPECT_EQ(recargas, 1);
    ASSERT_EQ(lanzadas.size(), 1u);
    EXPECT_EQ(lanzadas[0].args[0], id(1));
}

TEST_F(Descargas, SeguimientoSinColaNoLanzaNada) {
    // The empty text stands for no file at all. In the four cases the queue must stay as found,
    // damaged text included, while each call still reloads once.
    for (const char* cola_ : {"", "[]", "[1,", "{}"}) {
        if (*cola_) comun::escribir_atomico(cola(), cola_);
        recargar_al_acabar();
        EXPECT_EQ(leer(cola()), *cola_ ? cola_ : "<falta>");
    }
    EXPECT_EQ(recargas, 4);
    EXPECT_TRUE(lanzadas.empty());
}

TEST_F(Descargas, SeguimientoSigueSiLaRecargaFalla) {
    // The reload throws. The follow-up has to report it on stderr and carry on, or the queued ids
    // would wait for a download that nobody starts.
    VECINOS().catalogo = []() -> Json { throw comun::ErrorArchivo("disco roto"); };
    escribir_cola({id(1)});
    testing::internal::CaptureStderr();
    recargar_al_acabar();
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("mercados: ErrorArchivo: disco roto"), std::string::npos) << err;
    EXPECT_EQ(lanzadas.size(), 1u);
    EXPECT_EQ(leer(cola()), "[]");
}

TEST_F(Descargas, SeguimientoPasaDoscientasYGuardaElResto) {
    Json ids = Json::array();
    for (int i = 0; i < 250; ++i) ids.push_back(id(i));
    escribir_cola(ids);
    recargar_al_acabar();
    ASSERT_EQ(lanzadas.size(), 1u);
    // 199 commas separate 200 ids, the same limit as for a direct request.
    EXPECT_EQ(std::count(lanzadas[0].args[0].begin(), lanzadas[0].args[0].end(), ','), 199);
    EXPECT_EQ(lanzadas[0].args[0].substr(0, id(0).size() + 1), id(0) + ",");
    // S200 to S249 stay queued, in order, for the next follow-up.
    EXPECT_EQ(comun::leer_json(leer(cola())), Json(ids.begin() + 200, ids.end()));
}

// An id that joins the queue while the download ends is taken by the follow-up or starts a
// download of its own: never left behind.
TEST_F(Descargas, NingunaIdSePierdeAlAcabar) {
    // Launches can come from the posting thread or from the follow-up thread, so the shared vector
    // needs a lock.
    std::mutex m;
    ORIGENES().lanzar = [&](const std::string&, const std::string&, const std::vector<Json>& a) {
        std::lock_guard l(m);
        lanzadas.push_back({"", "", {tareas::texto_argumento(a[0])}});
    };
    ORIGENES().sondeo = 5ms;
    // The task lasts about 150 ms while the 60 posts, 5 ms apart, take at least 300 ms. Requests
    // therefore arrive before, around and after its end.
    comun::escribir_archivo_json(rutas::USUARIO() / "descarga_prueba.json", Json{{"series", 1}, {"pausa_ms", 150}});
    tareas::lanzar("descargar", "descargar", {Json(id(0)), Json(2.0)});
    std::thread seguimiento(recargar_al_acabar);
    for (int i = 1; i <= 60; ++i) {
        pedir("descargar", {{"ids", {id(i)}}});
        std::this_thread::sleep_for(5ms);
    }
    // After the join no other thread touches lanzadas, so it is read below without the lock.
    seguimiento.join();
    // A set asks only whether an id was seen, not how many times.
    std::set<std::string> vistas;
    for (const auto& l : lanzadas)
        for (std::size_t a = 0, b; a < l.args[0].size(); a = b + 1) {
            b = l.args[0].find(',', a);
            if (b == std::string::npos) b = l.args[0].size();
            vistas.insert(l.args[0].substr(a, b - a));
        }
    // Ids still waiting in the queue are not lost, so they count as seen; a missing queue reads as
    // an empty list.
    for (const auto& i : comun::leer_json_o(cola(), Json::array())) vistas.insert(i.get<std::string>());
    for (int i = 1; i <= 60; ++i) EXPECT_TRUE(vistas.count(id(i))) << id(i);
}

}  // namespace
}  // namespace servidor
