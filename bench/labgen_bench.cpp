// Entry masks of random genomes on 50,000 hourly bars: built afresh on a new data object (every
// indicator, higher-time-frame object and mask computed), and served from the mask table.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/datos.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/mascaras.hpp"
#include "testing/velas.hpp"

namespace {

constexpr std::int64_t HORA = prueba::HORA_NS;
constexpr std::int64_t T0 = 1262304000LL * 1000000000LL;
constexpr std::int64_t BARRAS = 50000;
constexpr int GENOMAS = 64;
const motor::Clave MERCADO{"forex", "EURUSD"};

const motor::Velas& velas() {
    static const motor::Velas v = prueba::paseo_lognormal(BARRAS, 5, T0, HORA, {.salto = 0.0005, .volumen = true});
    return v;
}

// Random genomes of the default configuration on "1h", with volume and higher frames.
const std::vector<comun::Json>& genomas() {
    static const std::vector<comun::Json> x = [] {
        const comun::Json cfg =
            generador::con_defectos({{"tf", "1h"}, {"clase", "forex"}, {"_vol", true}, {"multi_tf", true}});
        comun::Azar g(17);
        std::vector<comun::Json> r;
        for (int k = 0; k < GENOMAS; ++k) r.push_back(generador::al_azar(cfg, g));
        return r;
    }();
    return x;
}

// Each round a new data object: the first request of every genome computes its mask.
void BM_MascarasNuevas(benchmark::State& state) {
    const auto& xs = genomas();
    for (auto _ : state) {
        state.PauseTiming();
        auto D = std::make_shared<const motor::Datos>(velas());
        state.ResumeTiming();
        for (const auto& x : xs) benchmark::DoNotOptimize(generador::mascaras(MERCADO, *D, x, 1));
    }
    state.SetItemsProcessed(state.iterations() * GENOMAS);
    state.counters["barras"] = static_cast<double>(BARRAS);
}
BENCHMARK(BM_MascarasNuevas)->Unit(benchmark::kMillisecond);

// The same genomes asked again on one data object: lookups in the mask table.
void BM_MascarasGuardadas(benchmark::State& state) {
    const auto& xs = genomas();
    const auto D = std::make_shared<const motor::Datos>(velas());
    for (const auto& x : xs) generador::mascaras(MERCADO, *D, x, 1);
    for (auto _ : state)
        for (const auto& x : xs) benchmark::DoNotOptimize(generador::mascaras(MERCADO, *D, x, 1));
    state.SetItemsProcessed(state.iterations() * GENOMAS);
}
BENCHMARK(BM_MascarasGuardadas)->Unit(benchmark::kMicrosecond);

}  // namespace
