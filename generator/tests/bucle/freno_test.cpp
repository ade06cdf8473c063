#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/plataforma.hpp"
#include "generator/bucle/freno.hpp"

using namespace generador;

namespace {

// Clocks the test moves by hand; a sleep advances the wall clock.
struct RelojesPrueba {
    double cpu = 0, pared = 0;
    std::vector<double> sueños;
    int lecturas = 0;
    RelojesFreno relojes() {
        return {[this] { ++lecturas; return cpu; }, [this] { return pared; },
                [this](double s) { sueños.push_back(s); pared += s; }};
    }
};

TEST(Freno, TablaDeVentanas) {
    struct Caso {
        const char* nombre;
        double tope, cpu, pared;  // use and elapsed time of the window after the first mark
        double espera;            // expected sleep, 0 for none
        bool marcas_nuevas;
    };
    const Caso casos[] = {
        {"medio núcleo: 0.3 s de CPU en 0.35 s", 0.5, 0.3, 0.35, 0.25, true},
        {"ventana corta no mide", 0.5, 0.04, 0.01, 0, false},
        {"ya va por detrás de su parte", 0.5, 0.2, 1.0, 0, true},
        {"una espera está acotada", 0.01, 5.0, 0.0, ESPERA_MAXIMA, true},
        {"tope 1 sin freno", 1.0, 0.3, 0.0, 0, false},
        {"tope cero sin freno", 0.0, 0.3, 0.0, 0, false},
        {"tope negativo sin freno", -0.5, 0.3, 0.0, 0, false},
        {"tope NaN sin freno", std::numeric_limits<double>::quiet_NaN(), 0.3, 0.0, 0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RelojesPrueba r;
        r.cpu = 7.0;  // CPU used before the first mark does not count
        r.pared = 100.0;
        Freno f(r.relojes());
        f.fijar_tope(c.tope);
        f.frenar();
        const bool activo = tope_activo(c.tope);
        EXPECT_EQ(f.midiendo(), activo);
        if (!activo) {
            EXPECT_EQ(r.lecturas, 0);
        }
        r.cpu += c.cpu;
        r.pared += c.pared;
        f.frenar();
        if (c.espera > 0) {
            ASSERT_EQ(r.sueños.size(), 1u);
            EXPECT_NEAR(r.sueños[0], c.espera, 1e-12);
        } else {
            EXPECT_TRUE(r.sueños.empty());
        }
        // A window that did not measure keeps its marks: the next use adds up from them.
        const double antes = r.pared;
        r.cpu += 0.02;
        f.frenar();
        if (activo && !c.marcas_nuevas) {
            // 0.04 + 0.02 = 0.06 s since the first mark in 0.01 s: a wait of 0.11 s
            ASSERT_EQ(r.sueños.size(), 1u);
            EXPECT_NEAR(r.sueños[0], 0.06 / c.tope - (antes - 100.0), 1e-12);
        } else {
            EXPECT_EQ(r.sueños.size(), c.espera > 0 ? 1u : 0u);
        }
    }
}

TEST(Freno, UnNuevoTopeValeParaLaSiguienteMedida) {
    RelojesPrueba r;
    Freno f(r.relojes());
    f.fijar_tope(0.3);
    f.frenar();
    f.fijar_tope(0.8);
    r.cpu += 0.4;
    r.pared += 0.1;
    f.frenar();
    ASSERT_EQ(r.sueños.size(), 1u);
    EXPECT_NEAR(r.sueños[0], 0.4 / 0.8 - 0.1, 1e-12);
}

// Real clocks: a busy loop that measures often holds itself to about its share.
TEST(Freno, DeExtremoAExtremoUnaParteDeUnNucleo) {
    Freno f;
    f.fijar_tope(0.3);
    f.frenar();
    const double cpu0 = comun::tiempo_cpu(), pared0 = comun::reloj_monotono();
    volatile double x = 0;
    while (comun::reloj_monotono() - pared0 < 1.5) {
        for (int i = 0; i < 20000; ++i) x = x + std::sqrt(static_cast<double>(i));
        f.frenar();
    }
    const double parte = (comun::tiempo_cpu() - cpu0) / (comun::reloj_monotono() - pared0);
    EXPECT_LT(parte, 0.4);
    // On a loaded machine the process may get less than its cap from the scheduler: the floor
    // holds only where an unbraked loop gets most of a core.
    const double cpu1 = comun::tiempo_cpu(), pared1 = comun::reloj_monotono();
    while (comun::reloj_monotono() - pared1 < 0.3)
        for (int i = 0; i < 20000; ++i) x = x + std::sqrt(static_cast<double>(i));
    const double libre = (comun::tiempo_cpu() - cpu1) / (comun::reloj_monotono() - pared1);
    if (libre > 0.8) {
        EXPECT_GT(parte, 0.15) << "un bucle sin freno tuvo " << libre << " de un núcleo";
    }
}

}  // namespace
