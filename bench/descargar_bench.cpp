// Hot paths of the downloads: Dukascopy chunk decoding, reading and rewriting a candle file
// (a save rewrites the whole file every twelfth chunk), and a two-year minute series fetched
// from a local stand-in of the feed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "common/plataforma.hpp"
#include "download/binance.hpp"
#include "download/duka.hpp"
#include "download/zip.hpp"
#include "download/filas.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "download/tests/fuentes_prueba.hpp"
#include "download/tests/servidor_prueba.hpp"
#include "download/tests/trozos_prueba.hpp"
#include "engine/velas.hpp"
#include "paths/rutas.hpp"

namespace {

namespace fs = std::filesystem;
using namespace descargar;

// Times the download code from its smallest step up to whole downloads: unpacking one chunk,
// turning it into rows, reading and saving candle files, and fetching two years from a local HTTP
// server. The file benchmarks share generated CSV files, one per row count, while the network ones
// point an environment variable at the test server and pin the clock, so that each round asks for
// the same period. Folders and clocks are set up with timing paused. Rates are given in rows, with
// memory, size and request counts as extra counters.
double pico_mb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes, so one division gives megabytes.
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A day of minute candles as the feed sends it.
const std::string& trozo_dia() {
    // Built on the first call and then shared, so the cost of compressing it falls on one call
    // only; 1440 candles of 60 seconds make one day.
    static const std::string t = descargar::prueba::trozo(descargar::prueba::serie(1440, 60));
    return t;
}

// Decompression and records into rows, as the fetcher's calling thread does per chunk.
void BM_DecodificarTrozo(benchmark::State& state) {
    // The decompressor and its output buffer live across rounds, so their setup is not charged to
    // every chunk; the rows start empty each time, or they would pile up.
    Descompresor descomprimir;
    std::string datos;
    std::int64_t inicio = 1451606400;
    for (auto _ : state) {
        Filas filas;
        if (!descomprimir(trozo_dia(), datos)) state.SkipWithError("trozo no válido");
        anadir_velas(datos, inicio, filas);
        benchmark::DoNotOptimize(filas);
        // Moves on one day, so successive chunks carry successive dates, starting at 1 January
        // 2016.
        inicio += 86400;
    }
    state.SetItemsProcessed(state.iterations() * 1440);
}
BENCHMARK(BM_DecodificarTrozo);

// The same chunk without building rows; the difference from BM_DecodificarTrozo is the cost of
// anadir_velas.
void BM_SoloDescomprimir(benchmark::State& state) {
    Descompresor descomprimir;
    std::string datos;
    for (auto _ : state) {
        descomprimir(trozo_dia(), datos);
        benchmark::DoNotOptimize(datos);
    }
    state.SetItemsProcessed(state.iterations() * 1440);
}
BENCHMARK(BM_SoloDescomprimir);

// A minute candle file of n rows in the feed's integer points.
fs::path archivo_minutos(std::int64_t n) {
    // The process id keeps simultaneous runs apart, and the row count lets benchmarks of the same
    // size share a file.
    const fs::path ruta =
        fs::temp_directory_path() / ("descargar_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".csv");
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count, so an existing file is reused instead of being written again.
    if (fs::exists(ruta)) return ruta;
    std::FILE* f = std::fopen(ruta.c_str(), "wb");
    for (std::int64_t i = 0; i < n; ++i) {
        // Prices cycle through 105000 to 105899. In each row p + 8 is the largest and p - 5 the
        // smallest, with p and p + 3 between them, so every candle is consistent.
        const long p = 105000 + (i * 37) % 900;
        std::fprintf(f, "%lld,%ld,%ld,%ld,%ld,%.2f\r\n", static_cast<long long>(1262304000 + i * 60), p, p + 8, p - 5,
                     p + 3, static_cast<double>(i % 977) / 4);
    }
    std::fclose(f);
    return ruta;
}

void BM_LeerYGuardar(benchmark::State& state) {
    const fs::path ruta = archivo_minutos(state.range(0));
    fs::path copia = ruta;
    // Appends to the file name, so the save goes to a sibling file and the shared source stays
    // intact for later rounds.
    copia += ".copia.csv";
    double memoria = 0;
    for (auto _ : state) {
        const Filas filas = leer(ruta);
        guardar(copia, filas);
        memoria = static_cast<double>(filas.memoria()) / (1 << 20);
    }
    fs::remove(copia);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Counted twice because each round reads the file once and writes about as much again.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(ruta)) * 2);
    state.counters["filas_MB"] = memoria;
    // This is the peak of the whole process, which never goes down: a small case run after a
    // larger one still shows the larger one's peak.
    state.counters["pico_MB"] = pico_mb();
}
BENCHMARK(BM_LeerYGuardar)->Arg(400'000)->Arg(1'000'000)->Arg(3'700'000)->Unit(benchmark::kMillisecond);

void BM_Leer(benchmark::State& state) {
    const fs::path ruta = archivo_minutos(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(leer(ruta));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Leer)->Arg(3'700'000)->Unit(benchmark::kMillisecond);

void BM_Guardar(benchmark::State& state) {
    const fs::path ruta = archivo_minutos(state.range(0));
    // Loaded before the loop, so only the save is timed.
    const Filas filas = leer(ruta);
    fs::path copia = ruta;
    copia += ".copia.csv";
    for (auto _ : state) guardar(copia, filas);
    fs::remove(copia);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(ruta)));
}
BENCHMARK(BM_Guardar)->Arg(3'700'000)->Unit(benchmark::kMillisecond);

