// The laboratory's hot paths: the test against chance (a reserve attempt plays 20,000 rounds)
// and the robust bank, on a random walk of hourly candles with the engine's own simulator.
#include <benchmark/benchmark.h>


#include "engine/lab.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;

constexpr std::int64_t T0 = 1262304000LL * 1000000000LL;
constexpr std::int64_t BARRAS = 20000;

motor::TablaVelas paseo(std::uint64_t semilla) {
    return std::make_shared<const motor::Velas>(prueba::paseo_lognormal(BARRAS, semilla, T0));
}

motor::Lab& laboratorio() {
    static motor::Lab lab([] {
        motor::Mercados ms;
        ms.poner({"forex", "EURUSD"}, paseo(1));
        ms.poner({"forex", "GBPUSD"}, paseo(2));
        ms.poner({"forex", "USDJPY"}, paseo(3));
        return ms;
    }());
    return lab;
}

Json estrategia() {
    return {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"},  {"fam", "momento"}, {"p", {20}},
            {"lado", 0},        {"filtro", false}, {"stop", 2.0}, {"barras", 24},    {"salida", "fija"},
            {"tp", 2.0}};
}

// rounds x trades re-entries per iteration; the bar is 1.0 so no round stops early.
void BM_Azar(benchmark::State& st) {
    const int rondas = static_cast<int>(st.range(0));
    const auto trades = static_cast<std::size_t>(st.range(1));
    auto& lab = laboratorio();
    const Json c = estrategia();
    const std::vector<motor::Clave> mb = {{"forex", "EURUSD"}, {"forex", "GBPUSD"}};
    std::vector<motor::Operacion> ops(trades);
    for (std::size_t i = 0; i < trades; ++i) {
        ops[i].mercado = mb[i % 2];
        ops[i].lado = i % 3 ? 1 : -1;
        ops[i].neto = 0.001;
    }
    for (auto _ : st) benchmark::DoNotOptimize(lab.azar(c, mb, ops, T0 + 5000 * prueba::HORA_NS, T0 + BARRAS * prueba::HORA_NS, 1.0, rondas));
    st.SetItemsProcessed(st.iterations() * rondas * static_cast<std::int64_t>(trades));
}
BENCHMARK(BM_Azar)->Args({2000, 200})->Args({20000, 40})->Unit(benchmark::kMillisecond);

// One whole bank: variants, years, delay, costs, 5,000 reshufflings and the other markets.
void BM_Robusto(benchmark::State& st) {
    auto& lab = laboratorio();
    const Json c = estrategia();
    const std::vector<motor::Clave> mb = {{"forex", "EURUSD"}};
    const auto s = lab.tiempos(c, mb);
    const auto todas = lab.correr(c, mb, s.t0, s.tr);
    for (auto _ : st) benchmark::DoNotOptimize(lab.robusto(c, mb, todas, s.t0, s.corte, s.tr));
    st.SetItemsProcessed(st.iterations());
    st.counters["operaciones"] = static_cast<double>(todas.size());
}
BENCHMARK(BM_Robusto)->Unit(benchmark::kMillisecond);

}  // namespace
