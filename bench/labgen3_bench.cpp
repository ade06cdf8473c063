// The genome laboratory's run and its test against chance under risk sizing, on 50,000 hourly
// bars of a random walk, with the generator's trade function and walk in the engine's slots.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/simulador.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/simulacion.hpp"
#include "common/azar.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;

constexpr std::int64_t T0 = 1262304000LL * 1000000000LL;
constexpr std::int64_t BARRAS = 50000;
const motor::Clave EURUSD{"forex", "EURUSD"};

motor::TablaVelas paseo(std::uint64_t semilla) {
    return std::make_shared<const motor::Velas>(prueba::paseo_lognormal(BARRAS, semilla, T0));
}

generador::LabGen& laboratorio() {
    static generador::LabGen lab([] {
        // The slots as the generator's start-up leaves them.
        motor::instalar_operar(&generador::operar2);
        motor::instalar_simular(&generador::simular2);
        motor::Mercados ms;
        ms.poner(EURUSD, paseo(1));
        return ms;
    }());
    return lab;
}

// A random genome with entry orders, breakeven and the trade rules, sized by risk.
Json diccionario(comun::Azar& g) {
    static const Json cfg = generador::con_defectos(
        {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"filtros", Json::array()},
         {"piezas", {"rsi", "boll", "donchian", "ema", "momento", "keltner", "interior"}},
         {"entradas", {"mercado", "stop", "limite"}}});
    const Json x = generador::al_azar(cfg, g);
    return {{"clase", "forex"}, {"sim", "EURUSD"},      {"tf", "1h"},         {"lado", 0},
            {"fam", x["fam"]},  {"p", x["p"]},          {"salida", x["salida"]}, {"stop", x["stop"]},
            {"tp", x["tp"]},    {"barras", x["barras"]}, {"filtro", 0},        {"be", x["be"]},
            {"sesion", false},  {"gen", x},              {"tamano", "riesgo"}, {"riesgo", 0.01},
            {"cartera", nullptr}};
}

// Whole runs of fresh random genomes (signals, walk, trades and sizing); items are bars.
void BM_CorrerGenoma(benchmark::State& st) {
    auto& lab = laboratorio();
    comun::Azar g(7);
    const std::vector<motor::Clave> mb = {EURUSD};
    std::size_t operaciones = 0;
    for (auto _ : st) {
        const Json c = diccionario(g);
        const auto ops = lab.correr(c, mb, T0, T0 + BARRAS * prueba::HORA_NS);
        operaciones += ops.size();
        benchmark::DoNotOptimize(ops.data());
    }
    st.SetItemsProcessed(st.iterations() * BARRAS);
    st.counters["operaciones"] = static_cast<double>(operaciones) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_CorrerGenoma)->Unit(benchmark::kMillisecond);

// The same genome again: its masks come from the caches, so this is the walk, the trades and
// the sizing alone. Items are bars.
void BM_CorrerMismoGenoma(benchmark::State& st) {
    auto& lab = laboratorio();
    comun::Azar g(static_cast<std::uint64_t>(st.range(0)));
    Json c = diccionario(g);
    if (st.range(1)) c["gen"]["entrada"] = {{"tipo", "stop"}, {"k", 0.25}, {"vence", 3}};
    c["be"] = 1;
    const std::vector<motor::Clave> mb = {EURUSD};
    std::size_t operaciones = 0;
    for (auto _ : st) {
        const auto ops = lab.correr(c, mb, T0, T0 + BARRAS * prueba::HORA_NS);
        operaciones = ops.size();
        benchmark::DoNotOptimize(ops.data());
    }
    st.SetItemsProcessed(st.iterations() * BARRAS);
    st.counters["operaciones"] = static_cast<double>(operaciones);
}
BENCHMARK(BM_CorrerMismoGenoma)->Args({3, 0})->Args({3, 1})->Unit(benchmark::kMillisecond);

// The test against chance under risk sizing: rounds x trades re-entries per iteration; the
// bar is 1.0 so no round stops early.
void BM_AzarRiesgo(benchmark::State& st) {
    auto& lab = laboratorio();
    const int rondas = static_cast<int>(st.range(0));
    comun::Azar g(3);
    Json c = diccionario(g);
    c["gen"]["entrada"] = {{"tipo", "limite"}, {"k", 0.25}, {"vence", 3}};
    const std::vector<motor::Clave> mb = {EURUSD};
    const auto ops = lab.correr(c, mb, T0, T0 + BARRAS * prueba::HORA_NS);
    for (auto _ : st) benchmark::DoNotOptimize(lab.azar(c, mb, ops, T0, T0 + BARRAS * prueba::HORA_NS, 1.0, rondas));
    st.SetItemsProcessed(st.iterations() * rondas * static_cast<std::int64_t>(ops.size()));
    st.counters["operaciones"] = static_cast<double>(ops.size());
}
BENCHMARK(BM_AzarRiesgo)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
