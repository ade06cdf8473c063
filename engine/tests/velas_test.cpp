/*
 * Checks the candle reader, the market map and the resampler through their public functions, with
 * short texts and small hand-made tables as input. The reader tests compare the parsed columns or
 * the reported failure with literal values. The resampling tests build hourly tables with
 * `horarias`, whose prices follow from the row index, so each expected bar can be computed from
 * the source rows.
 */
#include "engine/velas.hpp"

#include <cmath>
#include <gtest/gtest.h>

#include "engine/constantes.hpp"

namespace {

using motor::Velas;

constexpr std::int64_t S = 1'000'000'000;

TEST(LeerVelas, OrdenaYDejaUnaFilaPorTiempo) {
    // Time 100 comes twice, out of order. The row with 1s stands first in the text, so it must
    // survive and the volume is 10, not 90.
    auto d = motor::leer_velas_texto("300,3,3,3,3,30\n100,1,1,1,1,10\n200,2,2,2,2,20\n100,9,9,9,9,90\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->t_ns, (std::vector<std::int64_t>{100 * S, 200 * S, 300 * S}));
    EXPECT_EQ(d->close, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(d->volume, (std::vector<double>{10, 20, 30}));
}

TEST(LeerVelas, FormasDeLinea) {
    struct Caso {
        const char* nombre;
        const char* texto;
        std::int64_t t_ns;
        double open, volumen;  // volume NaN = absent
    };
    const double NaN = std::nan("");
    // Each case varies one detail of the line format. "1e3" and " +1.5 " cannot be taken by the
    // plain-digit paths and reach the slower parser; "10.25" must give exactly 250,000,000 ns past
    // second 10.
    const Caso casos[] = {
        {"seis campos", "10,1.5,2,1,1.75,100\n", 10 * S, 1.5, 100},
        {"sin volumen", "10,1.5,2,1,1.75\n", 10 * S, 1.5, NaN},
        {"volumen vacío", "10,1.5,2,1,1.75,\n", 10 * S, 1.5, NaN},
        {"volumen NaN", "10,1.5,2,1,1.75,NaN\n", 10 * S, 1.5, NaN},
        {"fin CRLF", "10,1.5,2,1,1.75,7\r\n", 10 * S, 1.5, 7},
        {"sin salto final", "10,1.5,2,1,1.75,7", 10 * S, 1.5, 7},
        {"tiempo decimal", "10.25,1.5,2,1,1.75,7\n", 10 * S + 250'000'000, 1.5, 7},
        {"tiempo exponente", "1e3,1.5,2,1,1.75,7\n", 1000 * S, 1.5, 7},
        {"signo y blancos", "10, +1.5 ,2,1,1.75,7\n", 10 * S, 1.5, 7},
        {"líneas en blanco", "\n\n10,1.5,2,1,1.75,7\n\n", 10 * S, 1.5, 7},
        {"exponente en precio", "10,1.5e0,2,1,1.75,7e1\n", 10 * S, 1.5, 70},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto d = motor::leer_velas_texto(c.texto);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->filas(), 1u);
        EXPECT_EQ(d->t_ns[0], c.t_ns);
        EXPECT_EQ(d->open[0], c.open);
        // NaN compares unequal to itself, so an absent volume needs its own check.
        if (std::isnan(c.volumen))
            EXPECT_TRUE(std::isnan(d->volume[0]));
        else
            EXPECT_EQ(d->volume[0], c.volumen);
    }
}

TEST(LeerVelas, TextoQueNoEsUnArchivoDeVelas) {
    // One bad line rejects the whole text, even after a good one, as in the semicolon case. An
    // empty time is refused although an empty price is allowed, and "++1" fails because only one
    // '+' is dropped.
    const char* malos[] = {
        "",
        "\n\n",
        "t,open,high,low,close,volume\n10,1,1,1,1,1\n",
        "10,1,1,uno,1,1\n",
        "10,1,1,1,1,1,1\n",
        ",1,1,1,1,1\n",
        "10,1,1,1,1,1\n20;1;1;1;1;1\n",
        "10,++1,1,1,1,1\n",
    };
    for (const char* t : malos) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(motor::leer_velas_texto(t));
    }
}

TEST(LeerVelas, DiceLaPrimeraLineaMala) {
    struct Caso {
        const char* nombre;
        const char* texto;
        std::size_t linea;
        const char* contenido;
    };
    const Caso casos[] = {
        {"cabecera", "t,open,high,low,close,volume\n10,1,1,1,1,1\n", 1, "t,open,high,low,close,volume"},
        {"punto y coma", "10;1;1;1;1;1\r\n", 1, "10;1;1;1;1;1"},
        {"tras líneas en blanco", "10,1,1,1,1,1\n\n\r\n20,1,x,1,1,1\n30,1,1,1,1,1\n", 4, "20,1,x,1,1,1"},
        {"siete campos al final sin salto", "10,1,1,1,1,1\n20,1,1,1,1,1,1", 2, "20,1,1,1,1,1,1"},
        {"solo líneas en blanco", "\n\r\n", 0, ""},
        {"vacío", "", 0, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Filled with wrong values beforehand, so the checks fail if the reader leaves a field of
        // an earlier failure in place.
        motor::FalloVelas fallo{.ilegible = true, .linea = 99, .texto = "x"};
        EXPECT_FALSE(motor::leer_velas_texto(c.texto, &fallo));
        EXPECT_FALSE(fallo.ilegible);
        EXPECT_EQ(fallo.linea, c.linea);
        EXPECT_EQ(fallo.texto, c.contenido);
    }
    motor::FalloVelas fallo;
    EXPECT_FALSE(motor::leer_velas("/no/existe/velas.csv", &fallo));
    EXPECT_TRUE(fallo.ilegible);
}

TEST(LeerVelas, PrecioVacioOInfinitoSeLeeComoValor) {
    // Rejecting such files is the scan's decision; the reader keeps what the line says.
    auto d = motor::leer_velas_texto("10,1,,1,inf,1\n");
    ASSERT_TRUE(d);
    // An empty field becomes NaN and "inf" parses as a number, so neither makes the line bad.
    EXPECT_TRUE(std::isnan(d->high[0]));
    EXPECT_TRUE(std::isinf(d->close[0]));
}

TEST(Mercados, ConservaElOrdenDeAlta) {
    motor::Mercados ms;
    auto t = std::make_shared<const Velas>();
    ms.poner({"forex", "B"}, t);
    ms.poner({"forex", "A"}, t);
    auto otra = std::make_shared<const Velas>();
    // Adding B again swaps its table but keeps its place, so the size stays 2 and B is still
    // first.
    ms.poner({"forex", "B"}, otra);
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms.begin()->first.simbolo, "B");
    // Shared pointers compare by address; both tables are empty, so only identity tells them
    // apart.
    EXPECT_EQ(ms.en({"forex", "B"}), otra);
    EXPECT_THROW(ms.en({"forex", "C"}), comun::ErrorClave);
}

// Builds one candle per hour since the epoch; `horas` must ascend, as resampling expects. Row 2
// has open 12, high 14.5, low 11.5, close 12.25 and volume 3. The uneven highs and lows keep a
// bin's extremes from simply following the row order.
Velas horarias(const std::vector<std::int64_t>& horas) {
    Velas d;
    for (std::size_t i = 0; i < horas.size(); ++i) {
        d.t_ns.push_back(horas[i] * 3600 * S);
        double x = 10.0 + static_cast<double>(i);
        d.open.push_back(x);
        d.high.push_back(x + 0.5 + (i % 3));
        d.low.push_back(x - 0.5 - (i % 2));
        d.close.push_back(x + 0.25);
        d.volume.push_back(static_cast<double>(i + 1));
    }
    return d;
}

TEST(Remuestrear, AgregaDeCuatroColumnasOCinco) {
    Velas d = horarias({0});
    EXPECT_EQ(motor::AGREGA(d).size(), 5u);
    EXPECT_EQ(motor::AGREGA(d)[3], (std::pair<std::string, std::string>{"close", "last"}));
    d.tiene_volumen = false;
    d.volume.clear();
    EXPECT_EQ(motor::AGREGA(d).size(), 4u);
}

TEST(Remuestrear, CuatroHorasYDiasDesdeMedianocheUtc) {
    // A day starting at 2024-01-01 00:00 UTC; hours 2, 3 and 9..11 have candles, then the
    // next day; hours 4..7 have none and give no bin.
    const std::int64_t dia = 19723 * 24;  // hours since the epoch at 2024-01-01
    // `dia` is a multiple of 24, so 4-hour bins line up with midnight. Hours 2 and 3 fall in bin
    // 0, hours 9 to 11 in bin 8, and hour 25 in bin 24.
    Velas d = horarias({dia + 2, dia + 3, dia + 9, dia + 10, dia + 11, dia + 25});
    Velas h4 = motor::remuestrear(d, motor::paso_de_regla(*motor::TF("4h")));
    ASSERT_EQ(h4.filas(), 3u);
    EXPECT_EQ(h4.t_ns, (std::vector<std::int64_t>{dia * 3600 * S, (dia + 8) * 3600 * S, (dia + 24) * 3600 * S}));
    // First bin: rows 0 and 1.
    EXPECT_EQ(h4.open[0], d.open[0]);
    EXPECT_EQ(h4.high[0], std::max(d.high[0], d.high[1]));
    EXPECT_EQ(h4.low[0], std::min(d.low[0], d.low[1]));
    EXPECT_EQ(h4.close[0], d.close[1]);
    EXPECT_EQ(h4.volume[0], 3.0);
    // Second bin: rows 2..4.
    EXPECT_EQ(h4.open[1], d.open[2]);
    EXPECT_EQ(h4.high[1], std::max({d.high[2], d.high[3], d.high[4]}));
    EXPECT_EQ(h4.low[1], std::min({d.low[2], d.low[3], d.low[4]}));
    EXPECT_EQ(h4.close[1], d.close[4]);
    EXPECT_EQ(h4.volume[1], 3.0 + 4.0 + 5.0);

    Velas d1 = motor::remuestrear(d, motor::paso_de_regla(*motor::TF("1d")));
    ASSERT_EQ(d1.filas(), 2u);
    EXPECT_EQ(d1.t_ns[0], dia * 3600 * S);
    EXPECT_EQ(d1.open[0], d.open[0]);
    EXPECT_EQ(d1.close[0], d.close[4]);
    // Volumes are row index plus one: 1 + 2 + 3 + 4 + 5.
    EXPECT_EQ(d1.volume[0], 15.0);
    EXPECT_EQ(d1.close[1], d.close[5]);
}

TEST(Remuestrear, SinVolumenYConValoresAusentes) {
    Velas d = horarias({0, 1, 2, 3});
    d.tiene_volumen = false;
    d.volume.clear();
    // A missing high in one row must not spoil the bin: the maximum comes from the other three,
    // 14.5.
    d.high[0] = std::nan("");
    Velas r = motor::remuestrear(d, motor::paso_de_regla("4h"));
    ASSERT_EQ(r.filas(), 1u);
    EXPECT_TRUE(r.volume.empty());
    EXPECT_EQ(r.high[0], std::max({d.high[1], d.high[2], d.high[3]}));
    EXPECT_EQ(motor::paso_de_regla("15min"), 15 * 60 * S);
    EXPECT_THROW(motor::paso_de_regla("2w"), motor::ErrorMotor);
}

}  // namespace
