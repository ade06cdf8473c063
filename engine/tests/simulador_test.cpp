#include "engine/simulador.hpp"

#include <cmath>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/errores.hpp"

namespace {

using comun::Json;
using motor::Barra;
using motor::Datos;
using motor::Mascara;
using motor::Operativa;
using motor::Resultado;
using motor::Simulada;

struct Vela {
    double o, h, l, c;
};

// Quiet bars (open/close 100, range 99..101) with the given bars laid over from `desde`;
// ATR 1 everywhere, e200 99 (below every close).
Datos datos(Barra n, const std::vector<Vela>& velas = {}, Barra desde = 1) {
    Datos D;
    D.n = n;
    D.o.assign(n, 100);
    D.h.assign(n, 101);
    D.l.assign(n, 99);
    D.c.assign(n, 100);
    D.atr.assign(n, 1.0);
    D.e200.assign(n, 99.0);
    for (Barra i = 0; i < n; ++i) D.ts.push_back(i);
    D.v.assign(n, 0);
    for (std::size_t k = 0; k < velas.size(); ++k) {
        Barra i = desde + static_cast<Barra>(k);
        D.o[i] = velas[k].o;
        D.h[i] = velas[k].h;
        D.l[i] = velas[k].l;
        D.c[i] = velas[k].c;
    }
    return D;
}

Json estrategia(const char* salida, int barras = 10, double tp = 1.5) {
    return Json{{"lado", 1}, {"filtro", false}, {"stop", 2}, {"barras", barras}, {"salida", salida}, {"tp", tp}};
}

std::optional<Resultado> operar(const Datos& D, Barra i, int lado, const Json& c, const Mascara& op) {
    return motor::operar_motor(D, i, lado, Operativa::de(c), op);
}

TEST(Operar, EjemplosDeSalidaFija) {
    // Signal at bar 0, entry at the open of bar 1 (100), ATR 1, stop 2, target 1.5: the stop
    // sits at 98, the target at 103.
    struct Caso {
        const char* nombre;
        int lado;
        std::vector<Vela> velas;  // from the entry bar on
        double bruto;
        Barra salida;
    };
    const Caso casos[] = {
        {"toca stop y objetivo: stop", 1, {{100, 101, 99, 100}, {99.5, 103.5, 97.5, 100}}, -0.02, 2},
        {"abre bajo el stop", 1, {{100, 101, 99, 100}, {97, 97.5, 96, 97}}, -0.03, 2},
        {"abre sobre el objetivo", 1, {{100, 101, 99, 100}, {104, 105, 102, 104}}, 0.04, 2},
        {"objetivo en la barra de entrada", 1, {{100, 103.2, 99, 101}}, 0.03, 1},
        {"stop en la barra de entrada", 1, {{100, 101, 97.9, 99}}, -0.02, 1},
        {"corto: stop", -1, {{100, 101, 99, 100}, {100.5, 102.5, 96.5, 100}}, -0.02, 2},
        {"corto: abre bajo el objetivo", -1, {{100, 101, 99, 100}, {96, 96.5, 95, 96}}, 0.04, 2},
        {"sin salida: cierre de la última", 1, {{100, 101, 99, 100}, {100, 101, 99, 101.5}}, 0.015, 11},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Datos D = datos(20, c.velas);
        if (c.salida == 11) D.c[11] = 101.5;
        auto r = operar(D, 0, c.lado, estrategia("fija"), Mascara(20));
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->bruto, c.bruto, 1e-12);
        EXPECT_EQ(r->salida, c.salida);
    }
}

TEST(Operar, SinOperacion) {
    Datos D = datos(20);
    EXPECT_FALSE(operar(D, 19, 1, estrategia("fija"), Mascara(20)));  // signal on the last bar
    D.atr[3] = std::nan("");
    EXPECT_FALSE(operar(D, 3, 1, estrategia("fija"), Mascara(20)));
    Json c = estrategia("fija");
    c["stop"] = 0;
    EXPECT_FALSE(operar(D, 5, 1, c, Mascara(20)));
    c.erase("tp");
    EXPECT_THROW(Operativa::de(c), comun::ErrorClave);
    c["salida"] = "arrastre";  // only the fixed exit reads the target
    EXPECT_NO_THROW(Operativa::de(c));
}

TEST(Operar, VentanaCortaOFinDeDatos) {
    // barras 0: the entry bar alone, exit at its close.
    Datos D = datos(20, {{100, 101, 99, 100.5}});
    auto r = operar(D, 0, 1, estrategia("fija", 0), Mascara(20));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->bruto, 0.005, 1e-12);
    EXPECT_EQ(r->salida, 1);
    // The data end before e + barras: exit at the close of the last bar.
    Datos E = datos(6);
    E.c[5] = 99.5;
    r = operar(E, 2, 1, estrategia("fija", 10), Mascara(6));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->salida, 5);
    EXPECT_NEAR(r->bruto, -0.005, 1e-12);
}

