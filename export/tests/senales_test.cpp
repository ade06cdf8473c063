/*
 * Pins the MQL5 text that senal writes for a signal family and its parameter list. Most cases
 * compare whole pieces or telling fragments, so a change in spacing, literal form or argument
 * order shows up as a failure. The helper pieza strips the common prefix, which leaves
 * expectations with only the body that differs between families. Error cases separate an unknown
 * family, which yields an empty optional, from a bad parameter, which throws ErrorForjador. The
 * closing test holds SOPORTADAS against the genome's catalogue, so a family added on one side
 * alone fails.
 */
#include "export/senales.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "export/errores.hpp"
#include "generator/genoma/catalogo.hpp"

namespace {

using comun::Json;
using forjador::PREFIJO_SENAL;
using forjador::senal;

// Returns the body after the shared prefix. An unknown family gives a marker text instead of
// dereferencing an empty optional, so the comparison fails with a readable message.
std::string pieza(std::string_view fam, const Json& p) {
    auto s = senal(fam, p);
    if (!s) return "<sin pieza>";
    EXPECT_TRUE(s->starts_with(PREFIJO_SENAL)) << fam;
    return s->substr(PREFIJO_SENAL.size());
}

TEST(Senal, PiezasExactas) {
    EXPECT_EQ(*senal("kama", {30}),
              "   bool A = (lado > 0);\n   double m[]; KAMA(C, 30, m);\n   return A ? Cruza(C, m, i) : "
              "Cruza(m, C, i);");

    // This family takes no parameters: an empty list, null, and surplus or fractional values must
    // all give the same text.
    const std::string vwap = pieza("vwap", Json::array());
    EXPECT_EQ(vwap, "   double w[]; VWAP(w);\n   return A ? Cruza(C, w, i) : Cruza(w, C, i);");
    EXPECT_EQ(pieza("vwap", nullptr), vwap);
    EXPECT_EQ(pieza("vwap", {0}), vwap);
    EXPECT_EQ(pieza("vwap", {5, 7.5, 9}), vwap);

    // Missing parameters read as 0.
    EXPECT_NE(pieza("keltner", {20}).find("EMA(C, 20, e); ATR(14, a); double k = 0.0;\n"), std::string::npos);
    // With an empty list both periods are written as 0, while the signal period 9 is fixed in the
    // piece and stays.
    EXPECT_EQ(pieza("macd", Json::array()),
              "   double a[], b[], m[], s[]; EMA(C, 0, a); EMA(C, 0, b); Restar(a, b, m); EMA(m, 9, s);\n"
              "   return A ? Cruza(m, s, i) : Cruza(s, m, i);");

    // Int and double literals in one piece, halves to even.
    EXPECT_EQ(pieza("boll", {20, 2}),
              "   double u[], m[], d[]; BBANDS(C, 20, 2.0, u, m, d); if(i < 1 || !ok(u[i]) || !ok(d[i]) || "
              "!ok(u[i-1]) || !ok(d[i-1])) return false;\n"
              "   return A ? (C[i-1] < d[i-1] && C[i] >= d[i]) : (C[i-1] > u[i-1] && C[i] <= u[i]);");
    // The same kind of input takes two forms: 14.5 becomes the integer period 14, and 20 becomes
    // the double literal 20.0.
    EXPECT_EQ(pieza("williams", {14.5, 20}),
              "   double w[]; WILLR(14, w); double lo = -100 + 20.0, hi = -20.0;\n"
              "   return A ? SubeSobre(w, lo, i) : BajaBajo(w, hi, i);");
    EXPECT_EQ(
        pieza("sar", {2, 20}),
        "   double x[]; SAR(2.0 / 100.0, 20.0 / 100.0, x);\n   return A ? Cruza(C, x, i) : Cruza(x, C, i);");
    EXPECT_TRUE(
        pieza("medias_triple", {5, 21, 61})
            .starts_with("   double a[], b[], d[]; EMA(C, 5, a); EMA(C, 21, b); EMA(C, 61, d); if(i < 1) "));

    // The run of 16 spaces before the trailing comment is part of the expected text, so
    // reformatting the piece breaks this check.
    const std::string interior = pieza("interior", {2});
    EXPECT_NE(interior.find("MinV(L, i - 3, n);" + std::string(16, ' ') + "// máximo y mínimo de n velas"),
              std::string::npos);
    EXPECT_TRUE(interior.starts_with("   int n = 2; if(i < n + 3) return false;\n"));
}

TEST(Senal, Fibonacci) {
    const std::string ruptura = pieza("fib_ruptura", {50, 2});
    EXPECT_TRUE(ruptura.starts_with(
        "   int n = 50, m2 = MathMax(2, n / 2); double r = 0.618; if(i < n + 3) return false;\n"));
    // The short side is written with its operands swapped, nv[0] > C[i], and the text must match
    // in that order too.
    EXPECT_TRUE(
        ruptura.ends_with("     }\n   return imp && (A ? (C[i] > nv[0] && C[i-1] <= nv[1]) : (nv[0] > C[i] "
                          "&& nv[1] <= C[i-1]));"));

    // The level index is truncated, not rounded: 2.9 selects index 2 and 0.618, where rounding
    // would reach index 3 and 0.786.
    const std::string rebote = pieza("fib_rebote", {50, 2.9});
    EXPECT_NE(rebote.find("double r = 0.618;"), std::string::npos);
    EXPECT_TRUE(
        rebote.ends_with("     }\n   return imp && (A ? (L[i] <= nv[0] && C[i] > nv[0] && C[i] > O[i]) : "
                         "(H[i] >= nv[0] && C[i] < nv[0] && C[i] < O[i]));"));
    // Both share the head up to the last line.
    EXPECT_EQ(ruptura.substr(0, ruptura.rfind("   return")), rebote.substr(0, rebote.rfind("   return")));

    // Indices 0 to 3 select 0.382, 0.5, 0.618 and 0.786. A missing index reads as 0, and one
    // outside the range throws rather than falling back to a level.
    EXPECT_NE(pieza("fib_rebote", {20, 0}).find("double r = 0.382;"), std::string::npos);
    EXPECT_NE(pieza("fib_rebote", {20, 1}).find("double r = 0.5;"), std::string::npos);
    EXPECT_NE(pieza("fib_ruptura", {20, 3}).find("double r = 0.786;"), std::string::npos);
    EXPECT_NE(pieza("fib_ruptura", {20}).find("double r = 0.382;"), std::string::npos);
    EXPECT_THROW(senal("fib_ruptura", {50, 4}), forjador::ErrorForjador);
    EXPECT_THROW(senal("fib_rebote", {50, -1}), forjador::ErrorForjador);
}

TEST(Senal, PatronesDeVelas) {
    // Builds the expected line from the bullish and bearish names. The sign of PATRON gives the
    // direction, which is why one name can serve both sides.
    const auto forma = [](const char* alcista, const char* bajista) {
        return "   return A ? PATRON(\"" + std::string(alcista) + "\", i) > 0 : PATRON(\"" + bajista +
               "\", i) < 0;";
    };
    EXPECT_EQ(pieza("patron", {3}), forma("HARAMI", "HARAMI"));
    // Truncation again: 3.7 stays on index 3, since rounding would give PIERCING.
    EXPECT_EQ(pieza("patron", {3.7}), forma("HARAMI", "HARAMI"));
    EXPECT_EQ(pieza("patron", Json::array()), forma("HAMMER", "SHOOTINGSTAR"));
    EXPECT_EQ(pieza("patron", {4}), forma("PIERCING", "DARKCLOUDCOVER"));
    EXPECT_EQ(pieza("envolvente", Json::array()), forma("ENGULFING", "ENGULFING"));
    EXPECT_EQ(pieza("vela_cinturon", {0}), forma("BELTHOLD", "BELTHOLD"));
    EXPECT_EQ(pieza("vela_martillo", {0}), forma("HAMMER", "SHOOTINGSTAR"));
    EXPECT_EQ(pieza("vela_soldados", {0}), forma("3WHITESOLDIERS", "3BLACKCROWS"));
    // Index 4 is the last one accepted here, so 5 checks the edge just past it.
    EXPECT_THROW(senal("patron", {7}), forjador::ErrorForjador);
    EXPECT_THROW(senal("patron", {5}), forjador::ErrorForjador);
}

TEST(Senal, FamiliaDesconocidaSinPieza) {
    EXPECT_FALSE(senal("xyz", {1, 2}));
    EXPECT_FALSE(senal("", Json::array()));
    // Family names are matched with case: "kama" has a piece and "KAMA" has none.
    EXPECT_FALSE(senal("KAMA", {30}));
}

TEST(Senal, ParametrosQueNoSonNumero) {
    EXPECT_THROW(senal("kama", {"treinta"}), forjador::ErrorForjador);
    EXPECT_THROW(senal("kama", 30), forjador::ErrorForjador);
    // A string that holds a number is accepted and gives the same piece as the number itself.
    EXPECT_EQ(*senal("kama", {"30"}), *senal("kama", {30}));
}

// The genome's catalogue and the pieces must not drift apart.
TEST(Senal, CadaFamiliaDelCatalogoTienePieza) {
    // "patron" has a piece but is added by hand because it does not come from SENALES. The sort
    // matters, as SOPORTADAS is compared element by element.
    std::vector<std::string> esperadas{"patron"};
    for (const auto& s : generador::SENALES) esperadas.emplace_back(s.clave);
    std::sort(esperadas.begin(), esperadas.end());
    EXPECT_EQ(forjador::SOPORTADAS(), esperadas);
    EXPECT_EQ(forjador::SOPORTADAS().size(), 54u);

    for (const auto& fam : forjador::SOPORTADAS()) {
        SCOPED_TRACE(fam);
        // One parameter list has to suit every family: 3 is a valid pattern index and 1 a valid
        // Fibonacci level, so neither throws.
        const auto s = senal(fam, {3, 1, 30});
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->starts_with(PREFIJO_SENAL));
        EXPECT_TRUE(s->ends_with(";"));
        EXPECT_EQ(s->find('$'), std::string::npos);
        EXPECT_EQ(s->find('\r'), std::string::npos);
    }
}

}  // namespace
