// Throughput of every ta function on a 1,000,000-bar series (items = bars).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ta/ta.hpp"

namespace {

constexpr int BARRAS = 1'000'000;

// Outputs of 8 MB would otherwise go back to the system after every call and come back as
// fresh pages, so the figures would measure page faults (very slow on virtual machines) rather
// than the functions. Keeping freed memory in the process measures the functions.
const bool RETENER_MEMORIA = [] {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Free memory at the top of the heap goes back to the system once it exceeds 1 GiB, which is
    // 128 times an output of 8 MiB.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The value is not read: the constant exists so that its initialiser runs during start-up,
    // ahead of the benchmarks.
    return true;
}();

// One column per field, all of the same length, which is the form the ta functions take.
struct Velas {
    std::vector<double> o, h, l, c, v;
};

// Built on first use and shared by all the benchmarks, so they work on identical bars.
const Velas& velas() {
    static const Velas d = [] {
        Velas r;
        // The state of a xorshift generator must not be zero: shifts and exclusive-ors of zero
        // give zero, and the series would stop varying.
        unsigned long long s = 88172645463325252ull;
        auto azar = [&s] {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            // Dropping 11 of the 64 bits leaves 53, the precision of a double, so scaling by 2^-53
            // is exact and the result lies in [0, 1).
            return (s >> 11) * 0x1.0p-53;
        };
        double precio = 100.0;
        for (int i = 0; i < BARRAS; ++i) {
            const double apertura = precio;
            // A step in [-0.5, 0.5) from the previous close, which is also this bar's open. A draw
            // of 0.75 moves 100 to 100.25. The floor of 1 keeps prices positive.
            precio = std::max(1.0, precio + (azar() - 0.5));
            r.o.push_back(apertura);
            r.c.push_back(precio);
            // The high is at or above both open and close and the low at or below both, each by
            // less than 0.3, so the bars are consistent and lows stay above 0.7. The order of the
            // draws is part of the data: changing it changes the series after this point.
            r.h.push_back(std::max(apertura, precio) + azar() * 0.3);
            r.l.push_back(std::min(apertura, precio) - azar() * 0.3);
            r.v.push_back(1000.0 + 1000.0 * azar());
        }
        return r;
    }();
    return d;
}

// Fetches the bars before the loop, so the first benchmark to run does not include their
// construction in its time.
void medir(benchmark::State& state, const std::function<void(const Velas&)>& f) {
    const Velas& d = velas();
    for (auto _ : state) f(d);
    state.SetItemsProcessed(state.iterations() * BARRAS);
}

// The call is pasted into a lambda whose parameter must be named d, since the expressions below
// refer to it. Commas inside the call's parentheses do not split the macro argument. The result is
// destroyed inside the lambda, so releasing the output is part of the measured time.
#define TA_BENCH(nombre, llamada)                                                        \
    BENCHMARK_CAPTURE(medir, nombre, [](const Velas& d) {                                \
        auto r = llamada;                                                                \
        benchmark::DoNotOptimize(r);                                                     \
    })->Unit(benchmark::kMillisecond)

TA_BENCH(SMA_20, ta::SMA(d.c, 20));
TA_BENCH(EMA_200, ta::EMA(d.c, 200));
TA_BENCH(WMA_20, ta::WMA(d.c, 20));
TA_BENCH(KAMA_30, ta::KAMA(d.c, 30));
TA_BENCH(TRIX_30, ta::TRIX(d.c, 30));
TA_BENCH(LINEARREG_SLOPE_14, ta::LINEARREG_SLOPE(d.c, 14));
// The same function as above with a longer window; comparing the two shows whether the cost grows
// with the period. CCI is paired in the same way.
TA_BENCH(LINEARREG_SLOPE_100, ta::LINEARREG_SLOPE(d.c, 100));
TA_BENCH(MACD_12_26_9, ta::MACD(d.c, 12, 26, 9));
TA_BENCH(RSI_14, ta::RSI(d.c, 14));
TA_BENCH(STOCH_14_3_3, ta::STOCH(d.h, d.l, d.c, 14, 3, 3));
TA_BENCH(STOCHRSI_14_5_3, ta::STOCHRSI(d.c, 14, 5, 3));
TA_BENCH(CCI_20, ta::CCI(d.h, d.l, d.c, 20));
TA_BENCH(CCI_40, ta::CCI(d.h, d.l, d.c, 40));
TA_BENCH(CMO_14, ta::CMO(d.c, 14));
TA_BENCH(WILLR_14, ta::WILLR(d.h, d.l, d.c, 14));
TA_BENCH(ULTOSC_7_14_28, ta::ULTOSC(d.h, d.l, d.c, 7, 14, 28));
TA_BENCH(ROC_10, ta::ROC(d.c, 10));
TA_BENCH(PLUS_DI_14, ta::PLUS_DI(d.h, d.l, d.c, 14));
TA_BENCH(MINUS_DI_14, ta::MINUS_DI(d.h, d.l, d.c, 14));
TA_BENCH(ADX_14, ta::ADX(d.h, d.l, d.c, 14));
TA_BENCH(ATR_14, ta::ATR(d.h, d.l, d.c, 14));
TA_BENCH(SAR, ta::SAR(d.h, d.l, 0.02, 0.2));
TA_BENCH(AROON_25, ta::AROON(d.h, d.l, 25));
TA_BENCH(BBANDS_20_2, ta::BBANDS(d.c, 20, 2.0, 2.0));
TA_BENCH(OBV, ta::OBV(d.c, d.v));
TA_BENCH(MFI_14, ta::MFI(d.h, d.l, d.c, d.v, 14));
TA_BENCH(ADOSC_3_10, ta::ADOSC(d.h, d.l, d.c, d.v, 3, 10));
TA_BENCH(CDLENGULFING, ta::CDLENGULFING(d.o, d.h, d.l, d.c));
TA_BENCH(CDLHAMMER, ta::CDLHAMMER(d.o, d.h, d.l, d.c));
TA_BENCH(CDLSHOOTINGSTAR, ta::CDLSHOOTINGSTAR(d.o, d.h, d.l, d.c));
TA_BENCH(CDLMORNINGSTAR, ta::CDLMORNINGSTAR(d.o, d.h, d.l, d.c));
TA_BENCH(CDLEVENINGSTAR, ta::CDLEVENINGSTAR(d.o, d.h, d.l, d.c));
TA_BENCH(CDLMORNINGDOJISTAR, ta::CDLMORNINGDOJISTAR(d.o, d.h, d.l, d.c));
TA_BENCH(CDLEVENINGDOJISTAR, ta::CDLEVENINGDOJISTAR(d.o, d.h, d.l, d.c));
TA_BENCH(CDL3WHITESOLDIERS, ta::CDL3WHITESOLDIERS(d.o, d.h, d.l, d.c));
TA_BENCH(CDL3BLACKCROWS, ta::CDL3BLACKCROWS(d.o, d.h, d.l, d.c));
TA_BENCH(CDLHARAMI, ta::CDLHARAMI(d.o, d.h, d.l, d.c));
TA_BENCH(CDLPIERCING, ta::CDLPIERCING(d.o, d.h, d.l, d.c));
TA_BENCH(CDLDARKCLOUDCOVER, ta::CDLDARKCLOUDCOVER(d.o, d.h, d.l, d.c));
TA_BENCH(CDL3INSIDE, ta::CDL3INSIDE(d.o, d.h, d.l, d.c));
TA_BENCH(CDL3OUTSIDE, ta::CDL3OUTSIDE(d.o, d.h, d.l, d.c));
TA_BENCH(CDLMARUBOZU, ta::CDLMARUBOZU(d.o, d.h, d.l, d.c));
TA_BENCH(CDLBELTHOLD, ta::CDLBELTHOLD(d.o, d.h, d.l, d.c));
TA_BENCH(CDLKICKING, ta::CDLKICKING(d.o, d.h, d.l, d.c));

}  // namespace