TEST(Operar, Arrastre) {
    // Entry 100, r 2: entry bar high 103, low 99 (its stop 98 holds); the next bar's stop is
    // max(98, 103 - 2) = 101 and it trades down to 100.5 from an open of 102.
    Datos D = datos(20, {{100, 103, 99, 102}, {102, 102.5, 100.5, 101}});
    auto r = operar(D, 0, 1, estrategia("arrastre"), Mascara(20));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->bruto, 0.01, 1e-12);
    EXPECT_EQ(r->salida, 2);

    // A bar that makes a new high is stopped only at the level of earlier bars: bar 2 reaches
    // 106 but its low 101.5 is above the level 101 set by bar 1; bar 3 (level 104) opens at 103.
    D = datos(20, {{100, 103, 99, 102}, {102, 106, 101.5, 105}, {103, 104, 102, 103}});
    r = operar(D, 0, 1, estrategia("arrastre"), Mascara(20));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->bruto, 0.03, 1e-12);
    EXPECT_EQ(r->salida, 3);

    // The level never moves down: after a high of 103 the stop stays at 101 on later bars.
    D = datos(20, {{100, 103, 99, 102}, {102, 102, 101.2, 101.5}, {101.5, 101.6, 100.9, 101}});
    r = operar(D, 0, 1, estrategia("arrastre"), Mascara(20));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->bruto, 0.01, 1e-12);
    EXPECT_EQ(r->salida, 3);

    // Short, mirrored: low 97 on the entry bar puts the next bar's stop at 99.
    D = datos(20, {{100, 101, 97, 98}, {98, 99.5, 97.5, 99}});
    r = operar(D, 0, -1, estrategia("arrastre"), Mascara(20));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->bruto, 0.01, 1e-12);
    EXPECT_EQ(r->salida, 2);

    // No touch (r = 4 keeps the level below the quiet bars): exit at the close of fin.
    D = datos(20);
    D.atr[0] = 2;
    r = operar(D, 0, 1, estrategia("arrastre", 3), Mascara(20));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Resultado{0.0, 4}));
}

TEST(Operar, SenalContraria) {
    struct Caso {
        const char* nombre;
        std::vector<Barra> opuestas;
        std::vector<Vela> velas;
        Resultado esperado;
    };
    const Caso casos[] = {
        // Opposite signal at the close of the entry bar: exit at the next bar's open.
        {"en la barra de entrada", {1}, {{100, 101, 99, 100}, {101, 101, 99, 100}}, {0.01, 2}},
        // The window is bars 1..4 (barras 3); a signal on bar 4 is not seen.
        {"en la última barra", {4}, {{100, 101, 99, 100}, {100, 101, 99, 100}, {100, 101, 99, 100}, {100, 101, 99, 102}}, {0.02, 4}},
        {"stop y señal en la misma barra", {2}, {{100, 101, 99, 100}, {99, 100, 97, 98}}, {-0.02, 2}},
        {"señal antes que el stop", {1}, {{100, 101, 99, 100}, {99, 100, 97, 98}}, {-0.01, 2}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Datos D = datos(20, c.velas);
        Mascara op(20);
        for (Barra b : c.opuestas) op.poner(b);
        auto r = operar(D, 0, 1, estrategia("contraria", 3), op);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->bruto, c.esperado.bruto, 1e-12);
        EXPECT_EQ(r->salida, c.esperado.salida);
    }
}

// The fixed and opposite-signal exits as bar-by-bar loops, the form the four-bar search must equal.
std::optional<Resultado> operar_barra_a_barra(const Datos& D, Barra i, int lado, const Operativa& c, const Mascara& opuesta) {
    const Barra e = i + 1;
    if (e >= D.n || i < 0) return std::nullopt;
    const double r = c.stop * D.atr[i];
    const double pe = D.o[e];
    if (!(r > 0)) return std::nullopt;
    const Barra fin = std::min(e + c.barras, D.n - 1);
    const double s0 = pe - lado * r, t = pe + lado * c.tp * r;
    for (Barra j = e; j <= fin; ++j) {
        if (lado > 0 ? D.l[j] <= s0 : D.h[j] >= s0)
            return Resultado{lado * ((lado > 0 ? std::min(D.o[j], s0) : std::max(D.o[j], s0)) / pe - 1), j};
        if (c.salida == motor::TipoSalida::contraria) {
            if (j < fin && opuesta[j]) return Resultado{lado * (D.o[j + 1] / pe - 1), j + 1};
        } else if (lado > 0 ? D.h[j] >= t : D.l[j] <= t) {
            return Resultado{lado * ((lado > 0 ? std::max(D.o[j], t) : std::min(D.o[j], t)) / pe - 1), j};
        }
    }
    return Resultado{lado * (D.c[fin] / pe - 1), fin};
}

