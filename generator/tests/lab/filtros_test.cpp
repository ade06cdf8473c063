// Filter masks on the strategy's own time frame: the direction rules, the undefined start of
// each indicator and the New-York clock.
#include "generator/lab/filtros.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/azar.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/textos.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "generator/tests/fixtura_lab.hpp"
#include "testing/velas.hpp"
#include "ta/ta.hpp"

namespace {

using comun::Json;
using motor::Barra;
using motor::Mascara;

std::vector<Barra> verdaderas(const Mascara& m) {
    std::vector<Barra> r;
    m.recorrer(0, m.size(), [&](Barra i) { r.push_back(i); });
    return r;
}
using Barras = std::vector<Barra>;

Mascara filtro(const motor::Datos& D, Json f) {
    return generador::filtro(D, f);
}

TEST(Filtros, TodosLosTiposDanUnaMascaraDelLargo) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(600));
    const Json genes = Json::parse(R"([
        {"t": "tendencia", "n": 50}, {"t": "media_sube", "n": 20}, {"t": "medias_alineadas"},
        {"t": "di_dir"}, {"t": "macd_signo"}, {"t": "supertrend_dir"}, {"t": "nube"},
        {"t": "pendiente_f", "n": 20}, {"t": "roc", "n": 10}, {"t": "rsi_zona", "n": 14, "lim": 50},
        {"t": "estoc_zona", "n": 14, "lim": 50}, {"t": "cci_zona", "n": 20, "lim": -50},
        {"t": "adx", "lim": 20}, {"t": "volatilidad"}, {"t": "atr_sube"}, {"t": "bb_ancho"},
        {"t": "vela_grande"}, {"t": "zona_fib", "n": 30}, {"t": "cerca_maximo", "n": 20, "pct": 2},
        {"t": "sobre_pivote"}, {"t": "vela_previa"}, {"t": "racha", "n": 2},
        {"t": "volumen_alto", "k": 1.5}, {"t": "obv_tendencia"}, {"t": "mfi_zona", "lim": 50},
        {"t": "sobre_vwap"}, {"t": "dia", "dias": [0, 2]}, {"t": "mes", "meses": [1]},
        {"t": "hora", "desde": 0, "hasta": 3}])");
    ASSERT_EQ(genes.size(), 29u);
    for (const Json& g : genes) {
        SCOPED_TRACE(g.dump());
        for (bool sobre : {true, false}) {
            Json f = g;
            f["sobre"] = sobre;
            const Mascara m = filtro(*D, f);
            EXPECT_EQ(m.size(), D->n);
            // Over 600 bars of a random walk every kind lets some bars through and stops others.
            EXPECT_GT(m.contar(), 0);
            EXPECT_LT(m.contar(), D->n);
        }
    }
}

TEST(Filtros, LaTablaEsLaDelCatalogoYUnTipoDesconocidoFalla) {
    std::vector<std::string_view> catalogo;
    for (const auto& f : generador::FILTROS) catalogo.push_back(f.clave);
    std::vector<std::string_view> tabla = generador::filtros_conocidos();
    std::ranges::sort(catalogo);
    std::ranges::sort(tabla);
    EXPECT_EQ(tabla, catalogo);

    const auto D = fixtura::datos(prueba::paseo_con_eventos(300));
    try {
        filtro(*D, {{"t", "horas"}, {"desde", 0}, {"hasta", 3}});
        ADD_FAILURE() << "an unknown kind gave a mask";
    } catch (const comun::ErrorValor& e) {
        EXPECT_EQ(std::string(e.what()), std::string(generador::textos::FILTRO_DESCONOCIDO) + "horas");
    }
}

TEST(Filtros, ComplementoYOpuesto) {
    // Constant closes equal their average: "tendencia" is false at every bar with sobre and
    // true at every bar without it (also before the average is defined).
    const auto plano = fixtura::cierres(std::vector<double>(300, 100));
    EXPECT_EQ(filtro(*plano, {{"t", "tendencia"}, {"n", 20}}).contar(), 0);
    EXPECT_EQ(filtro(*plano, {{"t", "tendencia"}, {"n", 20}, {"sobre", false}}).contar(), 300);
    EXPECT_EQ(filtro(*plano, {{"t", "tendencia"}, {"n", 20}, {"sobre", 0}}).contar(), 300);
    EXPECT_EQ(filtro(*plano, {{"t", "tendencia"}, {"n", 20}, {"sobre", nullptr}}).contar(), 300);

    // A rising line: the three averages align from bar 199, the 200-bar one's first value.
    std::vector<double> sube(300);
    for (int i = 0; i < 300; ++i) sube[i] = 100 + i;
    const auto D = fixtura::cierres(sube);
    const Mascara al = filtro(*D, {{"t", "medias_alineadas"}});
    EXPECT_EQ(al.siguiente(0, 300), 199);
    EXPECT_EQ(al.contar(), 101);
    EXPECT_EQ(filtro(*D, {{"t", "medias_alineadas"}, {"sobre", false}}).contar(), 0);
}

