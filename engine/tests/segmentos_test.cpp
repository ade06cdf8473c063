/*
 * Checks how the time span of one or more markets is cut into consecutive segments: t0 to corte,
 * corte to tr, and a final reserve from tr to tb. Times are nanoseconds, and tb is one past the
 * last bar, so the end is exclusive.
 */
#include <gtest/gtest.h>

#include "engine/segmentos.hpp"

namespace {

using motor::cortar_segmentos;
using motor::Segmentos;
using motor::Tramo;

constexpr std::int64_t DIA = 86400LL * 1000000000LL;
constexpr std::int64_t INICIO = 1262304000LL * 1000000000LL;  // 2010-01-01 UTC

TEST(Segmentos, DiezAnosDejanUnaReservaDe91Dias) {
    const Tramo t{INICIO, INICIO + 3652 * DIA};
    const Segmentos s = cortar_segmentos({&t, 1});
    EXPECT_EQ(s.t0, INICIO);
    EXPECT_EQ(s.tr, t.fin - 91 * DIA);
    // Repeats the product in double and its truncation, since the comparison is exact to the
    // nanosecond.
    EXPECT_EQ(s.corte, INICIO + static_cast<std::int64_t>(static_cast<double>(s.tr - INICIO) * 0.7));
    EXPECT_EQ(s.tb, t.fin + 1);  // the last bar falls inside the reserve
    EXPECT_LT(s.t0, s.corte);
    EXPECT_LT(s.corte, s.tr);
}

// With 120 days the reserve is half, 60 days, not 91; the cut is then 0.7 * 60 = 42 days in.
TEST(Segmentos, HistoriaCortaDejaLaMitadDeReserva) {
    const Tramo t{INICIO, INICIO + 120 * DIA};
    const Segmentos s = cortar_segmentos({&t, 1});
    EXPECT_EQ(s.tr, INICIO + 60 * DIA);
    EXPECT_EQ(s.corte, INICIO + 42 * DIA);
    EXPECT_EQ(s.tb, INICIO + 120 * DIA + 1);
}

TEST(Segmentos, DosMercadosTomanElInicioMasTempranoYElFinMasTardio) {
    // The first market ends last and the second starts first, so neither alone gives both bounds.
    const Tramo tramos[] = {{INICIO + 400 * DIA, INICIO + 3000 * DIA}, {INICIO, INICIO + 2000 * DIA}};
    const Segmentos s = cortar_segmentos(tramos);
    EXPECT_EQ(s.t0, INICIO);
    EXPECT_EQ(s.tr, INICIO + (3000 - 91) * DIA);
    EXPECT_EQ(s.tb, INICIO + 3000 * DIA + 1);
    // The same members in the other order cut the same segments.
    const Tramo al_reves[] = {tramos[1], tramos[0]};
    EXPECT_EQ(cortar_segmentos(al_reves), s);
}

TEST(Segmentos, SinMiembrosEsUnError) {
    EXPECT_THROW(cortar_segmentos({}), std::exception);
}

}  // namespace
