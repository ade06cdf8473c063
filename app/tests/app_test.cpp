#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <cstdio>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <regex>
#include <vector>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <httplib.h>

#include "testing/red.hpp"

namespace fs = std::filesystem;

namespace {

struct Salida {
    int codigo;
    std::string texto;
};

Salida ejecutar(const std::string& orden) {
    Salida s{};
    FILE* p = ::popen((orden + " 2>&1").c_str(), "r");
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) s.texto += buf.data();
    int estado = ::pclose(p);
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return s;
}

// A file of /proc as it reads now; empty when it cannot be read, as when its process has just
// ended (the stream library would throw then).
std::string leer_proc(const fs::path& ruta) {
    std::string r;
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return r;
    std::array<char, 4096> buf{};
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) r.append(buf.data(), static_cast<std::size_t>(n));
    ::close(fd);
    return r;
}

// Live (not zombie) processes working in data folder `dir`: the program starts every task there.
// Nothing else of a process is read, and one that ends during the scan is passed over.
std::vector<pid_t> procesos_de(const fs::path& dir) {
    std::error_code ec;
    const fs::path carpeta = fs::weakly_canonical(dir, ec);
    std::vector<pid_t> r;
    for (fs::directory_iterator p("/proc", ec), fin; !ec && p != fin; p.increment(ec)) {
        const std::string nombre = p->path().filename().string();
        if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(p->path() / "cwd", error) != carpeta || error) continue;
        const std::string estado = leer_proc(p->path() / "stat");
        const auto cierre = estado.rfind(')');
        if (cierre == std::string::npos || estado.size() < cierre + 3 || estado[cierre + 2] == 'Z') continue;
        r.push_back(static_cast<pid_t>(std::stol(nombre)));
    }
    return r;
}

template <class F>
bool hasta(F&& condicion, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Kills whatever still works in data folder `dir` once its server has ended (the examiner it
// keeps alive, a task it started in its last moments), each with its process group: a test
// leaves nothing running. True when nothing is left.
bool sin_procesos(const fs::path& dir) {
    return hasta(
        [&] {
            const auto quedan = procesos_de(dir);
            for (const pid_t pid : quedan) {
                if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
            }
            return quedan.empty();
        },
        std::chrono::seconds(20));
}

// Starts the program's argument vector `orden` with `extra` ("NAME=value") over this process's
// environment, output and errors into `salida`. The child's number, -1 when it did not start.
pid_t lanzar(const std::vector<std::string>& orden, const std::vector<std::string>& extra, const fs::path& salida) {
    std::vector<std::string> entorno_texto = extra;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        const bool tapada = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            return v.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
        });
        if (!tapada) entorno_texto.emplace_back(v);
    }
    std::vector<char*> entorno;
    for (auto& t : entorno_texto) entorno.push_back(t.data());
    entorno.push_back(nullptr);
    std::vector<std::string> copia = orden;
    std::vector<char*> argv;
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), entorno.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acciones);
    return pid;
}

