// The generator as its own process: the host program's task "generador" over a temporary data
// folder, with this process playing the others that share the bank files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/archivos.hpp"
#include "common/azar.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/admision.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/bucle/modulo.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

extern char** environ;

namespace fs = std::filesystem;
using comun::Json;
using namespace generador;
using Reloj = std::chrono::steady_clock;

namespace {

// Polls `listo` every 20 ms until it holds or `segundos` pass.
bool esperar_hasta(const std::function<bool()>& listo, double segundos) {
    const auto limite = Reloj::now() + std::chrono::duration<double>(segundos);
    while (Reloj::now() < limite) {
        if (listo()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return listo();
}

class BucleProceso : public ::testing::Test {
protected:
    void SetUp() override {
        // A drifting hourly market of three years: lax filters below let plenty of rules in.
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::mercado_horario({}));
        iniciar();
        reiniciar_archivos();
        cfg_ = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"generaciones", 3}, {"poblacion", 30},
                {"semilla", 7}, {"min_ops", 5}, {"min_anual", 0.0}, {"min_pf", 0.8}, {"max_caida", -95.0}};
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void lanzar() {
        const std::string exe = ORVANTA_BIN_DIR "/orvanta";
        std::vector<std::string> args{exe, "--tarea", "generador"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        const std::string registro = (carpeta_.raiz() / "generador.log").string();
        posix_spawn_file_actions_addopen(&acciones, 1, registro.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&acciones, 1, 2);
        ASSERT_EQ(posix_spawn(&pid_, exe.c_str(), &acciones, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&acciones);
    }

    // Waits for the child's end: its exit code (-1 when it did not end in time) and its usage.
    int esperar_fin(double segundos, rusage* uso = nullptr) {
        const auto limite = Reloj::now() + std::chrono::duration<double>(segundos);
        int estado = 0;
        rusage r{};
        while (Reloj::now() < limite) {
            const pid_t p = ::wait4(pid_, &estado, WNOHANG, &r);
            if (p == pid_) {
                pid_ = 0;
                if (uso) *uso = r;
                return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::string registro() const { return comun::leer_texto(carpeta_.raiz() / "generador.log").value_or(""); }

    Json estado() const { return leer(ESTADO(), Json::object()); }
    std::int64_t generacion() const {
        const Json e = estado();
        return e.contains("generacion") && e["generacion"].is_number_integer() ? e["generacion"].get<std::int64_t>() : 0;
    }
    // The bank file as written, without the results laid over it.
    Json banco_disco() const {
        const Json b = leer(BANCO(), Json::array());
        return b.is_array() ? b : Json::array();
    }
    static const Json* buscar(const Json& banco, const std::string& id) {
        for (const Json& e : banco)
            if (e.value("id", "") == id) return &e;
        return nullptr;
    }

    prueba::CarpetaTemporal carpeta_{"bucle_proceso"};
    Json cfg_;
    pid_t pid_ = 0;
};

TEST_F(BucleProceso, ResultadoAjenoLlegaAlBancoYArchivadaSale) {
    cfg_["generaciones"] = 100000;  // ended by the stop file
    escribir(CONFIG(), cfg_);
    lanzar();
    ASSERT_TRUE(esperar_hasta([&] { return !banco_disco().empty(); }, 60)) << registro();
    const std::string id = banco_disco()[0]["id"].get<std::string>();

    // Another process stores a failed exam: the next generation copies it into the entry.
    const Json examen = {{"aprobado", false}, {"nota", 1.5}};
    guardar_resultado(id, "examen", examen);
    ASSERT_TRUE(esperar_hasta(
        [&] {
            const Json b = banco_disco();
            const Json* e = buscar(b, id);
            return e && e->contains("examen") && (*e)["examen"] == examen;
        },
        60))
        << registro();

    // The failed entry is archived; the generator's next writes leave it out.
    ASSERT_GE(archivar_suspendidas(), 1);
    const std::int64_t g0 = generacion();
    ASSERT_TRUE(esperar_hasta([&] { return generacion() >= g0 + 2; }, 60)) << registro();
    EXPECT_EQ(buscar(banco_disco(), id), nullptr);
    EXPECT_TRUE(archivadas().ids.count(id));

    pedir_parada();
    EXPECT_EQ(esperar_fin(60), 0) << registro();
    EXPECT_FALSE(estado()["en_marcha"].get<bool>());
    EXPECT_EQ(buscar(banco_disco(), id), nullptr);
}

TEST_F(BucleProceso, CambioAjenoDelBancoSeVeYSeReescribe) {
    cfg_["generaciones"] = 100000;  // ended by the stop file
    escribir(CONFIG(), cfg_);
    lanzar();
    // A few generations in, the generator writes the bank only when it changes.
    ASSERT_TRUE(esperar_hasta([&] { return !banco_disco().empty() && generacion() >= 3; }, 60)) << registro();
    const std::string id = banco_disco()[0]["id"].get<std::string>();
    const Json antes = *buscar(banco_disco(), id);

    // Another process rewrites the bank file: the next generation notices the new file, keeps
    // the exam found in it and writes its own bank over the rest.
    const Json examen = {{"aprobado", true}, {"nota", 7.5}};
    reescribir_banco([&](Json& banco) {
        for (Json& e : banco)
            if (e.value("id", "") == id) {
                e["nota"] = -1234.5;
                e["examen"] = examen;
            }
    });
    const std::int64_t g0 = generacion();
    ASSERT_TRUE(esperar_hasta([&] { return generacion() >= g0 + 2; }, 60)) << registro();
    const Json banco = banco_disco();
    const Json* despues = buscar(banco, id);
    ASSERT_NE(despues, nullptr);
    EXPECT_EQ((*despues)["nota"], antes["nota"]);
    EXPECT_EQ((*despues)["examen"], examen);

    pedir_parada();
    EXPECT_EQ(esperar_fin(60), 0) << registro();
}

TEST_F(BucleProceso, EntradaAjenaSobreviveALaEscrituraDelBanco) {
    cfg_["generaciones"] = 100000;  // ended by the stop file
    escribir(CONFIG(), cfg_);
    lanzar();
    ASSERT_TRUE(esperar_hasta([&] { return !banco_disco().empty() && generacion() >= 2; }, 60)) << registro();

    // Another process saves a strategy of its own into the bank while the run goes on.
    Json ajena = banco_disco()[0];
    ajena["id"] = "G90001";
    ajena["clave"] = "EURUSD|1h|1|hecha a mano";
    ajena["nota"] = 0.5;
    reescribir_banco([&](Json& banco) { banco.push_back(ajena); });
    const std::int64_t g0 = generacion();
    ASSERT_TRUE(esperar_hasta([&] { return generacion() >= g0 + 2; }, 60)) << registro();
    const Json banco = banco_disco();
    const Json* guardada = buscar(banco, "G90001");
    ASSERT_NE(guardada, nullptr) << "the loop's bank write lost the foreign entry";
    EXPECT_EQ(*guardada, ajena);
    // The run's own numbers go on above the foreign one.
    EXPECT_GE(estado()["siguiente"].get<std::int64_t>(), 90002);

    pedir_parada();
    EXPECT_EQ(esperar_fin(60), 0) << registro();
    EXPECT_NE(buscar(banco_disco(), "G90001"), nullptr);
}

TEST_F(BucleProceso, TresGeneracionesRespetanFiltrosYFamilias) {
    cfg_["poblacion"] = 60;
    escribir(CONFIG(), cfg_);
    lanzar();
    ASSERT_EQ(esperar_fin(120), 0) << registro();
    const Json est = estado();
    EXPECT_EQ(est["generacion"], 3);
    const Json& cfg = est["config"];
    const Json banco = banco_disco();
    ASSERT_FALSE(banco.empty()) << "the lax filters should admit some strategies";
    std::map<std::string, int> libres;
    for (const Json& e : banco) {
        SCOPED_TRACE(e["id"].get<std::string>());
        EXPECT_TRUE(pasa_filtros(e["eleccion"], cfg));
        EXPECT_GT(e["ciegas"]["anual"].get<double>(), 0);
        if (!fija(e)) ++libres[comun::escribir_json(e["gen"]["fam"], comun::EstiloJson{})];
    }
    for (const auto& [fam, n] : libres) EXPECT_LE(n, static_cast<int>(MAX_FAMILIA)) << fam;
}

// CPU and run-queue wait seconds of every thread of process `pid` (Linux schedstat), or nothing.
std::optional<std::pair<double, double>> cpu_y_espera(pid_t pid) {
    std::error_code error;
    double cpu = 0, espera = 0;
    bool alguno = false;
    for (const auto& hilo : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream f(comun::leer_texto(hilo.path() / "schedstat").value_or(""));
        double en_cpu = 0, en_cola = 0;
        if (!(f >> en_cpu >> en_cola)) continue;
        cpu += en_cpu / 1e9;
        espera += en_cola / 1e9;
        alguno = true;
    }
    if (!alguno) return std::nullopt;
    return std::make_pair(cpu, espera);
}

TEST_F(BucleProceso, TopeDeCpuSeCumple) {
    rutas::guardar_ajustes(Json{{"cpu_generador", 0.3}});
    cfg_["generaciones"] = 100000;
    cfg_["poblacion"] = 60;
    escribir(CONFIG(), cfg_);
    lanzar();
    // Start-up (reading candles, first indicators) runs before the first throttled run, so the
    // share is measured from the first generation on, over a few seconds.
    esperar_hasta([&] { return generacion() >= 1; }, 60);
    const auto antes = cpu_y_espera(pid_);
    const auto t0 = Reloj::now();
    esperar_hasta([&] { return Reloj::now() - t0 > std::chrono::seconds(4); }, 60);
    const auto despues = cpu_y_espera(pid_);
    const double pared = std::chrono::duration<double>(Reloj::now() - t0).count();
    pedir_parada();
    rusage uso{};
    ASSERT_EQ(esperar_fin(60, &uso), 0) << registro();
    if (!antes || !despues) GTEST_SKIP() << "no scheduler figures for the child";
    if (generacion() < 2) GTEST_SKIP() << "too few generations to measure: " << generacion();
    const double cpu = despues->first - antes->first;
    const double espera = despues->second - antes->second;
    // The cap holds over wall time; time spent waiting for a busy machine's cores is neither
    // work nor throttle sleep, so the floor leaves it out.
    EXPECT_LE(cpu / pared, 0.45) << "cpu " << cpu << " s in " << pared << " s";
    EXPECT_GE(cpu / std::max(pared - espera, 1e-9), 0.15)
        << "cpu " << cpu << " s in " << pared << " s, " << espera << " s waiting for a core";
}

}  // namespace
