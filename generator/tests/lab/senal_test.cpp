/*
 * Checks the masks that senal gives for a data object, a family name, a parameter list and a side.
 * Most are compared with masks rebuilt from ta indicators and the crossing and zone helpers, and
 * some with the engine's own signals. Hand-made candles pin the cases where a single bar decides,
 * and random walks cover the rest. The fixture shares two data objects between tests, so the test
 * that inspects the cache table builds its own. Several equalities are paired with a count above
 * zero, since two empty masks would also be equal.
 */
#include "generator/lab/senal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errores.hpp"
#include "engine/senales.hpp"
#include "generator/lab/caches.hpp"
#include "generator/lab/eventos.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "generator/lab/series.hpp"
#include "generator/genoma/textos.hpp"
#include "ta/ta.hpp"
#include "testing/velas.hpp"

namespace {

using generador::senal;
using P = std::vector<double>;

// Holds the two long walks that the tests read through const pointers; shorter or altered candles
// are built inside the test that needs them.
class Senal : public testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one, so whatever the signal
    // functions cache for D stays filled from test to test. Both walks use seed 11 and differ in
    // the third argument, the volume switch.
    static void SetUpTestSuite() {
        D = prueba::datos(prueba::paseo(1500, 11));
        sin_volumen = prueba::datos(prueba::paseo(1500, 11, false));
    }
    static void TearDownTestSuite() { D.reset(), sin_volumen.reset(); }
    static inline std::shared_ptr<const motor::Datos> D, sin_volumen;
};

TEST_F(Senal, FamiliaDesconocidaConSuTexto) {
    // Names must match exactly: an empty name, other capitals and a trailing blank are all refused
    // rather than tidied into a known family.
    for (std::string nombre : {"", "foo", "RSI", "ema "}) {
        SCOPED_TRACE(nombre);
        try {
            senal(*D, nombre, P{14}, 1);
            FAIL() << "accepted";
        } catch (const comun::ErrorValor& e) {
            // The literal pins the full text, and the next check ties the shared constant to it,
            // so changing the constant alone breaks the test.
            EXPECT_EQ(std::string(e.what()), "señal desconocida " + nombre);
            EXPECT_EQ(std::string(e.what()), std::string(generador::textos::SENAL_DESCONOCIDA) + nombre);
        }
    }
}

TEST_F(Senal, LadoCeroVendeYLadoDosCompra) {
    for (const char* fam : {"macd", "obv", "rsi", "supertrend"}) {
        SCOPED_TRACE(fam);
        // One list serves four families with different needs, so a family that reads fewer values
        // has to ignore the extra ones.
        const P p{12, 26};
        EXPECT_EQ(senal(*D, fam, p, 0), senal(*D, fam, p, -1));
        EXPECT_EQ(senal(*D, fam, p, 2), senal(*D, fam, p, 1));
        // Without this the two equalities above would also hold for a family that ignores the side
        // or never fires.
        EXPECT_NE(senal(*D, fam, p, 1), senal(*D, fam, p, -1));
    }
}

TEST_F(Senal, ListaCortaFallaConIndice) {
    // Each list is one value shorter than its family reads, and the failure must be the index
    // error, not a default value.
    EXPECT_THROW(senal(*D, "macd", P{12}, 1), comun::ErrorIndice);
    EXPECT_THROW(senal(*D, "cci", P{}, 1), comun::ErrorIndice);
    EXPECT_THROW(senal(*D, "ruptura_volumen", P{20}, -1), comun::ErrorIndice);
    // The period alone is not enough for rsi, which also needs its level.
    EXPECT_THROW(senal(*D, "rsi", P{14}, 1), comun::ErrorIndice);
    // A period the indicator refuses fails inside it.
    EXPECT_THROW(senal(*D, "di", P{0.9}, 1), ta::Error);
}

