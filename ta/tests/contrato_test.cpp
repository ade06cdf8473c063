// What every function promises beyond its numbers: errors, lengths, leading NaNs, warm-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ta/mensajes.hpp"
#include "ta/ta.hpp"

namespace {

using ta::Reales;
using ::testing::HasSubstr;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// A small random-walk candle series, enough to get past every lookback.
struct Fixture {
    Reales o, h, l, c, v;
    // The generator starts from a fixed seed, so a shorter Fixture is exactly the beginning of a
    // longer one. NoMiraAlFuturo rests on this when it compares 250 bars with 400. Each bar takes
    // four draws, for close, high, low and volume in that order; adding or reordering a draw
    // changes all the later prices.
    explicit Fixture(int n) {
        double precio = 100.0;
        unsigned s = 12345;
        auto azar = [&s] {
            s = s * 1103515245u + 12345u;
            // The low bits of a generator of this kind repeat with short periods, so the lowest
            // eight are dropped. The result runs from 0 to 0.999 in steps of 0.001.
            return ((s >> 8) % 1000) / 1000.0;
        };
        for (int i = 0; i < n; ++i) {
            const double apertura = precio;
            precio += azar() - 0.5;
            o.push_back(apertura);
            c.push_back(precio);
            h.push_back(std::max(apertura, precio) + azar() * 0.3);
            l.push_back(std::min(apertura, precio) - azar() * 0.3);
            v.push_back(1000 + 1000 * azar());
        }
    }
};

// One call per function, all outputs as real columns.
struct Caso {
    const char* nombre;
    // Must come from the same parameters that llamar passes, as LargoYCalentamiento checks the
    // output against it bar by bar.
    int lookback;
    std::function<std::vector<Reales>(const Fixture&)> llamar;
};

std::vector<Reales> uno(Reales x) { return {std::move(x)}; }
std::vector<Reales> uno(const ta::Enteros& x) { return {Reales(x.begin(), x.end())}; }

// Both tables are built once, on the first call. Some parameters differ from the header defaults,
// such as 20 instead of 30 for SMA, so the lookback and the call in a row have to change together.
const std::vector<Caso>& casos() {
    static const std::vector<Caso> t{
        {"SMA", ta::SMA_lookback(20), [](const Fixture& d) { return uno(ta::SMA(d.c, 20)); }},
        {"EMA", ta::EMA_lookback(20), [](const Fixture& d) { return uno(ta::EMA(d.c, 20)); }},
        {"RSI", ta::RSI_lookback(14), [](const Fixture& d) { return uno(ta::RSI(d.c, 14)); }},
        {"CMO", ta::CMO_lookback(14), [](const Fixture& d) { return uno(ta::CMO(d.c, 14)); }},
        {"ROC", ta::ROC_lookback(10), [](const Fixture& d) { return uno(ta::ROC(d.c, 10)); }},
        {"ATR", ta::ATR_lookback(14), [](const Fixture& d) { return uno(ta::ATR(d.h, d.l, d.c, 14)); }},
        {"BBANDS", ta::BBANDS_lookback(20, 2, 2),
         [](const Fixture& d) {
             auto b = ta::BBANDS(d.c, 20, 2, 2);
             return std::vector<Reales>{b.superior, b.media, b.inferior};
         }},
        {"WMA", ta::WMA_lookback(9), [](const Fixture& d) { return uno(ta::WMA(d.c, 9)); }},
        {"KAMA", ta::KAMA_lookback(10), [](const Fixture& d) { return uno(ta::KAMA(d.c, 10)); }},
        {"TRIX", ta::TRIX_lookback(9), [](const Fixture& d) { return uno(ta::TRIX(d.c, 9)); }},
        {"LINEARREG_SLOPE", ta::LINEARREG_SLOPE_lookback(10),
         [](const Fixture& d) { return uno(ta::LINEARREG_SLOPE(d.c, 10)); }},
        {"MACD", ta::MACD_lookback(12, 26, 9),
         [](const Fixture& d) {
             auto m = ta::MACD(d.c, 12, 26, 9);
             return std::vector<Reales>{m.macd, m.senal, m.histograma};
         }},
        {"STOCH", ta::STOCH_lookback(14, 3, 3),
         [](const Fixture& d) {
             auto s = ta::STOCH(d.h, d.l, d.c, 14, 3, 3);
             return std::vector<Reales>{s.k, s.d};
         }},
        {"STOCHRSI", ta::STOCHRSI_lookback(14, 5, 3),
         [](const Fixture& d) {
             auto s = ta::STOCHRSI(d.c, 14, 5, 3);
             return std::vector<Reales>{s.k, s.d};
         }},
        {"CCI", ta::CCI_lookback(20), [](const Fixture& d) { return uno(ta::CCI(d.h, d.l, d.c, 20)); }},
        {"WILLR", ta::WILLR_lookback(14), [](const Fixture& d) { return uno(ta::WILLR(d.h, d.l, d.c, 14)); }},
        {"ULTOSC", ta::ULTOSC_lookback(7, 14, 28),
         [](const Fixture& d) { return uno(ta::ULTOSC(d.h, d.l, d.c, 7, 14, 28)); }},
        {"PLUS_DI", ta::PLUS_DI_lookback(14), [](const Fixture& d) { return uno(ta::PLUS_DI(d.h, d.l, d.c, 14)); }},
        {"MINUS_DI", ta::MINUS_DI_lookback(14),
         [](const Fixture& d) { return uno(ta::MINUS_DI(d.h, d.l, d.c, 14)); }},
        {"ADX", ta::ADX_lookback(14), [](const Fixture& d) { return uno(ta::ADX(d.h, d.l, d.c, 14)); }},
        {"SAR", ta::SAR_lookback(0.02, 0.2), [](const Fixture& d) { return uno(ta::SAR(d.h, d.l, 0.02, 0.2)); }},
        {"AROON", ta::AROON_lookback(14),
         [](const Fixture& d) {
             auto a = ta::AROON(d.h, d.l, 14);
             return std::vector<Reales>{a.abajo, a.arriba};
         }},
        {"OBV", ta::OBV_lookback(), [](const Fixture& d) { return uno(ta::OBV(d.c, d.v)); }},
        {"MFI", ta::MFI_lookback(14), [](const Fixture& d) { return uno(ta::MFI(d.h, d.l, d.c, d.v, 14)); }},
        {"ADOSC", ta::ADOSC_lookback(3, 10),
         [](const Fixture& d) { return uno(ta::ADOSC(d.h, d.l, d.c, d.v, 3, 10)); }},
    };
    // The lambda is called at once to initialise the static: it copies the rows of t and appends
    // one per pattern. It needs t to be initialised first, hence their order.
    static const std::vector<Caso> todos = [] {
        std::vector<Caso> r = t;
        for (const char* nombre :
             {"CDLENGULFING", "CDLHAMMER", "CDLSHOOTINGSTAR", "CDLMORNINGSTAR", "CDLEVENINGSTAR",
              "CDLMORNINGDOJISTAR", "CDLEVENINGDOJISTAR", "CDL3WHITESOLDIERS", "CDL3BLACKCROWS", "CDLHARAMI",
              "CDLPIERCING", "CDLDARKCLOUDCOVER", "CDL3INSIDE", "CDL3OUTSIDE", "CDLMARUBOZU", "CDLBELTHOLD",
              "CDLKICKING"})
            r.push_back({nombre, ta::CDL_lookback(nombre), [nombre](const Fixture& d) {
                             // patron() gives nullptr for an unknown name, which must not be
                             // called; CDL_lookback in the same row has already thrown for such a
                             // name.
                             return uno(ta::patron(nombre)(d.o, d.h, d.l, d.c));
                         }});
        return r;
    }();
    return todos;
}

bool es_patron(const Caso& k) { return std::string(k.nombre).rfind("CDL", 0) == 0; }

// Real outputs are NaN exactly over the lookback, patterns 0; a series no longer than the
// lookback gives nothing defined.
TEST(Contrato, LargoYCalentamiento) {
    for (const Caso& k : casos()) {
        SCOPED_TRACE(k.nombre);
        // Four lengths around the edge: empty, just too short, long enough for a single defined
        // value, and well past it. SMA over 20 has lookback 19, so 19 bars give all NaN and 20
        // bars define bar 19 alone. An empty input must return empty columns and not throw.
        for (int n : {0, k.lookback, k.lookback + 1, 300}) {
            const Fixture d(n);
            for (const Reales& salida : k.llamar(d)) {
                ASSERT_EQ(salida.size(), static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    // Zero is also a normal pattern result after the lookback, so for patterns
                    // just the warm-up bars can be checked. For real outputs the equality works
                    // both ways: NaN before the lookback and a number on each bar from there on.
                    if (es_patron(k))
                        ASSERT_TRUE(i >= k.lookback || salida[i] == 0) << "barra " << i;
                    else
                        ASSERT_EQ(std::isnan(salida[i]), i < k.lookback) << "barra " << i;
                }
            }
        }
    }
}

// Leading NaNs (in any input) are skipped: the result is the one of the rest, shifted.
TEST(Contrato, SaltaNanIniciales) {
    const Fixture d(200);
    Fixture con_nan(200);
    // Three bars go in front of each series, so bar i of d is bar i + 3 of con_nan.
    for (Reales* s : {&con_nan.o, &con_nan.h, &con_nan.l, &con_nan.c, &con_nan.v}) s->insert(s->begin(), 3, 1.0);
    // Close and high are NaN on all three added bars, and each function in casos() reads at least
    // one of them, so none can start before bar 3. Low and open are NaN on a single bar each,
    // which leaves bars where some inputs are usable and others are not.
    for (int i = 0; i < 3; ++i) con_nan.c[i] = con_nan.h[i] = NaN;
    con_nan.l[0] = con_nan.o[1] = NaN;
    for (const Caso& k : casos()) {
        SCOPED_TRACE(k.nombre);
        const auto limpio = k.llamar(d), sucio = k.llamar(con_nan);
        for (std::size_t s = 0; s < limpio.size(); ++s) {
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(sucio[s][i]) || sucio[s][i] == 0);
            for (std::size_t i = 0; i < limpio[s].size(); ++i) {
                // NaN does not equal itself, so the warm-up needs its own branch. Defined values
                // must match exactly, without tolerance, since skipping the added bars leaves the
                // same arithmetic on the same numbers.
                if (std::isnan(limpio[s][i]))
                    EXPECT_TRUE(std::isnan(sucio[s][i + 3]));
                else
                    EXPECT_EQ(limpio[s][i], sucio[s][i + 3]) << "barra " << i;
            }
        }
    }
}

