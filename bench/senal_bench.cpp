// The genome laboratory's signal families and series operations on 50,000 hourly bars: each
// family computed afresh (its shared indicators from a cold memo), and the rolling extremes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/datos.hpp"
#include "generator/lab/dia_ny.hpp"
#include "generator/lab/senal.hpp"
#include "generator/lab/series.hpp"
#include "testing/velas.hpp"

namespace {

constexpr std::int64_t HORA = prueba::HORA_NS;
constexpr std::int64_t T0 = 1262304000LL * 1000000000LL;
constexpr std::int64_t BARRAS = 50000;

const motor::Velas& velas() {
    static const motor::Velas v = prueba::paseo_lognormal(BARRAS, 5, T0, HORA, {.volumen = true});
    return v;
}

struct Familia {
    const char* fam;
    std::vector<double> p;
};

const Familia FAMILIAS[] = {
    {"obv", {20}},         {"mfi", {14, 20}},   {"ruptura_volumen", {20, 15}}, {"vela_volumen", {15}},
    {"chaikin", {0}},      {"vwap", {0}},        {"rsi", {14, 30}},             {"boll", {20, 2.0}},
    {"donchian", {20}},    {"ema", {9, 50}},     {"momento", {10}},             {"keltner", {20, 1.5}},
    {"interior", {2}},     {"macd", {12, 26}},   {"estocastico", {14, 20}},     {"stochrsi", {14, 20}},
    {"cci", {20, 100}},    {"cmo", {14, 40}},    {"williams", {14, 20}},        {"ultosc", {30}},
    {"di", {14}},          {"adx_sube", {20}},   {"sar", {2, 20}},              {"supertrend", {10, 30}},
    {"ichimoku", {0}}};

// The memo of the data object is emptied each round, so shared indicators and the New-York
// day are computed again.
void BM_Senal(benchmark::State& state) {
    const Familia& f = FAMILIAS[state.range(0)];
    state.SetLabel(f.fam);
    const motor::Datos D(velas());
    for (auto _ : state) {
        D.anexo.reset();
        benchmark::DoNotOptimize(generador::senal(D, f.fam, f.p, 1));
    }
    state.SetItemsProcessed(state.iterations() * BARRAS);
}
BENCHMARK(BM_Senal)->DenseRange(0, std::size(FAMILIAS) - 1)->Unit(benchmark::kMicrosecond);

void BM_Rmax(benchmark::State& state) {
    const auto& h = velas().high;
    for (auto _ : state) benchmark::DoNotOptimize(generador::rmax(h, static_cast<double>(state.range(0))));
    state.SetItemsProcessed(state.iterations() * BARRAS);
}
BENCHMARK(BM_Rmax)->Arg(9)->Arg(52)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_DiasNuevaYork(benchmark::State& state) {
    const auto& ts = velas().t_ns;
    for (auto _ : state) benchmark::DoNotOptimize(generador::calcular_dias_ny(ts));
    state.SetItemsProcessed(state.iterations() * BARRAS);
}
BENCHMARK(BM_DiasNuevaYork)->Unit(benchmark::kMicrosecond);

}  // namespace