// The kinds whose second direction is the negation: the two split every bar between them,
// the undefined start and the last partial word included; the shifted ones hold their first
// bars only without sobre. Lengths at and around word edges.
TEST(Filtros, ComplementosRepartenCadaBarra) {
    const Json genes = Json::parse(R"([
        {"t": "tendencia", "n": 50}, {"t": "media_sube", "n": 20}, {"t": "di_dir"}, {"t": "macd_signo"},
        {"t": "pendiente_f", "n": 20}, {"t": "roc", "n": 10}, {"t": "volatilidad"}, {"t": "atr_sube"},
        {"t": "bb_ancho"}, {"t": "vela_grande"}, {"t": "vela_previa"}, {"t": "obv_tendencia"}])");
    for (std::size_t n : {127u, 128u, 129u, 700u}) {
        const auto D = fixtura::datos(prueba::paseo_con_eventos(n));
        for (const Json& g : genes) {
            SCOPED_TRACE(g.dump() + " n=" + std::to_string(n));
            Json contra = g;
            contra["sobre"] = false;
            const Mascara a = filtro(*D, g), b = filtro(*D, contra);
            for (Barra i = 0; i < D->n; ++i) ASSERT_NE(a[i], b[i]) << i;
            EXPECT_EQ(a.contar() + b.contar(), D->n);
        }
        const auto& atr = D->atr;
        const Mascara sube = filtro(*D, {{"t", "atr_sube"}});
        for (Barra i = 0; i < D->n; ++i) EXPECT_EQ(sube[i], i >= 10 && atr[i] > atr[i - 10]) << i;
        const Mascara previa = filtro(*D, {{"t", "vela_previa"}});
        for (Barra i = 0; i < D->n; ++i) EXPECT_EQ(previa[i], i > 0 && D->c[i - 1] > D->o[i - 1]) << i;
    }
}

TEST(Filtros, IndefinidoEsFalsoEnAmbasDirecciones) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(800));
    struct Caso {
        Json gen;
        Barra primera;  // first bar where a direction can be true
    } casos[] = {
        {{{"t", "rsi_zona"}, {"n", 14}, {"lim", 50}}, 14},
        {{{"t", "nube"}}, 51},
        {{{"t", "supertrend_dir"}}, 11},
        {{{"t", "medias_alineadas"}}, 199},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.gen.dump());
        Json contra = caso.gen;
        contra["sobre"] = false;
        const Mascara a = filtro(*D, caso.gen), b = filtro(*D, contra);
        Mascara ambos = a;
        ambos &= b;
        EXPECT_EQ(ambos.contar(), 0);
        EXPECT_GE(std::min(a.siguiente(0, D->n), b.siguiente(0, D->n)), caso.primera);
    }
    // Supertrend: where the direction is still 0 neither side passes.
    const auto d = generador::supertrend(*D, 10, 3.0);
    const Mascara arriba = filtro(*D, {{"t", "supertrend_dir"}}),
                  abajo = filtro(*D, {{"t", "supertrend_dir"}, {"sobre", false}});
    for (Barra i = 0; i < D->n; ++i) {
        EXPECT_EQ(arriba[i], (*d)[i] > 0) << i;
        EXPECT_EQ(abajo[i], (*d)[i] < 0) << i;
    }
    // The cloud from bar 51 to 76 is span A alone.
    const auto x = generador::ichimoku(*D);
    const Mascara nube = filtro(*D, {{"t", "nube"}});
    for (Barra i = 51; i < 77; ++i) EXPECT_EQ(nube[i], D->c[i] > x->a[i]) << i;
}