// Random bars on a coarse price grid, so stops and targets land exactly on highs and lows;
// NaN runs in the prices, windows that reach the last bar or not, both sides, both exits.
TEST(Operar, BusquedaPorBloquesIgualABarraABarra) {
    std::mt19937_64 g(52);
    std::uniform_int_distribution<int> paso(-2, 2), azar(0, 99);
    for (Barra n : {2, 5, 63, 64, 65, 130}) {
        Datos D = datos(n);
        double p = 100;
        for (Barra i = 0; i < n; ++i) {
            p += paso(g) * 0.5;
            D.o[i] = p;
            D.h[i] = p + (azar(g) % 4) * 0.5;
            D.l[i] = p - (azar(g) % 4) * 0.5;
            D.c[i] = p + paso(g) * 0.25;
            D.atr[i] = 0.5 * (1 + azar(g) % 3);
            if (azar(g) < 8)
                for (Barra k = i; k < std::min(n, i + 1 + azar(g) % 5); ++k) (azar(g) < 50 ? D.l[k] : D.h[k]) = NAN;
        }
        Mascara op(n);
        for (Barra i = 0; i < n; ++i) op.poner(i, azar(g) < 6);
        for (auto salida : {motor::TipoSalida::fija, motor::TipoSalida::contraria})
            for (int lado : {1, -1})
                for (Barra barras : {Barra{0}, Barra{1}, Barra{3}, Barra{10}, Barra{200}})
                    for (double stop : {0.5, 2.0, 1e6})
                        for (Barra i = 0; i < n; ++i) {
                            Operativa c;
                            c.stop = stop;
                            c.barras = barras;
                            c.salida = salida;
                            c.tp = stop == 1e6 ? 0.0 : 1.0;
                            SCOPED_TRACE("n=" + std::to_string(n) + " i=" + std::to_string(i) + " lado=" +
                                         std::to_string(lado) + " barras=" + std::to_string(barras));
                            const auto x = motor::operar_motor(D, i, lado, c, op), y = operar_barra_a_barra(D, i, lado, c, op);
                            ASSERT_EQ(x.has_value(), y.has_value());
                            if (x) {
                                EXPECT_EQ(x->salida, y->salida);
                                EXPECT_EQ(std::isnan(x->bruto), std::isnan(y->bruto));
                                if (!std::isnan(x->bruto)) {
                                    EXPECT_EQ(x->bruto, y->bruto);
                                }
                            }
                        }
    }
}

Mascara mascara(Barra n, const std::vector<Barra>& barras) {
    Mascara m(n);
    for (Barra b : barras) m.poner(b);
    return m;
}

// With quiet bars and barras 2 every trade exits at the close of its signal bar + 3.
TEST(Simular, UnaPosicionALaVez) {
    struct Caso {
        const char* nombre;
        int lado;
        std::vector<Barra> compras, ventas;
        Barra ini, fin;
        std::vector<Simulada> esperado;
    };
    const Caso casos[] = {
        {"en la barra de salida no, en la siguiente sí", 1, {2, 5, 6}, {}, 0, 30,
         {{2, 1, 0.0, 5}, {6, 1, 0.0, 9}}},
        {"corto antes que largo en la misma barra", 0, {4}, {4}, 0, 30, {{4, -1, 0.0, 7}}},
        {"solo largos", 1, {4}, {4, 10}, 0, 30, {{4, 1, 0.0, 7}}},
        {"solo cortos", -1, {4}, {4, 10}, 0, 30, {{4, -1, 0.0, 7}, {10, -1, 0.0, 13}}},
        // The trade of bar 8 would exit at 11 = fin: dropped, and it blocks nothing.
        {"salida en fin descartada", 1, {8, 9}, {}, 0, 11, {}},
        {"salida antes de fin", 1, {7, 9}, {}, 0, 11, {{7, 1, 0.0, 10}}},
        {"desde ini", 1, {1, 3, 12}, {}, 3, 30, {{3, 1, 0.0, 6}, {12, 1, 0.0, 15}}},
    };
    Datos D = datos(30);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json e = estrategia("fija", 2);
        e["lado"] = c.lado;
        auto r = motor::simular_motor(D, mascara(30, c.compras), mascara(30, c.ventas), e, c.ini, c.fin);
        EXPECT_EQ(r, c.esperado);
    }
}

