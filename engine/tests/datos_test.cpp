/*
 * Checks how motor::Datos turns a candle table into per-bar arrays: indicators that need a
 * warm-up, and price, time and volume columns. The tables come from one synthetic generator, and
 * the indicator test counts the values that are not NaN.
 */
#include "engine/datos.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Hourly bars on a sine wave. Volume is NaN at bars 0, 4, 8 and so on; with volumen false the
// column stays empty.
motor::Velas tabla(int n, bool volumen = true) {
    motor::Velas d;
    d.tiene_volumen = volumen;
    for (int i = 0; i < n; ++i) {
        d.t_ns.push_back(std::int64_t{i} * 3'600'000'000'000);
        double x = 100 + std::sin(i * 0.3) * 5;
        d.open.push_back(x);
        d.high.push_back(x + 1);
        d.low.push_back(x - 1);
        d.close.push_back(x + 0.5);
        if (volumen) d.volume.push_back(i % 4 == 0 ? std::nan("") : 10.0 * i);
    }
    return d;
}

int definidos(const std::vector<double>& x) {
    int r = 0;
    for (double v : x) r += !std::isnan(v);
    return r;
}

TEST(Datos, IndicadoresSinHistoria) {
    struct Caso {
        int filas, atr, e200;  // defined values
    };
    // atr starts at index 14 and e200 at index 199, so 250 rows give 250 - 14 = 236 and 250 - 199
    // = 51 values. Shorter tables still get full-length arrays.
    for (const auto& c : {Caso{0, 0, 0}, Caso{10, 0, 0}, Caso{14, 0, 0}, Caso{15, 1, 0}, Caso{200, 186, 1}, Caso{250, 236, 51}}) {
        SCOPED_TRACE(c.filas);
        motor::Datos D(tabla(c.filas));
        EXPECT_EQ(D.n, c.filas);
        ASSERT_EQ(D.atr.size(), static_cast<std::size_t>(c.filas));
        ASSERT_EQ(D.e200.size(), static_cast<std::size_t>(c.filas));
        EXPECT_EQ(definidos(D.atr), c.atr);
        EXPECT_EQ(definidos(D.e200), c.e200);
        if (c.filas == 200) {
            EXPECT_FALSE(std::isnan(D.e200[199]));
        }
        if (c.filas >= 15) {
            EXPECT_FALSE(std::isnan(D.atr[14]));
        }
    }
}

TEST(Datos, ArraysDeLaTabla) {
    auto t = tabla(30);
    motor::Datos D(t);
    EXPECT_EQ(D.o, t.open);
    EXPECT_EQ(D.h, t.high);
    EXPECT_EQ(D.l, t.low);
    EXPECT_EQ(D.c, t.close);
    EXPECT_EQ(D.ts, t.t_ns);
    EXPECT_EQ(D.v[0], 0.0);  // a missing volume is 0
    EXPECT_EQ(D.v[5], 50.0);
    // Without a volume column, v still holds one zero per bar.
    motor::Datos S(tabla(30, false));
    EXPECT_EQ(S.v, std::vector<double>(30, 0.0));
    EXPECT_EQ(D.anexo, nullptr);
}

}  // namespace
