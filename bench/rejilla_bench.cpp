// Strategy grids at full size: every long-only SMA(rapida)/SMA(lenta) crossover (rapida 2..100,
// lenta rapida+1..200, 14,751 pairs) over 62,116 hourly bars, each with its trades and measures;
// and a grid of the other masks the generator builds most (RSI zone exits, level crossings,
// signals joined with filters). Reported as strategies per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "engine/constantes.hpp"
#include "engine/datos.hpp"
#include "engine/medir.hpp"
#include "engine/simulador.hpp"
#include "generator/lab/comparar.hpp"
#include "generator/lab/eventos.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/lab/series.hpp"
#include "ta/ta.hpp"
#include "testing/velas.hpp"

namespace {

constexpr std::size_t BARRAS = 62116;

const motor::Datos& datos() {
    static const motor::Datos D(prueba::paseo_lognormal(BARRAS, 21, prueba::ENERO_2015_NS));
    return D;
}

double anos(const motor::Datos& D) {
    return static_cast<double>(D.ts.back() - D.ts.front()) / motor::ANO;
}

// Exit only on the opposite signal (or the last bar): stop and length far out of reach.
motor::Operativa contraria() {
    motor::Operativa op;
    op.stop = 1e6;
    op.barras = static_cast<motor::Barra>(BARRAS);
    op.salida = motor::TipoSalida::contraria;
    return op;
}

// One strategy: the walk of its two masks and the measures of its trades.
motor::Medidas probar(const motor::Datos& D, const motor::Mascara& compra, const motor::Mascara& venta,
                      const motor::Operativa& op, double a) {
    const auto ops = motor::caminar(D, compra, venta, op, 1.0, false, std::nullopt, 0, D.n, motor::operar_motor);
    std::vector<double> r;
    r.reserve(ops.size());
    for (const auto& s : ops) r.push_back(s.bruto);
    return motor::medir(r, a);
}

struct Par {
    int rapida, lenta;
};

// Every pair, taken in tiles of 8 fast by 8 slow periods: the 16 series of a tile stay in cache
// across its pairs instead of each slow series coming from memory once per fast period.
std::vector<Par> pares() {
    constexpr int LADO = 8;
    std::vector<Par> r;
    for (int f0 = 2; f0 <= 100; f0 += LADO)
        for (int s0 = f0 + 1; s0 <= 200; s0 += LADO)
            for (int f = f0; f < f0 + LADO && f <= 100; ++f)
                for (int s = std::max(s0, f + 1); s < s0 + LADO && s <= 200; ++s) r.push_back({f, s});
    return r;
}

// SMA series cached per period, both crossing masks of a pair in one pass; workers take pairs in turn.
void BM_RejillaMedias(benchmark::State& state) {
    const motor::Datos& D = datos();
    const auto P = pares();
    const int hilos = state.range(0) == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                                          : static_cast<int>(state.range(0));
    const auto op = contraria();
    const double a = anos(D);
    std::int64_t total_ops = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> sma(201);
        for (int n = 2; n <= 200; ++n) sma[n] = ta::SMA(D.c, n);
        std::atomic<std::size_t> siguiente{0};
        std::atomic<std::int64_t> suma{0};
        auto trabajar = [&] {
            std::int64_t mias = 0;
            for (std::size_t k; (k = siguiente.fetch_add(1, std::memory_order_relaxed)) < P.size();) {
                const auto& f = sma[P[k].rapida];
                const auto& s = sma[P[k].lenta];
                const auto [sube, baja] = generador::cruces(f, s);
                mias += probar(D, sube, baja, op, a).ops;
            }
            suma += mias;
        };
        std::vector<std::thread> th;
        for (int t = 1; t < hilos; ++t) th.emplace_back(trabajar);
        trabajar();
        for (auto& t : th) t.join();
        total_ops = suma.load();
    }
    state.counters["estrategias/s"] =
        benchmark::Counter(static_cast<double>(P.size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["operaciones"] = static_cast<double>(total_ops);
    state.counters["hilos"] = hilos;
}
BENCHMARK(BM_RejillaMedias)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// RSI(n) for n in 2..40 and levels 10..45: a zone exit pair, a crossing of the middle level,
// and the SMA(n)/close crossing joined with an RSI filter gene, as the generator joins them.
void BM_RejillaOtras(benchmark::State& state) {
    const motor::Datos& D = datos();
    const auto op = contraria();
    const double a = anos(D);
    std::int64_t cuenta = 0;
    for (auto _ : state) {
        cuenta = 0;
        for (int n = 2; n <= 40; ++n) {
            const auto rsi = ta::RSI(D.c, n);
            const auto sma = ta::SMA(D.c, n);
            const auto [sube, baja] = generador::cruces(D.c, sma);
            const auto [arriba, abajo] = generador::cruces(rsi, 50.0);
            benchmark::DoNotOptimize(probar(D, arriba, abajo, op, a));
            ++cuenta;
            for (int L = 10; L <= 45; L += 5) {
                benchmark::DoNotOptimize(probar(D, generador::sale_zona_baja(rsi, L),
                                                generador::sale_zona_alta(rsi, 100 - L), op, a));
                comun::Json gen = comun::Json::object();
                gen["t"] = "rsi_zona";
                gen["n"] = n;
                gen["lim"] = 100 - L;
                motor::Mascara compra = sube;
                compra &= generador::filtro(D, gen);
                benchmark::DoNotOptimize(probar(D, compra, baja, op, a));
                cuenta += 2;
            }
        }
    }
    state.counters["estrategias/s"] = benchmark::Counter(
        static_cast<double>(cuenta) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RejillaOtras)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
