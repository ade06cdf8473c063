// Hot paths of the engine: reading a minute candle file, building market data, the signal walk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/simulador.hpp"
#include "engine/velas.hpp"
#include "testing/velas.hpp"

namespace {

namespace fs = std::filesystem;

// A 3.6-million-line one-minute file, written once per run in a temporary folder.
struct ArchivoMinutos {
    fs::path ruta;
    std::int64_t lineas = 3'600'000;
    ArchivoMinutos() {
        // The process id in the name keeps two runs at the same time from sharing a file.
        ruta = fs::temp_directory_path() / ("engine_bench_" + std::to_string(::getpid()) + "_1m.csv");
        auto d = prueba::paseo_minutos(static_cast<std::size_t>(lineas), 1);
        std::FILE* f = std::fopen(ruta.c_str(), "wb");
        // The file stores whole seconds, so the nanosecond times are divided by 1,000,000,000;
        // prices keep five decimals.
        for (std::int64_t i = 0; i < lineas; ++i)
            std::fprintf(f, "%lld,%.5f,%.5f,%.5f,%.5f,%.0f\n", static_cast<long long>(d.t_ns[i] / 1'000'000'000),
                         d.open[i], d.high[i], d.low[i], d.close[i], d.volume[i]);
        std::fclose(f);
    }
    ~ArchivoMinutos() { fs::remove(ruta); }
};

void BM_LeerVelasMinutos(benchmark::State& state) {
    // Static, so the large file is written once even if the function is called again to settle the
    // iteration count; its destructor deletes it at program exit.
    static ArchivoMinutos archivo;
    for (auto _ : state) {
        auto d = motor::leer_velas(archivo.ruta);
        // Checking the row count keeps a failed or partial read from passing as a fast one; the
        // null test must come first.
        if (!d || static_cast<std::int64_t>(d->filas()) != archivo.lineas) state.SkipWithError("lectura fallida");
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations() * archivo.lineas);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(archivo.ruta)));
}
BENCHMARK(BM_LeerVelasMinutos)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Datos(benchmark::State& state) {
    const auto d = prueba::paseo_minutos(static_cast<std::size_t>(state.range(0)), 2);
    for (auto _ : state) {
        // Built and destroyed in every round from the same candles, so both costs are measured.
        motor::Datos D(d);
        benchmark::DoNotOptimize(D.atr.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Datos)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Sparse signals: one buy or sell about every `hueco` bars, trades of at most 20 bars.
void BM_Simular(benchmark::State& state) {
    const std::int64_t n = 1'000'000, hueco = state.range(0);
    const motor::Datos D(prueba::paseo_minutos(static_cast<std::size_t>(n), 3));
    motor::Mascara compra(n), venta(n);
    comun::Azar azar(4);
    // With hueco = 1000 this makes 1,000 draws over the million bars, and with 100 it makes
    // 10,000. A bar can be drawn more than once, so there may be slightly fewer distinct signals.
    for (std::int64_t i = 0; i < n / hueco; ++i) (azar.uniforme() < 0.5 ? compra : venta).poner(azar.entero(0, n - 1));
    const comun::Json c{{"lado", 0}, {"filtro", false}, {"stop", 2.0}, {"barras", 20}, {"salida", "fija"}, {"tp", 1.5}};
    std::size_t operaciones = 0;
    std::int64_t barras_operadas = 0;
    for (auto _ : state) {
        auto r = motor::simular(D, compra, venta, c, 210, n);
        operaciones = r.size();
        // Reset each round, so the counter describes one run and not the sum of all of them.
        barras_operadas = 0;
        for (const auto& t : r) barras_operadas += t.salida - t.barra;
        benchmark::DoNotOptimize(r.data());
    }
    // The walk starts at bar 210, so 999,790 bars count as items.
    state.SetItemsProcessed(state.iterations() * (n - 210));
    state.counters["operaciones"] = static_cast<double>(operaciones);
    state.counters["barras_operadas"] = static_cast<double>(barras_operadas);
}
BENCHMARK(BM_Simular)->Arg(1000)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