// A value never depends on later bars: the result on a prefix is the prefix of the result.
TEST(Contrato, NoMiraAlFuturo) {
    const Fixture d(400), corto(250);
    for (const Caso& k : casos()) {
        SCOPED_TRACE(k.nombre);
        const auto largo = k.llamar(d), prefijo = k.llamar(corto);
        for (std::size_t s = 0; s < largo.size(); ++s)
            for (std::size_t i = 0; i < prefijo[s].size(); ++i)
                if (!std::isnan(prefijo[s][i])) {
                    // Exact equality: a running calculation over the first 250 bars must not be
                    // altered by the 150 that follow. Bars still NaN in the prefix are passed over
                    // here, as LargoYCalentamiento fixes where the NaNs lie.
                    ASSERT_EQ(prefijo[s][i], largo[s][i]) << "barra " << i;
                }
    }
}

TEST(Contrato, TodoNanEsError) {
    // After the fills below, each function has an input that is NaN on all bars, because each one
    // reads close or high. No bar is then usable, and the error must name the function.
    Fixture d(50);
    for (Reales* s : {&d.o, &d.h, &d.l, &d.c, &d.v})
        for (std::size_t i = 0; i < s->size(); i += 2) (*s)[i] = NaN;
    // Odd bars still have open, low and volume.
    std::fill(d.c.begin(), d.c.end(), NaN);
    std::fill(d.h.begin(), d.h.end(), NaN);
    for (const Caso& k : casos()) {
        SCOPED_TRACE(k.nombre);
        try {
            k.llamar(d);
            ADD_FAILURE() << "sin error";
        } catch (const ta::Error& e) {
            EXPECT_EQ(e.what(), ta::mensajes::todo_nan(k.nombre));
        }
    }
}

