// The CSV import of 1 million one-minute rows with text dates in a zone: its reading and
// converting beside the engine's reader of the file it writes, the whole import with its peak
// memory, and the line count of terminal export files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <date/date.h>

#include "common/azar.hpp"
#include "common/plataforma.hpp"
#include "engine/velas.hpp"
#include "import/exportados.hpp"
#include "import/importar.hpp"
#include "paths/rutas.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t FILAS = 1'000'000;
constexpr const char* ZONA = "Europe/Madrid";

// Resident memory of this process in bytes: the current value or the peak since the last reset.
std::int64_t memoria(const char* clave) {
    std::ifstream f("/proc/self/status");
    std::string linea;
    // For a line like "VmHWM:   2048 kB", stoll skips the blanks after the colon and stops at the
    // unit, so the result is 2048 * 1024 = 2,097,152 bytes.
    while (std::getline(f, linea))
        if (linea.rfind(clave, 0) == 0) return std::stoll(linea.substr(linea.find(':') + 1)) * 1024;
    // Reached when no line starts with the key or the file could not be opened.
    return 0;
}
// Writing 5 makes Linux set the peak (VmHWM) back to the current resident size. The temporary
// stream closes at the end of the statement, so the reset is done on return.
void reiniciar_pico() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The upload, generated once: "Date,Open,High,Low,Close,Volume", Madrid wall-clock minutes from
// 2022-01-03 on, weekdays only as brokers export them.
struct Subida {
    fs::path datos;
    std::string texto;
    Subida() {
        datos = fs::temp_directory_path() / ("import_bench_" + std::to_string(::getpid()));
        // Set before the paths are reset, so that what the imports write lands in this process's
        // own folder, which the destructor deletes.
        comun::fijar_entorno("ORVANTA_DATOS", datos.string());
        rutas::reiniciar();
        // A row takes 51 to 53 bytes while prices have one digit before the point, so 60 per row
        // avoids regrowing the text.
        texto.reserve(static_cast<std::size_t>(FILAS) * 60);
        texto = "Date,Open,High,Low,Close,Volume\n";
        comun::Azar azar(7);
        double x = 1.1;
        std::int64_t t = 1641168000;  // 2022-01-03 00:00
        char linea[128];
        // t moves on every pass but i only when a row is written, so skipped weekends do not
        // reduce the count: 694 full weekdays plus 640 minutes end the text on Friday 2024-08-30
        // at 10:39.
        for (std::int64_t i = 0; i < FILAS; t += 60) {
            // The wall clock is computed as if it were UTC. Madrid changes its clocks on Sundays,
            // which are skipped below, so no row falls in a missing or repeated hour.
            const auto dia = date::floor<date::days>(date::sys_seconds(std::chrono::seconds(t)));
            if (date::weekday(dia).iso_encoding() > 5) continue;
            const double o = x;
            x *= 1 + azar.normal(0, 0.0003);
            const date::year_month_day ymd(dia);
            const std::int64_t s = t % 86400;
            // With s = 34,200 the time prints as 09:30. The 0.00002 margins keep the high above
            // and the low below both open and close after rounding to five decimals.
            std::snprintf(linea, sizeof linea, "%04d-%02u-%02u %02lld:%02lld,%.5f,%.5f,%.5f,%.5f,%lld\n",
                          static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60), o,
                          std::max(o, x) + 0.00002, std::min(o, x) - 0.00002, x, static_cast<long long>(i % 250));
            texto += linea;
            ++i;
        }
    }
    ~Subida() { fs::remove_all(datos); }
};

Subida& subida() {
    // Built on the first call and shared by later runs; the benchmarks ask for it before their
    // timed loops, so generating it is not measured.
    static Subida s;
    return s;
}

void BM_ImportarLeerYConvertir(benchmark::State& state) {
    const auto& s = subida();
    for (auto _ : state) {
        auto r = importar::leer_subida(s.texto, ZONA);
        auto* v = std::get_if<importar::VelasLeidas>(&r);
        if (!v || v->cuantas() < static_cast<std::size_t>(FILAS) * 99 / 100) state.SkipWithError("lectura fallida");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * FILAS);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.texto.size()));
}
BENCHMARK(BM_ImportarLeerYConvertir)->Unit(benchmark::kMillisecond);

void BM_ImportarEntero(benchmark::State& state) {
    const auto& s = subida();
    double pico = 0;
    for (auto _ : state) {
        // Read before the import, with the upload already in memory, so the difference is what the
        // import adds. pico keeps the last iteration's value, not the largest.
        const std::int64_t antes = memoria("VmRSS");
        reiniciar_pico();
        const auto r = importar::importar(s.texto, "forex", "EURUSD", "1m", ZONA);
        pico = static_cast<double>(memoria("VmHWM") - antes);
        if (!r.ok) state.SkipWithError(r.texto.c_str());
    }
    state.SetItemsProcessed(state.iterations() * FILAS);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.texto.size()));
    // Working memory beyond the upload, and with it, in multiples of the upload's size.
    state.counters["memoria_extra_x"] = pico / static_cast<double>(s.texto.size());
    // If the import adds twice the upload's size, the two counters read 2.0 and 3.0.
    state.counters["memoria_total_x"] = (pico + static_cast<double>(s.texto.size())) / static_cast<double>(s.texto.size());
}
BENCHMARK(BM_ImportarEntero)->Unit(benchmark::kMillisecond);

void BM_LeerVelasMotorDelArchivoImportado(benchmark::State& state) {
    // Called first for its side effect: the constructor sets the data folder that the path below
    // depends on.
    subida();
    const fs::path archivo = rutas::MINUTOS() / "forex_EURUSD_1m.csv";
    // The file may remain from BM_ImportarEntero; when this benchmark runs alone, it is made here,
    // outside the timing.
    if (!fs::exists(archivo)) importar::importar(subida().texto, "forex", "EURUSD", "1m", ZONA);
    for (auto _ : state) {
        auto d = motor::leer_velas(archivo);
        if (!d) state.SkipWithError("lectura fallida");
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations() * FILAS);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(archivo)));
}
BENCHMARK(BM_LeerVelasMotorDelArchivoImportado)->Unit(benchmark::kMillisecond);

// 20 export files of about 30 MB, counted from scratch (the listing keeps counts per file).
void BM_ContarLineasExportadas(benchmark::State& state) {
    const fs::path carpeta = fs::temp_directory_path() / ("import_bench_lineas_" + std::to_string(::getpid()));
    fs::create_directories(carpeta);
    std::string bloque;
    // Each row is 49 bytes, so a file holds 29.4 MB and one iteration counts 588 MB.
    for (int i = 0; i < 600'000; ++i) bloque += "1704160800,1.10450,1.10471,1.10433,1.10450,1200\r\n";
    for (int k = 0; k < 20; ++k) std::ofstream(carpeta / (std::to_string(k) + ".csv"), std::ios::binary) << bloque;
    std::int64_t bytes = 0;
    for (auto _ : state)
        for (int k = 0; k < 20; ++k) {
            auto n = pasavelas::contar_lineas(carpeta / (std::to_string(k) + ".csv"));
            if (!n) state.SkipWithError("sin cuenta");
            bytes += static_cast<std::int64_t>(bloque.size());
        }
    state.SetBytesProcessed(bytes);
    fs::remove_all(carpeta);
}
BENCHMARK(BM_ContarLineasExportadas)->Unit(benchmark::kMillisecond);

}  // namespace
