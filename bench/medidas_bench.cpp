// Statistics record and fitness score of one run: done for every strategy of every generation.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/azar.hpp"
#include "generator/bucle/aptitud.hpp"
#include "generator/genoma/estadisticas.hpp"

namespace {

using generador::DIA_NS;
using generador::OpMedida;

// `n` trades of a few days each spread over five years, results around +0.3 %.
std::vector<OpMedida> operaciones(std::size_t n) {
    comun::Azar azar(7);
    std::vector<OpMedida> o(n);
    // Spacing between entries: 36.5 days for 50 trades, 9.125 for 200 and 1.825 for 1000, where
    // trades can overlap. n must not be zero.
    const std::int64_t paso = 5 * 365 * DIA_NS / static_cast<std::int64_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t entrada = static_cast<std::int64_t>(i) * paso;
        // Braces evaluate left to right, so the duration is drawn before the result and the fixed
        // seed repeats the same trades.
        o[i] = {entrada, entrada + azar.entero(1, 5) * DIA_NS, azar.normal(0.003, 0.02)};
    }
    return o;
}

void BM_Estadisticas(benchmark::State& estado) {
    auto o = operaciones(static_cast<std::size_t>(estado.range(0)));
    // Ten days past the five years: the last trade enters before they end and lasts at most five
    // days, so every exit falls inside the period.
    const std::int64_t fin = 5 * 365 * DIA_NS + 10 * DIA_NS;
    for (auto _ : estado) benchmark::DoNotOptimize(generador::estadisticas(o, 0, fin));
    estado.SetItemsProcessed(estado.iterations());
    estado.SetLabel("estrategias");
}
BENCHMARK(BM_Estadisticas)->Arg(50)->Arg(200)->Arg(1000);

void BM_EstadisticasYNota(benchmark::State& estado) {
    auto o = operaciones(200);
    const std::int64_t fin = 5 * 365 * DIA_NS + 10 * DIA_NS;
    const comun::Json cfg = {{"min_ops", 30}, {"ranking", "personal"}, {"pesos", nullptr}};
    for (auto _ : estado) {
        // The record is rebuilt each time, so the time beyond BM_Estadisticas with 200 trades is
        // roughly the cost of the score.
        comun::Json m = generador::estadisticas(o, 0, fin);
        benchmark::DoNotOptimize(generador::nota(m, cfg));
    }
    estado.SetItemsProcessed(estado.iterations());
    estado.SetLabel("estrategias");
}
BENCHMARK(BM_EstadisticasYNota);

}  // namespace