TEST(Contrato, ParametrosFueraDeRango) {
    const Fixture d(50);
    struct Malo {
        const char* texto;
        std::function<void()> llamar;
    };
    // The lambdas hold d by reference, which is valid as d outlives the table. In the row with
    // unequal lengths, the temporary vector lives until the call returns, long enough for the span
    // made from it. Messages are matched as substrings, so a row may give just the beginning.
    const Malo malos[] = {
        {"EMA: periodo vale 1, fuera del rango permitido [2, 100000]", [&] { ta::EMA(d.c, 1); }},
        {"SMA: periodo vale 0, fuera del rango permitido [2, 100000]", [&] { ta::SMA(d.c, 0); }},
        {"RSI: periodo vale 100001, fuera del rango permitido [2, 100000]", [&] { ta::RSI(d.c, 100001); }},
        {"CMO: periodo vale 1, fuera del rango", [&] { ta::CMO(d.c, 1); }},
        {"ROC: periodo vale 0, fuera del rango permitido [1, 100000]", [&] { ta::ROC(d.c, 0); }},
        {"ATR: periodo vale 0, fuera del rango permitido [1, 100000]", [&] { ta::ATR(d.h, d.l, d.c, 0); }},
        {"BBANDS: periodo vale 1", [&] { ta::BBANDS(d.c, 1, 2, 2); }},
        {"BBANDS: desv_arriba vale nan", [&] { ta::BBANDS(d.c, 20, NaN, 2); }},
        {"BBANDS: desv_abajo vale 1e+38", [&] { ta::BBANDS(d.c, 20, 2, 1e38); }},
        {"WMA: periodo vale 1", [&] { ta::WMA(d.c, 1); }},
        {"KAMA: periodo vale 1", [&] { ta::KAMA(d.c, 1); }},
        {"TRIX: periodo vale 0", [&] { ta::TRIX(d.c, 0); }},
        {"LINEARREG_SLOPE: periodo vale 1", [&] { ta::LINEARREG_SLOPE(d.c, 1); }},
        {"MACD: lenta vale 1", [&] { ta::MACD(d.c, 12, 1, 9); }},
        {"MACD: senal vale 0", [&] { ta::MACD(d.c, 12, 26, 0); }},
        {"STOCH: k_lenta vale 0", [&] { ta::STOCH(d.h, d.l, d.c, 5, 0, 3); }},
        {"STOCHRSI: periodo vale 1", [&] { ta::STOCHRSI(d.c, 1, 5, 3); }},
        {"CCI: periodo vale 1", [&] { ta::CCI(d.h, d.l, d.c, 1); }},
        {"WILLR: periodo vale 1", [&] { ta::WILLR(d.h, d.l, d.c, 1); }},
        {"ULTOSC: periodo3 vale 0", [&] { ta::ULTOSC(d.h, d.l, d.c, 7, 14, 0); }},
        {"PLUS_DI: periodo vale 0", [&] { ta::PLUS_DI(d.h, d.l, d.c, 0); }},
        {"ADX: periodo vale 1", [&] { ta::ADX(d.h, d.l, d.c, 1); }},
        {"AROON: periodo vale 1", [&] { ta::AROON(d.h, d.l, 1); }},
        {"SAR: aceleracion vale -0.02", [&] { ta::SAR(d.h, d.l, -0.02, 0.2); }},
        {"MFI: periodo vale 1", [&] { ta::MFI(d.h, d.l, d.c, d.v, 1); }},
        {"ADOSC: lenta vale 1", [&] { ta::ADOSC(d.h, d.l, d.c, d.v, 3, 1); }},
        {"CDLMORNINGSTAR: penetracion vale -1", [&] { ta::CDLMORNINGSTAR(d.o, d.h, d.l, d.c, -1); }},
        {"CDLDARKCLOUDCOVER: penetracion vale -0.1", [&] { ta::CDLDARKCLOUDCOVER(d.o, d.h, d.l, d.c, -0.1); }},
        {"ATR: las series de entrada tienen largos distintos (50 y 49)",
         [&] { ta::ATR(d.h, Reales(d.l.begin(), d.l.end() - 1), d.c, 14); }},
        {"FOO: patrón de velas desconocido", [] { ta::CDL_lookback("FOO"); }},
    };
    for (const Malo& m : malos) {
        SCOPED_TRACE(m.texto);
        try {
            m.llamar();
            ADD_FAILURE() << "sin error";
        } catch (const ta::Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(m.texto));
        }
    }
    // The lookback functions check the range too, without any data, and the error can be caught as
    // the common base class from which ta::Error derives.
    EXPECT_THROW(ta::EMA_lookback(1), comun::Error);
}

