/*
 * Tests the server from the inside: its token file, the table of actions, the filter that answers
 * page requests, the background tasks, and starting and stopping. Most tests call `filtrar`,
 * `accion` or the task functions directly, without a socket; those that serve set the neighbours,
 * call `preparar`, run `iniciar` on a thread of its own and end it with `apagar`. The tests share
 * process-wide state: the neighbours in VECINOS and ORIGENES, the waits in TIEMPOS, and tasks held
 * under fixed keys. A test that replaces a neighbour therefore puts it back, and the Tareas
 * fixture stops all tasks after each test.
 */
#include "server/servidor.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "common/archivos.hpp"
#include "paths/rutas.hpp"
#include "server/origenes.hpp"
#include "server/tests/vecinos.hpp"
#include "tasks/tareas.hpp"
#include "testing/red.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing file reads as `<falta>`, which keeps it apart from an empty one and shows up clearly
// in a failed comparison.
std::string leer(const fs::path& p) { return comun::leer_texto(p).value_or("<falta>"); }

// Follows one token file through its states: absent, already there, readable by others, blank, and
// replaced by a link.
TEST(Token, CreaLeeYRepara) {
    auto ruta = rutas::USUARIO() / ".token_prueba";
    fs::remove(ruta);
    auto t = leer_o_crear_token(ruta);
    EXPECT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(leer(ruta), t);
    struct stat st{};
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, readable and
    // writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(leer_o_crear_token(ruta), t);  // a restart keeps it

    // A token already there is kept even if it is short and not hexadecimal; only the line end is
    // trimmed. Its permissions are narrowed from 0644 to 0600 on reading.
    comun::escribir_atomico(ruta, "abc\n");
    ::chmod(ruta.c_str(), 0644);
    EXPECT_EQ(leer_o_crear_token(ruta), "abc");
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing, or only white space, counts as no token: a new one is made and stored over it.
    for (const char* blanco : {"", " \n"}) {
        comun::escribir_atomico(ruta, blanco);
        auto nuevo = leer_o_crear_token(ruta);
        EXPECT_EQ(nuevo.size(), 32u);
        EXPECT_EQ(leer(ruta), nuevo);
    }
    // A link where the token belongs is refused, not read through.
    fs::remove(ruta);
    // The link points at a file that does not exist, so a write that followed it would create
    // `otro`; the check after the catch shows that none was created.
    fs::create_symlink(rutas::USUARIO() / "otro", ruta);
    // Caught by hand because the message matters too: it tells the user which file to delete.
    try {
        leer_o_crear_token(ruta);
        ADD_FAILURE() << "a link at the token's place was accepted";
    } catch (const comun::ErrorArchivo& e) {
        EXPECT_EQ(std::string(e.what()), ruta.string() + " es un enlace simbólico: bórralo y Orvanta creará un token nuevo.");
    }
    EXPECT_FALSE(fs::exists(rutas::USUARIO() / "otro"));
    fs::remove(ruta);
}

TEST(Acciones, TablaYDespacho) {
    // The sizes are fixed on purpose: adding or removing an action or a route means changing these
    // figures as well.
    EXPECT_EQ(ACCIONES().size(), 27u);
    EXPECT_EQ(RUTAS().size(), 26u);
    // A missing name, a null, the wrong case, a number and an unknown name all get the same polite
    // refusal; none of them throws. A body that is not an object, below, does throw.
    for (const char* cuerpo : {"{}", R"({"accion": null})", R"({"accion": "INICIAR"})", R"({"accion": 5})",
                               R"({"accion": "borrar_todo"})"}) {
        auto r = accion(comun::leer_json(cuerpo));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, "Acción desconocida.");
    }
    EXPECT_THROW(accion(Json::array()), comun::Error);
    std::vector<std::string> hechas;
    // A table given as second argument is searched instead of the program's own, so dispatch is
    // tested without running real actions. Each row notes its name, which shows that the matching
    // row ran and the other did not.
    const std::array<FilaAccion, 2> tabla{{
        {"examen", [&](const Json&) { hechas.push_back("examen"); return Resultado{true, "a"}; }},
        {"reserva", [&](const Json&) { hechas.push_back("reserva"); return Resultado{true, "b"}; }},
    }};
    auto r = accion(comun::leer_json(R"({"accion": "reserva", "config": {}, "id": "G1"})"), tabla);
    EXPECT_EQ(r.texto, "b");
    EXPECT_EQ(hechas, std::vector<std::string>{"reserva"});
}

