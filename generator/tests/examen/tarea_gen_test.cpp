// The generator task as a person at a terminal meets it: the host program's "--tarea generador"
// over a temporary data folder, its standard output and error read back line by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/archivos.hpp"
#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/examen/tarea_gen.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

// Handed to posix_spawn, so a task inherits this process's environment, with the data folder that
// usar sets.
extern char** environ;

namespace fs = std::filesystem;
using comun::Json;
using Reloj = std::chrono::steady_clock;

namespace {

// A final newline adds no empty line and an empty text gives no lines, so the size is the number
// of lines printed.
std::vector<std::string> lineas(const std::string& texto) {
    std::vector<std::string> r;
    std::istringstream f(texto);
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
}

// A task process of the host program, its output and errors in files of its own.
class Tarea {
public:
    // The counter gives each task its own pair, such as salida_1.txt and salida_1.err, so two
    // tasks running at once do not mix their output. errores_ is built from salida_, which works
    // because salida_ is declared first.
    Tarea(const fs::path& carpeta, const std::vector<std::string>& args)
        : salida_(carpeta / ("salida_" + std::to_string(++cuenta_) + ".txt")), errores_(salida_) {
        errores_.replace_extension(".err");
        std::vector<std::string> todos{ORVANTA_BIN_DIR "/orvanta", "--tarea", "generador"};
        todos.insert(todos.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : todos) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        // Descriptors 1 and 2 are opened on the files in the child only; the output of the test
        // itself stays where it was.
        posix_spawn_file_actions_addopen(&acciones, 1, salida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&acciones, 2, errores_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        inicio_ = Reloj::now();
        // When the spawn fails pid_ stays 0, which means there is no process to wait for: esperar
        // then returns -1 at once and matar does nothing.
        if (posix_spawn(&pid_, argv[0], &acciones, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&acciones);
    }
    // The destructor kills the process by its pid, so a copy would end a task that the other
    // object still uses.
    Tarea(const Tarea&) = delete;
    Tarea& operator=(const Tarea&) = delete;
    // An ASSERT that leaves a test early thus leaves no task running behind it.
    ~Tarea() { matar(); }

    // The exit code once it ends (128 + signal when a signal ended it), -1 when it is still
    // running after `segundos`.
    int esperar(double segundos) {
        // Once the process has been collected its code is kept, so later calls return it again
        // without waiting.
        if (pid_ == 0) return codigo_;
        const auto limite = Reloj::now() + std::chrono::duration<double>(segundos);
        // The state is looked at before the time is, so esperar(0) still checks once. WNOHANG
        // makes waitpid return at once while the task runs, and the loop asks again every 10 ms.
        do {
            int estado = 0;
            if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
                pid_ = 0;
                // The duration runs until the end is noticed here, so it is only as exact as the
                // polling: a caller that looks late gets a longer time.
                duracion_ = std::chrono::duration<double>(Reloj::now() - inicio_).count();
                // For a task ended by SIGKILL, which is signal 9, this gives 128 + 9 = 137.
                codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
                return codigo_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (Reloj::now() < limite);
        return -1;
    }
    // Polls until standard output holds a line that matches, or `segundos` pass.
    bool esperar_linea(const std::regex& patron, double segundos) {
        const auto limite = Reloj::now() + std::chrono::duration<double>(segundos);
        do {
            // The whole file is read again at each turn, and the pattern must cover a full line,
            // not a part of it.
            for (const auto& l : lineas(salida()))
                if (std::regex_match(l, patron)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Reloj::now() < limite);
        return false;
    }
    void matar() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGKILL);
        // Waiting after the kill collects the process, so no zombie remains, and sets pid_ to 0;
        // the destructor's later call then finds nothing to do.
        esperar(60);
    }
    std::string salida() const { return comun::leer_texto(salida_).value_or(""); }
    std::string errores() const { return comun::leer_texto(errores_).value_or(""); }
    double duracion() const { return duracion_; }  // from start to end, seconds

private:
    static inline int cuenta_ = 0;
    fs::path salida_, errores_;
    // 0 while no process is pending: before the spawn, after a failed one and once the end has
    // been collected.
    pid_t pid_ = 0;
    Reloj::time_point inicio_;
    double duracion_ = 0;
    int codigo_ = -1;
};

// Times and wall-clock readings are the only parts of a run that may differ.
std::string sin_horas(const std::string& texto) {
    // Both text and number values are masked: "inicio": 1.0 becomes "inicio": "*". A null is left
    // as it is, so a time on one side and null on the other still differ. The raw string needs its
    // own delimiter because the pattern contains a parenthesis followed by a quote.
    static const std::regex horas(R"re("(hora|inicio|fin)": ("[^"]*"|[-0-9.eE+]+))re");
    return std::regex_replace(texto, horas, "\"$1\": \"*\"");
}

// Every file under `carpeta` with its bytes.
std::map<fs::path, std::string> contenido(const fs::path& carpeta) {
    // The keys are paths, so comparing two maps also finds files that were added or removed, not
    // just changed bytes.
    std::map<fs::path, std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(carpeta))
        if (e.is_regular_file()) r[e.path()] = comun::leer_texto(e.path()).value_or("");
    return r;
}

// Numbers are in Spanish form, with dots for thousands and a decimal comma. The total may be ∞,
// but a dash in place of mejor or media does not match.
const std::regex AVANCE(R"(Generación [0-9.]+/([0-9.]+|∞) · evaluadas [0-9.]+ · mejor -?[0-9.]+,[0-9]{2} · media -?[0-9.]+,[0-9]{2} · en banco [0-9.]+)");

class TareaGen : public ::testing::Test {
protected:
    void SetUp() override {
        datos_ = carpeta_con_mercado("datos");
        // A short run of 3 generations with a fixed seed; tests change single keys before writing
        // it, and 0 generations means no limit.
        cfg_ = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"generaciones", 3}, {"poblacion", 30},
                {"semilla", 7}, {"min_ops", 5}, {"min_anual", 0.0}, {"min_pf", 0.8}, {"max_caida", -95.0}};
        usar(datos_);
    }