TEST(Contrato, PatronPorNombre) {
    const Fixture d(100);
    // A FuncionPatron has no penetration argument, so the function found by name has to supply it:
    // 0.5 for CDLDARKCLOUDCOVER and 0.3 for CDLMORNINGSTAR, as in the header.
    EXPECT_EQ(ta::patron("CDLENGULFING")(d.o, d.h, d.l, d.c), ta::CDLENGULFING(d.o, d.h, d.l, d.c));
    EXPECT_EQ(ta::patron("CDLDARKCLOUDCOVER")(d.o, d.h, d.l, d.c), ta::CDLDARKCLOUDCOVER(d.o, d.h, d.l, d.c, 0.5));
    EXPECT_EQ(ta::patron("CDLMORNINGSTAR")(d.o, d.h, d.l, d.c), ta::CDLMORNINGSTAR(d.o, d.h, d.l, d.c, 0.3));
    // Lookup is case-sensitive and needs the full name with its CDL prefix; otherwise the result
    // is nullptr and nothing is thrown.
    EXPECT_EQ(ta::patron("CDLengulfing"), nullptr);
    EXPECT_EQ(ta::patron("ENGULFING"), nullptr);
    EXPECT_EQ(ta::patron(""), nullptr);
}

// Hand-made engulfing bars: a full cover gives ±100, a cover sharing one end ±80.
TEST(Contrato, EnvolventeConExtremoIgual) {
    struct Fila {
        double o1, c1, o2, c2;
        int esperado;
    } filas[] = {
        {10, 9, 8.5, 10.5, 100},   // black, then white covering both ends
        {10, 9, 9, 10.5, 80},      // white opens at the black close
        {10, 9, 8.5, 10, 80},      // white closes at the black open
        {10, 9, 9, 10, 0},         // same body: nothing covered
        {9, 10, 10.5, 8.5, -100},  // white, then black
        {9, 10, 10, 8.5, -80},
        {9, 10, 9.5, 8.5, 0},      // black does not reach above the white close
    };
    for (const Fila& f : filas) {
        SCOPED_TRACE(testing::Message() << f.o1 << " " << f.c1 << " " << f.o2 << " " << f.c2);
        // Bar 0 is a filler with open equal to close, so the two bars of the row are bars 1 and 2
        // and the result is read at index 2. In the first row the black body spans 9 to 10 and the
        // white one 8.5 to 10.5, past both ends, which gives 100; opening at 9 instead shares the
        // lower end and gives 80.
        const Reales o{5, f.o1, f.o2}, c{5, f.c1, f.c2};
        const Reales h{6, 12, 12}, l{4, 8, 8};
        EXPECT_EQ(ta::CDLENGULFING(o, h, l, c)[2], f.esperado);
    }
}

}  // namespace
