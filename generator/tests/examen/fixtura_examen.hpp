#pragma once
// A data folder for the exam and reserve tests: a synthetic hourly forex market of two years
// (2022 and 2023), bank entries made by hand, the host program run as a task, and local clocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/archivos.hpp"
#include "common/azar.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/lab/preparar.hpp"
#include "paths/rutas.hpp"

extern char** environ;

namespace fixtura_examen {

namespace fs = std::filesystem;
using comun::Json;

inline constexpr long ENERO_2022 = 1640995200L;  // 2022-01-01 00:00 UTC

// A fixed trend-following genome; `filtros` narrows when it may trade.
inline Json genoma(Json filtros = Json::array()) {
    return Json{{"fam", "ema"},  {"p", {10, 50}}, {"filtros", std::move(filtros)},
                {"salida", "fija"}, {"stop", 2.0}, {"tp", 2.0},
                {"barras", 48},  {"be", 0},       {"sesion", false},
                {"entrada", nullptr}};
}
// Trades only in the months listed (local months of the market's day).
inline Json solo_meses(Json meses) { return genoma(Json::array({Json{{"t", "mes"}, {"meses", std::move(meses)}}})); }

// A bank entry with what the exam and the reserve read.
inline Json entrada(const std::string& id, Json gen = genoma(), const std::string& tf = "1h", int lado = 1,
                    const std::string& sim = "EURUSD") {
    return Json{{"id", id},
                {"clase", "forex"},
                {"mercado", sim},
                {"tf", tf},
                {"lado", lado},
                {"tamano", "capital"},
                {"riesgo_pct", 1.0},
                {"cartera", nullptr},
                {"gen", std::move(gen)},
                {"eleccion", {{"ops", 80}, {"anual", 15.0}, {"pf", 1.5}, {"caida", -12.0}}},
                {"ciegas", {{"ops", 35}, {"anual", 12.0}, {"pf", 1.45}, {"caida", -9.0}}},
                {"examen", nullptr},
                {"reserva", nullptr}};
}

// A local time as the clock of the records sees it.
inline std::chrono::system_clock::time_point local(int ano, int mes, int dia, int hora, int minuto) {
    std::tm t{};
    t.tm_year = ano - 1900;
    t.tm_mon = mes - 1;
    t.tm_mday = dia;
    t.tm_hour = hora;
    t.tm_min = minuto;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Candles of a drifting random walk, one every `paso` seconds from `inicio`.
inline std::string velas_csv(long n, long inicio, long paso, std::uint64_t semilla) {
    comun::Azar g(semilla);
    std::string csv;
    csv.reserve(static_cast<std::size_t>(n) * 64);
    double p = 1.1;
    char linea[160];
    for (long i = 0; i < n; ++i) {
        const double o = p, c = o * (1 + g.normal(0.00002, 0.002));
        std::snprintf(linea, sizeof linea, "%ld,%.6f,%.6f,%.6f,%.6f,%d\n", inicio + i * paso, o,
                      std::max(o, c) * 1.0005, std::min(o, c) * 0.9995, c, 500);
        csv += linea;
        p = c;
    }
    return csv;
}

class CarpetaExamen : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* prueba = ::testing::UnitTest::GetInstance()->current_test_info();
        raiz_ = fs::temp_directory_path() /
                ("examen_" + std::to_string(::getpid()) + "_" + prueba->test_suite_name() + "_" + prueba->name());
        fs::remove_all(raiz_);
        fs::create_directories(raiz_ / "mercados");
        comun::escribir_atomico(raiz_ / "mercados" / "forex_EURUSD.csv",
                                velas_csv(2L * 365 * 24, ENERO_2022, 3600, 11));
        comun::fijar_entorno("ORVANTA_DATOS", raiz_.string());
        rutas::reiniciar();
        generador::iniciar();
        generador::reiniciar_archivos();
        fs::create_directories(generador::BASE());
        generador::vaciar_labs();
    }
    void TearDown() override {
        generador::vaciar_labs();
        motor::fijar_REGISTRO({});
        fs::remove_all(raiz_);
    }

    static void poner_banco(const Json& banco) { generador::escribir(generador::BANCO(), banco); }
    static std::string bytes(const fs::path& ruta) { return comun::leer_texto(ruta).value_or("<ausente>"); }
    static Json leer(const fs::path& ruta) { return generador::leer(ruta, nullptr); }
    static const Json* buscar(const Json& banco, const std::string& id) {
        for (const Json& e : banco)
            if (e.value("id", "") == id) return &e;
        return nullptr;
    }

    // Starts the host program with these task arguments, output to the test's log.
    pid_t lanzar(const std::vector<std::string>& tarea) const {
        const std::string exe = ORVANTA_BIN_DIR "/orvanta";
        std::vector<std::string> args{exe, "--tarea"};
        args.insert(args.end(), tarea.begin(), tarea.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        const std::string log = (raiz_ / "tarea.log").string();
        posix_spawn_file_actions_addopen(&acciones, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&acciones, 1, 2);
        pid_t pid = 0;
        const int r = posix_spawn(&pid, exe.c_str(), &acciones, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acciones);
        return r == 0 ? pid : -1;
    }
    // Its exit code; -1 when it did not end within `segundos` (it is then killed).
    static int esperar(pid_t pid, double segundos = 120) {
        if (pid <= 0) return -1;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
        int estado = 0;
        while (std::chrono::steady_clock::now() < limite) {
            if (::waitpid(pid, &estado, WNOHANG) == pid)
                return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    int correr(const std::vector<std::string>& tarea) const { return esperar(lanzar(tarea)); }
    std::string registro() const { return bytes(raiz_ / "tarea.log"); }

    fs::path raiz_;
};

}  // namespace fixtura_examen