TEST_F(Senal, FamiliasDelMotorDanSusMascaras) {
    struct Caso {
        const char* fam;
        P p;
    };
    // Decimal parameters too: the engine gets the list unchanged.
    const Caso casos[] = {{"rsi", {14, 30}},      {"rsi", {14.7, 27.5}},  {"boll", {20, 2.0}},  {"boll", {33, 2.7}},
                          {"donchian", {20}},     {"donchian", {35.6}},   {"ema", {9, 50}},     {"ema", {12.5, 80.2}},
                          {"momento", {10}},      {"momento", {44.4}},    {"keltner", {20, 1.5}}, {"keltner", {30, 3}},
                          {"interior", {1}},      {"interior", {3.8}}};
    for (const auto& c : casos) {
        // The parameters go into the trace because most families appear twice, once with whole and
        // once with decimal values.
        SCOPED_TRACE(std::string(c.fam) + " " + testing::PrintToString(c.p));
        const motor::Senales s = motor::senales(*D, c.fam, c.p);
        EXPECT_EQ(senal(*D, c.fam, c.p, 1), s.compra);
        EXPECT_EQ(senal(*D, c.fam, c.p, -1), s.venta);
        // Guards against a pass on two empty masks; one side may still be empty, as only the sum
        // is checked.
        EXPECT_GT(s.compra.contar() + s.venta.contar(), 0);
    }
}

TEST_F(Senal, SinVolumenNuncaDisparanLasDeVolumen) {
    const std::pair<const char*, P> familias[] = {{"obv", {20}},        {"mfi", {14, 20}}, {"ruptura_volumen", {20, 15}},
                                                  {"vela_volumen", {15}}, {"chaikin", {0}},  {"vwap", {0}}};
    // The parameter lists matter little for the silent half of the test, but they must be loose
    // enough for the same family to fire on D.
    for (const auto& [fam, p] : familias) {
        SCOPED_TRACE(fam);
        for (double lado : {1.0, -1.0}) EXPECT_EQ(senal(*sin_volumen, fam, p, lado).contar(), 0);
        // The same candles with volume do fire (vwap reads the New-York day of hourly bars).
        EXPECT_GT(senal(*D, fam, p, 1).contar() + senal(*D, fam, p, -1).contar(), 0);
    }
}

TEST_F(Senal, FamiliasDeVolumenTruncanPeriodosYNoNiveles) {
    const auto ob = ta::OBV(D->c, D->v);
    const auto e = ta::EMA(ob, 10);
    // The period 10.7 is cut to 10, not rounded to 11. A sale is the same crossing with the two
    // lines swapped.
    EXPECT_EQ(senal(*D, "obv", P{10.7}, 1), generador::cruza(ob, e));
    EXPECT_EQ(senal(*D, "obv", P{10.7}, -1), generador::cruza(e, ob));
    const auto x = ta::MFI(D->h, D->l, D->c, D->v, 14);
    // The period 14.9 becomes 14 while the level keeps its decimals. The sell level is the mirror
    // of the buy level: 100 - 20.5 = 79.5.
    EXPECT_EQ(senal(*D, "mfi", P{14.9, 20.5}, 1), generador::sale_zona_baja(x, 20.5));
    EXPECT_EQ(senal(*D, "mfi", P{14.9, 20.5}, -1), generador::sale_zona_alta(x, 79.5));
}

