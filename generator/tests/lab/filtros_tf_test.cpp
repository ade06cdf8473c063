// Filters on a higher time frame: which higher bar each base bar sees, and the stored masks.
#include <gtest/gtest.h>

#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/tests/fixtura_lab.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;
using fixtura::HORA;
using fixtura::T2024;
using motor::Barra;

constexpr std::int64_t MEDIA_HORA = HORA / 2;

// Start of the higher bar each base bar sees (-1 for none).
std::vector<std::int64_t> vistas(const motor::Datos& D, const char* tf) {
    const auto sup = generador::superior(D, tf);
    const auto j = generador::visibles(D.ts, sup->fin);
    std::vector<std::int64_t> r;
    for (auto x : j) r.push_back(x < 0 ? -1 : sup->S->ts[x]);
    return r;
}

TEST(FiltrosSuperiores, QueBarraSuperiorVe) {
    // Two days of round UTC hours, around the clock.
    const auto D = fixtura::datos(prueba::paseo_con_eventos(48));
    const auto cuatro = vistas(*D, "4h"), dia = vistas(*D, "1d");
    const std::int64_t D2 = T2024 + fixtura::DIA;
    struct Caso {
        Barra barra;
        std::int64_t en_4h, en_1d;
    } casos[] = {
        {0, -1, -1},  // nothing closed yet
        {2, -1, -1},
        {3, T2024, -1},  // ends at 04:00 with its own bin
        {7, T2024 + 4 * HORA, -1},
        {23, T2024 + 20 * HORA, T2024},  // 23:00 ends the UTC day
        {24, T2024 + 20 * HORA, T2024},  // 00:00 .. 02:00 see the bin of 20:00
        {26, T2024 + 20 * HORA, T2024},
        {27, D2, T2024},
        {46, D2 + 16 * HORA, T2024},
        {47, D2 + 20 * HORA, D2},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.barra);
        EXPECT_EQ(cuatro[caso.barra], caso.en_4h);
        EXPECT_EQ(dia[caso.barra], caso.en_1d);
    }
    // The higher candles are the bins' own: open of the first bar, close of the last.
    const auto sup = generador::superior(*D, "4h");
    EXPECT_EQ(sup->S->n, 12);
    EXPECT_EQ(sup->S->o[1], D->o[4]);
    EXPECT_EQ(sup->S->c[1], D->c[7]);
    EXPECT_EQ(sup->fin[1], T2024 + 8 * HORA);
    EXPECT_EQ(generador::superior(*D, "4h"), sup);
}

TEST(FiltrosSuperiores, MediasHorasYBinSinTerminar) {
    // Base bars at half hours from 08:30 to 22:30 UTC: the bin of 20:00 never ends in the data.
    const auto D = fixtura::datos(prueba::paseo_con_eventos(15, 7, T2024 + 8 * HORA + MEDIA_HORA));
    const auto v = vistas(*D, "4h");
    EXPECT_EQ(v[5], T2024 + 8 * HORA);    // 13:30 ends 14:30: the bin of 08:00 .. 12:00
    EXPECT_EQ(v[6], T2024 + 8 * HORA);    // 14:30 ends 15:30: 12:00 .. 16:00 still open
    EXPECT_EQ(v[7], T2024 + 12 * HORA);   // 15:30 ends 16:30
    EXPECT_EQ(v[14], T2024 + 16 * HORA);  // 22:30, inside the unfinished last bin
    const auto sup = generador::superior(*D, "4h");
    EXPECT_EQ(sup->S->ts.back(), T2024 + 20 * HORA);
    EXPECT_EQ(sup->fin.back(), T2024 + 24 * HORA);
}

TEST(FiltrosSuperiores, HuecoDeFinDeSemanaYPocasBarras) {
    // Friday 2024-01-05 around the clock, then Monday 2024-01-08.
    const std::int64_t viernes = T2024 + 4 * fixtura::DIA, lunes = T2024 + 7 * fixtura::DIA;
    std::vector<std::int64_t> ts;
    for (int h = 0; h < 24; ++h) ts.push_back(viernes + h * HORA);
    for (int h = 0; h < 6; ++h) ts.push_back(lunes + h * HORA);
    const std::vector<double> c(ts.size(), 100);
    const auto D = fixtura::datos(fixtura::velas(ts, c, c, c, c));
    const auto v = vistas(*D, "4h");
    EXPECT_EQ(generador::superior(*D, "4h")->S->n, 8);  // the weekend bins are dropped
    EXPECT_EQ(v[24], viernes + 20 * HORA);
    EXPECT_EQ(v[26], viernes + 20 * HORA);
    EXPECT_EQ(v[27], lunes);

    // Two base bars: no typical bar length, so a bar sees only bins closed by its start.
    const std::vector<std::int64_t> dos = {T2024 + 3 * HORA, T2024 + 8 * HORA};
    const std::vector<std::int64_t> fin = {T2024 + 4 * HORA, T2024 + 8 * HORA};
    EXPECT_EQ(generador::visibles(dos, fin), (std::vector<std::int64_t>{-1, 1}));
}

TEST(FiltrosSuperiores, DireccionAntesDeMapearYMascarasGuardadas) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(200));
    // With sobre false the higher bars without ATR are all true; base bars before the first
    // higher bar closes stay false.
    const Json f = {{"t", "vela_grande"}, {"sobre", false}, {"tf", "4h"}};
    const auto m = generador::filtro_sup(*D, f);
    ASSERT_EQ(m->size(), D->n);
    EXPECT_EQ(m->siguiente(0, D->n), 3);
    for (Barra i = 3; i < 4 * 14; ++i) EXPECT_TRUE((*m)[i]) << i;

    // Keys in another order share the stored mask; another direction or frame does not.
    const Json otro_orden = Json::parse(R"({"tf": "4h", "sobre": false, "t": "vela_grande"})");
    EXPECT_EQ(generador::filtro_sup(*D, otro_orden), m);
    const Json al_reves = {{"t", "vela_grande"}, {"sobre", true}, {"tf", "4h"}};
    EXPECT_NE(generador::filtro_sup(*D, al_reves), m);
    const Json diario = {{"t", "vela_grande"}, {"sobre", false}, {"tf", "1d"}};
    EXPECT_NE(generador::filtro_sup(*D, diario), m);

    // The mapped mask is the higher mask at the visible bar.
    const auto sup = generador::superior(*D, "4h");
    const motor::Mascara v = generador::filtro(*sup->S, {{"t", "vela_grande"}, {"sobre", true}});
    const auto j = generador::visibles(D->ts, sup->fin);
    const auto m2 = generador::filtro_sup(*D, al_reves);
    for (Barra i = 0; i < D->n; ++i) EXPECT_EQ((*m2)[i], j[i] >= 0 && v[j[i]]) << i;
}

TEST(FiltrosSuperiores, MarcoDesconocido) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(50));
    EXPECT_THROW(generador::filtro_sup(*D, {{"t", "vela_grande"}}), comun::ErrorClave);
    EXPECT_THROW(generador::filtro_sup(*D, {{"t", "vela_grande"}, {"tf", "1m"}}), comun::ErrorClave);
    EXPECT_THROW(generador::filtro_sup(*D, {{"t", "rsi_zona"}, {"tf", "4h"}}), comun::ErrorClave);
    // A failure stores nothing: the same gene fails again.
    EXPECT_THROW(generador::filtro_sup(*D, {{"t", "rsi_zona"}, {"tf", "4h"}}), comun::ErrorClave);
}

}  // namespace
