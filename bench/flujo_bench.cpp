// The table of known strategies over archives of 10,000 and 50,000 entries: the first call
// parses both archives, a repeat finds them unchanged. One call of the examination step over a
// bank of 400 entries and the results of 50,400 strategies, unchanged or freshly replaced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "paths/rutas.hpp"
#include "workflows/flujo.hpp"

namespace fs = std::filesystem;
using comun::Json;

namespace {

void preparar(int n) {
    fs::path raiz = fs::temp_directory_path() / ("flujo_bench_" + std::to_string(::getpid()));
    fs::remove_all(raiz);
    comun::fijar_entorno("ORVANTA_DATOS", raiz.string());
    rutas::reiniciar();
    generador::reiniciar_archivos();
    fs::create_directories(generador::BASE());
    std::string a, b;
    for (int i = 0; i < n; ++i) {
        Json e = {{"id", "G" + std::to_string(100000 + i)}, {"mercado", "XAUUSD"}, {"tf", "1h"}, {"nota", i * 0.5},
                  {"ciegas", {{"ops", 40}, {"anual", 12.5}, {"pf", 1.4}, {"caida", -12.0}, {"sqn", 2.1}}},
                  {"reglas", {{"entrada", "Compra cuando el cierre cruza la media de 20 velas"}}}};
        (i % 2 ? a : b) += comun::escribir_json(e) + "\n";
    }
    comun::escribir_atomico(generador::_arch().first, a);
    comun::escribir_atomico(generador::archivo_probadas(), b);
}

void BM_todas_primera(benchmark::State& st) {
    preparar(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        st.PauseTiming();
        // A rewrite of the same bytes is a new file: the cache must read it again.
        comun::escribir_atomico(generador::archivo_probadas(), *comun::leer_texto(generador::archivo_probadas()));
        comun::escribir_atomico(generador::_arch().first, *comun::leer_texto(generador::_arch().first));
        st.ResumeTiming();
        benchmark::DoNotOptimize(flujo::todas());
    }
}

void BM_todas_repetida(benchmark::State& st) {
    preparar(static_cast<int>(st.range(0)));
    flujo::todas();
    for (auto _ : st) benchmark::DoNotOptimize(flujo::todas());
}

}  // namespace

BENCHMARK(BM_todas_primera)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_todas_repetida)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

namespace {

// A stand-in for the task table: the examiner is alive, nothing is started.
class ExaminadorVivo : public flujo::Tareas {
public:
    bool viva(const std::string& clave) override { return clave == "examinador"; }
    void lanzar(const std::string&, const std::string&, const std::vector<Json>&) override {}
    void lanzar_y_esperar(const std::string&, const std::string&, const std::vector<Json>&, int,
                          const std::function<void()>& arrancada) override {
        arrancada();
    }
    std::optional<Json> ficha(const std::string&) override { return std::nullopt; }
};

Json estadisticas(int i) {
    Json s = Json::object();
    for (const char* k : {"ops", "anual", "pf", "caida", "ret_dd", "sqn", "estabilidad", "sharpe", "ganadoras",
                          "media", "mejor", "peor", "racha", "dias", "exposicion"})
        s[k] = 1.0 + i * 0.001;
    return s;
}

// A bank of 400 entries with their equity curves, both archives with 25,000 entries each and
// the results of every one of them (an exam record and a stress record each).
void preparar_examen() {
    preparar(50000);
    Json banco = Json::array();
    Json res = Json::object();
    Json examen = {{"hora", "01/02/2026 10:00"}, {"aprobado", false}, {"p", 0.004}, {"mercado", "XAUUSD"}};
    Json criterios = Json::array();
    for (int c = 0; c < 7; ++c)
        criterios.push_back({{"nombre", "criterio " + std::to_string(c)}, {"valor", 1.25}, {"umbral", 1.0}, {"ok", true}});
    examen["criterios"] = criterios;
    examen["robusto"] = {{"pasa", 6}, {"de", 7}, {"por_ano", {{"2021", 3.5}, {"2022", -1.2}, {"2023", 8.1}}}};
    const Json estres = {{"veredicto", "Descartar"}, {"hora", "01/02/2026 10:05"}, {"pruebas", Json::array({1, 2, 3, 4, 5})}};
    for (int i = 0; i < 50400; ++i) res["G" + std::to_string(100000 + i)] = {{"examen", examen}, {"estres", estres}};
    for (int i = 0; i < 400; ++i) {
        Json curva = Json::array();
        for (int p = 0; p < 160; ++p) curva.push_back({"2024-01-" + std::to_string(10 + p % 20), p * 0.37});
        const std::string id = "G" + std::to_string(150000 + i);
        banco.push_back({{"id", id}, {"mercado", "XAUUSD"}, {"tf", "1h"}, {"nota", i * 0.5},
                         {"eleccion", estadisticas(i)}, {"ciegas", estadisticas(i)},
                         {"reglas", {{"entrada", "Compra cuando el cierre cruza la media de 20 velas"}}},
                         {"curva", curva}, {"examen", nullptr}});
    }
    generador::escribir(generador::BANCO(), banco);
    generador::escribir(generador::RESULTADOS(), res);
    fs::create_directories(flujo::CARPETA());
    flujo::fijar_tareas(std::make_shared<ExaminadorVivo>());
}

// One call with ten candidates of the bank that all have their verdict: one pass of the wait,
// the final reading and its two log lines (printed into the void).
std::vector<std::string> diez_candidatas() {
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) ids.push_back("G" + std::to_string(150000 + i * 40));
    return ids;
}

void BM_examenes_sin_cambios(benchmark::State& st) {
    preparar_examen();
    const auto ids = diez_candidatas();
    std::ostringstream nada;
    auto* antes = std::cout.rdbuf(nada.rdbuf());
    Json f = flujo::POR_DEFECTO();
    Json primero = Json::object();
    flujo::examenes("b", f, primero, ids);
    for (auto _ : st) {
        Json e = Json::object();
        benchmark::DoNotOptimize(flujo::examenes("b", f, e, ids));
        nada.str("");
    }
    std::cout.rdbuf(antes);
}

// The same after the examiner replaced the results file (same bytes, a new file).
void BM_examenes_resultados_nuevos(benchmark::State& st) {
    preparar_examen();
    const auto ids = diez_candidatas();
    const std::string texto = *comun::leer_texto(generador::RESULTADOS());
    std::ostringstream nada;
    auto* antes = std::cout.rdbuf(nada.rdbuf());
    Json f = flujo::POR_DEFECTO();
    for (auto _ : st) {
        st.PauseTiming();
        comun::escribir_atomico(generador::RESULTADOS(), texto);
        st.ResumeTiming();
        Json e = Json::object();
        benchmark::DoNotOptimize(flujo::examenes("b", f, e, ids));
        nada.str("");
    }
    std::cout.rdbuf(antes);
}

}  // namespace

BENCHMARK(BM_examenes_sin_cambios)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_examenes_resultados_nuevos)->Unit(benchmark::kMillisecond);
