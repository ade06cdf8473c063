/*
 * Pins the building blocks that signals are made of: the lag ant, the rolling extremes rmax and
 * rmin, and the upward crossing cruza. Small tables with results worked by hand fix the treatment
 * of NaN, ties, fractional windows and short series. A long random series then compares the
 * rolling extremes with a direct scan of each window. The helpers at the top turn masks into plain
 * vectors and back, so expected values can be written as lists.
 */
#include "common/azar.hpp"
#include "generator/lab/series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "testing/velas.hpp"

namespace {

using generador::Serie;
using prueba::NaN;

// Equal element by element, NaN equal to NaN.
void igual(const Serie& obtenido, const Serie& esperado) {
    // An assertion that fails here leaves only this helper, but that is enough to keep the loop
    // from reading past the shorter series.
    ASSERT_EQ(obtenido.size(), esperado.size());
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        // NaN differs from itself under EXPECT_EQ, so undefined bars need their own check.
        if (std::isnan(esperado[i]))
            EXPECT_TRUE(std::isnan(obtenido[i])) << "bar " << i << " is " << obtenido[i];
        else
            EXPECT_EQ(obtenido[i], esperado[i]) << "bar " << i;
    }
}

// Unpacks a mask into a vector that can be compared with a braced list and printed bar by bar on
// failure.
std::vector<bool> bits(const motor::Mascara& m) {
    std::vector<bool> r;
    for (motor::Barra i = 0; i < m.size(); ++i) r.push_back(m[i]);
    return r;
}

// The inverse of bits; it lets the tables pass truth values where a series is accepted, read as
// 1.0 and 0.0.
motor::Mascara mascara(const std::vector<bool>& x) {
    motor::Mascara m(static_cast<motor::Barra>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) m.poner(static_cast<motor::Barra>(i), x[i]);
    return m;
}

struct CasoNumerico {
    const char* nombre;
    // Held as a function so the call runs inside the loop, under the trace that names its case.
    std::function<Serie()> calcular;
    Serie esperado;
};