// The program serving in the background, its output in a file beside the data folder: under
// `timeout` (at most a minute), or `directo`, on its own so that signals reach it. At the end of
// the scope it is stopped if it still runs, waited for, and whatever it left running in its data
// folder killed.
class EnMarcha {
public:
    // `entorno`: more "NAME=value" assignments for the program.
    EnMarcha(const fs::path& datos, const std::string& puerto, const std::vector<std::string>& entorno = {},
             bool directo = false)
        : datos_(datos), salida_(datos.string() + ".salida") {
        std::vector<std::string> orden{ORVANTA_BIN_DIR "/orvanta", "--puerto", puerto};
        if (!directo) orden.insert(orden.begin(), {"timeout", "60"});
        std::vector<std::string> extra = entorno;
        extra.push_back("ORVANTA_DATOS=" + datos.string());
        pid_ = lanzar(orden, extra, salida_);
    }
    ~EnMarcha() {
        if (pid_ > 0) {
            // timeout hands the stop on to the program and ends with it.
            ::kill(pid_, SIGTERM);
            if (!hasta([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(30))) {
                ::kill(-pid_, SIGKILL);
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        EXPECT_TRUE(sin_procesos(datos_));
        fs::remove(salida_);
    }
    pid_t pid() const { return pid_; }
    // Waits for the program's end; its wait status.
    int esperar_fin() {
        int estado = 0;
        if (::waitpid(pid_, &estado, 0) == pid_) pid_ = -1;
        return estado;
    }
    std::string texto() const {
        std::ifstream f(salida_);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // The output once `linea` is in it, or after 20 s.
    std::string esperar(const std::string& linea) const {
        for (int i = 0; i < 800 && texto().find(linea) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return texto();
    }

private:
    fs::path datos_, salida_;
    pid_t pid_ = -1;
};

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The examiner the server keeps alive, once its record names a live process; 0 after 20 s.
pid_t examinador_vivo(const fs::path& dir) {
    pid_t pid = 0;
    hasta(
        [&] {
            std::smatch m;
            const std::string texto = leer(dir / "tareas" / "examinador.json");
            if (!std::regex_search(texto, m, std::regex(R"re("pid": (\d+))re"))) return false;
            pid = static_cast<pid_t>(std::stol(m[1]));
            return ::kill(pid, 0) == 0;
        },
        std::chrono::seconds(20));
    return pid;
}

// Ctrl-C or SIGTERM stop the server as its own "salir" does: its tasks, the examiner it keeps
// alive among them, end with it.
TEST(Anfitrion, SenalDeParadaNoDejaProcesos) {
    for (int senal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(senal);
        auto dir = fs::temp_directory_path() / ("app_senal_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        {
            EnMarcha servidor(dir, std::to_string(prueba::puerto_libre()), {}, true);
            ASSERT_GT(servidor.pid(), 0);
            const pid_t examinador = examinador_vivo(dir);
            ASSERT_GT(examinador, 0) << servidor.texto();
            const auto antes = procesos_de(dir);
            ASSERT_NE(std::find(antes.begin(), antes.end(), examinador), antes.end()) << "the scan misses the examiner";
            ASSERT_EQ(::kill(servidor.pid(), senal), 0);
            EXPECT_TRUE(hasta([&] { return procesos_de(dir).empty(); }, std::chrono::seconds(5)))
                << procesos_de(dir).size() << " procesos siguen; " << servidor.texto();
            const int estado = servidor.esperar_fin();
            EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
        }
        fs::remove_all(dir);
    }
}

// A task that ends is collected by the server at once, not left a zombie until someone asks.
TEST(Anfitrion, TareaTerminadaNoQuedaZombi) {
    auto dir = fs::temp_directory_path() / ("app_zombi_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    {
        EnMarcha servidor(dir, std::to_string(prueba::puerto_libre()), {}, true);
        ASSERT_GT(servidor.pid(), 0);
        const pid_t examinador = examinador_vivo(dir);
        ASSERT_GT(examinador, 0) << servidor.texto();
        ASSERT_EQ(::kill(examinador, SIGKILL), 0);
        const fs::path rastro = "/proc/" + std::to_string(examinador);
        EXPECT_TRUE(hasta([&] { return !fs::exists(rastro); }, std::chrono::seconds(5))) << leer_proc(rastro / "stat");
    }
    fs::remove_all(dir);
}

TEST(Anfitrion, PuertoDadoMuestraDireccionYCarpeta) {
    auto dir = fs::temp_directory_path() / ("app_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string puerto = std::to_string(prueba::puerto_libre());
    const std::string inicio = "Orvanta 1.0.1 en http://127.0.0.1:" + puerto + " · datos en " + dir.string() + "\n";
    {
        EnMarcha orvanta(dir, puerto);
        // A fresh folder has nothing to migrate: the start line is all there is.
        EXPECT_EQ(orvanta.esperar(inicio), inicio);
        EXPECT_TRUE(fs::is_regular_file(dir / ".token"));
        EXPECT_TRUE(fs::is_directory(dir / "registros"));
    }
    fs::remove_all(dir);
}

// Temporary files of writes whose process was killed are gone after start-up; one of a process
// that still runs may be a write in progress and stays, and so does every file of the user's,
// whatever its name, wherever it is and however many names it has.
TEST(Anfitrion, ArranqueBorraTemporalesDeProcesosMuertos) {
    auto dir = fs::temp_directory_path() / ("app_test_restos_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // A shell that told its number and ended.
    const std::string muerto = ejecutar("sh -c 'printf $$'").texto;
    ASSERT_FALSE(muerto.empty());
    ASSERT_EQ(muerto.find_first_not_of("0123456789"), std::string::npos) << muerto;
    const std::string vivo = std::to_string(::getpid());
    const std::string suyo = ".~orvanta." + muerto + ".0a9f81c3.0.tmp";
    const std::pair<fs::path, bool> casos[] = {
        {dir / "mercados" / ("forex_EURUSD.csv" + suyo), false},
        {dir / "banco" / ("banco.json" + suyo), false},
        {dir / ("ajustes.json.~orvanta." + vivo + ".0a9f81c3.0.tmp"), true},
        {dir / "informe.2024.05.17.tmp", true},
        {dir / ("notas." + muerto + ".2.3.tmp"), true},
        {dir / "notas.999999.2.3.tmp", true},
        {dir / "banco" / "mis_notas.4000000.1.1.tmp", true},
        {dir / "banco" / ("banco.json." + muerto + ".81723.4.tmp"), true},
        {dir / "mercados" / "mios" / ("forex_EURUSD.csv" + suyo), true},
        {dir / "copias" / ("banco.json" + suyo), true},
    };
    for (const auto& [ruta, queda] : casos) {
        fs::create_directories(ruta.parent_path());
        std::ofstream(ruta) << "a medias";
    }
    const fs::path enlazado = dir / "banco" / ("notas.json" + suyo);
    fs::create_hard_link(dir / "notas.999999.2.3.tmp", enlazado);
    {
        const std::string puerto = std::to_string(prueba::puerto_libre());
        EnMarcha orvanta(dir, puerto);
        const auto texto = orvanta.esperar("Orvanta 1.0.1 en http://127.0.0.1:" + puerto);
        ASSERT_NE(texto.find("Orvanta 1.0.1 en"), std::string::npos) << texto;
        for (const auto& [ruta, queda] : casos) EXPECT_EQ(fs::exists(ruta), queda) << ruta;
        EXPECT_TRUE(fs::exists(enlazado));
    }
    fs::remove_all(dir);
}

TEST(Anfitrion, TareaDesconocidaFalla) {
    auto dir = fs::temp_directory_path() / ("app_test2_" + std::to_string(::getpid()));
    auto s = ejecutar("ORVANTA_DATOS=" + dir.string() + " " ORVANTA_BIN_DIR "/orvanta --tarea nada");
    EXPECT_NE(s.codigo, 0);
    EXPECT_NE(s.texto.find("Tarea desconocida: nada. Tareas: cartera, corredor, descargar, flujo, generador, robustez"), std::string::npos) << s.texto;
    fs::remove_all(dir);
}

TEST(Anfitrion, TareaDescargarSinIdsYConAnosMalos) {
    auto dir = fs::temp_directory_path() / ("app_test4_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string orvanta = "ORVANTA_DATOS=" + dir.string() + " " ORVANTA_BIN_DIR "/orvanta --tarea descargar";
    auto malo = ejecutar(orvanta + " yahoo:etf:SPY:1d inf");
    EXPECT_NE(malo.codigo, 0);
    EXPECT_NE(malo.texto.find("años de historia no válidos: «inf»"), std::string::npos) << malo.texto;
    EXPECT_FALSE(fs::exists(dir / "descarga.json"));
    auto s = ejecutar(orvanta + " ,");
    EXPECT_EQ(s.codigo, 0) << s.texto;
    std::string texto;
    if (FILE* f = std::fopen((dir / "descarga.json").c_str(), "rb")) {
        std::array<char, 512> buf{};
        texto.assign(buf.data(), std::fread(buf.data(), 1, buf.size(), f));
        std::fclose(f);
    }
    EXPECT_EQ(texto.rfind("{\"en_marcha\": false, \"total\": 0, \"hechos\": 0, \"actual\": \"\", \"errores\": [], "
                          "\"inicio\": \"",
                          0),
              0u)
        << texto;
    EXPECT_NE(texto.find("\", \"fin\": \""), std::string::npos) << texto;
    fs::remove_all(dir);
}

TEST(Anfitrion, TareaFlujoSinDefinicion) {
    auto dir = fs::temp_directory_path() / ("app_test5_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string orvanta = "ORVANTA_DATOS=" + dir.string() + " " ORVANTA_BIN_DIR "/orvanta --tarea flujo";
    auto s = ejecutar(orvanta + " nada");
    EXPECT_EQ(s.codigo, 1);
    EXPECT_EQ(s.texto, "No existe el flujo «nada»\n");
    auto sin_nombre = ejecutar(orvanta);
    EXPECT_NE(sin_nombre.codigo, 0);
    EXPECT_NE(sin_nombre.texto.find("Falta el nombre del flujo"), std::string::npos) << sin_nombre.texto;
    EXPECT_TRUE(fs::is_empty(dir / "flujos"));
    fs::remove_all(dir);
}

TEST(Anfitrion, AyudaYArgumentos) {
    auto dir = fs::temp_directory_path() / ("app_test3_" + std::to_string(::getpid()));
    const std::string orvanta = "ORVANTA_DATOS=" + dir.string() + " " ORVANTA_BIN_DIR "/orvanta";
    for (const char* ayuda : {" --help", " -h"}) {
        SCOPED_TRACE(ayuda);
        auto s = ejecutar(orvanta + ayuda);
        EXPECT_EQ(s.codigo, 0);
        EXPECT_EQ(s.texto.rfind("Uso:\n", 0), 0u) << s.texto;
        for (const char* parte : {"--puerto N", "--tarea <nombre>", "\nTareas: cartera, corredor, descargar, flujo, generador, robustez\n", dir.c_str()})
            EXPECT_NE(s.texto.find(parte), std::string::npos) << parte;
    }
    struct Caso {
        const char* args;
        int codigo;
        const char* texto;
    };
    const Caso casos[] = {
        {" --puerto 0", 2, "Puerto no válido: «0» (un número de 1 a 65535)."},
        {" --puerto 65536", 2, "Puerto no válido: «65536»"},
        {" --puerto 80x", 2, "Puerto no válido: «80x»"},
        {" --puerto", 2, "Puerto no válido: «»"},
        {" --tarea", 2, "Falta el nombre de la tarea tras --tarea."},
        {" --otra", 2, "Argumento desconocido: --otra (orvanta --help muestra el uso)."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.args);
        auto s = ejecutar(orvanta + c.args);
        EXPECT_EQ(s.codigo, c.codigo);
        EXPECT_NE(s.texto.find(c.texto), std::string::npos) << s.texto;
    }
    fs::remove_all(dir);
}

TEST(Anfitrion, MigracionFallidaYSegundaInstancia) {
    auto dir = fs::temp_directory_path() / ("app_test5_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "banco");
    std::ofstream(dir / "banco" / "banco.json") << "{no";
    const std::string puerto = std::to_string(prueba::puerto_libre());
    const std::string inicio = "Orvanta 1.0.1 en http://127.0.0.1:" + puerto;
    {
        EnMarcha primera(dir, puerto);
        // A damaged bank is named in one line; the server starts all the same.
        const auto texto = primera.esperar(inicio);
        ASSERT_NE(texto.find(inicio), std::string::npos) << texto;
        EXPECT_EQ(texto.rfind("migración del banco: ", 0), 0u) << texto;
        EXPECT_NE(texto.find("banco.json"), std::string::npos) << texto;
        EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 2) << texto;

        auto segunda =
            ejecutar("ORVANTA_DATOS=" + dir.string() + " timeout 5 " ORVANTA_BIN_DIR "/orvanta --puerto " + puerto);
        EXPECT_NE(segunda.codigo, 0);
        EXPECT_NE(segunda.codigo, 124) << "the second instance should not be serving";
        EXPECT_EQ(segunda.texto.find(inicio), std::string::npos) << segunda.texto;
    }
    fs::remove_all(dir);
}

}  // namespace

TEST(Anfitrion, TareaCarteraEscribeSuResultado) {
    auto dir = fs::temp_directory_path() / ("app_test_cartera_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "carteras");
    const std::string orvanta = "ORVANTA_DATOS=" + dir.string() + " " ORVANTA_BIN_DIR "/orvanta --tarea cartera ";
    const auto peticion = dir / "carteras" / "x.peticion.json", resultado = dir / "carteras" / "x.json";

    auto s = ejecutar(orvanta + peticion.string() + " " + resultado.string());
    EXPECT_NE(s.codigo, 0);
    EXPECT_FALSE(fs::exists(resultado));

    std::ofstream(peticion) << R"({"ids": ["G00001", "G00002"], "extra": 1})";
    s = ejecutar(orvanta + peticion.string() + " " + resultado.string());
    EXPECT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.texto, "Hacen falta al menos dos estrategias con datos.\n");
    std::ifstream f(resultado);
    const std::string texto{std::istreambuf_iterator<char>(f), {}};
    EXPECT_EQ(texto, R"({"ok": false, "texto": "Hacen falta al menos dos estrategias con datos.", "errores": )"
                     R"({"G00001": "Parada: No encuentro G00001", "G00002": "Parada: No encuentro G00002"}, )"
                     R"("peticion": {"ids": ["G00001", "G00002"], "extra": 1}})");
    fs::remove_all(dir);
}

// The page's CSV upload reaches the import module in the running program and the new market
// file lands in the data folder.
TEST(Anfitrion, SubidaCsvImportaElMercado) {
    auto dir = fs::temp_directory_path() / ("app_importar_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const int puerto = prueba::puerto_libre();
    {
        EnMarcha orvanta(dir, std::to_string(puerto));
        orvanta.esperar("Orvanta 1.0.1 en");
        std::ifstream f(dir / ".token");
        const std::string token{std::istreambuf_iterator<char>(f), {}};
        std::string csv = "date,open,high,low,close\n";
        for (int i = 0; i < 400; ++i) {
            char fila[96];
            std::snprintf(fila, sizeof fila, "2024-01-%02d %02d:00,1.10,1.12,1.09,1.11\n", 2 + i / 24, i % 24);
            csv += fila;
        }
        httplib::Client c("127.0.0.1", puerto);
        const httplib::Headers cabeceras{{"X-Token", token}};
        auto r = c.Post("/api/importar?clase=forex&sim=EURUSD&velas=1h", cabeceras, csv, "text/csv");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("EURUSD importado: 400 velas de 1h del 2024-01-02 al 2024-01-18."), std::string::npos)
            << r->body;
        EXPECT_TRUE(fs::is_regular_file(dir / "mercados" / "forex_EURUSD.csv"));
    }
    fs::remove_all(dir);
}

// Uploads cut before their declared length, whether the client closes, half-closes or falls
// silent, leave the market the program holds byte for byte as it was.
TEST(Anfitrion, SubidaCortadaNoTocaElMercado) {
    auto dir = fs::temp_directory_path() / ("app_cortada_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const int puerto = prueba::puerto_libre();
    {
        EnMarcha orvanta(dir, std::to_string(puerto));
        orvanta.esperar("Orvanta 1.0.1 en");
        const std::string token = leer(dir / ".token");
        auto csv = [](int filas, int dia) {
            std::string t = "date,open,high,low,close\n";
            for (int i = 0; i < filas; ++i) {
                char fila[96];
                std::snprintf(fila, sizeof fila, "2024-%02d-%02d %02d:00,1.10,1.12,1.09,1.11\n", 1 + i / 600,
                              dia + i / 24 % 25, i % 24);
                t += fila;
            }
            return t;
        };
        httplib::Client c("127.0.0.1", puerto);
        const httplib::Headers cabeceras{{"X-Token", token}};
        auto r = c.Post("/api/importar?clase=forex&sim=EURUSD&velas=1h", cabeceras, csv(400, 2), "text/csv");
        ASSERT_TRUE(r);
        ASSERT_NE(r->body.find("\"ok\": true"), std::string::npos) << r->body;
        const auto mercado = dir / "mercados" / "forex_EURUSD.csv";
        const std::string antes = leer(mercado);
        ASSERT_FALSE(antes.empty());

        // A longer upload; 60 % of it is sent, then the client closes, half-closes or waits.
        const std::string nuevo = csv(3000, 1);
        const std::string peticion =
            "POST /api/importar?clase=forex&sim=EURUSD&velas=1h HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
            "\r\nX-Token: " + token + "\r\nContent-Length: " + std::to_string(nuevo.size()) + "\r\n\r\n" +
            nuevo.substr(0, nuevo.size() * 6 / 10);
        for (const char* fin : {"cierra", "medio", "calla"}) {
            SCOPED_TRACE(fin);
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(puerto));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            ASSERT_EQ(::send(fd, peticion.data(), peticion.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(peticion.size()));
            if (std::string_view(fin) == "cierra") {
                ::close(fd);
                continue;
            }
            if (std::string_view(fin) == "medio") ::shutdown(fd, SHUT_WR);
            // The server gives up at once, or when the body's time runs out: it closes the
            // connection, at most with a refusal.
            timeval t{60, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
            std::string respuesta;
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                respuesta.append(buf, static_cast<std::size_t>(n));
            ::close(fd);
            EXPECT_TRUE(respuesta.empty() || respuesta.rfind("HTTP/1.1 4", 0) == 0) << respuesta;
        }
        // The server is still there, the market as it was, and no part of an upload is left beside it.
        auto estado = c.Get("/api/estado");
        ASSERT_TRUE(estado);
        const std::string despues = leer(mercado);
        EXPECT_TRUE(despues == antes) << "el mercado pasó de " << antes.size() << " a " << despues.size() << " bytes";
        for (const auto& f : fs::directory_iterator(dir / "mercados"))
            EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << f.path();
    }
    fs::remove_all(dir);
}

// The server describes stored MetaTrader 5 server clocks with the import's own sentence.
TEST(Anfitrion, RelojesDeServidoresMt5Descritos) {
    auto dir = fs::temp_directory_path() / ("app_test_mt5_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "servidores_mt5.json")
        << R"({"Broker-Demo": {"desfase": 2, "regla": "europa", "correlacion": 0.9, "auto": true, "metodo": "referencia", "referencia": "EURUSD"}})";
    const std::string puerto = std::to_string(prueba::puerto_libre());
    {
        EnMarcha orvanta(dir, puerto);
        orvanta.esperar("Orvanta 1.0.1 en http://127.0.0.1:" + puerto);
        httplib::Client c("127.0.0.1", std::stoi(puerto));
        auto r = c.Get("/api/mt5_estado");
        ASSERT_TRUE(r);
        EXPECT_NE(r->body.find("\"texto\": \"GMT+2 en invierno, con horario de verano europeo (averiguado comparando con "
                               "Binance)\""),
                  std::string::npos)
            << r->body;
    }
    fs::remove_all(dir);
}


// Every neighbour the program gives its server answers from its own module, not from a fake: the
// candidate list, the Expert Advisor export, the download catalogue's names in the market list,
// its listing, and the MetaTrader 5 import of a terminal found under the home folder.
TEST(Anfitrion, VecinosDelServidorSonLosModulos) {
    const auto dir = fs::temp_directory_path() / ("app_vecinos_" + std::to_string(::getpid()));
    const auto casa = fs::temp_directory_path() / ("app_vecinos_casa_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::remove_all(casa);
    fs::create_directories(dir / "banco");
    fs::create_directories(dir / "mercados");
    std::ofstream(dir / "banco" / "banco.json") << R"([{"id": "G00001", "clase": "forex", "mercado": "EURUSD",
        "tf": "1h", "lado": 1, "tamano": "capital", "riesgo_pct": 1.0, "cartera": null,
        "gen": {"fam": "ema", "p": [10, 50], "filtros": [], "salida": "fija", "stop": 2.0, "tp": 2.0,
                "barras": 48, "be": 0, "sesion": false, "entrada": null},
        "eleccion": {"ops": 80, "anual": 15.0, "pf": 1.5, "caida": -12.0},
        "ciegas": {"ops": 35, "anual": 12.0, "pf": 1.45, "caida": -9.0},
        "examen": {"aprobado": true}, "reserva": null}])";
    {
        std::ofstream velas(dir / "mercados" / "forex_EURUSD.csv");
        for (int i = 0; i < 5000; ++i) velas << 1704153600 + 3600 * i << ",1.1,1.12,1.09,1.11,10\n";
    }
    const auto mql5 = casa / ".wine" / "drive_c" / "Program Files" / "MetaTrader 5" / "MQL5";
    fs::create_directories(mql5 / "Scripts");
    fs::create_directories(mql5 / "Files" / "Orvanta");
    const auto exportado = mql5 / "Files" / "Orvanta" / "EURUSD_D1.csv";
    std::ofstream(exportado) << "#OV1 simbolo=EURUSD tf=D1 servidor=Demo-Prueba descripcion=Euro\n"
                                "time,open,high,low,close,volume\n1704153600,1.1,1.12,1.09,1.11,10\n";

    const int puerto = prueba::puerto_libre();
    {
        EnMarcha orvanta(dir, std::to_string(puerto), {"HOME=" + casa.string()});
        orvanta.esperar("Orvanta 1.0.1 en");
        std::ifstream f(dir / ".token");
        const std::string token{std::istreambuf_iterator<char>(f), {}};
        httplib::Client c("127.0.0.1", puerto);

        auto candidatas = c.Get("/api/candidatas");
        ASSERT_TRUE(candidatas);
        EXPECT_NE(candidatas->body.find("\"G00001\""), std::string::npos) << candidatas->body;

        auto ea = c.Get("/api/mt5?id=G00001", {{"X-Token", token}});
        ASSERT_TRUE(ea);
        EXPECT_EQ(ea->status, 200);
        EXPECT_NE(ea->body.find("OnTick"), std::string::npos) << ea->body.substr(0, 300);

        auto listado = c.Get("/api/catalogo");
        ASSERT_TRUE(listado);
        EXPECT_NE(listado->body.find("\"sim\": \"EURUSD\""), std::string::npos) << listado->body.substr(0, 300);

        // The market list names the market after the catalogue once its scan has ended.
        std::string estado;
        for (int i = 0; i < 800; ++i) {
            auto r = c.Get("/api/estado");
            if (r && r->body.find("\"sim\": \"EURUSD\"") != std::string::npos) {
                estado = r->body;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(std::regex_search(estado, std::regex(R"re("sim": "EURUSD", "nombre": "[^"]+")re"))) << estado;

        const std::string pedido = "{\"accion\": \"mt5_importar\", \"rutas\": [\"" + exportado.string() + "\"]}";
        auto mt5 = c.Post("/api/accion", {{"X-Token", token}}, pedido, "application/json");
        ASSERT_TRUE(mt5);
        EXPECT_EQ(mt5->status, 200);
        EXPECT_NE(mt5->body.find(" de 1 archivos importados. "), std::string::npos) << mt5->body;
    }
    fs::remove_all(dir);
    fs::remove_all(casa);
}
