// The generation loop over a synthetic 10-year hourly market: strategies evaluated per second
// on the selection segment, with the generation's own caches and the throttle off, on 1, 2, 4
// and 8 workers (arguments: population, generations, workers).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/paginas_grandes.hpp"
#include "common/archivos.hpp"
#include "common/azar.hpp"
#include "common/json.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/bucle/modulo.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace fs = std::filesystem;
using comun::Json;

namespace {

// A 10-year hourly market from 2015: a drifting walk with random wicks and volume, prices to
// 6 decimals as candle files hold them.
motor::Velas mercado() {
    comun::Azar g(11);
    motor::Velas v;
    double p = 1.1;
    for (std::int64_t i = 0; i < 10L * 365 * 24; ++i) {
        const double o = p, c = o * (1 + g.normal(0.00002, 0.002));
        v.t_ns.push_back(prueba::ENERO_2015_NS + i * prueba::HORA_NS);
        v.open.push_back(comun::redondear(o, 6));
        v.high.push_back(comun::redondear(std::max(o, c) * (1 + std::abs(g.normal(0, 0.0008))), 6));
        v.low.push_back(comun::redondear(std::min(o, c) * (1 - std::abs(g.normal(0, 0.0008))), 6));
        v.close.push_back(comun::redondear(c, 6));
        v.volume.push_back(100.0 + static_cast<double>(g.indice(900)));
        p = c;
    }
    return v;
}

const prueba::CarpetaTemporal& preparar_datos() {
    // Removed when the benchmark process ends.
    static const prueba::CarpetaTemporal carpeta("generador_bench");
    prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", mercado());
    motor::iniciar();
    generador::iniciar();
    generador::reiniciar_archivos();
    return carpeta;
}

void BM_Generaciones(benchmark::State& state) {
    static const prueba::CarpetaTemporal& carpeta = preparar_datos();
    (void)carpeta;
    const Json cfg = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"generaciones", state.range(1)},
                      {"poblacion", state.range(0)}, {"semilla", 7}};
    generador::OpcionesCorrida opciones;
    opciones.hilos = static_cast<std::size_t>(state.range(2));
    double evaluadas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(generador::ESTADO());
        fs::remove(generador::BANCO());
        generador::escribir(generador::CONFIG(), cfg);
        state.ResumeTiming();
        generador::generar({}, opciones);
        state.PauseTiming();
        evaluadas += generador::leer(generador::ESTADO(), Json::object()).value("evaluadas", 0);
        state.ResumeTiming();
    }
    state.counters["estrategias/s"] = benchmark::Counter(evaluadas, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(evaluadas));
}
BENCHMARK(BM_Generaciones)
    ->Args({150, 1, 1})
    ->Args({150, 30, 1})
    ->Args({150, 30, 2})
    ->Args({150, 30, 4})
    ->Args({150, 30, 8})
    ->Args({150, 100, 1})
    ->Args({150, 100, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