TEST(Pagina, TokenEnLaPaginaEIcono) {
    // Sets the port that the frame carries and the Host check compares with; nothing listens here.
    preparar(9000);
    auto m = marco();
    EXPECT_EQ(m.puerto, 9000);
    // The query is no part of the route: `/?x=1` must be answered as `/`.
    Entrada e{"GET", "/?x=1", "127.0.0.1:9000", std::nullopt, std::nullopt};
    auto r = filtrar(e, m);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 200);
    EXPECT_EQ(r->tipo, "text/html; charset=utf-8");
    EXPECT_NE(r->cuerpo.find(TOKEN()), std::string::npos);
    // The page's placeholder must be gone as well as the token present, so no second copy of it is
    // left unreplaced.
    EXPECT_EQ(r->cuerpo.find("__TOKEN__"), std::string::npos);
    e.objetivo = "/favicon.ico";
    e.host = "localhost:9000";
    auto f = filtrar(e, m);
    e.objetivo = "/icono.png";
    auto i = filtrar(e, m);
    ASSERT_TRUE(f && i);
    EXPECT_EQ(f->tipo, "image/png");
    EXPECT_EQ(f->cuerpo, i->cuerpo);
    EXPECT_EQ(f->cuerpo, leer(fs::path(ORVANTA_FUENTES) / "web" / "icono.png"));
    // The right address with another port, 8710 against 9000, is enough for a 403.
    e.host = "127.0.0.1:8710";
    EXPECT_EQ(filtrar(e, m)->estado, 403);
    // These routes need the token. The Host is right and the token is left out, so the 403 comes
    // with an empty object and no data.
    for (const auto& ruta : {"/api/detalle", "/api/exportar", "/api/mt5", "/api/montecarlo", "/api/fondeo",
                             "/api/fondeo_detalle", "/api/fondeo_directo", "/api/corredor_probar",
                             "/api/corredor_buscar", "/api/buscar_mercado", "/ficha"}) {
        Entrada g{"GET", std::string(ruta) + "?id=G1", "127.0.0.1:9000", std::nullopt, std::nullopt};
        auto rr = filtrar(g, m);
        EXPECT_EQ(rr->estado, 403) << ruta;
        EXPECT_EQ(rr->cuerpo, "{}");
    }
}

TEST(Pagina, CandidatasDelVecino) {
    preparar(9000);
    // The frame is built before the neighbour is swapped, yet the second answer changes: the
    // neighbour is looked up at each request, not stored when the frame is made.
    const auto m = marco();
    Entrada e{"GET", "/api/candidatas", "127.0.0.1:9000", std::nullopt, std::nullopt};
    EXPECT_EQ(filtrar(e, m)->cuerpo, "[]");
    const auto antes = VECINOS().candidatas;
    VECINOS().candidatas = [] { return Json::parse(R"([{"id": "G00003", "pro": "FRÁGIL"}])"); };
    const auto r = filtrar(e, m);
    // Restored before the checks, so the tests that follow find the original whatever the result
    // here.
    VECINOS().candidatas = antes;
    EXPECT_EQ(r->estado, 200);
    // Compared byte for byte: the accent stays as UTF-8, not escaped, and the separators keep
    // their space.
    EXPECT_EQ(r->cuerpo, R"([{"id": "G00003", "pro": "FRÁGIL"}])");
}

// For tests that launch real child processes. SetUp shortens the program's waits; these are global
// and are not put back, so later tests in the same process run with them too.
struct Tareas : ::testing::Test {
    void SetUp() override {
        TIEMPOS().examinador = 100ms;
        TIEMPOS().espera_corredor = 4000ms;  // a test task starts slowly under the sanitizers
        TIEMPOS().sondeo = 20ms;
        TIEMPOS().pausa_apagar = 0ms;
    }
    void TearDown() override { tareas::parar_todas(); }
    // A key without a record gives a null Json, whose fields read as null, so a comparison fails
    // instead of the test crashing.
    static Json ficha(const std::string& clave) { return tareas::info(clave).value_or(Json()); }
};

