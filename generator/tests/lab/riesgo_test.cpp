#include "generator/lab/riesgo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/constantes.hpp"
#include "engine/simulador.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/simulacion.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;
using generador::LabGen;
using motor::Barra;
using motor::Clave;

// Bars with a fixed ATR and open, enough of them for a run's warm-up.
std::shared_ptr<motor::Datos> planas(Barra n, double atr, double apertura) {
    auto D = std::make_shared<motor::Datos>(motor::Velas(prueba::paseo(static_cast<std::size_t>(n), 1)));
    std::fill(D->atr.begin(), D->atr.end(), atr);
    std::fill(D->o.begin(), D->o.end(), apertura);
    return D;
}

Json estrategia(std::string clase, std::string sim, double stop = 2.0) {
    return {{"clase", clase}, {"sim", sim},   {"tf", "1h"},   {"fam", "momento"}, {"p", {20}},
            {"lado", 0},      {"filtro", 0},  {"stop", stop}, {"barras", 24},     {"salida", "fija"},
            {"tp", 2.0},      {"tamano", "riesgo"}, {"riesgo", 0.01}};
}

TEST(Apalancamiento, Tabla) {
    struct Caso {
        const char* clase;
        const char* sim;
        double tope;
    };
    const Caso casos[] = {
        {"forex", "EURUSD", 30}, {"materia", "XAGUSD", 10}, {"indice", "US500", 20}, {"accion", "NVDA", 5},
        {"etf", "SPY", 5},       {"cripto", "BTCUSD", 2},   {"materia", "XAUUSD", 20},
        {"materia", "Y-XAUUSD", 20},  // the daily file's mark is removed first
        {"bonos", "XYZ", 1},          {"", "", 1},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.clase) + " " + caso.sim);
        EXPECT_EQ(generador::apalancamiento(caso.clase, caso.sim), caso.tope);
    }
}

TEST(Fraccion, RiesgoSobreDistanciaConTope) {
    // ATR 1.5 and next open 100 with stop 2: the stop is 3 % away, 1 % risk is a third of the slot.
    const auto D = planas(300, 1.5, 100.0);
    Json c = estrategia("forex", "EURUSD");
    EXPECT_NEAR(LabGen::fraccion(*D, 250, c), 1.0 / 3, 1e-15);
    // The last bar takes its own open.
    D->o.back() = 50.0;
    EXPECT_NEAR(LabGen::fraccion(*D, D->n - 1, c), 0.01 / 0.06, 1e-15);
    EXPECT_NEAR(LabGen::fraccion(*D, D->n - 2, c), 0.01 / 0.06, 1e-15);
    // A 0.1 % stop asks for 10 slots: crypto caps it at 2, gold (a symbol entry) at 20.
    c["stop"] = 0.1 / 1.5;
    EXPECT_NEAR(LabGen::fraccion(*D, 250, c), 10.0, 1e-9);
    c["clase"] = "cripto";
    EXPECT_EQ(LabGen::fraccion(*D, 250, c), 2.0);
    // No risk where nothing is at risk.
    c["stop"] = 0;
    EXPECT_EQ(LabGen::fraccion(*D, 250, c), 0.0);
    c["stop"] = 2;
    D->atr[250] = prueba::NaN;
    EXPECT_EQ(LabGen::fraccion(*D, 250, c), 0.0);
    // Capital sizing (or none) is one slot whatever the rest.
    c["tamano"] = "capital";
    EXPECT_EQ(LabGen::fraccion(*D, 250, c), 1.0);
    c.erase("tamano");
    c.erase("stop");
    EXPECT_EQ(LabGen::fraccion(*D, 250, c), 1.0);
    // Under risk sizing "stop" and "riesgo" are required.
    c["tamano"] = "riesgo";
    EXPECT_THROW(LabGen::fraccion(*D, 250, c), comun::ErrorClave);
}