TEST_F(Senal, RupturaConVolumen) {
    // Closes climb to 10 (no volume), then bar 21 closes exactly on the highest high of the 20
    // bars before with heavy volume, and bar 22 above it.
    motor::Velas v = prueba::de_cierres(std::vector<double>(23, 10.0));
    // Highs rise by 0.01 a bar, so the highest high of any earlier stretch is the one of its last
    // bar; at bar 20 it is 10.20.
    for (std::size_t i = 0; i < 23; ++i) v.high[i] = 10 + 0.01 * i, v.volume[i] = 100;
    // Close and high of bar 21 both land on 10.20, the exact high of bar 20, so the heavy volume
    // is there but the price only equals the level.
    v.close[21] = v.high[20], v.high[21] = v.high[20], v.volume[21] = 1000;
    // Needs the high of bar 21 set by the line above: 10.20 + 0.5 gives a close of 10.70, clear of
    // every earlier high.
    v.close[22] = v.high[21] + 0.5, v.high[22] = v.close[22], v.volume[22] = 1000;
    const auto d = prueba::datos(v);
    const auto m = senal(*d, "ruptura_volumen", P{20, 15}, 1);
    // The break is strict: closing on the level does not count even with ten times the usual
    // volume.
    EXPECT_FALSE(m[21]);
    EXPECT_TRUE(m[22]);
    EXPECT_EQ(m.contar(), 1);
    // Never before bar 20, whatever the volume.
    const auto r = senal(*D, "ruptura_volumen", P{20, 15}, 1);
    EXPECT_EQ(r.siguiente(0, D->n) >= 20, true);
}

TEST_F(Senal, VelaDeVolumen) {
    motor::Velas v = prueba::de_cierres(std::vector<double>(25, 10.0));
    for (auto& x : v.volume) x = 100;
    // All three bars carry the same heavy volume, so only the direction of the candle can tell
    // their results apart.
    v.volume[22] = v.volume[23] = v.volume[24] = 10000;
    v.open[22] = 9, v.close[22] = 10;   // up: buy
    v.open[23] = 10, v.close[23] = 10;  // flat: neither
    v.open[24] = 11, v.close[24] = 10;  // down: sell
    const auto d = prueba::datos(v);
    const auto compra = senal(*d, "vela_volumen", P{25}, 1), venta = senal(*d, "vela_volumen", P{25}, -1);
    EXPECT_TRUE(compra[22]);
    EXPECT_FALSE(compra[23] || venta[23]);
    EXPECT_TRUE(venta[24]);
    // Two events over both masks means bars 22 and 24 alone fire, and the quiet bars before them
    // stay out.
    EXPECT_EQ(compra.contar() + venta.contar(), 2);
}

TEST_F(Senal, OsciladoresConSuSerieYPeriodoTruncado) {
    struct Caso {
        const char* fam;
        P p;
        // The indicator series the family is expected to read, computed here with the period
        // already truncated.
        generador::Serie x;
    };
    // Each first value is a period cut to its whole part, such as 14.99 to 14, except in ultosc,
    // whose single value is the level. The smoothing lengths 3, 3 and 5, 3 are fixed and do not
    // come from the list.
    const Caso casos[] = {
        {"estocastico", {14.9, 20.5}, ta::STOCH(D->h, D->l, D->c, 14, 3, 3).k},
        {"stochrsi", {14.2, 20}, ta::STOCHRSI(D->c, 14, 5, 3).k},
        {"cci", {20.7, 100}, ta::CCI(D->h, D->l, D->c, 20)},
        {"cmo", {9.5, 30}, ta::CMO(D->c, 9)},
        {"williams", {14.99, 20}, ta::WILLR(D->h, D->l, D->c, 14)},
        {"ultosc", {30.5}, ta::ULTOSC(D->h, D->l, D->c)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fam);
        for (double lado : {1.0, -1.0}) {
            const auto m = senal(*D, c.fam, c.p, lado);
            // The helper gets the untruncated list, so a level such as 20.5 has to reach it with
            // its decimals.
            EXPECT_EQ(m, generador::zona(c.fam, c.x, c.p, lado));
            EXPECT_GT(m.contar(), 0);
        }
    }
    // Both periods are truncated, 12.7 to 12 and 26.2 to 26, and the signal line stays at 9.
    const auto x = ta::MACD(D->c, 12, 26, 9);
    EXPECT_EQ(senal(*D, "macd", P{12.7, 26.2}, 1), generador::cruza(x.macd, x.senal));
    EXPECT_EQ(senal(*D, "macd", P{12.7, 26.2}, -1), generador::cruza(x.senal, x.macd));
}

