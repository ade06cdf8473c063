// The stress test's pieces: the resampling of the trade sequence, the movable numbers with
// their moves, and one whole stress test on a synthetic 10-year hourly market, whose
// laboratory runs per second compare with the generation loop's evaluations (generador_bench).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/paginas_grandes.hpp"
#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/simulador.hpp"
#include "engine/velas.hpp"
#include "generator/examen/detalle.hpp"
#include "generator/examen/estres.hpp"
#include "generator/examen/parametros.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/preparar.hpp"
#include "generator/lab/simulacion.hpp"

using comun::Json;

namespace {

// Four filters and a stop entry order: every kind of path.
const Json& genoma() {
    static const Json x = comun::leer_json(R"({"fam": "ema", "p": [5, 20], "stop": 2.0, "barras": 24,
        "salida": "fija", "tp": 2.0, "be": 1.0, "sesion": false,
        "entrada": {"tipo": "stop", "k": 0.25, "vence": 3},
        "filtros": [{"t": "tendencia", "n": 200, "sobre": true}, {"t": "adx", "lim": 15, "sobre": true},
                    {"t": "cerca_maximo", "n": 50, "pct": 2, "sobre": true},
                    {"t": "volumen_alto", "k": 1, "sobre": true}]})");
    return x;
}

void BM_Racha(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    comun::Azar g(5);
    std::vector<double> pool(n);
    for (auto& v : pool) v = g.normal(0.001, 0.01);
    for (auto _ : state) benchmark::DoNotOptimize(generador::racha(pool, 0.0, g));
    state.SetItemsProcessed(state.iterations() * generador::SECUENCIAS_RACHA * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Racha)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParametrosYMover(benchmark::State& state) {
    const Json& x = genoma();
    std::int64_t copias = 0;
    for (auto _ : state) {
        for (const auto& p : generador::_parametros(x))
            for (double f : generador::FACTORES_ESTRES) {
                benchmark::DoNotOptimize(generador::_mover(x, p.camino, f));
                ++copias;
            }
    }
    state.SetItemsProcessed(copias);
}
BENCHMARK(BM_ParametrosYMover);

// `anos` years of hourly candles, one forex market.
motor::Mercados mercado(std::int64_t anos = 10) {
    comun::Azar g(11);
    auto v = std::make_shared<motor::Velas>();
    double p = 1.1;
    const std::int64_t t0 = 1420070400LL * 1000000000LL;  // 2015-01-01
    for (std::int64_t i = 0; i < anos * 365 * 24; ++i) {
        const double o = p, c = o * (1 + g.normal(0.00002, 0.002));
        v->t_ns.push_back(t0 + i * 3600LL * 1000000000LL);
        v->open.push_back(o);
        v->high.push_back(std::max(o, c) * (1 + std::abs(g.normal(0, 0.0008))));
        v->low.push_back(std::min(o, c) * (1 - std::abs(g.normal(0, 0.0008))));
        v->close.push_back(c);
        v->volume.push_back(100 + static_cast<double>(g.indice(900)));
        p = c;
    }
    motor::Mercados ms;
    ms.poner({"forex", "EURUSD"}, std::move(v));
    // Entry orders and breakeven walk with the generator's trade function, as in its processes.
    motor::instalar_operar(&generador::operar2);
    motor::instalar_simular(&generador::simular2);
    return ms;
}

// The bank entry of the strategy under risk sizing.
Json entrada() {
    return {{"clase", "forex"},   {"mercado", "EURUSD"}, {"tf", "1h"},    {"lado", 1},
            {"tamano", "riesgo"}, {"riesgo_pct", 1.0},   {"gen", genoma()}};
}

// Counts the laboratory's runs and the time they take.
class LabContado : public generador::LabGen {
   public:
    using LabGen::LabGen;
    std::vector<motor::Operacion> correr(const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                         std::int64_t tb, double mult = 1.0, bool retraso = false) override {
        ++corridas;
        const auto inicio = std::chrono::steady_clock::now();
        auto ops = LabGen::correr(c, mb, ta, tb, mult, retraso);
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        return ops;
    }
    std::int64_t corridas = 0;
    double segundos = 0;  // inside correr
};

// One stress test of a strategy the laboratory has not seen: each round starts from a fresh
// laboratory (fresh data objects, empty memos) and runs the strategy once for its trades, as
// the strategy detail does before the test; only the test is timed.
void BM_Estres(benchmark::State& state) {
    static const motor::Mercados ms = mercado();
    const Json b = entrada();
    const Json c = generador::dic(generador::configuracion_de(b), genoma());
    std::int64_t corridas = 0;  // laboratory runs: three measures, doubled costs, each distinct move
    std::size_t operaciones = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LabContado lab(ms);
        const auto mb = lab.miembros(c);
        const auto seg = lab.tiempos(c, mb);
        const auto ops = lab.correr(c, mb, seg.t0, seg.tr);
        std::vector<double> r, Rs;
        for (const auto& o : ops) {
            r.push_back(o.neto);
            Rs.push_back(lab.r_mult(c, o));
        }
        operaciones = r.size();
        lab.corridas = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(generador::estres(lab, b, c, mb, seg.t0, seg.corte, seg.tr, r, Rs));
        corridas += lab.corridas;
    }
    state.counters["operaciones"] = static_cast<double>(operaciones);
    state.counters["corridas/s"] =
        benchmark::Counter(static_cast<double>(corridas), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(corridas);
}
BENCHMARK(BM_Estres)->Unit(benchmark::kMillisecond)->UseRealTime();

// The detail's Monte Carlo alone: 8 x 1,000 random orders and as many runs with skipped trades.
void BM_MontecarloDetalle(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    comun::Azar g(5);
    std::vector<double> r(n);
    for (auto& v : r) v = g.normal(0.001, 0.01);
    for (auto _ : state) benchmark::DoNotOptimize(generador::montecarlo(r, 5.0, g));
    state.SetItemsProcessed(state.iterations() * 2 * generador::RONDAS_MONTECARLO * generador::SIMULACIONES_RONDA *
                            static_cast<std::int64_t>(n));
}
BENCHMARK(BM_MontecarloDetalle)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One whole strategy detail (runs, Monte Carlo, variants, reading, statistics, stress test) of
// the four-filter strategy on five years of hourly candles, on one laboratory kept warm as the
// server keeps its shared one: "lab_s" is the time inside the laboratory's runs, "propio_s"
// the rest, per detail.
void BM_Detalle(benchmark::State& state) {
    static const motor::Mercados ms = mercado(5);
    const Json b = entrada();
    const Json c = generador::dic(generador::configuracion_de(b), genoma());
    auto lab = std::make_shared<LabContado>(ms);
    const auto mb = lab->miembros(c);
    const generador::Preparada p{lab, c, mb, lab->tiempos(c, mb)};
    double total = 0;
    std::int64_t operaciones = 0;
    for (auto _ : state) {
        const auto inicio = std::chrono::steady_clock::now();
        const Json d = generador::detalle_de(b, p);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        operaciones = d["detalle"]["total_ops"].get<std::int64_t>();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["operaciones"] = static_cast<double>(operaciones);
    state.counters["corridas"] = static_cast<double>(lab->corridas) / n;
    state.counters["lab_s"] = lab->segundos / n;
    state.counters["propio_s"] = (total - lab->segundos) / n;
}
BENCHMARK(BM_Detalle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
