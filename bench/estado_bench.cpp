// The state snapshot the page polls: a full bank of 400 strategies over a 10 MB results file
// and an archive tail, with the parsed files reused and parsed on every call; and a small bank.
#include <benchmark/benchmark.h>

#include "common/archivos.hpp"
#include "common/formato.hpp"
#include "common/json.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "paths/rutas.hpp"
#include "server/estado.hpp"
#include "testing/carpeta.hpp"

namespace {

using comun::Json;

// Builds a bank, its results and an archive on disk, then times the server's state call over them.
// estadisticas supplies figures that vary slightly with the strategy number, and preparar writes
// them under ids shared by the bank and the results. BM_estado takes three arguments: number of
// strategies, approximate size of the results in bytes, and whether the caches are dropped before
// each call.
Json estadisticas(int i) {
    return Json{{"ops", 40 + i % 50}, {"anual", 12.5 + i % 7}, {"caida", -8.0 - i % 5}, {"pf", 1.4},
                {"sharpe", 1.1},      {"sqn", 2.2},            {"ret_dd", 1.6},        {"aciertos", 55.0}};
}

void preparar(int estrategias, std::size_t bytes_resultados) {
    // Static, so the temporary folder is created once and serves every case until the program
    // ends; each case writes its files again.
    static const prueba::CarpetaTemporal carpeta("estado_bench");
    (void)carpeta;
    generador::reiniciar_archivos();
    Json banco = Json::array();
    Json resultados = Json::object();
    for (int i = 1; i <= estrategias; ++i) {
        const auto id = comun::formato("G%05d", i);
        Json x{{"id", id}, {"mercado", "EURUSD"}, {"clase", "forex"}, {"tf", "1h"}, {"lado", 1},
               {"reglas", "cruce de medias y filtro de tendencia"}, {"eleccion", estadisticas(i)},
               {"ciegas", estadisticas(i + 1)}, {"nota", 3.2}, {"generacion", i}, {"hora", "01/02/2026 10:00"},
               {"grupo", nullptr}, {"examen", nullptr}, {"reserva", nullptr}};
        banco.push_back(std::move(x));
        Json criterios = Json::array();
        // Criteria 0 and 3 fail and the other four pass.
        for (int k = 0; k < 6; ++k) criterios.push_back(Json::array({comun::formato("criterio %d", k), k % 3 != 0}));
        resultados[id] = Json{{"examen", {{"aprobado", i % 2 == 0}, {"hora", "01/02/2026 10:00"}, {"criterios", criterios}}}};
    }
    // Padding up to the asked size: curves stored with the results.
    if (estrategias > 0) {
        // Assumes eight characters per number, as in "1234.5, ": 10,000,000 bytes over 400
        // strategies gives 3,125 values each. The check above avoids dividing by zero.
        const std::size_t por = bytes_resultados / static_cast<std::size_t>(estrategias) / 8;
        for (auto& [id, r] : resultados.items()) r["curva"] = std::vector<double>(por, 1234.5);
    }
    generador::escribir(generador::BANCO(), banco);
    generador::escribir(generador::RESULTADOS(), resultados);
    std::string archivo;
    // Ids run from G90000 to G91999, so they do not clash with those of the bank.
    for (int i = 0; i < 2000; ++i)
        archivo += comun::formato(R"({"id": "G9%04d", "examen": {"hora": "01/02/2026 10:00", "criterios": [["a", false]]}})", i) +
                   "\n";
    comun::escribir_atomico(generador::_arch().first, archivo);
}

void BM_estado(benchmark::State& st) {
    preparar(static_cast<int>(st.range(0)), static_cast<std::size_t>(st.range(1)));
    const bool sin_cache = st.range(2) != 0;
    servidor::estado();  // the first call parses
    for (auto _ : st) {
        // Runs with the clock on, so dropping the caches is part of the measured time.
        if (sin_cache) servidor::olvidar_caches();
        benchmark::DoNotOptimize(servidor::estado());
    }
}

}  // namespace

BENCHMARK(BM_estado)
    ->Args({400, 10'000'000, 0})
    ->Args({400, 10'000'000, 1})
    ->Args({20, 100'000, 0})
    ->Unit(benchmark::kMillisecond);