    // A data folder with three years of an hourly market.
    fs::path carpeta_con_mercado(const std::string& nombre) const {
        const fs::path carpeta = raiz_ / nombre;
        fs::create_directories(carpeta / "mercados");
        // Built once for the whole program: 3 × 365 × 24 = 26,280 hourly candles. Each folder gets
        // the same text, which the comparison between a run and its twin depends on.
        static const std::string csv = prueba::texto_velas(prueba::paseo(3 * 365 * 24, 11, true, 1420070400LL * 1'000'000'000));
        comun::escribir_atomico(carpeta / "mercados" / "forex_EURUSD.csv", csv);
        return carpeta;
    }
    // Points this process and the tasks it starts at `carpeta`.
    static void usar(const fs::path& carpeta) {
        // The variable is set before the calls that follow, and tasks launched later inherit it.
        // Tasks already running keep the folder they started with.
        comun::fijar_entorno("ORVANTA_DATOS", carpeta.string());
        rutas::reiniciar();
        motor::iniciar();
        generador::iniciar();
        generador::reiniciar_archivos();
    }
    Tarea lanzar(const std::vector<std::string>& args = {}) { return Tarea(raiz_, args); }
    // The same run in this process, without the task's lines, in a twin folder: its status and bank.
    std::pair<std::string, std::string> sin_lineas(const std::optional<Json>& cfg, const std::function<void()>& preparar = {}) {
        // From here until usar(datos_), the paths of this process lead to the twin folder, so
        // preparar must run after the switch and both files must be read before switching back.
        usar(carpeta_con_mercado("gemela"));
        // Without a cfg no config.json is written, so the twin runs on the defaults as well.
        if (cfg) generador::escribir(generador::CONFIG(), *cfg);
        if (preparar) preparar();
        generador::generar();
        std::pair<std::string, std::string> r{sin_horas(comun::leer_texto(generador::ESTADO()).value_or("")),
                                              sin_horas(comun::leer_texto(generador::BANCO()).value_or("(sin banco)"))};
        usar(datos_);
        return r;
    }
    Json estado() const { return generador::leer(generador::ESTADO(), Json::object()); }

    prueba::CarpetaTemporal carpeta_{"tarea_gen_test"};
    // Refers into carpeta_, so carpeta_ must stay declared before it.
    const fs::path& raiz_ = carpeta_.raiz();
    fs::path datos_;
    Json cfg_;
};

TEST_F(TareaGen, TresGeneracionesDicenSuAvanceYSuCierre) {
    // A misspelt key is only reported and does not stop the run: one warning, three progress lines
    // and the closing line make the 5 lines expected below.
    cfg_["poblacon"] = 5;
    generador::escribir(generador::CONFIG(), cfg_);
    Tarea t = lanzar();
    ASSERT_EQ(t.esperar(180), 0) << t.errores();
    const auto l = lineas(t.salida());
    ASSERT_EQ(l.size(), 5u) << t.salida();
    EXPECT_EQ(l[0], "clave desconocida en config.json: «poblacon»");
    for (int g = 1; g <= 3; ++g) {
        EXPECT_TRUE(std::regex_match(l[g], AVANCE)) << l[g];
        // rfind with position 0 looks only at the start of the line, so this is a prefix check.
        EXPECT_EQ(l[g].rfind("Generación " + std::to_string(g) + "/3 · ", 0), 0u) << l[g];
    }
    // The last progress line says what the status file says.
    const Json est = estado();
    EXPECT_EQ(l[3], generador::linea_avance(est));
    EXPECT_NE(l[3].find(" · en banco " + comun::entero_es(est["en_banco"].get<std::int64_t>())), std::string::npos);
    // The groups are, in order, the number of new strategies, their noun phrase, the bank's total
    // and the bank's path.
    const std::regex cierre("Fin: 3 generaciones · ([0-9.]+) (estrategias? nuevas?) en el banco \\(([0-9.]+) en total\\) · "
                            "[0-9.]+,[0-9] s · banco en (.*)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[4], m, cierre)) << l[4];
    // Only 1 takes the singular; 0 is plural too.
    EXPECT_EQ(m[2].str(), m[1].str() == "1" ? "estrategia nueva" : "estrategias nuevas");
    // siguiente is the number the next strategy will get, so if it is 8, seven were added.
    EXPECT_EQ(m[1].str(), comun::entero_es(est["siguiente"].get<std::int64_t>() - 1));  // a fresh bank starts at 1
    EXPECT_EQ(m[3].str(), comun::entero_es(est["en_banco"].get<std::int64_t>()));
    EXPECT_EQ(fs::path(m[4].str()), generador::BANCO());
    EXPECT_EQ(t.errores(), "");

    // Status and bank are those of the same run without the lines, byte for byte.
    const auto [estado_gemelo, banco_gemelo] = sin_lineas(cfg_);
    EXPECT_EQ(sin_horas(comun::leer_texto(generador::ESTADO()).value_or("")), estado_gemelo);
    EXPECT_EQ(sin_horas(comun::leer_texto(generador::BANCO()).value_or("")), banco_gemelo);
}

TEST_F(TareaGen, SinConfigYSinDatosLoDiceYFalla) {
    // The defaults' market has only files that cannot be used; each one is named.
    comun::escribir_atomico(rutas::MERCADOS() / "accion_NVDA.csv", "time,open,high,low,close\n1,2,3,1,2\n");
    comun::escribir_atomico(rutas::MERCADOS() / "accion_Y-NVDA.csv", "1600000000;1;2;0,5;1;7\n");
    Tarea t = lanzar();
    EXPECT_EQ(t.esperar(60), 1);
    // The warnings go to standard output and the reason for failing to standard error, in that
    // order of work: configuration first, then each market file.
    EXPECT_EQ(lineas(t.salida()),
              (std::vector<std::string>{"config.json no existe: se usan los valores por defecto (NVDA 4h)",
                                        "mercados/accion_NVDA.csv: línea 1 no es una vela (¿cabecera?)",
                                        "mercados/accion_Y-NVDA.csv: línea 1 no es una vela (¿separador «;»? los "
                                        "campos van separados por comas)"}));
    EXPECT_EQ(t.errores(), "NVDA no tiene datos en 4h\n");
    const Json est = estado();
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_EQ(est["error"], "NVDA no tiene datos en 4h");
    EXPECT_EQ(est["generacion"], 0);

    // The twin has only one of the two bad files and still ends with the same status: the names of
    // the files appear in the printed lines, not in the status.
    const auto [estado_gemelo, banco_gemelo] = sin_lineas(std::nullopt, [] {
        comun::escribir_atomico(rutas::MERCADOS() / "accion_NVDA.csv", "time,open,high,low,close\n1,2,3,1,2\n");
    });
    EXPECT_EQ(sin_horas(comun::leer_texto(generador::ESTADO()).value_or("")), estado_gemelo);
    // A run that fails for lack of data must not create a bank, not even an empty one.
    EXPECT_FALSE(fs::exists(generador::BANCO()));
}

TEST_F(TareaGen, ConfigDanadaONoObjetoUsaLosDefectos) {
    struct Caso {
        const char* nombre;
        comun::EstadoLectura estado;
        const char* valor;  // JSON text of what was read
        std::vector<std::string> avisos;
    };
    using comun::EstadoLectura;
    // For an absent or damaged file the read state decides and the value is null. An empty object
    // brings no warning, although it sets nothing. Keys are matched by case, so "Semilla" is
    // unknown, and unknown keys are reported in the order they appear.
    const Caso casos[] = {
        {"ausente", EstadoLectura::ausente, "null", {"config.json no existe: se usan los valores por defecto (NVDA 4h)"}},
        {"dañada", EstadoLectura::danado, "null", {"config.json está dañado: se usan los valores por defecto (NVDA 4h)"}},
        {"lista", EstadoLectura::ok, "[1]", {"config.json no es un objeto: se usan los valores por defecto (NVDA 4h)"}},
        {"vacía", EstadoLectura::ok, "{}", {}},
        {"claves conocidas y fija", EstadoLectura::ok, R"({"sim": "X", "fija": {"fam": "rsi"}})", {}},
        {"dos desconocidas", EstadoLectura::ok, R"({"poblacon": 5, "tf": "1h", "Semilla": 3})",
         {"clave desconocida en config.json: «poblacon»", "clave desconocida en config.json: «Semilla»"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(generador::avisos_config({c.estado, comun::leer_json(c.valor)}), c.avisos);
    }
}

TEST_F(TareaGen, LineaDeAvance) {
    // mejor and media are histories and the line shows their last value: 2.3149 is written as 2,31
    // and 0.8712 as 0,87.
    Json est = {{"config", {{"generaciones", 20}}}, {"generacion", 3},       {"evaluadas", 1234},
                {"mejor", {1.0, 2.3149}},           {"media", {0.5, 0.8712}}, {"en_banco", 12}};
    EXPECT_EQ(generador::linea_avance(est), "Generación 3/20 · evaluadas 1.234 · mejor 2,31 · media 0,87 · en banco 12");
    // Zero generations is shown as ∞, and an empty history as a dash instead of a number.
    est["config"]["generaciones"] = 0;
    est["generacion"] = 1500;
    est["mejor"] = {-99.0};
    est["media"] = Json::array();
    EXPECT_EQ(generador::linea_avance(est), "Generación 1.500/∞ · evaluadas 1.234 · mejor -99,00 · media — · en banco 12");
}

TEST_F(TareaGen, SinLimiteMuestraInfinitoYParaConElMarcador) {
    cfg_["generaciones"] = 0;
    cfg_["poblacion"] = 10;
    generador::escribir(generador::CONFIG(), cfg_);
    Tarea t = lanzar();
    // The first line proves that the task is already in its loop when the stop is asked for.
    ASSERT_TRUE(t.esperar_linea(std::regex("Generación 1/∞ · .*"), 120)) << t.salida() << t.errores();
    // Called in this process, it reaches the task through the data folder they share. The task
    // must then end in the normal way, with code 0 and its closing line.
    generador::pedir_parada();
    ASSERT_EQ(t.esperar(120), 0) << t.errores();
    EXPECT_EQ(lineas(t.salida()).back().rfind("Fin: ", 0), 0u) << t.salida();
}

TEST_F(TareaGen, DosALaVezSoloCorreUno) {
    generador::escribir(generador::CONFIG(), cfg_);
    // Either of the two may get the lock, so the test does not assume which.
    Tarea a = lanzar(), b = lanzar();
    // The one refused ends first, at once, having said why and nothing else.
    const auto fin = Reloj::now() + std::chrono::seconds(180);
    Tarea* rechazada = nullptr;
    // Each is polled in turn for about 10 ms. The break leaves only the inner loop; the outer one
    // stops because rechazada is set.
    while (!rechazada && Reloj::now() < fin)
        for (Tarea* t : {&a, &b})
            if (t->esperar(0.01) >= 0) {
                rechazada = t;
                break;
            }
    ASSERT_NE(rechazada, nullptr);
    Tarea& corre = rechazada == &a ? b : a;
    // The task has already been collected, so this returns the stored code without waiting.
    EXPECT_EQ(rechazada->esperar(0), 1);
    // Refused before loading anything: seconds at most even on a loaded machine.
    EXPECT_LT(rechazada->duracion(), 10.0);
    EXPECT_EQ(rechazada->salida(), "");
    EXPECT_EQ(rechazada->errores(), comun::formato(generador::textos::OCUPADO, datos_.string().c_str()) + "\n");
    ASSERT_EQ(corre.esperar(180), 0) << corre.errores();
    // The status is that of the full run, so the refused task has not overwritten it.
    EXPECT_EQ(estado()["generacion"], 3);
}

TEST_F(TareaGen, ConElCerrojoTomadoNoTocaNadaYLasDemasRamasSiguen) {
    generador::escribir(generador::CONFIG(), cfg_);
    // A status that claims a running generator must be left as it is by a refused task.
    comun::escribir_atomico(generador::ESTADO(), R"({"en_marcha": true, "generacion": 7})");
    auto cerrojo = tareas::candado_libre(generador::BASE() / "generador");
    ASSERT_TRUE(cerrojo);
    // Read once the lock is held, so anything that taking it writes is already included. The
    // tasks' own output files lie in the folder above and do not enter the comparison.
    const auto antes = contenido(datos_);
    Tarea t = lanzar();
    EXPECT_EQ(t.esperar(60), 1);
    EXPECT_LT(t.duracion(), 10.0);  // refused before loading anything
    EXPECT_EQ(t.errores(), comun::formato(generador::textos::OCUPADO, datos_.string().c_str()) + "\n");
    EXPECT_EQ(contenido(datos_), antes);

    // The examiner, the exam and the reserve attempt do not take the generator's lock.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"examinador"}, {"examen", "G00001"},
                                                 {"reserva", "G00001"}}) {
        SCOPED_TRACE(args[0]);
        Tarea otra = lanzar(args);
        if (args[0] == "examinador")  // it never ends by itself: its start line shows it runs
            EXPECT_TRUE(otra.esperar_linea(std::regex(".* examinador en marcha"), 60)) << otra.errores();
        else
            otra.esperar(60);
        EXPECT_EQ(otra.errores().find("Ya hay un generador"), std::string::npos) << otra.errores();
    }
}

TEST_F(TareaGen, TrasKillNueveOtraArrancaEnSeguida) {
    cfg_["generaciones"] = 0;
    cfg_["poblacion"] = 10;
    generador::escribir(generador::CONFIG(), cfg_);
    Tarea a = lanzar();
    ASSERT_TRUE(a.esperar_linea(AVANCE, 120)) << a.salida() << a.errores();
    // SIGKILL gives the task no chance to release its lock or correct its status, so the next one
    // has to start over whatever was left behind.
    a.matar();
    Tarea b = lanzar();
    ASSERT_TRUE(b.esperar_linea(AVANCE, 120)) << b.salida() << b.errores();
    generador::pedir_parada();
    EXPECT_EQ(b.esperar(120), 0) << b.errores();
}

TEST_F(TareaGen, ClaveMalaAntesDelPrimerEstadoDejaElError) {
    // Values of an earlier run, generacion 9 and inicio 1.0, which the failed start must replace:
    // the checks below expect 0 and a later time.
    comun::escribir_atomico(generador::ESTADO(), R"({"en_marcha": false, "generacion": 9, "error": null, "inicio": 1.0})");
    cfg_["generaciones"] = "veinte";
    generador::escribir(generador::CONFIG(), cfg_);
    Tarea t = lanzar();
    EXPECT_EQ(t.esperar(60), 1);
    // Standard error carries a prefix before the message; the status stores the message alone.
    EXPECT_EQ(t.errores(), "Error en el generador: generaciones no es un entero: \"veinte\"\n");
    const Json est = estado();
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_EQ(est["error"], "generaciones no es un entero: \"veinte\"");
    EXPECT_EQ(est["generacion"], 0);
    // The configuration is stored as it was written, with the bad value still in it.
    EXPECT_EQ(est["config"]["generaciones"], "veinte");
    EXPECT_GT(est["inicio"].get<double>(), 1.0);
}

}  // namespace