// The engine's reader on the same file, for comparison with BM_Leer.
void BM_LeerVelasMotor(benchmark::State& state) {
    const fs::path ruta = archivo_minutos(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(motor::leer_velas(ruta));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LeerVelasMotor)->Arg(3'700'000)->Unit(benchmark::kMillisecond);

// Two years of one-minute EURUSD from scratch: 522 weekday chunks from 127.0.0.1.
void BM_DukaMinutosDosAnos(benchmark::State& state) {
    descargar::prueba::ServidorPrueba srv;
    srv.manejador([](const descargar::prueba::Peticion&) { return descargar::prueba::cuerpo(trozo_dia()); });
    // Must be set before the download starts, so that its requests go to the local server.
    comun::fijar_entorno("ORVANTA_URL_DUKASCOPY", srv.base() + "/datafeed/");
    std::int64_t trozos = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that it can be destroyed while timing is paused; as a plain local it
        // would be torn down at the end of the round, with the clock running.
        auto datos = std::make_unique<descargar::prueba::CarpetaDatos>();
        descargar::prueba::RelojPrueba reloj{std::chrono::year{2018} / 3 / 15};
        // Clears the request log, so the count added below belongs to this round alone.
        srv.olvidar();
        state.ResumeTiming();
        const Resultado r = duka_minutos("EURUSD", "forex", 2.0, [](const std::string&) {});
        state.PauseTiming();
        if (r != Resultado(true)) state.SkipWithError("faltan trozos");
        trozos += static_cast<std::int64_t>(srv.peticiones().size());
        // The size has to be read before datos is reset, while the round's data folder still
        // exists.
        bytes += static_cast<std::int64_t>(fs::file_size(rutas::MINUTOS() / "forex_EURUSD_1m.csv"));
        datos.reset();
        state.ResumeTiming();
    }
    state.counters["trozos/s"] = benchmark::Counter(static_cast<double>(trozos), benchmark::Counter::kIsRate);
    // Average size of the finished file per round; the intermediate rewrites are not included.
    state.counters["MB_escritos"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations()) / (1 << 20);
    state.SetItemsProcessed(trozos * 1440);
}
// Wall time is used because waiting for the server does not show up in this thread's CPU time.
BENCHMARK(BM_DukaMinutosDosAnos)->Unit(benchmark::kMillisecond)->UseRealTime();

// One month of five-minute klines: the first ZIP member inflated and its lines decoded.
void BM_DecodificarMesBinance(benchmark::State& state) {
    // 8,640 rows are 30 days of 288 five-minute candles, starting on 1 January 2018.
    static const std::string archivo = descargar::prueba::zip("m.csv", descargar::prueba::klines(1514764800, 8640, 300));
    for (auto _ : state) {
        Filas filas;
        anadir_klines(primer_miembro(archivo), filas);
        benchmark::DoNotOptimize(filas);
    }
    state.SetItemsProcessed(state.iterations() * 8640);
}
BENCHMARK(BM_DecodificarMesBinance);

// Two years of five-minute BTCUSDT from scratch: 24 monthly archives (plus this month's) of
// 8,640 rows each from 127.0.0.1, unzipped and decoded on the calling thread.
void BM_BinanceCincoMinutos24Meses(benchmark::State& state) {
    // Each month's archive with its own times, made before the server starts.
    std::map<std::string, std::string> archivos;
    for (const Mes& m : meses({2016, 4}, {2018, 3})) {
        const auto inicio = std::chrono::sys_days{std::chrono::year{m.ano} / std::chrono::month{static_cast<unsigned>(m.mes)} / 1};
        // An empty base leaves only the path, which is what the handler looks up in p.camino.
        const std::string url = url_binance_mes("", "BTCUSDT", "5m", m);
        // Days since 1970 times 86400 give the month's first second: April 2016 is day 16892, or
        // 1459468800. Every archive has 8,640 rows whatever the length of the month, which is the
        // figure the item count uses.
        archivos[url] = descargar::prueba::zip("m.csv", descargar::prueba::klines(inicio.time_since_epoch().count() * 86400, 8640, 300));
    }
    descargar::prueba::ServidorPrueba srv;
    // The handler keeps a reference to archivos, which is declared before srv and therefore
    // outlives it.
    srv.manejador([&archivos](const descargar::prueba::Peticion& p) {
        const auto it = archivos.find(p.camino);
        return it == archivos.end() ? descargar::prueba::estado(404) : descargar::prueba::cuerpo(it->second);
    });
    comun::fijar_entorno("ORVANTA_URL_BINANCE_DATOS", srv.base());
    // From here on this name hides the function meses used above; it adds up the requests of all
    // rounds.
    std::int64_t meses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto datos = std::make_unique<descargar::prueba::CarpetaDatos>();
        descargar::prueba::RelojPrueba reloj{std::chrono::year{2018} / 3 / 15};
        srv.olvidar();
        state.ResumeTiming();
        // 1.95 years back from 2018-03-15: 2016-04, so 24 months.
        if (!binance("BTCUSDT", "5m", 1.95, [](const std::string&) {})) state.SkipWithError("sin respuesta");
        state.PauseTiming();
        meses += static_cast<std::int64_t>(srv.peticiones().size());
        datos.reset();
        state.ResumeTiming();
    }
    state.counters["meses"] = static_cast<double>(meses) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(meses * 8640);
}
BENCHMARK(BM_BinanceCincoMinutos24Meses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
