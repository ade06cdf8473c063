// The portfolio builder: measures of 2,500 days; a build over a full bank of 400 strategies
// of ten years with max_n 10, from series in memory and through the series cache (stand-in
// runs of fixed trades, cold and warm); the candidate list over an archive of 50,000 entries.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/archivos.hpp"
#include "common/formato.hpp"
#include "common/json.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "portfolio/cartera.hpp"
#include "portfolio/tests/fixtura.hpp"

namespace fs = std::filesystem;
using comun::Json;
using namespace prueba_cartera;

namespace {

// Times the portfolio code at three levels: the measures of a single return series, a whole build,
// and the scan that lists candidates. The builds share the request text from ids_json and differ
// in where the series come from: a lambda over vectors in memory, or the Banco400 environment with
// the cache file removed before each round or filled beforehand. Returns are drawn from ruido with
// fixed seeds, so one run can be compared with another. Setup stays outside the timed loops or
// between PauseTiming and ResumeTiming.
constexpr int ESTRATEGIAS = 400;
constexpr int DIAS = 2600;  // ten years of business days

// Steps a 64-bit congruential generator, relying on unsigned wraparound, and maps it to [-1, 1):
// the top 53 bits divided by 2^52 lie in [0, 2). The caller owns the state, so equal seeds give
// equal series.
double ruido(std::uint64_t& s) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
}

std::string ids_json() {
    std::string ids;
    for (int i = 1; i <= ESTRATEGIAS; ++i) ids += (i > 1 ? ", \"" : "\"") + comun::formato("G%05d", i) + "\"";
    return R"({"ids": [)" + ids + R"(], "max_n": 10, "objetivo": "sharpe", "pesos": "volatilidad"})";
}

void BM_medidas_2500(benchmark::State& st) {
    std::uint64_t s = 1;
    std::vector<double> r(2500);
    for (auto& x : r) x = 0.0005 + 0.01 * ruido(s);
    for (auto _ : st) benchmark::DoNotOptimize(cartera::medidas(r));
    st.SetItemsProcessed(st.iterations() * 2500);
}
BENCHMARK(BM_medidas_2500);

void BM_construir_400_en_memoria(benchmark::State& st) {
    std::vector<cartera::Serie> series;
    std::uint64_t s = 7;
    for (int i = 0; i < ESTRATEGIAS; ++i) {
        cartera::Serie x;
        for (int d = 0; d < DIAS; ++d) {
            // Day numbers must keep rising: d = 4 gives 18004 and d = 5 gives 18007, a gap of two
            // after every five.
            x.dias.push_back(18000 + d + d / 5 * 2);  // weekdays only, roughly
            x.v.push_back(d % 3 ? 0.0 : 0.0004 + 0.01 * ruido(s));
        }
        series.push_back(std::move(x));
    }
    const Json p = Json::parse(ids_json());
    cartera::FuenteSeries f{[&](const std::string& id) {
                                // Ids count from 1 and the vector from 0, so "G00400" reads index
                                // 399. The pair holds a copy of the series, and that copying is
                                // part of the measured time.
                                return std::pair{series[static_cast<std::size_t>(std::stoi(id.substr(1)) - 1)],
                                                 std::string("2025-01-01")};
                            },
                            {}};
    for (auto _ : st) benchmark::DoNotOptimize(cartera::construir(p, f));
}
BENCHMARK(BM_construir_400_en_memoria)->Unit(benchmark::kMillisecond);

// A loader of 400 strategies with about 900 trades each over ten years.
struct Banco400 {
    Entorno e;
    Banco400() {
        std::uint64_t s = 3;
        for (int i = 1; i <= ESTRATEGIAS; ++i) {
            std::vector<motor::Operacion> ops;
            // Trades fall four days apart: the last, k = 899, comes 3,596 days after the start, in
            // November 2023, before the final date given to poner.
            for (int k = 0; k < 900; ++k)
                ops.push_back(op(ns("2014-01-06") + static_cast<std::int64_t>(k) * 4 * NS_DIA + 14 * NS_HORA,
                                 0.001 + 0.01 * ruido(s)));
            e.poner(comun::formato("G%05d", i), std::move(ops), "2014-01-06", "2021-01-04", "2024-01-03");
            e.tabla[comun::formato("G%05d", i)].x = genoma(i);
        }
    }
};

void BM_construir_400_cache_fria(benchmark::State& st) {
    Banco400 b;
    const Json p = Json::parse(ids_json());
    for (auto _ : st) {
        st.PauseTiming();
        // Removed with the clock stopped, so each round starts cold; a file that does not exist is
        // no error here.
        fs::remove(cartera::CACHE());
        st.ResumeTiming();
        benchmark::DoNotOptimize(cartera::construir(p));
    }
}
BENCHMARK(BM_construir_400_cache_fria)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_construir_400_desde_cache(benchmark::State& st) {
    Banco400 b;
    const Json p = Json::parse(ids_json());
    // This untimed build fills the cache that the timed rounds then read.
    cartera::construir(p);
    for (auto _ : st) benchmark::DoNotOptimize(cartera::construir(p));
}
BENCHMARK(BM_construir_400_desde_cache)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_candidatas_50000(benchmark::State& st) {
    Entorno e;
    fs::create_directories(generador::BASE());
    std::string lineas;
    for (int i = 0; i < 50000; ++i) {
        Json x = {{"id", comun::formato("G%05d", i)}, {"mercado", "XAUUSD"}, {"tf", "1h"}, {"lado", 1},
                  {"examen", {{"aprobado", i % 2 == 0}}},
                  {"ciegas", {{"ops", 40}, {"anual", 12.5}, {"pf", 1.4}, {"caida", -12.0}, {"sqn", 2.1}}},
                  {"reglas", {{"entrada", "Compra cuando el cierre cruza la media de 20 velas"}}}};
        lineas += comun::escribir_json(x) + "\n";
    }
    comun::escribir_atomico(generador::archivo_probadas(), lineas);
    for (auto _ : st) benchmark::DoNotOptimize(cartera::candidatas());
    // Items are archive lines scanned, not candidates returned.
    st.SetItemsProcessed(st.iterations() * 50000);
}
BENCHMARK(BM_candidatas_50000)->Unit(benchmark::kMillisecond);

}  // namespace
