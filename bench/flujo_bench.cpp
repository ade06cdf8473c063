// The table of known strategies over archives of 10,000 and 50,000 entries: the first call
// parses both archives, a repeat finds them unchanged.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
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