TEST(RMult, EjemploTrabajado) {
    // Forex, one member, risk 1 %, stop 2 x ATR 1.5 with the next open at 100, gross +4.5 %.
    const Clave k{"forex", "EURUSD"};
    LabGen lab{motor::Mercados{}};
    lab.poner_datos(k, "1h", planas(300, 1.5, 100.0));
    const Json c = estrategia("forex", "EURUSD");
    const auto D = lab.datos(k, "1h");
    const double f = LabGen::fraccion(*D, 250, c);
    const double coste = LabGen::coste_f(k, f, 1, 1.0);
    EXPECT_NEAR(coste, 0.0001 / 3 + 0.0004, 1e-15);
    motor::Operacion o;
    o.mercado = k;
    o.vela = 250;
    o.lado = 1;
    o.bruto = 0.045;
    o.neto = f * o.bruto - coste;
    EXPECT_NEAR(o.neto, 0.0145667, 5e-8);
    EXPECT_NEAR(lab.r_mult(c, o), 1.4567, 5e-5);
    // Under capital sizing the risk is the whole slot's stop distance.
    Json capital = c;
    capital["tamano"] = "capital";
    EXPECT_NEAR(lab.r_mult(capital, o, 2), o.neto * 2 / 0.03, 1e-12);
    // Nothing at risk, nothing to divide by.
    lab.poner_datos(k, "1h", planas(300, prueba::NaN, 100.0));
    EXPECT_EQ(lab.r_mult(c, o), 0.0);
    // The commission of a slot of CAP / M, and a failure for a class without costs.
    EXPECT_NEAR(LabGen::coste_f(k, 2.0, 3, 1.5), (0.0001 * 2 + 4.0 * 3 / motor::CAP()) * 1.5, 1e-18);
    EXPECT_THROW(LabGen::coste_f({"bonos", "X"}, 1.0, 1, 1.0), comun::Error);
}

motor::Mercados cinco_mercados() {
    motor::Mercados ms;
    const char* simbolos[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCAD"};
    std::uint64_t semilla = 11;
    for (const char* s : simbolos)
        ms.poner({"forex", s}, std::make_shared<const motor::Velas>(prueba::paseo(2500, semilla++, false)));
    return ms;
}

TEST(Correr, RiesgoSoloRehaceElNeto) {
    LabGen lab(cinco_mercados());
    std::vector<Clave> mb;
    for (const auto& [k, v] : lab.ms()) mb.push_back(k);
    const Json riesgo = estrategia("forex", "EURUSD");
    Json capital = riesgo;
    capital["tamano"] = "capital";
    const auto D0 = lab.datos(mb[0], "1h");
    const std::int64_t ta = D0->ts.front(), tb = D0->ts.back() + prueba::HORA_NS;

    const auto propias = lab.correr(capital, mb, ta, tb, 2.0);
    // Capital sizing keeps the engine's trades as they are.
    EXPECT_EQ(motor::netos(propias), motor::netos(lab.motor::Lab::correr(capital, mb, ta, tb, 2.0)));
    const auto ops = lab.correr(riesgo, mb, ta, tb, 2.0);
    ASSERT_EQ(ops.size(), propias.size());
    ASSERT_GT(ops.size(), 50u);
    std::set<Clave> vistos;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const auto& o = ops[i];
        const auto& p = propias[i];
        EXPECT_EQ(std::tie(o.entrada, o.salida, o.mercado, o.lado, o.vela, o.bruto),
                  std::tie(p.entrada, p.salida, p.mercado, p.lado, p.vela, p.bruto));
        Json propia = riesgo;
        propia["sim"] = o.mercado.simbolo;
        const double f = LabGen::fraccion(*lab.datos(o.mercado, "1h"), o.vela, propia);
        // Five members, three slots.
        EXPECT_EQ(o.neto, (f * o.bruto - LabGen::coste_f(o.mercado, f, 3, 2.0)) / 3);
        vistos.insert(o.mercado);
    }
    EXPECT_GT(vistos.size(), 2u);
}

TEST(Correr, LasOrdenesPasanPorLasRanurasDelMotor) {
    // With the generator's functions in the engine's slots, the laboratory's run (the engine's
    // own) walks an order strategy with the generator's walk.
    motor::Mercados ms;
    ms.poner({"forex", "EURUSD"}, std::make_shared<const motor::Velas>(prueba::paseo(3000, 4, false)));
    LabGen lab(std::move(ms));
    const Clave k{"forex", "EURUSD"};
    Json c = estrategia("forex", "EURUSD");
    c["tamano"] = "capital";
    c["be"] = 1;
    c["gen"] = {{"fam", "momento"},
                {"p", c["p"]},
                {"filtros", Json::array()},
                {"salida", c["salida"]},
                {"stop", c["stop"]},
                {"tp", c["tp"]},
                {"barras", c["barras"]},
                {"be", 1},
                {"entrada", {{"tipo", "stop"}, {"k", 0.25}, {"vence", 3}}}};
    const auto D = lab.datos(k, "1h");
    const std::int64_t ta = D->ts.front(), tb = D->ts.back() + prueba::HORA_NS;

    const auto operar_antes = motor::operar_instalado();
    const auto simular_antes = motor::simular_instalado();
    motor::instalar_operar(&generador::operar2);
    motor::instalar_simular(&generador::simular2);
    const auto ops = lab.correr(c, {k}, ta, tb);
    motor::instalar_operar(operar_antes);
    motor::instalar_simular(simular_antes);

    const auto s = lab.sen(k, c, *D);
    const auto esperadas = generador::simular2(*D, s->compra, s->venta, c, motor::CALENTAR, D->n);
    ASSERT_GT(esperadas.size(), 20u);
    ASSERT_EQ(ops.size(), esperadas.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].vela, esperadas[i].barra);
        EXPECT_EQ(ops[i].bruto, esperadas[i].bruto);
        EXPECT_EQ(ops[i].salida, D->ts[static_cast<std::size_t>(esperadas[i].salida)]);
    }
}

