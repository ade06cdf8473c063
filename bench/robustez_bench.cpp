// The robustness study over synthetic 10-year hourly markets: the optimiser's own overhead on a
// constant-time evaluation, one evaluation on one and five markets, and the optimiser, the
// walk-forward and its matrix with their defaults. Laboratories stay cached between genomes,
// as in a study.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "common/json.hpp"
#include "engine/constantes.hpp"
#include "engine/mercados.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/lab/preparar.hpp"
#include "paths/rutas.hpp"
#include "robustness/estudio.hpp"
#include "robustness/grafico.hpp"
#include "robustness/montecarlo.hpp"
#include "robustness/optimizador.hpp"
#include "robustness/permutacion.hpp"
#include "robustness/precios.hpp"
#include "robustness/pro.hpp"
#include "robustness/walk_forward.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

using comun::Json;

namespace {

const char* const SIMBOLOS[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCAD"};

// The genome shared by both bank entries and by the overhead benchmark. Its stop of 2.0 and first
// period of 10 are also the inputs of the constant-time evaluation below.
Json genoma() {
    return Json{{"fam", "ema"}, {"p", {10, 50}}, {"filtros", Json::array()}, {"salida", "fija"}, {"stop", 2.0},
                {"tp", 2.0},    {"barras", 48},  {"be", 0},                 {"sesion", false},   {"entrada", nullptr}};
}

// Five 10-year hourly markets in a temporary data folder, removed when the process ends; the
// bank holds G00001 on EURUSD alone and G00002 on the five as a basket.
void preparar_datos() {
    // Declared before hecho, because the initialiser of hecho writes files and needs the folder in
    // place. Both are function statics, so repeated calls do the work once.
    static const prueba::CarpetaTemporal carpeta("robustez_bench");
    static const bool hecho = [] {
        // Seeds run from 11 to 15, one per symbol, so the five markets are generated from
        // different random streams. Each has 10 * 365 * 24 = 87,600 bars.
        std::uint64_t semilla = 11;
        for (const char* s : SIMBOLOS) {
            prueba::MercadoHorario m;
            m.semilla = semilla++;
            m.barras = 10 * 365 * 24;
            prueba::escribir_velas(rutas::MERCADOS() / ("forex_" + std::string(s) + ".csv"),
                                   prueba::mercado_horario(m));
        }
        motor::iniciar();
        generador::iniciar();
        generador::reiniciar_archivos();
        std::filesystem::create_directories(generador::BASE());
        Json uno = {{"id", "G00001"}, {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"},
                    {"lado", 1},      {"gen", genoma()}};
        // A copy of the first entry, so both carry the same genome and a difference between their
        // timings comes from the basket and not from the strategy.
        Json cesta = uno;
        cesta["id"] = "G00002";
        cesta["cartera"] = true;
        generador::escribir(generador::BANCO(), Json::array({uno, cesta}));
        return true;
    }();
    (void)carpeta;
    (void)hecho;
}

// Loads a bank entry on first use and keeps it for the rest of the process. References returned
// earlier stay valid when another id is added, because std::map does not move its nodes. The data
// must be prepared first, since the ids exist in the bank after that step.
const robustez::Cargada& cargada(const char* id) {
    preparar_datos();
    static std::map<std::string, robustez::Cargada> hechas;
    auto it = hechas.find(id);
    if (it == hechas.end()) it = hechas.emplace(id, robustez::cargar(id)).first;
    return it->second;
}

// Times the optimiser with an evaluation that costs almost nothing, so what remains is its own
// work. The argument switches the second option of the settings on (1) or off (0).
void BM_OptimizarSobrecarga(benchmark::State& state) {
    const Json x = genoma();
    generador::Estadisticas m;
    m.ops = 40;
    m.pf = 1.5;
    m.caida = -10;
    m.sin_operaciones = false;
    // The score depends on the genome, so candidates can be told apart: the starting genome gives
    // 2.0 + 10 = 12. The lambda changes m by reference and returns a copy; the other measures stay
    // fixed.
    const robustez::Evaluador ev = [&](const Json& y) {
        m.anual = y.at("stop").get<double>() + y.at("p")[0].get<double>();
        return std::optional(m);
    };
    // One generator serves the whole loop, so successive iterations continue its stream and may
    // evaluate different numbers of genomes. This is why the rate is built from o.evaluadas and
    // not from the iteration count.
    comun::Azar azar(1);
    double evaluadas = 0;
    for (auto _ : state) {
        const auto o = robustez::optimizar(ev, x, {40, state.range(0) == 1, 30}, azar);
        evaluadas += static_cast<double>(o.evaluadas);
    }
    state.counters["genomas/s"] = benchmark::Counter(evaluadas, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OptimizarSobrecarga)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Argument 1 selects the single-market entry and any other value the basket. The 5 registered
// below is a label; the real number of markets is reported from s.mb.
void BM_Evaluar(benchmark::State& state) {
    const robustez::Cargada& s = cargada(state.range(0) == 1 ? "G00001" : "G00002");
    comun::Azar azar(3);
    // Moved genomes, so the cached masks of one genome do not stand in for a study's.
    std::vector<Json> genomas{s.x};
    // Makes a pool of 64 genomes, the original and 63 mutations, before timing starts. When mutar
    // gives no value the original takes that place, so the pool keeps its size and the modulo
    // below can cycle through it.
    for (int i = 0; i < 63; ++i) genomas.push_back(robustez::mutar(s.x, std::nullopt, azar).value_or(s.x));
    std::size_t i = 0;
    for (auto _ : state) {
        auto e = robustez::evaluar(*s.lab, s.cfg, genomas[i++ % genomas.size()], s.mb, s.t.ta, s.t.corte);
        benchmark::DoNotOptimize(e);
    }
    state.counters["evaluaciones/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["mercados"] = static_cast<double>(s.mb.size());
}
BENCHMARK(BM_Evaluar)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the optimiser with its default settings. The rate counts the genomes evaluated, so it can
// be set beside the figure of BM_Evaluar to see what the search adds.
void BM_Optimizar(benchmark::State& state) {
    const robustez::Cargada& s = cargada("G00001");
    double evaluadas = 0;
    for (auto _ : state) {
        const auto o = robustez::optimizar(*s.lab, s.cfg, s.x, s.mb, s.t.ta, s.t.tr);
        evaluadas += static_cast<double>(o.evaluadas);
    }
    state.counters["evaluaciones/s"] = benchmark::Counter(evaluadas, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Optimizar)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading happens before the loop, so the time covers the walk-forward itself on a laboratory
// shared by all iterations.
void BM_WalkForward(benchmark::State& state) {
    const robustez::Cargada& s = cargada("G00001");
    for (auto _ : state) benchmark::DoNotOptimize(robustez::walk_forward(*s.lab, s.cfg, s.x, s.mb, s.t.ta, s.t.tr));
}
BENCHMARK(BM_WalkForward)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatrizWF(benchmark::State& state) {
    const robustez::Cargada& s = cargada("G00001");
    // The progress lines go to the standard output: keep them out of the figures' way.
    std::streambuf* antes = std::cout.rdbuf(nullptr);
    // With a null buffer the stream is in a failed state and insertions into it are dropped
    // without reaching the terminal.
    for (auto _ : state) benchmark::DoNotOptimize(robustez::matriz_wf(*s.lab, s.cfg, s.x, s.mb, s.t.ta, s.t.tr));
    // Putting the buffer back also clears the error state, so the stream can print again once the
    // benchmark is over.
    std::cout.rdbuf(antes);
}
// A fixed count of two iterations replaces the library's search for a suitable number, which would
// repeat a long run many times.
BENCHMARK(BM_MatrizWF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Permutacion(benchmark::State& state) {
    const robustez::Cargada& s = cargada("G00001");
    for (auto _ : state) benchmark::DoNotOptimize(robustez::spp(*s.lab, s.cfg, s.x, s.mb, s.t.ta, s.t.tr));
}
BENCHMARK(BM_Permutacion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Synthetic trade returns with mean 0.001 and deviation 0.01. The fixed seed makes a given length
// produce the same list each time, and a shorter list is the beginning of a longer one.
std::vector<double> operaciones(std::size_t n) {
    comun::Azar azar(5);
    std::vector<double> r(n);
    for (auto& x : r) x = azar.normal(0.001, 0.01);
    return r;
}

void BM_MontecarloOperaciones(benchmark::State& state) {
    const auto r = operaciones(static_cast<std::size_t>(state.range(0)));
    // Created outside the loop, so each iteration draws new numbers. The 8000 stays the same for
    // the three list lengths, which leaves the number of trades as the variable being compared.
    comun::Azar azar(2);
    for (auto _ : state) benchmark::DoNotOptimize(robustez::montecarlo_operaciones(r, 10.0, azar, 8000));
}
BENCHMARK(BM_MontecarloOperaciones)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_MontecarloVisual(benchmark::State& state) {
    const auto r = operaciones(1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(robustez::grafico_montecarlo("G00001", r, 10.0, "2015-01-01", "2023-01-01"));
}
BENCHMARK(BM_MontecarloVisual)->Unit(benchmark::kMillisecond);

void BM_MontecarloPrecios(benchmark::State& state) {
    const robustez::Cargada& s = cargada("G00001");
    for (auto _ : state)
        benchmark::DoNotOptimize(robustez::montecarlo_precios(*s.lab, s.cfg, s.x, s.mb, s.t.ta, s.t.tr, 10));
}
BENCHMARK(BM_MontecarloPrecios)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A whole study, its report and the matrix lines kept out of the figures' way.
void BM_Estudio(benchmark::State& state) {
    // Called for its side effects: the markets and the bank must exist before the study is timed,
    // and their creation must stay out of the figure.
    cargada("G00001");
    std::streambuf* antes = std::cout.rdbuf(nullptr);
    std::ostringstream informe;
    // The report is collected in memory, so writing it costs no terminal or disk time.
    for (auto _ : state) benchmark::DoNotOptimize(robustez::estudiar("G00001", "", state.range(0) == 1, informe));
    std::cout.rdbuf(antes);
}
// One iteration per argument. The case with 1 runs first, so the case with 0 starts with whatever
// the process has already cached.
BENCHMARK(BM_Estudio)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
