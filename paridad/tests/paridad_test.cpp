// The shipped MQL5 library, rewritten to C++ by the build, against the ta functions and the
// laboratory: indicators array by array on the reference candles, utilities on small tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <date/date.h>

#include "engine/velas.hpp"
#include "generator/lab/dia_ny.hpp"
#include "generator/lab/eventos.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "generator/lab/series.hpp"
#include "paridad/mql5.hpp"
#include "paridad/tests/arnes.hpp"
#include "import/reloj.hpp"
#include "ta/ta.hpp"
#include "testing/velas.hpp"

namespace bib {
using namespace mql5;
#include "biblioteca.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"
}  // namespace bib

namespace {

using paridad::Serie;
const double X = std::nan("");  // a missing value in the tables below

std::shared_ptr<const motor::Datos> cargar(const motor::Velas& v) {
    auto D = std::make_shared<const motor::Datos>(v);
    bib::cargar(*D);
    return D;
}

// Loads plain series of one length, as the utilities see them.
void longitud(std::size_t n) { bib::N = static_cast<int>(n); }

TEST(Paridad, CadaIndicadorIgualASuGemela) {
    const auto D = cargar(paridad::velas_referencia());
    ASSERT_GT(bib::N, 300);
    for (const auto& caso : bib::casos_indicadores(*D)) {
        const auto d = paridad::comparar(caso);
        EXPECT_EQ(d.vela, -1) << d.texto;
        // Two outputs without any value would match without proving anything.
        for (const Serie& x : caso.gemela())
            EXPECT_GT(std::count_if(x.begin(), x.end(), [](double v) { return !std::isnan(v) && v != 0; }), 100)
                << caso.nombre;
    }
}

TEST(Paridad, CadaPatronDeVelasIgualAlDelLaboratorio) {
    // Positive bullish, negative bearish, the same values (±80 included) on every bar; dark
    // cloud cover at the laboratory's penetration 0.5.
    const auto D = cargar(paridad::velas_referencia());
    long alguno = 0;
    for (const std::string& nombre : bib::NOMBRES_PATRON) {
        const auto r = bib::comparar_patron(*D, nombre);
        EXPECT_EQ(r.primera, -1) << nombre << ": primera diferencia en la vela " << r.primera;
        alguno += r.disparos > 0;
    }
    // Patterns that never fire would match without proving anything.
    EXPECT_GE(alguno, 12);
    EXPECT_EQ(bib::PATRON("ENGULFING", -1), 0);
    EXPECT_EQ(bib::PATRON("ENGULFING", bib::N), 0);
    EXPECT_EQ(bib::PATRON("NINGUNO", bib::N - 1), 0);
}

TEST(Paridad, PatronesConPocasVelas) {
    // Fewer candles than a pattern's look-back give no pattern and read no bar outside the series.
    for (std::size_t n : {1u, 3u, 12u, 14u}) {
        auto v = paridad::velas_referencia();
        for (auto* x : {&v.open, &v.high, &v.low, &v.close, &v.volume})
            if (!x->empty()) x->resize(n);
        v.t_ns.resize(n);
        const auto D = cargar(v);
        for (const std::string& nombre : bib::NOMBRES_PATRON)
            EXPECT_EQ(bib::comparar_patron(*D, nombre).primera, -1) << nombre << " con " << n << " velas";
    }
}

TEST(Paridad, LasVelasDeReferenciaLlevanElCalendarioDeNuevaYork) {
    // The reference market crosses a change of daylight saving and has Sunday evening bars,
    // so the day-based indicators meet both.
    const auto D = cargar(paridad::velas_referencia());
    bool domingo = false;
    const auto& dias = generador::dias_ny(*D);
    for (int i = 1; i < bib::N; ++i) {
        domingo = domingo || bib::NYDOW[i] == 6;
        EXPECT_EQ(bib::NYDIA[i] != bib::NYDIA[i - 1], dias[i] != dias[i - 1]) << i;
    }
    EXPECT_TRUE(domingo);
    // 2024-03-08 15:00 UTC is 10:00 in New York, 2024-03-11 15:00 UTC is 11:00.
    const auto en = [&](std::int64_t s) {
        return std::find(D->ts.begin(), D->ts.end(), s * 1000000000LL) - D->ts.begin();
    };
    EXPECT_EQ(bib::NYMIN[en(1709910000)], 600);
    EXPECT_EQ(bib::NYMIN[en(1710169200)], 660);
}

struct CasoCruza {
    Serie a, b;
    std::vector<bool> esperado;
};

TEST(Utilidades, CruzaComoElLaboratorio) {
    const std::vector<CasoCruza> casos = {
        {{1, 2}, {2, 1}, {false, true}},
        {{1, 2}, {1, 1}, {false, true}},  // equal on the bar before counts as not above
        {{1, 1}, {2, 1}, {false, false}},  // equal at the bar is no crossing
        {{3, 4}, {2, 3}, {false, false}},  // already above
        {{X, 3, 4}, {2, 2, 2}, {false, false, false}},  // first defined value already above
        {{X, 1, 3}, {2, 2, 2}, {false, false, true}},
        {{1, X, 3}, {2, 2, 2}, {false, false, false}},  // right after a missing value
        {{1, 3, 5}, {2, X, 4}, {false, false, false}},
    };
    for (const auto& c : casos) {
        longitud(c.a.size());
        const auto lab = generador::cruza(c.a, c.b);
        const bib::Arr a = bib::arr(c.a), b = bib::arr(c.b);
        for (std::size_t i = 0; i < c.a.size(); ++i) {
            EXPECT_EQ(bib::Cruza(a, b, static_cast<int>(i)), c.esperado[i]) << i;
            EXPECT_EQ(bib::Cruza(a, b, static_cast<int>(i)), lab[static_cast<motor::Barra>(i)]) << i;
        }
    }
}

TEST(Utilidades, NivelesComoElLaboratorio) {
    // Each series against the level 50: up and down crossings, and leaving a zone exactly at
    // the level (at the level counts as out of the zone, on the bar before as inside it).
    const std::vector<Serie> series = {
        {40, 60, 50, 40, 50, 60}, {50, 60, 50, 50, 40, 50}, {X, 60, 40, X, 40, 60}, {50, 50, 50, 51, 49, 50}};
    for (const Serie& x : series) {
        longitud(x.size());
        const bib::Arr a = bib::arr(x);
        const auto sube = generador::cruza(x, 50.0), baja = generador::cruza(50.0, x);
        const auto sale_baja = generador::sale_zona_baja(x, 50.0), sale_alta = generador::sale_zona_alta(x, 50.0);
        for (int i = 0; i < static_cast<int>(x.size()); ++i) {
            EXPECT_EQ(bib::CruzaNivel(a, 50, i, true), sube[i]) << i;
            EXPECT_EQ(bib::CruzaNivel(a, 50, i, false), baja[i]) << i;
            EXPECT_EQ(bib::SubeSobre(a, 50, i), sale_baja[i]) << i;
            EXPECT_EQ(bib::BajaBajo(a, 50, i), sale_alta[i]) << i;
        }
    }
    longitud(2);
    EXPECT_TRUE(bib::SubeSobre(bib::arr({49, 50}), 50, 1));
    EXPECT_FALSE(bib::SubeSobre(bib::arr({50, 51}), 50, 1));
    EXPECT_TRUE(bib::BajaBajo(bib::arr({51, 50}), 50, 1));
    EXPECT_FALSE(bib::BajaBajo(bib::arr({50, 49}), 50, 1));
}

TEST(Utilidades, ComparacionesConValorQueFaltaSonFalsas) {
    const double nv = bib::NV;
    EXPECT_FALSE(bib::ok(nv));
    EXPECT_TRUE(bib::ok(0.0));
    struct {
        double a, b;
        bool mayor, menor;
    } const casos[] = {{2, 1, true, false}, {1, 2, false, true}, {1, 1, false, false},
                       {nv, 1, false, false}, {1, nv, false, false}, {nv, nv, false, false}};
    for (const auto& c : casos) {
        EXPECT_EQ(bib::Mayor(c.a, c.b), c.mayor) << c.a << " " << c.b;
        EXPECT_EQ(bib::Menor(c.a, c.b), c.menor) << c.a << " " << c.b;
    }
}

TEST(Utilidades, VentanasComoElLaboratorio) {
    const std::vector<Serie> series = {{1, 3, 2, 5, 4, 0, 7}, {1, X, 2, 5, 4, 6, 3}, {X, X, 5, 1, 2, 8, 8}};
    for (const Serie& x : series)
        for (int n : {1, 2, 3, 4}) {
            longitud(x.size());
            const bib::Arr a = bib::arr(x);
            const Serie rmax = generador::rmax(x, n), rmin = generador::rmin(x, n);
            const Serie previo_max = generador::ant(rmax), previo_min = generador::ant(rmin);
            const Serie mediana = generador::mediana_movil(x, static_cast<std::size_t>(n));
            for (int i = 0; i < static_cast<int>(x.size()); ++i) {
                EXPECT_TRUE(paridad::iguales(bib::serie(bib::arr({bib::MaxV(a, i, n)}))[0], rmax[i])) << i << " " << n;
                EXPECT_TRUE(paridad::iguales(bib::serie(bib::arr({bib::MinV(a, i, n)}))[0], rmin[i])) << i << " " << n;
                EXPECT_TRUE(paridad::iguales(bib::serie(bib::arr({bib::MaxPrevio(a, i, n)}))[0], previo_max[i]))
                    << i << " " << n;
                EXPECT_TRUE(paridad::iguales(bib::serie(bib::arr({bib::MinPrevio(a, i, n)}))[0], previo_min[i]))
                    << i << " " << n;
                EXPECT_TRUE(paridad::iguales(bib::serie(bib::arr({bib::Mediana(a, i, n)}))[0], mediana[i]))
                    << i << " " << n;
            }
        }
    longitud(4);
    const bib::Arr x = bib::arr({1, 3, 2, 5});
    EXPECT_EQ(bib::MaxPrevio(x, 3, 3), 3.0);  // bar 3 itself left out
    EXPECT_EQ(bib::MaxV(x, 3, 3), 5.0);       // the end included
    EXPECT_EQ(bib::Mediana(x, 3, 4), 2.5);    // an even count: the mean of the middle two
}

TEST(Utilidades, RestarPorKYDim) {
    longitud(3);
    bib::Arr d, r, k;
    bib::Dim(d);
    bib::Restar(bib::arr({5, X, 2}), bib::arr({1, 1, X}), r);
    bib::PorK(bib::arr({2, X, -1}), 1.5, k);
    const Serie vacio = bib::serie(d), resta = bib::serie(r), por = bib::serie(k);
    for (double v : vacio) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(resta[0], 4.0);
    EXPECT_TRUE(std::isnan(resta[1]) && std::isnan(resta[2]));
    EXPECT_EQ(por[0], 3.0);
    EXPECT_TRUE(std::isnan(por[1]));
    EXPECT_EQ(por[2], -1.5);
}

// UTC seconds of a date and hour.
std::int64_t utc(int y, unsigned m, unsigned d, int hora) {
    return date::sys_days{date::year{y} / m / d}.time_since_epoch().count() * 86400LL + hora * 3600LL;
}

TEST(Utilidades, PosEnDiaCuentaDesdeElPrimerBarDelDiaDeNuevaYork) {
    // Hourly bars from 2024-01-15 00:00 UTC: the New-York day 2024-01-15 starts at 05:00 UTC.
    std::vector<std::int64_t> t;
    for (int h = 0; h < 30; ++h) t.push_back(utc(2024, 1, 15, h));
    cargar(paridad::velas_en(t));
    EXPECT_EQ(bib::PosEnDia(0), 0);
    EXPECT_EQ(bib::PosEnDia(4), 4);
    EXPECT_EQ(bib::PosEnDia(5), 0);
    EXPECT_EQ(bib::PosEnDia(28), 23);
    EXPECT_EQ(bib::PosEnDia(29), 0);
    EXPECT_EQ(bib::NYMIN[5], 0);
    EXPECT_EQ(bib::NYDOW[5], 0);  // Monday
}

struct CasoDiario {
    const char* nombre;
    std::vector<std::int64_t> t;
    // Expected previous-day close at each bar (NaN for none).
    Serie cierre;
};

TEST(Utilidades, DiarioTomaElDiaAnteriorConVelas) {
    // Bar k closes at 100.5 + k, its high 101 + k, its low 99 + k (velas_en).
    const std::vector<CasoDiario> casos = {
        {"sin velas el fin de semana",
         {utc(2024, 1, 11, 15), utc(2024, 1, 12, 15), utc(2024, 1, 12, 16), utc(2024, 1, 15, 15)},
         {X, 100.5, 100.5, 102.5}},
        {"con velas el domingo",
         {utc(2024, 1, 12, 15), utc(2024, 1, 14, 23), utc(2024, 1, 15, 15), utc(2024, 1, 15, 16)},
         {X, 100.5, 101.5, 101.5}},
        {"velas diarias a las 00:00 UTC",
         {utc(2024, 7, 1, 0), utc(2024, 7, 2, 0), utc(2024, 7, 3, 0)},
         {X, 100.5, 101.5}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto D = cargar(paridad::velas_en(c.t));
        bib::Arr a, b, x;
        bib::DIARIO(a, b, x);
        const Serie alto = bib::serie(a), bajo = bib::serie(b), cierre = bib::serie(x);
        const auto lab = generador::diario(*D);
        for (std::size_t i = 0; i < c.t.size(); ++i) {
            EXPECT_TRUE(paridad::iguales(cierre[i], c.cierre[i])) << i;
            EXPECT_TRUE(paridad::iguales(alto[i], lab->alto[i])) << i;
            EXPECT_TRUE(paridad::iguales(bajo[i], lab->bajo[i])) << i;
            EXPECT_TRUE(paridad::iguales(cierre[i], lab->cierre[i])) << i;
        }
    }
    // Monday after a weekend without bars: Friday's two bars give the high of the later one.
    cargar(paridad::velas_en(casos[0].t));
    bib::Arr a, b, x;
    bib::DIARIO(a, b, x);
    EXPECT_EQ(a[3], 103.0);
    EXPECT_EQ(b[3], 100.0);
}

TEST(Utilidades, VwapSinValorHastaElPrimerVolumenDelDia) {
    const std::vector<std::int64_t> t = {utc(2024, 1, 15, 14), utc(2024, 1, 15, 15), utc(2024, 1, 16, 14),
                                         utc(2024, 1, 16, 15), utc(2024, 1, 16, 16)};
    const auto D = cargar(paridad::velas_en(t, {2, 0, 0, 0, 3}));
    bib::Arr o;
    bib::VWAP(o);
    const Serie v = bib::serie(o), lab = *generador::vwap(*D);
    const double tipico0 = (101.0 + 99.0 + 100.5) / 3;
    const Serie esperado = {tipico0, tipico0, X, X, (105.0 + 103.0 + 104.5) / 3};
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_TRUE(paridad::iguales(v[i], esperado[i])) << i;
        EXPECT_TRUE(paridad::iguales(v[i], lab[i])) << i;
    }
}

TEST(Arrays, UnIndiceFueraDelArrayFallaEnVezDeLeerMemoria) {
    longitud(3);
    const bib::Arr a = bib::arr({1, 2, 3}), b = bib::arr({2, 2, 2});
    EXPECT_TRUE(bib::Cruza(a, b, 2));
    try {
        bib::Cruza(a, b, 5);
        ADD_FAILURE() << "la biblioteca leyó fuera del array";
    } catch (const mql5::FueraDeRango& e) {
        EXPECT_NE(std::string(e.what()).find("índice 5"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("3 elementos"), std::string::npos) << e.what();
    }
    // An indicator handed series shorter than N.
    longitud(10);
    bib::Arr o;
    EXPECT_THROW(bib::EMA(a, 2, o), mql5::FueraDeRango);
}

// ---- server time, UTC and New York

constexpr std::int64_t DESDE_1990 = 631152000, HASTA_2038 = 2145916800;  // 1990-01-01, 2038-01-01 UTC

std::vector<std::int64_t> cada_hora() {
    std::vector<std::int64_t> t;
    for (std::int64_t x = DESDE_1990; x < HASTA_2038; x += 3600) t.push_back(x);
    return t;
}

TEST(Tiempo, ServidorAUtcIgualQueLaImportacionCadaHoraDe1990A2037) {
    const auto horas = cada_hora();
    for (const char* regla : {"europa", "eeuu", "ninguno"})
        for (int w : {-5, 0, 2, 3}) {
            const auto utc = pasavelas::a_utc(horas, w, regla);
            long distintas = 0;
            for (std::size_t i = 0; i < horas.size(); ++i)
                if (bib::ServidorAUtc(horas[i], w, regla) != utc[i] && distintas++ == 0)
                    ADD_FAILURE() << regla << " " << w << ": primera diferencia a las " << horas[i] << " del servidor";
            EXPECT_EQ(distintas, 0) << regla << " " << w;
        }
}

TEST(Tiempo, NuevaYorkIgualQueLaBaseDeZonasCadaHoraDe1990A2037) {
    const auto horas = cada_hora();
    const pasavelas::Tramos ny = pasavelas::tramos_ny(DESDE_1990, HASTA_2038);
    long distintas = 0;
    for (const std::int64_t t : horas)
        if (bib::UtcANuevaYork(t) != t + ny.desfase(t) && distintas++ == 0)
            ADD_FAILURE() << "primera diferencia a las " << t << " UTC";
    EXPECT_EQ(distintas, 0);
}

TEST(Tiempo, CambiosDeHoraDeEstadosUnidosEn2006Y2007) {
    // 2006: first Sunday of April, last of October; 2007: second Sunday of March, first of
    // November; at 2:00 local, so 07:00 and 06:00 UTC.
    const auto utc = [](int y, unsigned m, unsigned d, int h) {
        return date::sys_days{date::year{y} / m / d}.time_since_epoch().count() * 86400LL + h * 3600LL;
    };
    for (const auto& [entra, sale] : {std::pair{utc(2006, 4, 2, 7), utc(2006, 10, 29, 6)},
                                      std::pair{utc(2007, 3, 11, 7), utc(2007, 11, 4, 6)}}) {
        EXPECT_EQ(bib::VeranoEEUU(entra - 1), 0) << entra;
        EXPECT_EQ(bib::VeranoEEUU(entra), 1) << entra;
        EXPECT_EQ(bib::VeranoEEUU(sale - 1), 1) << sale;
        EXPECT_EQ(bib::VeranoEEUU(sale), 0) << sale;
    }
    // The 2006 rule no longer holds in 2007: the first Sunday of April 2007 is deep in summer.
    EXPECT_EQ(bib::VeranoEEUU(utc(2007, 3, 20, 12)), 1);
    EXPECT_EQ(bib::VeranoEEUU(utc(2006, 3, 20, 12)), 0);
}

TEST(Tiempo, VelasDe4HorasYDiariasComoLasDelMotor) {
    const motor::Velas horas = prueba::paseo(2000, 9);
    const motor::Datos D(horas);
    for (const auto& [w, regla] : {std::pair{2, "europa"}, std::pair{-5, "eeuu"}, std::pair{3, "ninguno"}})
        for (int seg : {14400, 86400}) {
            bib::cargar(D);
            const auto srv = paridad::a_servidor(D.ts, w, regla);
            bib::TS.datos.assign(srv.begin(), srv.end());
            bib::PrepararTiempos(w, regla);
            const int n = bib::Agrupar(seg);
            const motor::Velas m = motor::remuestrear(horas, seg * 1000000000LL);
            ASSERT_EQ(static_cast<std::size_t>(n), m.filas()) << regla << " " << seg;
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(static_cast<std::int64_t>(bib::T[k]) % seg, 0) << regla << " " << seg << " vela " << k;
                EXPECT_EQ(static_cast<std::int64_t>(bib::T[k]) * 1000000000LL, m.t_ns[k]);
                EXPECT_EQ(bib::O[k], m.open[k]);
                EXPECT_EQ(bib::H[k], m.high[k]);
                EXPECT_EQ(bib::L[k], m.low[k]);
                EXPECT_EQ(bib::C[k], m.close[k]);
                EXPECT_DOUBLE_EQ(bib::V[k], m.volume[k]);
            }
        }
}

}  // namespace