// The first argument picks the task's key: none, or `generar`, goes to `generar`, and `reserva` to
// a key of its own. The arguments are recorded as given, so a launch without any is stored as an
// empty list.
TEST_F(Tareas, LanzarEligeLaClave) {
    lanzar();
    EXPECT_TRUE(en_marcha());
    EXPECT_EQ(ficha("generar")["args"], Json::array());
    EXPECT_EQ(ficha("generar")["nombre"], "generador");
    lanzar({"reserva", "G00012"});
    EXPECT_EQ(ficha("reserva")["args"], Json::array({"reserva", "G00012"}));
    tareas::parar("generar");
    // Up to 100 × 20 ms, 2 seconds, for the stopped task to go; launching again under the same key
    // needs it gone.
    for (int i = 0; i < 100 && en_marcha(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(en_marcha());
    lanzar({"generar"});
    EXPECT_EQ(ficha("generar")["args"], Json::array({"generar"}));
}

// Three answers: nothing when no study runs, `?` when one runs without an id among its arguments,
// and the id when it was given.
TEST_F(Tareas, ProEnMarcha) {
    EXPECT_EQ(pro_en_marcha(), std::nullopt);
    tareas::lanzar("robustez", "robustez", {});
    EXPECT_EQ(pro_en_marcha(), "?");
    tareas::parar("robustez");
    for (int i = 0; i < 100 && tareas::viva("robustez"); ++i) std::this_thread::sleep_for(20ms);
    tareas::lanzar("robustez", "robustez", {Json("G00007")});
    EXPECT_EQ(pro_en_marcha(), "G00007");
}

TEST_F(Tareas, ExaminadorSeMantieneVivo) {
    examinador_paso();
    // The pid is copied here to compare later passes with: the same while the process lives, a
    // different one once it was stopped and started again.
    auto pid = ficha("examinador")["pid"];
    ASSERT_FALSE(pid.is_null());
    EXPECT_EQ(ficha("examinador")["args"], Json::array({"examinador"}));
    examinador_paso();
    EXPECT_EQ(ficha("examinador")["pid"], pid);  // a live one is never started twice
    tareas::parar("examinador");
    for (int i = 0; i < 100 && tareas::viva("examinador"); ++i) std::this_thread::sleep_for(20ms);
    examinador_paso();
    EXPECT_NE(ficha("examinador")["pid"], pid);
}

TEST_F(Tareas, CorredorSincrono) {
    auto resultado = rutas::USUARIO() / "corredor_resultado.json";
    // An old successful answer is left where results go. The next call must not take it for its
    // own, so a task that answers nothing still yields `ok` false.
    comun::escribir_atomico(resultado, R"({"ok": true})");
    auto r = corredor_sincrono({"probar", "nada"});
    EXPECT_EQ(r["texto"], "No hubo respuesta de Interactive Brokers.");
    EXPECT_EQ(r["ok"], false);
    r = corredor_sincrono({"probar", R"({"ok": true, "puerto": 7497, "donde": "x"})"});
    // Compared as text, which also checks that the keys keep the order the task wrote them in.
    EXPECT_EQ(comun::escribir_json(r), R"({"ok": true, "puerto": 7497, "donde": "x"})");
    auto inicio = std::chrono::steady_clock::now();
    // This task outlasts the 4 seconds set in SetUp, so the call gives up with the other message.
    // The limit of 8 seconds leaves room for a slow machine.
    r = corredor_sincrono({"buscar", "dormir"});
    EXPECT_EQ(r["texto"], "Interactive Brokers no responde. ¿Está TWS abierto y con la API activada?");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 8s);
    for (int i = 0; i < 100 && tareas::viva("corredor_buscar"); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(tareas::viva("corredor_buscar"));  // killed, not left running
    // Two calls run one after the other: each gets its own answer.
    Json a, b;
    // The value of `n` tells the answers apart: had the calls mixed up their results, `a` would
    // hold 2 or `b` would hold 1.
    std::thread h1([&] { a = corredor_sincrono({"probar", R"({"n": 1})"}); });
    std::thread h2([&] { b = corredor_sincrono({"buscar", R"({"n": 2})"}); });
    h1.join();
    h2.join();
    EXPECT_EQ(a["n"], 1);
    EXPECT_EQ(b["n"], 2);
}

TEST_F(Tareas, CorredorDejaLaFichaDeSuTarea) {
    // The task's record, log and answer stay after the call, as the ended task left them.
    struct Caso {
        std::vector<std::string> args;
        std::string respuesta;
    };
    const Caso casos[] = {
        {{"probar", R"({"ok": true, "puerto": 7497})"}, R"({"ok": true, "puerto": 7497})"},
        {{"buscar", R"({"ok": true, "resultados": []})"}, R"({"ok": true, "resultados": []})"},
        {{"probar", "nada"}, R"({"ok": false, "texto": "No hubo respuesta de Interactive Brokers."})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.args[1]);
        // The key comes from the first argument, so `probar` is kept under `corredor_probar`,
        // apart from `corredor_buscar`.
        const std::string clave = "corredor_" + c.args[0];
        EXPECT_EQ(comun::escribir_json(corredor_sincrono(c.args)), c.respuesta);
        // The file itself is read, not `tareas::info`, so that the fields and their order are
        // checked as stored.
        const auto texto = comun::leer_texto(tareas::_ficha(clave));
        ASSERT_TRUE(texto);
        const Json f = comun::leer_json(*texto);
        std::vector<std::string> claves;
        for (const auto& [k, v] : f.items()) claves.push_back(k);
        EXPECT_EQ(claves, (std::vector<std::string>{"pid", "nombre", "args", "inicio"}));
        EXPECT_TRUE(f["pid"].is_number_integer());
        // The task ran in a process of its own, not inside the test.
        EXPECT_NE(f["pid"], ::getpid());
        EXPECT_EQ(f["nombre"], "corredor");
        EXPECT_EQ(f["args"], Json(c.args));
        EXPECT_TRUE(f["inicio"].is_number_float());
        EXPECT_TRUE(std::filesystem::exists(rutas::REGISTROS() / (clave + ".log")));
        EXPECT_FALSE(tareas::viva(clave));
    }
}

TEST_F(Tareas, ApagarParaTareasYServidor) {
    // Before any server exists it only stops the tasks.
    // Stopping is a signal: the task is gone within moments, not at once.
    auto se_para = [] {
        for (int i = 0; i < 100 && en_marcha(); ++i) std::this_thread::sleep_for(20ms);
        return !en_marcha();
    };
    lanzar();
    ASSERT_TRUE(en_marcha());
    apagar();
    EXPECT_TRUE(se_para());

    lanzar();
    // Taken while the task lives, since the group check at the end needs it after everything has
    // stopped.
    const auto pid = ficha("generar")["pid"];
    ASSERT_FALSE(pid.is_null());
    const int puerto = prueba::puerto_libre();
    prueba::poner_vecinos();  // an earlier test may have put the data sources back to defaults
    preparar(puerto);
    // `iniciar` returns only when the server stops, so it gets its own thread; the half second
    // after it lets serving begin before the stop.
    std::thread servir([puerto] { iniciar(puerto); });
    std::this_thread::sleep_for(500ms);
    const auto antes = std::chrono::steady_clock::now();
    // Run apart and not waited for: what is timed is how long `iniciar` takes to return, which the
    // join below marks.
    std::thread([] { apagar(); }).detach();
    servir.join();
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 2s);
    EXPECT_TRUE(se_para());
    // The whole process group is gone within moments, not only the leader (an ended leader
    // counts until this process reaps it).
    const pid_t grupo = pid.get<int>();
    // Signal 0 to a negative pid sends nothing; it only asks whether the group still has a
    // process. An ended leader keeps answering until its parent, this test, collects it, hence the
    // waitpid in each round. Without it the loop could run out with nothing really alive.
    for (int i = 0; i < 100 && ::kill(-grupo, 0) == 0; ++i) {
        ::waitpid(grupo, nullptr, WNOHANG);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(::kill(-grupo, 0), 0);
}

// A stop asked for once start-up has begun ends it, however early it came: here it was over
// before iniciar ran its first line.
TEST_F(Tareas, ParadaDuranteElArranqueLoTermina) {
    const int puerto = prueba::puerto_libre();
    prueba::poner_vecinos();
    preparar(puerto);
    // No server is running yet, so the stop has to be remembered from `preparar` until `iniciar`
    // looks for it.
    apagar();
    std::atomic<bool> acabado{false};
    std::thread servir([&] {
        iniciar(puerto);
        acabado = true;
    });
    const auto plazo = std::chrono::steady_clock::now() + 30s;
    while (!acabado && std::chrono::steady_clock::now() < plazo) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(acabado) << "the server went on serving after a stop";
    // Only after a failure: a second stop, now that the server is up, lets the join return instead
    // of hanging the run.
    if (!acabado) apagar();
    servir.join();
}

// A symbolic link planted where the program writes (or reads its token) leads nowhere: the file
// it points at, outside the data folder, keeps its bytes and its permissions. The write itself
// happens, refused for the link or done into a file of its own in the link's place: an action
// that never wrote would prove nothing.
TEST_F(Tareas, EnlacesPlantadosNoSeSiguen) {
    // The pid in the name keeps test runs at the same time from sharing the file.
    const fs::path ajeno = fs::temp_directory_path() / ("ajeno_" + std::to_string(::getpid()));
    // The workflow must exist before the third case can launch it.
    comun::escribir_atomico(rutas::FLUJOS() / "a.json", R"({"nombre": "a"})");
    // Waits up to 6 seconds for the workflow to end by itself, so its log is whole when it is
    // compared.
    const auto flujo_sin_acabar = [] {
        for (int i = 0; i < 300 && tareas::viva("flujo"); ++i) std::this_thread::sleep_for(20ms);
    };
    struct Caso {
        fs::path enlace;
        std::function<std::string()> hacer;  // what the program answered
        const char* escrito;                 // the whole text of a file written in its place
    };
    const Caso casos[] = {
        {rutas::USUARIO() / ".token", [] { return leer_o_crear_token(rutas::USUARIO() / ".token"); },
         "[0-9a-f]{32}\\n?"},
        // The test study prints nothing into its report.
        {rutas::ROBUSTEZ() / "G12.txt", [] { return accion(Json{{"accion", "pro"}, {"id", "G12"}}).texto; }, ""},
        // The test workflow prints a line into its log and ends.
        {rutas::FLUJOS() / "a.log",
         [&] {
             const auto r = accion(Json{{"accion", "flujo_lanzar"}, {"nombre", "a"}});
             flujo_sin_acabar();
             return r.texto;
         },
         "corrida de a\n"},
        {rutas::REGISTROS() / "flujo.log",
         [] {
             tareas::lanzar("flujo", "flujo", {Json("b")}, {}, true);
             return std::string();
         },
         "corrida de b\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.enlace.string());
        // Rewritten for each case, so damage done by one does not show up as a failure of the
        // next.
        comun::escribir_atomico(ajeno, "ajeno\n");
        // Set to 0644 because the token code narrows permissions to 0600: if it did so through the
        // link, the mode check below would see it.
        ASSERT_EQ(::chmod(ajeno.c_str(), 0644), 0);
        fs::create_directories(c.enlace.parent_path());
        fs::remove(c.enlace);
        fs::create_symlink(ajeno, c.enlace);
        std::string dicho;
        try {
            dicho = c.hacer();
        } catch (const std::exception& e) {
            // A refusal may come as an exception or as an answer; either way its text is what gets
            // examined.
            dicho = e.what();
        }
        tareas::parar_todas();
        // A refusal needs both signs: the link still in place and an answer that mentions it. A
        // silent failure to write matches neither this nor the next condition.
        const bool rechazado = fs::is_symlink(c.enlace) && dicho.find("enlace") != std::string::npos;
        // The pattern must match the whole text, so an empty pattern demands an empty file and not
        // just any content.
        const bool en_su_sitio = !fs::is_symlink(c.enlace) && fs::is_regular_file(c.enlace) &&
                                 std::regex_match(leer(c.enlace), std::regex(c.escrito));
        EXPECT_TRUE(rechazado || en_su_sitio) << dicho << " · " << leer(c.enlace);
        EXPECT_EQ(leer(ajeno), "ajeno\n");
        struct stat st{};
        ASSERT_EQ(::stat(ajeno.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        // Removes whatever stands at the path; for a link that is the link itself, not the file it
        // points at.
        fs::remove(c.enlace);
    }
    fs::remove(ajeno);
}

// Each neighbour the host must give: without it the server does not start, and nothing of it
// (threads, port, start line) has begun.
TEST(Vecinos, SinUnoNoArranca) {
    struct Caso {
        const char* nombre;
        std::function<void()> quitar;
    };
    const Caso casos[] = {
        {"catalogo", [] { VECINOS().catalogo = nullptr; }},
        {"importar", [] { VECINOS().importar = nullptr; }},
        {"candidatas", [] { VECINOS().candidatas = nullptr; }},
        {"listado", [] { VECINOS().listado = nullptr; }},
        {"exportar_ea", [] { VECINOS().exportar_ea = nullptr; }},
        {"negativa_ea", [] { VECINOS().negativa_ea = nullptr; }},
        {"describir", [] { ORIGENES().describir = nullptr; }},
        {"importar_mt5", [] { ORIGENES().importar = nullptr; }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each pass starts from a full set, so the neighbour removed next is the only one lacking
        // and must be the one named in the error.
        prueba::poner_vecinos();
        c.quitar();
        try {
            iniciar(prueba::puerto_libre());
            ADD_FAILURE() << "arrancó sin " << c.nombre;
        } catch (const ErrorServidor& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("el servidor no puede arrancar sin sus módulos vecinos: ") + c.nombre);
        }
    }
    // The last case leaves one neighbour empty; the full set goes back for the tests that follow.
    prueba::poner_vecinos();
}

// Without price data the list is empty, not an error. After loading, MERCADOS holds an empty list,
// which differs from holding nothing; that is asserted first because the next line dereferences
// it.
TEST_F(Tareas, MercadosSinVelas) {
    EXPECT_EQ(lista_mercados(Json::object()), Json::array());
    cargar_mercados();
    ASSERT_TRUE(MERCADOS());
    EXPECT_EQ(*MERCADOS(), Json::array());
}

}  // namespace
}  // namespace servidor