// One EURUSD market for the chance test; the good and the bad bar for a long re-entry.
struct Azar : ::testing::Test {
    LabGen lab{[] {
        motor::Mercados ms;
        ms.poner({"forex", "EURUSD"}, std::make_shared<const motor::Velas>(prueba::paseo(1500, 21, false)));
        return ms;
    }()};
    const Clave k{"forex", "EURUSD"};
    const std::vector<Clave> mb{k};
    const Json c = estrategia("forex", "EURUSD");
    std::int64_t ta = 0, tb = 0;
    Barra buena = -1, mala = -1;

    void SetUp() override {
        const auto D = lab.datos(k, "1h");
        ta = D->ts.front();
        tb = D->ts.back() + prueba::HORA_NS;
        // A re-entry's net as the test sizes and charges it.
        const auto s = lab.sen(k, c, *D);
        const motor::Operativa op = motor::Operativa::de(c);
        double mejor = 0, peor = 0;
        for (Barra t = motor::CALENTAR; t < D->n - 2; ++t) {
            const auto x = motor::operar(*D, t, 1, op, s->venta);
            if (!x) continue;
            const double f = LabGen::fraccion(*D, t, c);
            const double neto = f * x->bruto - LabGen::coste_f(k, f, 1, 1.0);
            if (neto > mejor) mejor = neto, buena = t;
            if (neto < peor) peor = neto, mala = t;
        }
        ASSERT_GE(buena, 0);
        ASSERT_GE(mala, 0);
    }

    // One long trade of net `neto`; each round draws the good bar when `buenas` holds it.
    double probar(double neto, std::set<int> buenas) {
        motor::Operacion o;
        o.mercado = k;
        o.lado = 1;
        o.neto = neto;
        int ronda = 0;
        return lab.azar_con(c, mb, {o}, ta, tb, 0.01, 2000, [&](std::int64_t a, std::int64_t b) {
            EXPECT_EQ(a, motor::CALENTAR);
            EXPECT_EQ(b, 1500 - 2);
            return static_cast<std::int64_t>(buenas.count(ronda++) ? buena : mala);
        });
    }
};

TEST_F(Azar, VeinteDeDosMilSinRedondear) {
    std::set<int> buenas;
    for (int r = 0; r < 2000; r += 100) buenas.insert(r);
    EXPECT_DOUBLE_EQ(probar(0.0, buenas), 21.0 / 2001);
}

TEST_F(Azar, ParadaTemprana) {
    // The 21st good round is round 29: 22 / 31 rounded to 5 decimals.
    std::set<int> buenas;
    for (int r = 9; r <= 29; ++r) buenas.insert(r);
    EXPECT_EQ(probar(0.0, buenas), 0.70968);
}

TEST_F(Azar, SinOperacionesCadaRondaCuenta) {
    int sorteos = 0;
    EXPECT_EQ(lab.azar_con(c, mb, {}, ta, tb, 0.01, 2000,
                           [&](std::int64_t a, std::int64_t) {
                               ++sorteos;
                               return a;
                           }),
              1.0);
    EXPECT_EQ(sorteos, 0);
}

TEST_F(Azar, UnaRuinaApalancadaNoPasa) {
    // Leverage lets a trade lose more than its slot: ln(1 + net) of such a loss is clipped as
    // the run's measures clip it, so random re-entries that merely lose still beat it.
    EXPECT_EQ(probar(-1.5, {}), 1.0);
    EXPECT_EQ(probar(-0.995, {}), 1.0);
    // A real result no bad re-entry reaches.
    EXPECT_LT(probar(0.5, {}), 0.001);
}

TEST_F(Azar, SinRiesgoEsLaPruebaDelMotor) {
    Json capital = c;
    capital["tamano"] = "capital";
    motor::Operacion o;
    o.mercado = k;
    o.lado = 1;
    o.neto = -1.5;
    // The injected draws are not used: the engine draws its own, and clips the same way.
    EXPECT_EQ(lab.azar_con(capital, mb, {o}, ta, tb, 0.01, 2000, [](std::int64_t, std::int64_t) -> std::int64_t {
        ADD_FAILURE() << "sorteo inyectado en la prueba del motor";
        return 0;
    }),
              1.0);
}

}  // namespace