TEST_F(Senal, TendenciaTruncaPeriodosYNoFactores) {
    const auto a = ta::PLUS_DI(D->h, D->l, D->c, 14), b = ta::MINUS_DI(D->h, D->l, D->c, 14);
    EXPECT_EQ(senal(*D, "di", P{14.6}, 1), generador::cruza(a, b));
    EXPECT_EQ(senal(*D, "di", P{14.6}, -1), generador::cruza(b, a));

    // The ADX level keeps its decimals; the lines always use 14 bars.
    const auto adx = ta::ADX(D->h, D->l, D->c, 14);
    // Both sides take the same ADX series and level; the last argument picks the direction.
    EXPECT_EQ(senal(*D, "adx_sube", P{22.5}, 1), generador::adx_gana(adx, a, b, 22.5, 1));
    EXPECT_EQ(senal(*D, "adx_sube", P{22.5}, -1), generador::adx_gana(adx, a, b, 22.5, -1));

    // The parameters are hundredths: 2 and 20 become a step of 0.02 and a limit of 0.2.
    const auto sar = ta::SAR(D->h, D->l, 0.02, 0.2);
    EXPECT_EQ(senal(*D, "sar", P{2, 20}, 1), generador::cruza(D->c, sar));
    EXPECT_EQ(senal(*D, "sar", P{2, 20}, -1), generador::cruza(sar, D->c));
    // Neither value is truncated here: 2.5 gives 0.025 and 15.5 gives 0.155.
    const auto sar_decimal = ta::SAR(D->h, D->l, 0.025, 0.155);
    EXPECT_EQ(senal(*D, "sar", P{2.5, 15.5}, 1), generador::cruza(D->c, sar_decimal));

    // Period 10.9 is 10; the multiplier 25 tenths is 2.5, and the series is the shared
    // table's, next to the ATR of 10 that other multipliers read.
    const auto d = prueba::datos(prueba::paseo(800, 12));
    const auto compra = senal(*d, "supertrend", P{10.9, 25}, 1);
    const auto& tabla = generador::caches(*d).ser;
    const auto claves = [&] { return tabla.claves(); };
    // The keys hold the converted values, 10 and 2.5, not the raw 10.9 and 25, so equal settings
    // written differently share one entry.
    const std::vector<generador::ClaveMemo> esperadas = {{"ATR", {10}}, {"st", {10, 2.5}}};
    ASSERT_EQ(claves(), esperadas);
    const auto st = generador::supertrend(*d, 10, 2.5);
    EXPECT_EQ(compra, generador::gira(*st, 1));
    EXPECT_EQ(senal(*d, "supertrend", P{10.9, 25}, -1), generador::gira(*st, -1));
    // Called only for its effect on the table. The multiplier 3.0 adds one series and reuses the
    // ATR of 10, so the count goes from 2 to 3 and not to 4.
    senal(*d, "supertrend", P{10, 30}, 1);
    EXPECT_EQ(tabla.size(), 3u);
    // The ATR read from the table gives what a data object without it computes.
    const auto fresco = prueba::datos(prueba::paseo(800, 12));
    EXPECT_EQ(*generador::supertrend(*d, 10, 3.0), *generador::supertrend(*fresco, 10, 3.0));
    EXPECT_GT(compra.contar(), 0);
}