TEST(Filtros, MedianasDeCienBarras) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(400));
    struct Caso {
        const char* t;
        Barra ultima_indefinida;
    } casos[] = {{"volatilidad", 112}, {"bb_ancho", 117}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.t);
        const Mascara si = filtro(*D, {{"t", caso.t}}), no = filtro(*D, {{"t", caso.t}, {"sobre", false}});
        for (Barra i = 0; i <= caso.ultima_indefinida; ++i) {
            EXPECT_FALSE(si[i]) << i;
            EXPECT_TRUE(no[i]) << i;
        }
        for (Barra i = caso.ultima_indefinida + 1; i < D->n; ++i) EXPECT_NE(si[i], no[i]) << i;
    }
    // Even windows average the two middle values; a NaN spoils every window holding it.
    const std::vector<double> x = {3, 1, 4, 1, 5, std::nan(""), 2, 6, 5, 3};
    const auto med = generador::mediana_movil(x, 4);
    EXPECT_TRUE(std::isnan(med[2]));
    EXPECT_DOUBLE_EQ(med[3], 2.0);  // 1 1 3 4
    EXPECT_DOUBLE_EQ(med[4], 2.5);  // 1 1 4 5
    for (int i = 5; i < 9; ++i) EXPECT_TRUE(std::isnan(med[i])) << i;
    EXPECT_DOUBLE_EQ(med[9], 4.0);  // 2 3 5 6

    // Against sorting each window afresh: values with many ties, odd and even windows.
    comun::Azar g(4);
    std::vector<double> y(3000);
    for (double& v : y) v = static_cast<double>(g.indice(40)) / 4;
    y[1700] = std::nan("");
    for (std::size_t w : {1u, 2u, 7u, 100u}) {
        SCOPED_TRACE(w);
        const auto rapida = generador::mediana_movil(y, w);
        for (std::size_t i = 0; i < y.size(); ++i) {
            std::vector<double> ventana;
            for (std::size_t j = i + 1 >= w ? i + 1 - w : 0; j <= i; ++j) ventana.push_back(y[j]);
            const bool definida = ventana.size() == w && std::none_of(ventana.begin(), ventana.end(), [](double v) { return std::isnan(v); });
            if (!definida) {
                ASSERT_TRUE(std::isnan(rapida[i])) << i;
                continue;
            }
            std::sort(ventana.begin(), ventana.end());
            ASSERT_EQ(rapida[i], w % 2 ? ventana[w / 2] : (ventana[w / 2 - 1] + ventana[w / 2]) / 2) << i;
        }
    }
}

TEST(Filtros, EjemplosDeNiveles) {
    // zona_fib: highs 10, 12, 11 and lows 8, 9, 10; at bar 2 the zone is 9.528 .. 10.472.
    const auto F =
        fixtura::datos(fixtura::velas(fixtura::horas(3), {9, 10, 10}, {10, 12, 11}, {8, 9, 10}, {9, 10, 10}));
    EXPECT_EQ(verdaderas(filtro(*F, {{"t", "zona_fib"}, {"n", 3}})), (Barras{2}));
    EXPECT_EQ(verdaderas(filtro(*F, {{"t", "zona_fib"}, {"n", 3}, {"sobre", false}})), (Barras{2}));

    // cerca_maximo, pct 2: a 20-bar high of 100 and a close of 98; a 20-bar low of 50 and 51.
    std::vector<double> h(20, 99), l(20, 60), c(20, 70);
    h[0] = 100;
    l[0] = 50;
    c[19] = 98;
    const auto A = fixtura::datos(fixtura::velas(fixtura::horas(20), c, h, l, c));
    EXPECT_EQ(verdaderas(filtro(*A, {{"t", "cerca_maximo"}, {"n", 20}, {"pct", 2}})), (Barras{19}));
    c[19] = 51;
    l[19] = 51;
    const auto B = fixtura::datos(fixtura::velas(fixtura::horas(20), c, h, l, c));
    EXPECT_EQ(verdaderas(filtro(*B, {{"t", "cerca_maximo"}, {"n", 20}, {"pct", 2}, {"sobre", false}})),
              (Barras{19}));
}

TEST(Filtros, RachaYVelaPrevia) {
    // Closes above opens at bars 0, 1, 2, below at bar 3.
    const auto D = fixtura::datos(
        fixtura::velas(fixtura::horas(4), {1, 2, 3, 5}, {2, 3, 4, 5}, {1, 2, 3, 4}, {2, 3, 4, 4}));
    EXPECT_EQ(verdaderas(filtro(*D, {{"t", "racha"}, {"n", 3}})), (Barras{2}));
    EXPECT_TRUE(verdaderas(filtro(*D, {{"t", "racha"}, {"n", 3}, {"sobre", false}})).empty());
    EXPECT_EQ(verdaderas(filtro(*D, {{"t", "racha"}, {"n", 1}, {"sobre", false}})), (Barras{3}));
    EXPECT_EQ(verdaderas(filtro(*D, {{"t", "vela_previa"}})), (Barras{1, 2, 3}));
    // Bar 0 has no previous bar: false, so true without sobre.
    EXPECT_EQ(verdaderas(filtro(*D, {{"t", "vela_previa"}, {"sobre", false}})), (Barras{0}));
}

