/*
 * Checks the series comparisons and the bar masks they produce against the same conditions
 * evaluated one bar at a time. Random series full of ties and NaN go both to the library call and
 * to a predicate that donde turns into the expected mask, and the two masks must be equal. Where a
 * path can be chosen, the check repeats for each one that is available. The remaining checks cover
 * shifts, negation, crossings, zone exits and turns, and the arguments that must be refused.
 */
#include "generator/lab/comparar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/azar.hpp"
#include "common/errores.hpp"
#include "generator/lab/condicion.hpp"
#include "generator/lab/eventos.hpp"
#include "generator/lab/series.hpp"
#include "testing/velas.hpp"

namespace {

using generador::Cmp;
using generador::Serie;
using generador::Via;
using motor::Barra;
using prueba::NaN;

// The reference meaning of a comparison. With NaN on either side all four cases give false, so
// mayor and menor_igual are not opposites: both fail on an undefined bar.
bool cumple(Cmp c, double x, double y) {
    switch (c) {
        case Cmp::mayor: return x > y;
        case Cmp::menor: return x < y;
        case Cmp::mayor_igual: return x >= y;
        case Cmp::menor_igual: return x <= y;
    }
    return false;
}

// Few distinct values, so ties and equal neighbours are common; NaN runs and constant stretches.
Serie aleatoria(std::size_t n, comun::Azar& g) {
    Serie r(n);
    // The header has no increment because the inner loop advances i. It takes at least one step
    // per pass, so the loop ends, and its own i < n check cuts a run that would pass the end.
    for (std::size_t i = 0; i < n;) {
        const double u = g.uniforme();
        const std::size_t largo = 1 + static_cast<std::size_t>(g.entero(0, 9));
        // One draw picks the shape: below 0.15 a NaN run, from 0.15 up to 0.3 a constant stretch,
        // otherwise a single bar. In that last case x is dropped and the bar draws its own value.
        const double x = u < 0.15 ? NaN : static_cast<double>(g.entero(-2, 2)) * 0.5;
        const bool tramo = u < 0.3;  // a NaN run or a constant stretch
        for (std::size_t k = 0; k < (tramo ? largo : 1) && i < n; ++k, ++i)
            r[i] = tramo ? x : (g.uniforme() < 0.1 ? NaN : static_cast<double>(g.entero(-2, 2)) * 0.5);
    }
    return r;
}

std::vector<Via> vias() {
    std::vector<Via> r;
    // Paths not available here are skipped, so the coverage of a run depends on the machine.
    for (Via v : {Via::escalar, Via::sse2, Via::avx2})
        if (generador::via_disponible(v)) r.push_back(v);
    return r;
}

const Cmp TODAS[] = {Cmp::mayor, Cmp::menor, Cmp::mayor_igual, Cmp::menor_igual};
// Lengths sit on and beside multiples of 64, where a mask word fills up or a new one starts. 1000
// is 15 * 64 + 40, which leaves the last word partly used; 0 and 1 have no previous bar.
const std::size_t LARGOS[] = {0, 1, 2, 3, 63, 64, 65, 127, 128, 129, 191, 192, 193, 1000};

// Every path, every comparison and pair of comparisons, against the bar-by-bar definition;
// the masks compare word for word, so a stray bit past the last bar fails too.
TEST(Comparar, CadaViaIgualALaDefinicionBarraABarra) {
    comun::Azar g(52);
    for (std::size_t n : LARGOS)
        for (int vuelta = 0; vuelta < 6; ++vuelta) {
            const Serie a = aleatoria(n, g), b = aleatoria(n, g);
            // The last round uses a NaN level, for which the expected masks are empty.
            const double nivel = vuelta == 5 ? NaN : static_cast<double>(g.entero(-2, 2)) * 0.5;
            for (Via v : vias())
                for (Cmp x : TODAS) {
                    SCOPED_TRACE("n=" + std::to_string(n) + " via=" + std::to_string(static_cast<int>(v)) +
                                 " op=" + std::to_string(static_cast<int>(x)));
                    const auto n_ = static_cast<Barra>(n);
                    EXPECT_EQ(generador::compara(a, x, b, v),
                              generador::donde(n_, [&](Barra i) { return cumple(x, a[i], b[i]); }));
                    EXPECT_EQ(generador::compara(a, x, nivel, v),
                              generador::donde(n_, [&](Barra i) { return cumple(x, a[i], nivel); }));
                    // cruces takes no comparison, so once per path is enough. Its expected value
                    // comes from the scalar paso, which the loop below compares with the
                    // definition.
                    if (x == Cmp::mayor) {
                        const auto [sube, baja] = generador::cruces(a, b, v);
                        EXPECT_EQ(sube, generador::paso(a, Cmp::mayor, Cmp::menor_igual, b, Via::escalar));
                        EXPECT_EQ(baja, generador::paso(a, Cmp::menor, Cmp::mayor_igual, b, Via::escalar));
                        const auto [arriba, abajo] = generador::cruces(a, nivel, v);
                        EXPECT_EQ(arriba, generador::paso(a, Cmp::mayor, Cmp::menor_igual, nivel, Via::escalar));
                        EXPECT_EQ(abajo, generador::paso(a, Cmp::menor, Cmp::mayor_igual, nivel, Via::escalar));
                    }
                    for (Cmp y : TODAS) {
                        // x applies to the current bar and y to the one before. The i > 0 test
                        // must come first: it leaves bar 0 unset and stops a[i - 1] from reading
                        // before the start.
                        EXPECT_EQ(generador::paso(a, x, y, b, v), generador::donde(n_, [&](Barra i) {
                                      return i > 0 && cumple(x, a[i], b[i]) && cumple(y, a[i - 1], b[i - 1]);
                                  }));
                        EXPECT_EQ(generador::paso(a, x, y, nivel, v), generador::donde(n_, [&](Barra i) {
                                      return i > 0 && cumple(x, a[i], nivel) && cumple(y, a[i - 1], nivel);
                                  }));
                    }
                }
        }
}

// A series against itself k bars back, a mask moved later and a negation, at every word edge.
TEST(Comparar, DesfasesYNegacionIgualesBarraABarra) {
    comun::Azar g(64);
    for (std::size_t n : LARGOS)
        for (int vuelta = 0; vuelta < 3; ++vuelta) {
            const Serie a = aleatoria(n, g), b = aleatoria(n, g);
            const auto n_ = static_cast<Barra>(n);
            const motor::Mascara m = generador::compara(a, Cmp::mayor, b);
            // Written as !(a > b) rather than a <= b, since a bar with NaN must be set in the
            // negation.
            EXPECT_EQ(generador::negar(m), generador::donde(n_, [&](Barra i) { return !(a[i] > b[i]); }));
            // 64 moves a mask by exactly one word and 65 by a word and a bit: bar 0 lands on bar
            // 65. With k at or above n nothing remains set.
            for (std::int64_t k : {0, 1, 5, 10, 63, 64, 65, 128, 200}) {
                SCOPED_TRACE("n=" + std::to_string(n) + " k=" + std::to_string(k));
                EXPECT_EQ(generador::atrasar(m, k), generador::donde(n_, [&](Barra i) { return i >= k && m[i - k]; }));
                // A shift of 0 is valid for atrasar, but compara_atras refuses it, as checked
                // after the loops.
                if (k == 0) continue;
                for (Via v : vias())
                    for (Cmp x : TODAS)
                        EXPECT_EQ(generador::compara_atras(a, x, k, v),
                                  generador::donde(n_, [&](Barra i) { return i >= k && cumple(x, a[i], a[i - k]); }));
            }
        }
    EXPECT_THROW(generador::compara_atras(Serie{1, 2}, Cmp::mayor, 0), comun::ErrorValor);
    EXPECT_THROW(generador::atrasar(motor::Mascara(3), -1), comun::ErrorValor);
}

// The laboratory's crossings, zone exits and turns keep their bar-by-bar meaning.
TEST(Comparar, CrucesZonasYGirosComoAntes) {
    comun::Azar g(7);
    for (std::size_t n : LARGOS)
        for (int vuelta = 0; vuelta < 4; ++vuelta) {
            SCOPED_TRACE("n=" + std::to_string(n));
            const Serie a = aleatoria(n, g), b = aleatoria(n, g);
            const auto n_ = static_cast<Barra>(n);
            const double L = 0.5;
            auto cruce = [&](auto x, auto y) {
                // & binds tighter than &&, so i > 0 still guards both reads of the previous bar.
                return generador::donde(n_, [&](Barra i) { return i > 0 && (x(i) > y(i)) & (x(i - 1) <= y(i - 1)); });
            };
            auto A = [&](Barra i) { return a[i]; };
            auto B = [&](Barra i) { return b[i]; };
            // Lets a constant level stand in for a series in cruce. 0.5 is a value the random
            // series can take, so ties with the level are exercised.
            auto K = [&](Barra) { return L; };
            EXPECT_EQ(generador::cruza(a, b), cruce(A, B));
            EXPECT_EQ(generador::cruza(b, a), cruce(B, A));
            EXPECT_EQ(generador::cruza(a, L), cruce(A, K));
            // With the level first, the crossing is the level rising over the series, that is, the
            // series falling below it.
            EXPECT_EQ(generador::cruza(L, a), cruce(K, A));
            EXPECT_EQ(generador::cruces(a, b), std::pair(cruce(A, B), cruce(B, A)));
            EXPECT_EQ(generador::cruces(a, L), std::pair(cruce(A, K), cruce(K, A)));
            // The equality sits on the current bar here, unlike in cruza. Going from 0 to 0.5
            // leaves the zone but is no crossing; from 0.5 to 1 is a crossing but no exit.
            EXPECT_EQ(generador::sale_zona_baja(a, L),
                      generador::donde(n_, [&](Barra i) { return i > 0 && (a[i - 1] < L) & (a[i] >= L); }));
            EXPECT_EQ(generador::sale_zona_alta(a, L),
                      generador::donde(n_, [&](Barra i) { return i > 0 && (a[i - 1] > L) & (a[i] <= L); }));
            // A turn is a change of sign with zero counted on the earlier side: in 0.5, 0, -0.5
            // the downward turn falls on the third bar only.
            EXPECT_EQ(generador::gira(a, 1),
                      generador::donde(n_, [&](Barra i) { return i > 0 && (a[i] > 0) & (a[i - 1] <= 0); }));
            EXPECT_EQ(generador::gira(a, -1),
                      generador::donde(n_, [&](Barra i) { return i > 0 && (a[i] < 0) & (a[i - 1] >= 0); }));
        }
}

// Series of 3 and 2 bars have no common bar count, so each of these calls must throw instead of
// comparing only the shared bars.
TEST(Comparar, LargosDistintosFallan) {
    const Serie a{1, 2, 3}, b{1, 2};
    EXPECT_THROW(generador::compara(a, Cmp::mayor, b), comun::ErrorValor);
    EXPECT_THROW(generador::paso(a, Cmp::mayor, Cmp::menor_igual, b), comun::ErrorValor);
    EXPECT_THROW(generador::cruza(a, b), comun::ErrorValor);
    EXPECT_THROW(generador::cruces(a, b), comun::ErrorValor);
}

}  // namespace