TEST(Series, CasosNumericos) {
    // ant moves values k bars later and leaves the first k undefined, or the whole series when k
    // reaches its length. A rolling window gives NaN until it is full and while it holds a NaN:
    // for 1, NaN, 2, 5 with n = 2, bars 1 and 2 both include the NaN, and bar 3 sees 2 and 5, so
    // the maximum is 5.
    const CasoNumerico casos[] = {
        {"ant [1,2,3]", [] { return generador::ant(Serie{1, 2, 3}); }, {NaN, 1, 2}},
        {"ant k=2", [] { return generador::ant(Serie{1, 2, 3}, 2); }, {NaN, NaN, 1}},
        {"ant k=3", [] { return generador::ant(Serie{1, 2, 3}, 3); }, {NaN, NaN, NaN}},
        {"ant k=5", [] { return generador::ant(Serie{1, 2, 3}, 5); }, {NaN, NaN, NaN}},
        {"ant of truth", [] { return generador::ant(mascara({true, false, true})); }, {NaN, 1.0, 0.0}},
        {"ant keeps NaN", [] { return generador::ant(Serie{NaN, 2, 3}); }, {NaN, NaN, 2}},
        {"rmax n=2", [] { return generador::rmax(Serie{1, 3, 2, 5}, 2); }, {NaN, 3, 3, 5}},
        {"rmin n=2", [] { return generador::rmin(Serie{1, 3, 2, 5}, 2); }, {NaN, 1, 2, 2}},
        {"rmax NaN in window", [] { return generador::rmax(Serie{1, NaN, 2, 5}, 2); }, {NaN, NaN, NaN, 5}},
        {"rmin NaN in window", [] { return generador::rmin(Serie{1, NaN, 2, 5}, 2); }, {NaN, NaN, NaN, 2}},
        {"rmax n=2.9 acts as 2", [] { return generador::rmax(Serie{1, 3, 2, 5}, 2.9); }, {NaN, 3, 3, 5}},
        {"rmax n beyond length", [] { return generador::rmax(Serie{1, 2}, 3); }, {NaN, NaN}},
        {"rmax n=1 is the series", [] { return generador::rmax(Serie{4, NaN, 2}, 1); }, {4, NaN, 2}},
        {"rmax window of 3 slides", [] { return generador::rmax(Serie{5, 4, 3, 2, 6, 1}, 3); },
         {NaN, NaN, 5, 4, 6, 6}},
        {"rmin window of 3 slides", [] { return generador::rmin(Serie{1, 2, 3, 4, 0, 5}, 3); },
         {NaN, NaN, 1, 2, 0, 0}},
        {"rmax after a NaN needs n defined", [] { return generador::rmax(Serie{1, 2, NaN, 3, 1, 2}, 2); },
         {NaN, 2, NaN, NaN, 3, 2}},
        {"rmax of truth", [] { return generador::rmax(mascara({false, true, false, false}), 2); }, {NaN, 1, 1, 0}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        igual(caso.calcular(), caso.esperado);
    }
}

// One crossing question: does a pass from at or below b to strictly above it, bar by bar.
struct CasoCruce {
    const char* nombre;
    Serie a, b;
    std::vector<bool> esperado;
};

TEST(Series, Cruces) {
    // An event needs a <= b on the bar before and a > b on the bar itself, with all four values
    // defined. In the undefined level case bar 1 has no level and bar 2 has no rise, so the first
    // event is bar 3, where a goes from 1 to 3 across 2.
    const CasoCruce casos[] = {
        {"crosses", {1, 2}, {2, 1}, {false, true}},
        {"equal on the bar before counts as not above", {1, 2}, {1, 1}, {false, true}},
        {"equal at the bar is no crossing", {1, 1}, {2, 1}, {false, false}},
        {"already above", {3, 4}, {2, 3}, {false, false}},
        {"first defined value already above", {NaN, 3, 4}, {2, 2, 2}, {false, false, false}},
        {"first defined value below, then above", {NaN, 1, 3}, {2, 2, 2}, {false, false, true}},
        {"undefined level", {1, 3, 1, 3}, {2, NaN, 2, 2}, {false, false, false, true}},
        {"down then up again", {1, 3, 1, 3}, {2, 2, 2, 2}, {false, true, false, true}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(bits(generador::cruza(caso.a, caso.b)), caso.esperado);
    }
}

TEST(Series, CruceConNivelFijo) {
    // A level given as a number acts as the series that holds it at every bar; downwards
    // swaps the arguments.
    const Serie x{NaN, 1, 3, 2, 2, 1, 3};
    EXPECT_EQ(bits(generador::cruza(x, 2.0)), bits(generador::cruza(x, Serie(x.size(), 2.0))));
    EXPECT_EQ(bits(generador::cruza(2.0, x)), bits(generador::cruza(Serie(x.size(), 2.0), x)));
    EXPECT_EQ(bits(generador::cruza(x, 2.0)), (std::vector<bool>{false, false, true, false, false, false, true}));
    EXPECT_EQ(bits(generador::cruza(2.0, x)), (std::vector<bool>{false, false, false, false, false, true, false}));
}

TEST(Series, RechazaArgumentosImposibles) {
    EXPECT_THROW(generador::ant(Serie{1, 2}, 0), comun::ErrorValor);
    // The window is truncated before the check, so 0.9 becomes 0 and is refused, while 2.9 is a
    // valid 2.
    EXPECT_THROW(generador::rmax(Serie{1, 2}, 0.9), comun::ErrorValor);
    EXPECT_THROW(generador::rmin(Serie{1, 2}, -3), comun::ErrorValor);
    EXPECT_THROW(generador::cruza(Serie{1, 2}, Serie{1}), comun::ErrorValor);
}

TEST(Series, VentanasIgualesALaCuentaDirecta) {
    // The monotonic queue against the plain scan, over a walk with scattered NaN.
    comun::Azar g(7);
    Serie x(3000);
    // Rounding to whole numbers from 0 to 50 produces many ties, which the queue must handle when
    // equal values enter and leave. With about 1% NaN, roughly 0.99^52, or 59%, of the widest
    // windows are still fully defined.
    for (auto& v : x) v = g.uniforme() < 0.01 ? NaN : std::round(g.uniforme() * 50);
    for (double n : {1.0, 2.0, 7.0, 26.0, 52.0}) {
        SCOPED_TRACE(n);
        const Serie alto = generador::rmax(x, n), bajo = generador::rmin(x, n);
        const auto w = static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < x.size(); ++i) {
            double mx = NaN, mn = NaN;
            // The first full window ends at bar w - 1. The guard also keeps the unsigned start i +
            // 1 - w from wrapping around.
            if (i + 1 >= w) {
                mx = -INFINITY, mn = INFINITY;
                for (std::size_t j = i + 1 - w; j <= i; ++j) {
                    // The explicit test is needed because std::max(mx, NaN) returns mx, so the
                    // scan would silently skip the undefined bar.
                    if (std::isnan(x[j])) {
                        mx = mn = NaN;
                        break;
                    }
                    mx = std::max(mx, x[j]), mn = std::min(mn, x[j]);
                }
            }
            // mx and mn become NaN together, so testing one of them covers both.
            if (std::isnan(mx)) {
                ASSERT_TRUE(std::isnan(alto[i]) && std::isnan(bajo[i])) << i;
            } else {
                ASSERT_EQ(alto[i], mx) << i;
                ASSERT_EQ(bajo[i], mn) << i;
            }
        }
    }
}

}  // namespace
