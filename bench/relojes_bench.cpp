// Server clocks of the MetaTrader 5 import: the 63 candidate clocks against Binance's hourly
// closes (18 months of server bars, six months of Binance hours), and the week-open finder
// over five years of hourly bars.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/azar.hpp"
#include "import/referencia.hpp"
#include "import/reloj.hpp"
#include "import/tests/relojes.hpp"

namespace {

using prueba::seg;

// Parallel series: cierres[i] belongs to the bar stamped t_srv[i], while binance holds a subset of
// the same closes under their UTC hours.
struct Datos {
    std::vector<std::int64_t> t_srv;
    std::vector<double> cierres;
    pasavelas::SerieBinance binance;
};

// Builds a case with a known answer: one random walk of closes is stamped twice, in server time
// for t_srv and in UTC for binance, so the two sides differ by the clock alone. The seed is fixed,
// so each run measures the same data.
Datos datos(std::size_t horas) {
    comun::Azar azar(3);
    Datos d;
    const std::int64_t desde = seg(2024, 1, 1);
    std::vector<std::int64_t> utc;
    double c = 1.1;
    for (std::size_t i = 0; i < horas; ++i) {
        c *= std::exp(azar.normal(0, 0.001));
        utc.push_back(desde + static_cast<std::int64_t>(i) * 3600);
        d.cierres.push_back(c);
    }
    const auto verano = pasavelas::_verano(utc, "europa");
    // The server clock is UTC plus two hours plus verano[i]. With verano[i] at 0, the first bar,
    // 00:00 UTC, is stamped 02:00.
    for (std::size_t i = 0; i < horas; ++i) d.t_srv.push_back(utc[i] + (2 + verano[i]) * 3600);
    const auto meses = pasavelas::meses_cambio(d.t_srv.back());
    for (std::size_t i = 0; i < horas; ++i) {
        using namespace std::chrono;
        // Dividing the seconds by 86400 drops the time of day, so the month tested is the UTC
        // month, not the server's.
        const year_month_day ymd{sys_days(days(utc[i] / 86400))};
        const pasavelas::MesAno m{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month()))};
        if (std::find(meses.begin(), meses.end(), m) != meses.end()) {
            d.binance.t.push_back(utc[i]);
            d.binance.cierre.push_back(d.cierres[i]);
        }
    }
    return d;
}

void BM_Comparar18Meses(benchmark::State& st) {
    // 18 * 730 gives 13,140 hourly bars, built before the timed loop.
    const Datos d = datos(18 * 730);
    for (auto _ : st) benchmark::DoNotOptimize(pasavelas::comparar(d.t_srv, d.cierres, d.binance));
    st.counters["barras"] = static_cast<double>(d.t_srv.size());
}
BENCHMARK(BM_Comparar18Meses)->Unit(benchmark::kMillisecond);

void BM_DetectarCincoAnos(benchmark::State& st) {
    const auto t = prueba::semanas_forex(seg(2020, 1, 5), 5 * 52, 2, "eeuu");
    for (auto _ : st) benchmark::DoNotOptimize(pasavelas::detectar(t, 17));
    st.counters["barras"] = static_cast<double>(t.size());
}
BENCHMARK(BM_DetectarCincoAnos)->Unit(benchmark::kMillisecond);

}  // namespace
