// The generation loop over a synthetic 10-year hourly market: strategies evaluated per second
// on the selection segment, with the generation's own caches and the throttle off.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/azar.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/bucle/modulo.hpp"
#include "paths/rutas.hpp"

namespace fs = std::filesystem;
using comun::Json;

namespace {

// Task processes run with the allocator on large pages (set where tasks are started); the
// benchmark restarts itself once under the same setting.
const bool en_paginas_grandes = [] {
    if (std::getenv("GLIBC_TUNABLES")) return true;
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string a; std::getline(f, a, '\0');) args.push_back(a);
    if (args.empty()) return false;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    ::execv("/proc/self/exe", argv.data());
    return false;  // not restarted: measure as we are
}();

fs::path preparar_datos() {
    const fs::path raiz = fs::temp_directory_path() / ("generador_bench_" + std::to_string(::getpid()));
    fs::remove_all(raiz);
    fs::create_directories(raiz / "mercados");
    comun::Azar g(11);
    std::string csv;
    double p = 1.1;
    const long t0 = 1420070400;  // 2015-01-01
    char linea[160];
    for (long i = 0; i < 10L * 365 * 24; ++i) {
        const double o = p, c = o * (1 + g.normal(0.00002, 0.002));
        const double h = std::max(o, c) * (1 + std::abs(g.normal(0, 0.0008)));
        const double l = std::min(o, c) * (1 - std::abs(g.normal(0, 0.0008)));
        std::snprintf(linea, sizeof linea, "%ld,%.6f,%.6f,%.6f,%.6f,%d\n", t0 + i * 3600, o, h, l, c,
                      100 + static_cast<int>(g.indice(900)));
        csv += linea;
        p = c;
    }
    comun::escribir_atomico(raiz / "mercados" / "forex_EURUSD.csv", csv);
    std::atexit([] {
        std::error_code e;
        fs::remove_all(fs::temp_directory_path() / ("generador_bench_" + std::to_string(::getpid())), e);
    });
    comun::fijar_entorno("ORVANTA_DATOS", raiz.string());
    rutas::reiniciar();
    motor::iniciar();
    generador::iniciar();
    generador::reiniciar_archivos();
    return raiz;
}

void BM_Generaciones(benchmark::State& state) {
    static const fs::path raiz = preparar_datos();
    const Json cfg = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"generaciones", state.range(1)},
                      {"poblacion", state.range(0)}, {"semilla", 7}};
    double evaluadas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(generador::ESTADO());
        fs::remove(generador::BANCO());
        generador::escribir(generador::CONFIG(), cfg);
        state.ResumeTiming();
        generador::generar();
        state.PauseTiming();
        evaluadas += generador::leer(generador::ESTADO(), Json::object()).value("evaluadas", 0);
        state.ResumeTiming();
    }
    state.counters["estrategias/s"] = benchmark::Counter(evaluadas, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(evaluadas));
}
BENCHMARK(BM_Generaciones)->Args({150, 1})->Args({150, 30})->Args({150, 100})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