TEST_F(Senal, Ichimoku) {
    const auto x = generador::ichimoku(*D);
    EXPECT_EQ(senal(*D, "ichimoku", P{0}, 1), generador::cruza(x->ten, x->kij));
    EXPECT_EQ(senal(*D, "ichimoku", P{0}, -1), generador::cruza(x->kij, x->ten));
    // A crossing also needs both lines on the bar before, so lines first defined together at bar
    // 25 can cross at bar 26 at the earliest.
    EXPECT_GE(senal(*D, "ichimoku", P{0}, 1).siguiente(0, D->n), 26);
    // Fewer than 27 bars never fire.
    const auto corto = prueba::datos(prueba::paseo(26, 13));
    EXPECT_EQ(senal(*corto, "ichimoku", P{0}, 1).contar() + senal(*corto, "ichimoku", P{0}, -1).contar(), 0);
}

TEST_F(Senal, NingunaMiraBarrasPosteriores) {
    // Cutting the data after bar k leaves every event up to k as it was.
    const auto velas = prueba::paseo(600, 14);
    motor::Velas corto = velas;
    const std::size_t k = 400;
    // The price and volume columns are cut together with the timestamps, which have another type
    // and so need their own line; columns of unequal length would not describe the same bars.
    for (auto* col : {&corto.open, &corto.high, &corto.low, &corto.close, &corto.volume}) col->resize(k);
    corto.t_ns.resize(k);
    // Two separate objects, so nothing cached for the long walk can answer for the cut one.
    const auto largo = prueba::datos(velas), recortado = prueba::datos(corto);
    const std::pair<const char*, P> familias[] = {
        {"obv", {20}},         {"mfi", {14, 20}},   {"ruptura_volumen", {20, 15}}, {"vela_volumen", {15}},
        {"chaikin", {0}},      {"vwap", {0}},        {"rsi", {14, 30}},             {"boll", {20, 2.0}},
        {"donchian", {20}},    {"ema", {9, 50}},     {"momento", {10}},             {"keltner", {20, 1.5}},
        {"interior", {2}},     {"macd", {12, 26}},   {"estocastico", {14, 20}},     {"stochrsi", {14, 20}},
        {"cci", {20, 100}},    {"cmo", {14, 40}},    {"williams", {14, 20}},        {"ultosc", {30}},
        {"di", {14}},          {"adx_sube", {20}},   {"sar", {2, 20}},              {"supertrend", {10, 30}},
        {"ichimoku", {0}},     {"envolvente", {0}}, {"vela_martillo", {0}},        {"vela_estrella", {0}},
        {"vela_doji_estrella", {0}}, {"vela_soldados", {0}}, {"vela_harami", {0}},   {"vela_penetrante", {0}},
        {"vela_3dentro", {0}}, {"vela_3fuera", {0}}, {"vela_marubozu", {0}},        {"vela_cinturon", {0}},
        {"vela_kicking", {0}}, {"patron", {1}},      {"precio_media", {20}},        {"kama", {20}},
        {"hull", {16}},        {"trix", {15}},       {"pendiente", {20}},           {"medias_triple", {9, 30, 90}},
        {"aroon", {20}},       {"hueco", {0}},       {"squeeze", {0}},              {"nr7", {0}},
        {"dia_anterior", {0}}, {"pivote", {1}},      {"rango_apertura", {4}},       {"fib_rebote", {30, 2}},
        {"fib_ruptura", {30, 1}}, {"doble_suelo", {30, 4}}};
    // Makes a new family fail here until it gets a row in the table, which keeps the look-ahead
    // check complete.
    ASSERT_EQ(std::size(familias), generador::familias_conocidas().size());
    for (const auto& [fam, p] : familias) {
        SCOPED_TRACE(fam);
        for (double lado : {1.0, -1.0}) {
            const auto a = senal(*largo, fam, p, lado), b = senal(*recortado, fam, p, lado);
            ASSERT_EQ(a.size(), 600);
            // Compares bars 0 to 399. The last ones matter most, since a rule that peeks one bar
            // ahead would differ at bar 399.
            for (motor::Barra i = 0; i < static_cast<motor::Barra>(k); ++i) ASSERT_EQ(a[i], b[i]) << "bar " << i;
        }
    }
}

}  // namespace
