// Batch challenge replay: one 1500-day series judged for every distinct rule signature of the
// templates at the nine size multipliers, as the account comparison does.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "challenge/lote.hpp"
#include "challenge/nota.hpp"
#include "challenge/veredictos.hpp"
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

namespace {

// Trades of a 1500-weekday span, one per day with a result, as the generator hands them over.
std::vector<fondeo::Operacion> operaciones_de(const std::vector<double>& v, std::int64_t& desde, std::int64_t& hasta) {
    std::vector<fondeo::Operacion> ops;
    desde = 19723 * fondeo::DIA_NS;  // Monday 1 January 2024
    std::int64_t dia = desde;
    for (double x : v) {
        while ((dia / fondeo::DIA_NS + 3) % 7 >= 5) dia += fondeo::DIA_NS;
        if (x != 0) ops.push_back({dia, dia + fondeo::DIA_NS / 2, x});
        hasta = dia;
        dia += fondeo::DIA_NS;
    }
    return ops;
}

// The quick score as the ranking "fondeo" calls it, once per strategy scored.
void BM_NotaRapida(benchmark::State& estado) {
    std::int64_t desde = 0, hasta = 0;
    const auto ops = operaciones_de(serie(static_cast<std::size_t>(estado.range(0))), desde, hasta);
    for (auto _ : estado) benchmark::DoNotOptimize(fondeo::nota_rapida(ops, desde, hasta, "ftmo2_100k"));
    // Items: strategies scored.
    estado.SetItemsProcessed(estado.iterations());
}
BENCHMARK(BM_NotaRapida)->Arg(500)->Arg(1500)->Unit(benchmark::kMicrosecond);

// Every account of the templates, once per signature, from trades to sorted verdicts.
void BM_Evaluar(benchmark::State& estado) {
    std::int64_t desde = 0, hasta = 0;
    const auto ops = operaciones_de(serie(1500), desde, hasta);
    const auto& plantillas = fondeo::PLANTILLAS();
    for (auto _ : estado) benchmark::DoNotOptimize(fondeo::evaluar(ops, desde, hasta, plantillas));
    estado.SetItemsProcessed(estado.iterations() * static_cast<std::int64_t>(plantillas.size()));
}
BENCHMARK(BM_Evaluar)->Unit(benchmark::kMillisecond);

}  // namespace