TEST(Filtros, VolumenAlto) {
    // 19 bars of volume 10, then 15 (1.46 x the average 10.25) or 5 (0.51 x 9.75).
    std::vector<double> c(20, 100), v(20, 10);
    for (double ultimo : {15.0, 5.0}) {
        SCOPED_TRACE(ultimo);
        v[19] = ultimo;
        const auto D = fixtura::datos(fixtura::velas(fixtura::horas(20), c, c, c, c, v));
        const Mascara si = filtro(*D, {{"t", "volumen_alto"}, {"k", 2}});
        const Mascara no = filtro(*D, {{"t", "volumen_alto"}, {"k", 2}, {"sobre", false}});
        const Mascara no_k = filtro(*D, {{"t", "volumen_alto"}, {"k", 0.1}, {"sobre", false}});
        EXPECT_EQ(si.contar(), 0);
        EXPECT_EQ(verdaderas(no), ultimo == 5.0 ? Barras{19} : Barras{});
        EXPECT_EQ(no_k, no);
    }
}

TEST(Filtros, RelojDeNuevaYork) {
    constexpr std::int64_t MIN = 60 * fixtura::SEG;
    const std::int64_t invierno = 1705276800LL * fixtura::SEG;  // 2024-01-15 00:00 UTC, a Monday
    const std::int64_t verano = 1721001600LL * fixtura::SEG;    // 2024-07-15 00:00 UTC, a Monday
    struct Caso {
        std::int64_t t;
        int hora;
    } casos[] = {
        {invierno + 14 * fixtura::HORA + 30 * MIN, 0},  // 09:30 New York
        {invierno + 15 * fixtura::HORA + 29 * MIN, 0},  // 10:29
        {invierno + 15 * fixtura::HORA + 30 * MIN, 1}, {invierno + 14 * fixtura::HORA + 29 * MIN, -1},
        {invierno + 14 * fixtura::HORA, -1},            // 09:00
        {invierno + 5 * fixtura::HORA, -10},            // 00:00
        {invierno + 20 * fixtura::HORA + 30 * MIN, 6},  // 15:30
        {verano + 13 * fixtura::HORA + 30 * MIN, 0},    // 09:30 daylight time
        {verano + 14 * fixtura::HORA + 29 * MIN, 0},   {verano + 14 * fixtura::HORA + 30 * MIN, 1},
    };
    std::vector<std::int64_t> ts;
    for (const auto& caso : casos) ts.push_back(caso.t);
    std::sort(ts.begin(), ts.end());
    const generador::RelojNY r = generador::reloj_ny(ts);
    for (const auto& caso : casos) {
        const auto i = std::find(ts.begin(), ts.end(), caso.t) - ts.begin();
        EXPECT_EQ(r.hora[i], caso.hora) << caso.t;
    }

    std::vector<std::int64_t> orden;
    for (const auto& caso : casos) orden.push_back(caso.t);
    std::sort(orden.begin(), orden.end());
    std::vector<double> c(orden.size(), 1);
    const auto D = fixtura::datos(fixtura::velas(orden, c, c, c, c));
    const Mascara primera = filtro(*D, {{"t", "hora"}, {"desde", 0}, {"hasta", 1}});
    for (Barra i = 0; i < D->n; ++i) EXPECT_EQ(primera[i], r.hora[i] == 0) << i;
    EXPECT_EQ(primera.contar(), 4);
    EXPECT_EQ(filtro(*D, {{"t", "hora"}, {"desde", 2}, {"hasta", 2}}).contar(), 0);
    EXPECT_THROW(filtro(*D, {{"t", "hora"}, {"desde", 0}}), comun::ErrorClave);
    EXPECT_THROW(filtro(*D, {{"sobre", true}}), comun::ErrorClave);
    EXPECT_THROW(filtro(*D, {{"t", "rsi_zona"}, {"n", 14}}), comun::ErrorClave);
}

TEST(Filtros, DiasYMesesDeNuevaYork) {
    // Daily candles at 00:00 UTC from Monday 2024-01-01: each falls on the New-York day before.
    const std::vector<double> c(7, 1);
    const auto D =
        fixtura::datos(fixtura::velas(fixtura::horas(7, fixtura::T2024, fixtura::DIA), c, c, c, c));
    // Monday and Friday in New York: the Tuesday and Saturday candles.
    EXPECT_EQ(verdaderas(filtro(*D, {{"t", "dia"}, {"dias", {0, 4}}})), (Barras{1, 5}));
    EXPECT_EQ(verdaderas(filtro(*D, {{"t", "dia"}, {"dias", {6}}, {"sobre", false}})), (Barras{0}));
    // The first candle is still December in New York.
    EXPECT_EQ(verdaderas(filtro(*D, {{"t", "mes"}, {"meses", {12}}})), (Barras{0}));
    EXPECT_EQ(filtro(*D, {{"t", "mes"}, {"meses", {1, 2}}}).contar(), 6);
}

}  // namespace
