/*
 * Exercises the life of a background task: launching it, the JSON record kept under its key, the
 * checks that its process is still the same one, and stopping it. Real children are started
 * through tareas::lanzar and report through their log, while other tests plant records by hand to
 * reach states a launch would not produce. Records are removed lazily: info, viva and parar may
 * delete one whose process is gone, sigue does not. So the order of waiting, asking and looking at
 * the folder matters in nearly every test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
#include "common/procesos.hpp"
#include "tasks/tests/prueba.hpp"

namespace {

namespace fs = std::filesystem;
using comun::Json;
using prueba::hasta;

class Tareas : public prueba::CarpetaDatos {
protected:
    // No text to read counts as "", which lets a poll start before the task has written its log.
    static std::string leer(const fs::path& ruta) { return comun::leer_texto(ruta).value_or(""); }
    static std::vector<std::string> lineas(const fs::path& ruta) {
        std::vector<std::string> out;
        std::istringstream f(leer(ruta));
        for (std::string l; std::getline(f, l);) out.push_back(l);
        return out;
    }
    // Writes the record directly, past lanzar, so a test can plant any process number, start time
    // or broken text.
    static void escribir_ficha(const std::string& clave, const std::string& texto) {
        comun::escribir_atomico(tareas::_ficha(clave), texto);
    }
    // The grandchild the task "nieto" of `clave` tells in its log; 0 when it does not within the limit.
    static int nieto_de(const std::string& clave) {
        int nieto = 0;
        hasta([&] {
            std::string t = leer(rutas::REGISTROS() / (clave + ".log"));
            // The prefix test comes first, so back() is not called on an empty string. The final
            // newline shows the number is complete: "nieto 4321\n" gives 4321, while a
            // half-written "nieto 43" is polled again.
            return t.rfind("nieto ", 0) == 0 && t.back() == '\n' && (nieto = std::stoi(t.substr(6))) > 0;
        });
        return nieto;
    }
    // A discarded value leaves the field out altogether; nullptr writes it as null, which is a
    // different case in the table of records.
    static Json ficha(Json pid, Json inicio) {
        Json f = Json::object();
        if (!pid.is_discarded()) f["pid"] = pid;
        f["nombre"] = "prueba";
        f["args"] = Json::array();
        if (!inicio.is_discarded()) f["inicio"] = inicio;
        return f;
    }
};

TEST_F(Tareas, LanzarVuelveEnSeguidaYDejaUnaFichaDeUnaLinea) {
    double antes = comun::reloj_pared();
    double t0 = comun::reloj_monotono();
    auto proceso = tareas::lanzar("gen-1", "dormir", {"año", 3, 2.5, "a b", "𝄞"});
    // The task sleeps for 60 seconds, so a launch that waited for it would go far over this limit.
    EXPECT_LT(comun::reloj_monotono() - t0, 2.0);
    double despues = comun::reloj_pared();
    EXPECT_TRUE(tareas::viva("gen-1"));

    std::string texto = leer(tareas::_ficha("gen-1"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(texto, m,
                                 std::regex(R"re(\{"pid": (\d+), "nombre": "dormir", "args": \["a\\u00f1o", "3", )re"
                                            R"re("2\.5", "a b", "\\ud834\\udd1e"\], "inicio": (\d+\.\d+)\})re")))
        << texto;
    EXPECT_EQ(std::stoi(m[1]), proceso.pid());
    double inicio = std::stod(m[2]);
    EXPECT_GE(inicio, antes);
    EXPECT_LE(inicio, despues);
    // Only the record: no temporary name left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(rutas::TAREAS()), {}), 1);

    EXPECT_TRUE(tareas::parar("gen-1"));
    // A death by signal is reported as 128 plus its number, here 128 + 15 = 143. Waiting also
    // reaps the child, so the viva below finds it gone and removes the record.
    EXPECT_EQ(proceso.esperar(), 128 + SIGTERM);
    EXPECT_FALSE(tareas::viva("gen-1"));
    EXPECT_FALSE(fs::exists(tareas::_ficha("gen-1")));
}

TEST_F(Tareas, ElHijoCorreEnLaCarpetaDeDatosConSesionPropiaYEntradaVacia) {
    // Shell syntax must reach the child as plain text.
    std::vector<Json> args{"$(touch x)", "a;b", "'q'", "\"d\"", "*", "  dos  ", "", "ñ"};
    // A descriptor of ours that would be inherited without care.
    int abierto = ::open((dir_ / "secreto").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(abierto, 0);
    // The last argument makes lanzar wait for the end of the run. Both runs share one key and so
    // one log, and the two lines expected below show that the second run adds to it instead of
    // replacing it.
    for (int vez = 0; vez < 2; ++vez) tareas::lanzar("ver", "ver", args, {}, true);
    ::close(abierto);

    auto vistas = lineas(rutas::REGISTROS() / "ver.log");
    ASSERT_EQ(vistas.size(), 2u) << leer(rutas::REGISTROS() / "ver.log");
    for (const auto& linea : vistas) {
        Json v = comun::leer_json(linea);
        // The child reports its folder with links resolved, so the expected path is made canonical
        // too; the temporary folder may be reached through a link.
        EXPECT_EQ(fs::path(v["carpeta"].get<std::string>()), fs::canonical(rutas::USUARIO()));
        // Session and group both equal to the pid mean the child leads its own, apart from the
        // tests, so a signal to its group does not reach them.
        EXPECT_EQ(v["sesion"], v["pid"]);
        EXPECT_EQ(v["grupo"], v["pid"]);
        EXPECT_EQ(v["entrada"], "");
        // The last read returned 0, a true end of file; a closed standard input would have given
        // -1.
        EXPECT_EQ(v["lectura"], 0);
        EXPECT_EQ(v["args"], Json(args));
        for (const auto& ruta : v["abiertos"]) EXPECT_EQ(ruta.get<std::string>().find("secreto"), std::string::npos);
    }
    // Had a shell seen the arguments, "$(touch x)" would have created x in the child's working
    // folder, which is this one.
    EXPECT_FALSE(fs::exists(rutas::USUARIO() / "x"));
    // The record of a finished run goes at the next look.
    EXPECT_TRUE(fs::exists(tareas::_ficha("ver")));
    EXPECT_FALSE(tareas::info("ver"));
    EXPECT_FALSE(fs::exists(tareas::_ficha("ver")));
}

TEST_F(Tareas, TablaDeVidaDeLasFichas) {
    // A process that has ended: a run that was waited for.
    tareas::lanzar("fin", "salir", {}, {}, true);
    // The run was waited for, so its number no longer names a live process; the assertion below
    // guards against the system having given it out again.
    int terminado = comun::leer_json(leer(tareas::_ficha("fin")))["pid"].get<int>();
    ASSERT_FALSE(comun::proceso_vivo(terminado));

    const int yo = ::getpid();
    const double ahora = comun::reloj_pared();
    const Json nada = Json(Json::value_t::discarded);
    struct Caso {
        const char* que;
        std::string texto;
        // vive is whether info returns the record and viva says true; queda is whether the file is
        // still there after that look. A JSON object without a matching live process is deleted,
        // while text that is not a JSON object counts as not alive but stays on disk.
        bool vive;
        bool queda;
    };
    const Caso casos[] = {
        {"sin pid", comun::escribir_json(ficha(nada, ahora)), false, false},
        {"pid nulo", comun::escribir_json(ficha(nullptr, ahora)), false, false},
        {"pid cero", comun::escribir_json(ficha(0, ahora)), false, false},
        {"pid negativo", comun::escribir_json(ficha(-5, ahora)), false, false},
        {"pid no numérico", comun::escribir_json(ficha("abc", ahora)), false, false},
        {"pid con letras", comun::escribir_json(ficha(std::to_string(yo) + "x", ahora)), false, false},
        {"proceso terminado", comun::escribir_json(ficha(terminado, ahora)), false, false},
        {"no es JSON", "{\"pid\": " + std::to_string(yo), false, true},
        {"vacía", "", false, true},
        {"JSON que no es objeto", "[" + std::to_string(yo) + "]", false, true},
        {"vivo", comun::escribir_json(ficha(yo, ahora)), true, true},
        {"vivo como texto", comun::escribir_json(ficha(std::to_string(yo), ahora)), true, true},
        {"vivo con decimales", comun::escribir_json(ficha(yo + 0.7, ahora)), true, true},
        // The process started an hour after the record: the number was reused.
        {"número reusado", comun::escribir_json(ficha(yo, ahora - 3600)), false, false},
        {"sin inicio", comun::escribir_json(ficha(yo, nada)), false, false},
        {"inicio no numérico", comun::escribir_json(ficha(yo, "ayer")), false, false},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // A key of its own for each case keeps a record left by one from being read by the next.
        std::string clave = "k" + std::to_string(n++);
        escribir_ficha(clave, c.texto);
        auto leida = tareas::info(clave);
        EXPECT_EQ(leida.has_value(), c.vive);
        if (leida) {
            EXPECT_EQ(*leida, comun::leer_json(c.texto));
        }
        EXPECT_EQ(fs::exists(tareas::_ficha(clave)), c.queda);
        EXPECT_EQ(tareas::viva(clave), c.vive);
    }
}

TEST_F(Tareas, SigueMiraSuProcesoYDejaLaFicha) {
    auto dormido = tareas::lanzar("larga", "dormir");
    tareas::lanzar("corta", "salir", {}, {}, true);
    const int terminado = comun::leer_json(leer(tareas::_ficha("corta")))["pid"].get<int>();
    const int yo = ::getpid();
    escribir_ficha("reusada", comun::escribir_json(ficha(yo, comun::reloj_pared() - 3600)));
    struct Caso {
        const char* que;
        std::string clave;
        int pid;
        bool sigue;
    };
    // The process asked about must itself be alive: "larga" has a live record, yet asking with the
    // ended number gives false. With no record at all, a live number is enough. A record with the
    // same number but a start an hour too early marks the number as reused.
    const Caso casos[] = {
        {"en marcha", "larga", dormido.pid(), true},
        {"terminada", "corta", terminado, false},
        {"número reusado", "reusada", yo, false},
        {"la ficha es de otro proceso", "larga", terminado, false},
        {"sin ficha", "nada", yo, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        const bool habia = fs::exists(tareas::_ficha(c.clave));
        EXPECT_EQ(tareas::sigue(c.clave, c.pid), c.sigue);
        // Unlike info, sigue leaves the folder as it was, even for an ended or reused process.
        EXPECT_EQ(fs::exists(tareas::_ficha(c.clave)), habia);
    }
    EXPECT_TRUE(tareas::parar("larga"));
    // Reaps the child first, so that the next question is not asked while it is still shutting
    // down.
    dormido.esperar();
    EXPECT_FALSE(tareas::sigue("larga", dormido.pid()));
    EXPECT_TRUE(fs::exists(tareas::_ficha("larga")));
}

TEST_F(Tareas, PidVivoConvierteSuNumero) {
    const int yo = ::getpid();
    struct Caso {
        Json pid;
        bool vivo;
    };
    // A JSON number loses its decimals, so yo + 0.5 still means yo, but a string must be a whole
    // number: "1.5" is refused. 1e300 does not fit a process number and gives false instead of a
    // converted value.
    const Caso casos[] = {{yo, true},       {std::to_string(yo), true}, {yo + 0.5, true}, {nullptr, false},
                          {"", false},      {"1.5", false},             {0, false},       {-1, false},
                          {1e300, false},   {Json::array({yo}), false}, {"-3", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(comun::escribir_json(c.pid));
        EXPECT_EQ(tareas::pid_vivo(c.pid), c.vivo);
    }
}

TEST_F(Tareas, UnZombiAjenoNoEstaVivo) {
    // A child that never reaps its own ended child: the grandchild stays a zombie.
    int tubo[2];
    // Only the child learns the grandchild's number, so it sends it back through this pipe.
    ASSERT_EQ(::pipe(tubo), 0);
    pid_t hijo = ::fork();
    if (hijo == 0) {
        pid_t nieto = ::fork();
        if (nieto == 0) ::_exit(0);
        [[maybe_unused]] auto n = ::write(tubo[1], &nieto, sizeof nieto);
        // The child stays alive without calling wait; if it ended, the grandchild would pass to
        // another process that could reap it.
        for (;;) ::pause();
    }
    pid_t nieto = 0;
    ASSERT_EQ(::read(tubo[0], &nieto, sizeof nieto), static_cast<ssize_t>(sizeof nieto));
    ::close(tubo[0]);
    ::close(tubo[1]);
    // Polled because the number may arrive before the grandchild has exited.
    EXPECT_TRUE(hasta([&] { return !comun::proceso_vivo(nieto); }));
    // Signal 0 only tests for existence and succeeds on a zombie, so proceso_vivo cannot rest on
    // kill alone.
    EXPECT_EQ(::kill(nieto, 0), 0);  // still there as a zombie
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);
}

TEST_F(Tareas, PararTerminaTodoElGrupoConElNieto) {
    auto proceso = tareas::lanzar("n", "nieto");
    // Waits until the grandchild exists; a stop sent earlier could end the task before its fork
    // and prove nothing about the group.
    const int nieto = nieto_de("n");
    ASSERT_GT(nieto, 0);
    EXPECT_TRUE(comun::proceso_vivo(nieto));

    EXPECT_TRUE(tareas::parar("n"));
    EXPECT_EQ(proceso.esperar(), 128 + SIGTERM);
    // The grandchild is not a child of this process, so waitpid cannot be used on it and its end
    // is polled.
    EXPECT_TRUE(hasta([&] { return !comun::proceso_vivo(nieto); }));
    // The record stays until a look finds the process gone.
    EXPECT_TRUE(fs::exists(tareas::_ficha("n")));
    EXPECT_FALSE(tareas::viva("n"));
    EXPECT_FALSE(fs::exists(tareas::_ficha("n")));
    EXPECT_FALSE(tareas::parar("n"));
    EXPECT_FALSE(tareas::parar("desconocida"));
}

// A task whose data folder is deleted ends with what it started, instead of running on where
// nobody sees it.
TEST_F(Tareas, SinCarpetaDeDatosLaTareaTermina) {
    auto proceso = tareas::lanzar("n", "nieto");
    const int nieto = nieto_de("n");
    ASSERT_GT(nieto, 0);
    fs::remove_all(rutas::USUARIO());
    int estado = 0;
    // WNOHANG keeps a task that fails to end from blocking the test: the poll gives up at its
    // limit. This reaps the child directly, so the raw status is examined below instead of the 128
    // + signal form.
    EXPECT_TRUE(hasta([&] { return ::waitpid(proceso.pid(), &estado, WNOHANG) == proceso.pid(); }));
    EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGTERM) << estado;
    EXPECT_TRUE(hasta([&] { return !comun::proceso_vivo(nieto); }));
    // Puts the task folder back before TearDown calls parar_todas.
    fs::create_directories(rutas::TAREAS());
}

TEST_F(Tareas, UnNumeroQueNoEsLaTareaNoSeSenala) {
    // An unrelated program that leads its own group, under a number a stale record names.
    auto ajeno = comun::lanzar_separado({comun::ruta_ejecutable().string(), "--tarea", "dormir"}, dir_,
                                        {rutas::REGISTROS() / "ajeno.log", -1});
    double ahora = comun::reloj_pared();
    // The record claims a start 600 seconds before the process really began, so the number is
    // taken as reused: nothing is signalled and the record goes.
    escribir_ficha("vieja", comun::escribir_json(ficha(ajeno.pid(), ahora - 600)));
    EXPECT_FALSE(tareas::parar("vieja"));
    EXPECT_FALSE(fs::exists(tareas::_ficha("vieja")));
    EXPECT_TRUE(comun::proceso_vivo(ajeno.pid()));

    // Process 1, this process and this process's group are never signalled.
    for (int pid : {1, static_cast<int>(::getpid()), static_cast<int>(::getpgrp())}) {
        SCOPED_TRACE(pid);
        escribir_ficha("propia", comun::escribir_json(ficha(pid, ahora)));
        // Our group's leader may have ended already (a shell that started us in the background).
        if (comun::proceso_vivo(pid)) {
            EXPECT_TRUE(tareas::viva("propia"));
        }
        // The record may well be of a live process, and parar still refuses: a signal to this
        // process or its group would end the test run itself.
        EXPECT_FALSE(tareas::parar("propia"));
    }

    // A process in our group that registered itself: only that process is stopped.
    pid_t hijo = ::fork();
    if (hijo == 0) {
        for (;;) ::pause();
    }
    escribir_ficha("hijo", comun::escribir_json(ficha(hijo, comun::reloj_pared())));
    EXPECT_TRUE(tareas::parar("hijo"));
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGTERM);

    ::kill(ajeno.pid(), SIGKILL);
    EXPECT_EQ(ajeno.esperar(), 128 + SIGKILL);
}

TEST_F(Tareas, PararTodasPasaPorAltoLoQueNoEsFicha) {
    tareas::parar_todas();  // empty folder
    auto a = tareas::lanzar("a", "dormir");
    auto b = tareas::lanzar("b", "dormir");
    comun::escribir_atomico(rutas::TAREAS() / "nota.txt", "x");
    comun::escribir_atomico(rutas::TAREAS() / "a.json.tmp", "x");
    // This one has the right ending, but the space makes its key invalid; "a.json.tmp" fails on
    // its ending although "a" is a running task.
    comun::escribir_atomico(rutas::TAREAS() / "mala clave.json", "x");
    tareas::parar_todas();
    EXPECT_EQ(a.esperar(), 128 + SIGTERM);
    EXPECT_EQ(b.esperar(), 128 + SIGTERM);
    for (const char* nombre : {"nota.txt", "a.json.tmp", "mala clave.json"}) EXPECT_TRUE(fs::exists(rutas::TAREAS() / nombre));
}

TEST_F(Tareas, ClavesYRegistrosFueraDeSuCarpetaSeRechazan) {
    EXPECT_TRUE(tareas::clave_valida("gen_1-A"));
    for (const std::string clave : {"../x", "", ".", "..", "a/b", "a b", "a.b", "ñ", "x\n", "/etc/x"}) {
        SCOPED_TRACE(clave);
        EXPECT_FALSE(tareas::clave_valida(clave));
        // Calls that would create something throw on a bad key; info and parar below just answer
        // that there is nothing.
        EXPECT_THROW(tareas::lanzar(clave, "salir"), tareas::ErrorTarea);
        EXPECT_THROW(tareas::registrar_propia(clave, "salir"), tareas::ErrorTarea);
        EXPECT_FALSE(tareas::info(clave));
        EXPECT_FALSE(tareas::parar(clave));
    }
    EXPECT_FALSE(tareas::clave_valida(std::string(101, 'a')));

    fs::create_directories(dir_ / "afuera");
    // A link inside the log folder that leads out of it: comparing the path's text alone would
    // accept "enlace/x.log", so the link has to be followed.
    fs::create_directory_symlink(dir_ / "afuera", rutas::REGISTROS() / "enlace");
    for (const fs::path& log : {rutas::USUARIO() / "fuera.log", rutas::REGISTROS() / ".." / "fuera.log",
                                rutas::REGISTROS(), rutas::REGISTROS() / "enlace" / "x.log", fs::path("/tmp/x.log")}) {
        SCOPED_TRACE(log);
        EXPECT_THROW(tareas::lanzar("k", "salir", {}, log), tareas::ErrorTarea);
    }
    // Each refusal came before anything was written: no record was made and nothing went through
    // the link.
    EXPECT_TRUE(fs::is_empty(rutas::TAREAS()));
    EXPECT_TRUE(fs::is_empty(dir_ / "afuera"));

    tareas::lanzar("k", "ver", {}, rutas::REGISTROS() / "propio.log", true);
    EXPECT_EQ(lineas(rutas::REGISTROS() / "propio.log").size(), 1u);
    EXPECT_FALSE(fs::exists(rutas::REGISTROS() / "k.log"));
}

TEST_F(Tareas, SalidaDelLlamante) {
    fs::path ruta = dir_ / "salida.txt";
    FILE* f = std::fopen(ruta.c_str(), "w");
    ASSERT_TRUE(f);
    tareas::lanzar("s", "ver", {"x"}, {}, true, ::fileno(f));
    EXPECT_EQ(std::fputs("fin\n", f), 1);  // still the caller's, still open
    // Closing flushes "fin" before the file is read back. Two lines in total show that it neither
    // overwrote nor joined the child's line.
    std::fclose(f);
    auto todo = lineas(ruta);
    ASSERT_EQ(todo.size(), 2u);
    EXPECT_EQ(comun::leer_json(todo[0])["args"], Json::array({"x"}));
    EXPECT_FALSE(fs::exists(rutas::REGISTROS() / "s.log"));
}

TEST_F(Tareas, RegistrarPropiaYOrden) {
    tareas::registrar_propia("yo", "examinador", {1, "a"});
    auto leida = tareas::info("yo");
    ASSERT_TRUE(leida);
    EXPECT_EQ((*leida)["pid"], ::getpid());
    EXPECT_EQ((*leida)["args"], Json::array({"1", "a"}));
    // The record names this very process, which parar does not signal.
    EXPECT_FALSE(tareas::parar("yo"));

    // Numbers become text that keeps their kind: the integer 1 gives "1", the double 2.0 keeps its
    // ".0", and 1e16 switches to exponent form.
    EXPECT_EQ(tareas::_orden("generar", {1, 2.0, 0.1, 1e16, -7, "x y"}),
              (std::vector<std::string>{comun::ruta_ejecutable().string(), "--tarea", "generar", "1", "2.0", "0.1",
                                        "1e+16", "-7", "x y"}));
    EXPECT_THROW(tareas::texto_argumento(Json::array()), comun::ErrorValor);
    EXPECT_THROW(tareas::lanzar("mal", "salir", {nullptr}), comun::ErrorValor);
    // The argument is refused before the record is written, so a failed launch leaves none behind.
    EXPECT_FALSE(fs::exists(tareas::_ficha("mal")));
}

TEST_F(Tareas, PrioridadBajaSubeLaAmabilidadEnDiezSinFallar) {
    auto proceso = tareas::lanzar("p", "prioridad");
    EXPECT_EQ(proceso.esperar(), 0);
    std::istringstream f(leer(rutas::REGISTROS() / "p.log"));
    int antes = 0, despues = 0, tope = 0;
    ASSERT_TRUE(f >> antes >> despues >> tope);
    // From 0 the first call gives 10; from 12 it would give 22, which the system caps at 19.
    EXPECT_EQ(despues, std::min(antes + 10, 19));
    // Four calls ask for 40 in total, so even a start at -20 reaches the cap.
    EXPECT_EQ(tope, 19);  // the system's limit; further calls return quietly
}

}  // namespace
