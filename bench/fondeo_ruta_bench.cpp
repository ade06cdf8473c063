// The funding view of one strategy: two whole funding examinations over held trades.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "server/operaciones.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace {

// One trade a day for 1,500 days, the last 30 % blind; results of a mildly winning strategy.
servidor::OpsEstrategia diarias() {
    servidor::OpsEstrategia o;
    constexpr int dias = 1500;
    o.ta = prueba::ENERO_2024_NS - dias * prueba::DIA_NS;
    o.corte = o.ta + 1050 * prueba::DIA_NS;
    o.tr = o.ta + dias * prueba::DIA_NS;
    std::uint64_t x = 12345;
    for (int i = 0; i < dias; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(x >> 11) / 9007199254740992.0;
        const std::int64_t t = o.ta + i * prueba::DIA_NS + 9 * prueba::HORA_NS;
        o.ops.push_back({t, t + 5 * prueba::HORA_NS, (u - 0.45) * 0.02});
    }
    return o;
}

void BM_RutaFondeo(benchmark::State& state) {
    prueba::CarpetaTemporal carpeta("fondeo_ruta_bench");
    servidor::guardar_ops("G00001", diarias());
    servidor::Peticion p;
    p.consulta["id"] = "G00001";
    for (auto _ : state) benchmark::DoNotOptimize(servidor::ruta_fondeo(p));
}
BENCHMARK(BM_RutaFondeo)->Unit(benchmark::kMillisecond);

}  // namespace