TEST(Simular, RechazadasNoBloquean) {
    // The short at bar 4 gives nothing (its stop distance is not positive for ATR 0), so the
    // long of bar 4 is tried... and also refused; the long at 6 on a positive ATR is taken.
    Datos D = datos(30);
    D.atr[4] = 0;
    Json e = estrategia("fija", 2);
    e["lado"] = 0;
    auto r = motor::simular_motor(D, mascara(30, {4, 6}), mascara(30, {4}), e, 0, 30);
    EXPECT_EQ(r, (std::vector<Simulada>{{6, 1, 0.0, 9}}));

    // A short whose trade would end after fin is dropped and the long of its bar is taken:
    // the long leaves on the opposite signal of bar 6, the short has none in its window.
    D = datos(30);
    e = estrategia("contraria", 10);
    e["lado"] = 0;
    auto r2 = motor::simular_motor(D, mascara(30, {5}), mascara(30, {5, 6}), e, 0, 12);
    EXPECT_EQ(r2, (std::vector<Simulada>{{5, 1, 0.0, 7}}));

    // The trade of bar 8 (stop 94 from ATR 3) would exit at fin 11; the one of bar 9 is
    // stopped on bar 10 and taken.
    D = datos(30);
    D.atr[8] = 3;
    D.l[10] = 97;
    e = estrategia("fija", 2);
    auto r3 = motor::simular_motor(D, mascara(30, {8, 9}), mascara(30, {}), e, 0, 11);
    EXPECT_EQ(r3, (std::vector<Simulada>{{9, 1, 98.0 / 100 - 1, 10}}));
}

TEST(Simular, FiltroDeTendenciaYMediaIndefinida) {
    Datos D = datos(30);
    D.e200[3] = std::nan("");
    D.e200[10] = 100.0;  // close equal to the average
    D.e200[15] = 101.0;  // close below: longs filtered, shorts allowed
    Json e = estrategia("fija", 2);
    e["lado"] = 0;
    e["filtro"] = true;
    auto r = motor::simular_motor(D, mascara(30, {3, 10, 15}), mascara(30, {20}), e, 0, 30);
    // Bar 20 short: close 100 above e200 99, filtered too.
    EXPECT_TRUE(r.empty());
    D.e200[20] = 100.5;
    r = motor::simular_motor(D, mascara(30, {3, 10, 15}), mascara(30, {20}), e, 0, 30);
    EXPECT_EQ(r, (std::vector<Simulada>{{20, -1, 0.0, 23}}));
    e["filtro"] = false;
    r = motor::simular_motor(D, mascara(30, {3, 10, 15}), mascara(30, {}), e, 0, 30);
    EXPECT_EQ(r, (std::vector<Simulada>{{10, 1, 0.0, 13}, {15, 1, 0.0, 18}}));
}

std::optional<Resultado> operar_fijo(const Datos&, Barra i, int, const Operativa&, const Mascara&) {
    return Resultado{0.5, i + 1};
}

TEST(Simular, RanurasReemplazables) {
    Datos D = datos(30);
    Json e = estrategia("fija", 2);
    ASSERT_EQ(motor::operar_instalado(), &motor::operar_motor);
    motor::instalar_operar(&operar_fijo);
    // The walk reaches the installed trade function; the engine's own stays callable.
    auto r = motor::simular(D, mascara(30, {4}), mascara(30, {}), e, 0, 30);
    EXPECT_EQ(r, (std::vector<Simulada>{{4, 1, 0.5, 5}}));
    EXPECT_EQ(motor::operar_motor(D, 4, 1, Operativa::de(e), Mascara(30))->salida, 7);
    motor::instalar_operar(nullptr);
    EXPECT_EQ(motor::operar(D, 4, 1, Operativa::de(e), Mascara(30))->salida, 7);
    EXPECT_EQ(motor::simular_instalado(), &motor::simular_motor);
}

TEST(Mascara, BusquedaPorPalabras) {
    Mascara m(200);
    for (Barra b : {0, 63, 64, 130, 199}) m.poner(b);
    std::vector<Barra> vistos;
    m.recorrer(1, 200, [&](Barra b) { vistos.push_back(b); });
    EXPECT_EQ(vistos, (std::vector<Barra>{63, 64, 130, 199}));
    EXPECT_EQ(m.siguiente(131, 199), 199);
    EXPECT_EQ(m.siguiente(65, 130), 130);
    EXPECT_EQ(m.contar(), 5);
    m.poner(63, false);
    EXPECT_FALSE(m[63]);
}

}  // namespace
