// Batch challenge replay: one 1500-day series judged for every distinct rule signature of the
// templates at the nine size multipliers, as the account comparison does.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "challenge/lote.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "common/azar.hpp"

namespace {

std::vector<double> serie(std::size_t n) {
    comun::Azar azar(11);
    std::vector<double> v(n);
    for (auto& x : v) x = azar.uniforme() < 0.15 ? 0.0 : azar.normal(0.0008, 0.009);
    return v;
}

std::vector<fondeo::Regla> una_por_firma() {
    std::vector<fondeo::Firma> vistas;
    std::vector<fondeo::Regla> out;
    for (const auto& r : fondeo::PLANTILLAS()) {
        auto f = fondeo::firma(r);
        if (std::find(vistas.begin(), vistas.end(), f) != vistas.end()) continue;
        vistas.push_back(f);
        auto g = fondeo::leer_regla(r);
        g.id = r["id"].get<std::string>();
        out.push_back(std::move(g));
    }
    return out;
}

void BM_ExamenLote(benchmark::State& estado) {
    const auto v = serie(1500);
    const auto reglas = una_por_firma();
    const bool circular = estado.range(0) != 0;
    for (auto _ : estado) {
        auto r = fondeo::examen_lote(v, reglas, fondeo::MULTIPLICADORES, circular);
        benchmark::DoNotOptimize(r);
    }
    const auto replays = static_cast<std::int64_t>(reglas.size() * fondeo::MULTIPLICADORES.size());
    // Items: attempts judged (start days of every signature and multiplier).
    estado.SetItemsProcessed(estado.iterations() * replays * static_cast<std::int64_t>(v.size()));
    estado.counters["firmas"] = static_cast<double>(reglas.size());
    estado.counters["lotes_s"] = benchmark::Counter(static_cast<double>(estado.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExamenLote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExamenDiaADia(benchmark::State& estado) {
    const auto v = serie(1500);
    const auto reglas = una_por_firma();
    for (auto _ : estado) {
        for (const auto& r : reglas)
            for (double m : fondeo::MULTIPLICADORES) benchmark::DoNotOptimize(fondeo::examen(v, r, m));
    }
    estado.SetItemsProcessed(estado.iterations() *
                             static_cast<std::int64_t>(reglas.size() * fondeo::MULTIPLICADORES.size() * v.size()));
}
BENCHMARK(BM_ExamenDiaADia)->Unit(benchmark::kMillisecond);

}  // namespace
