/*
 * Checks how a signal becomes a trade: reading the order and extras from a strategy, filling a
 * waiting entry order, playing one trade to its exit, and walking over all signals without
 * overlap. Hand-made bars give results that can be worked out on paper. Random genomes then
 * require the same trades as the engine when no extras are set, and a plain bar-by-bar version in
 * the tests must agree with operar_con when they are. The parity test swaps process-wide function
 * slots and has to put them back, as other tests read them.
 */
#include "generator/lab/simulacion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/azar.hpp"
#include "engine/simulador.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/dia_ny.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;
using generador::Extras;
using generador::Llenado;
using generador::OrdenEntrada;
using generador::TipoOrden;
using motor::Barra;
using motor::Mascara;
using motor::Resultado;

// One bar as written in the tables; barras copies the four prices into the columns of a data
// object.
struct Vela {
    double o, h, l, c;
};

// Hand-made bars: ATR fixed at `atr` from the first bar, the EMA defined everywhere (at the close).
std::shared_ptr<motor::Datos> barras(const std::vector<Vela>& velas, double atr = 1.0,
                                     std::int64_t inicio_ns = prueba::ENERO_2024_NS,
                                     std::int64_t paso_ns = prueba::HORA_NS) {
    // The derived columns are written directly instead of computed, so a three-bar example can
    // trade without the history an ATR or a long EMA would need.
    auto D = std::make_shared<motor::Datos>();
    for (std::size_t i = 0; i < velas.size(); ++i) {
        D->o.push_back(velas[i].o);
        D->h.push_back(velas[i].h);
        D->l.push_back(velas[i].l);
        D->c.push_back(velas[i].c);
        D->ts.push_back(inicio_ns + static_cast<std::int64_t>(i) * paso_ns);
        D->v.push_back(0);
        D->atr.push_back(atr);
        // Equal to the close so that it is defined on every bar; a signal bar with an undefined
        // EMA is not traded by the walk.
        D->e200.push_back(velas[i].c);
    }
    // Nothing updates the bar count when columns are pushed, so it is set once they are full.
    D->n = static_cast<Barra>(velas.size());
    return D;
}

// Builds a mask of n bars that is false except at the listed ones.
Mascara mascara(Barra n, std::initializer_list<Barra> verdaderas) {
    Mascara m(n);
    for (Barra i : verdaderas) m.poner(i);
    return m;
}

// Sets only the exit settings the tests vary; whatever else the struct holds keeps its default.
motor::Operativa operativa(double stop, Barra barras_max, motor::TipoSalida salida, double tp) {
    motor::Operativa op;
    op.stop = stop;
    op.barras = barras_max;
    op.salida = salida;
    op.tp = tp;
    return op;
}

void esperar(const std::optional<Resultado>& r, std::optional<Resultado> esperado) {
    // Stops the helper when only one side has a trade, so the dereferences below are reached with
    // both present.
    ASSERT_EQ(r.has_value(), esperado.has_value());
    if (!r) return;
    EXPECT_EQ(r->salida, esperado->salida);
    // Returns come from divisions and get a tiny tolerance, while the exit bar must match exactly.
    EXPECT_NEAR(r->bruto, esperado->bruto, 1e-12);
}

// ---------------------------------------------------------------- entry orders

TEST(EntradaDe, SoloOrdenesStopYLimite) {
    const Json orden = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 2}};
    struct Caso {
        const char* nombre;
        Json c;
        bool hay;
    };
    // A non-empty gen is the genome and is searched alone. When gen is empty or absent the outer
    // dictionary takes its place, so an order beside an empty gen still counts. A market entry, an
    // empty or null entry and a value that is no dictionary give no order.
    const Caso casos[] = {
        {"gen con orden stop", {{"gen", {{"entrada", orden}}}}, true},
        {"gen con orden limitada", {{"gen", {{"entrada", {{"tipo", "limite"}, {"k", 1.0}, {"vence", 1}}}}}}, true},
        {"a mercado", {{"gen", {{"entrada", {{"tipo", "mercado"}, {"k", 1.0}, {"vence", 1}}}}}}, false},
        {"gen sin entrada", {{"gen", {{"fam", "rsi"}}}}, false},
        {"entrada vacia", {{"gen", {{"entrada", Json::object()}}}}, false},
        {"entrada nula", {{"gen", {{"entrada", nullptr}}}}, false},
        {"gen vacio: el diccionario es el genoma", {{"gen", Json::object()}, {"entrada", orden}}, true},
        {"sin gen: el diccionario es el genoma", {{"entrada", orden}}, true},
        {"no es un diccionario", Json::array({1, 2}), false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The result is a pointer into the JSON or null, so null is how a market entry is told
        // apart.
        EXPECT_EQ(generador::entrada_de(caso.c) != nullptr, caso.hay);
    }
}

TEST(EntradaDe, ExtrasLeidosUnaVez) {
    // The breakeven and session settings sit in the outer dictionary, but the order is inside gen;
    // the reader has to look in both places.
    const Json c = {{"be", 1.5},
                    {"sesion", true},
                    {"gen", {{"entrada", {{"tipo", "limite"}, {"k", 0.25}, {"vence", 3.9}}}}}};
    const Extras x = Extras::de(c);
    EXPECT_EQ(x.be, 1.5);
    EXPECT_TRUE(x.sesion);
    ASSERT_TRUE(x.entrada);
    EXPECT_EQ(x.entrada->tipo, TipoOrden::limite);
    EXPECT_EQ(x.entrada->k, 0.25);
    EXPECT_EQ(x.entrada->vence, 3);  // truncated
    // Zero and false count the same as leaving the key out.
    EXPECT_TRUE(Extras::de(Json{{"be", 0}, {"sesion", false}}).ninguno());
    EXPECT_TRUE(Extras::de(Json{{"stop", 2}}).ninguno());
    // A gene without "k" or "vence" is a failure, not a market entry.
    EXPECT_THROW(Extras::de(Json{{"gen", {{"entrada", {{"tipo", "stop"}, {"vence", 1}}}}}}), comun::ErrorClave);
    EXPECT_THROW(Extras::de(Json{{"gen", {{"entrada", {{"tipo", "stop"}, {"k", 1}}}}}}), comun::ErrorClave);
}

TEST(EjecutarEntrada, Llenados) {
    // Signal bar 0 closes at 100 with ATR 1: a long stop at k 1 waits at 101, a long limit at 99.
    const Vela quieta{100, 100.2, 99.8, 100};
    struct Caso {
        const char* nombre;
        std::vector<Vela> velas;
        Barra senal;
        int lado;
        TipoOrden tipo;
        double k;
        std::int64_t vence;
        double atr;
        std::optional<Llenado> esperado;
    };
    const double nan = prueba::NaN;
    // The order waits on the bars after the signal, as many as vence allows; with vence 2 that is
    // bars 1 and 2, so the touch of 102 on bar 3 comes too late. Reaching the level exactly is
    // enough. A bar that opens beyond it fills at the open: worse for a stop, 102 instead of 101,
    // and better for a long limit, 98 instead of 99.
    const Caso casos[] = {
        {"stop largo tocado justo", {quieta, quieta, {100, 101, 99.9, 100.5}}, 0, 1, TipoOrden::stop, 1, 3, 1,
         Llenado{2, 101}},
        {"stop largo con hueco: a la apertura", {quieta, {102, 103, 101.5, 102.5}}, 0, 1, TipoOrden::stop, 1, 3, 1,
         Llenado{1, 102}},
        {"limite largo tocado justo", {quieta, {100, 100.5, 99, 99.5}}, 0, 1, TipoOrden::limite, 1, 3, 1,
         Llenado{1, 99}},
        {"limite largo con hueco: a la apertura", {quieta, {98, 98.5, 97.5, 98}}, 0, 1, TipoOrden::limite, 1, 3, 1,
         Llenado{1, 98}},
        {"stop corto con hueco: a la apertura", {quieta, {98, 98.5, 97.5, 98}}, 0, -1, TipoOrden::stop, 1, 3, 1,
         Llenado{1, 98}},
        {"limite corto", {quieta, {100, 101.2, 99.9, 101}}, 0, -1, TipoOrden::limite, 1, 3, 1, Llenado{1, 101}},
        {"k 0: el nivel es el cierre", {quieta, {99.9, 100, 99.5, 99.7}}, 0, 1, TipoOrden::stop, 0, 1, 1,
         Llenado{1, 100}},
        {"vencida antes de llegar", {quieta, quieta, quieta, {100, 102, 100, 101.5}}, 0, 1, TipoOrden::stop, 1, 2, 1,
         std::nullopt},
        {"vence 0: ninguna barra", {quieta, {102, 103, 101.5, 102.5}}, 0, 1, TipoOrden::stop, 1, 0, 1, std::nullopt},
        {"senal en la ultima barra", {quieta, quieta}, 1, 1, TipoOrden::stop, 0, 5, 1, std::nullopt},
        {"ATR indefinido", {quieta, {102, 103, 101.5, 102.5}}, 0, 1, TipoOrden::stop, 1, 3, nan, std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto D = barras(caso.velas, caso.atr);
        const auto r = generador::ejecutar_entrada(*D, caso.senal, caso.lado, OrdenEntrada{caso.tipo, caso.k, caso.vence});
        // Compared exactly, since the expected price is either a level such as 100 + 1 or an open
        // copied from the bar.
        EXPECT_EQ(r, caso.esperado);
    }
}

// ---------------------------------------------------------------- one trade

TEST(OperarCon, CasosTrabajados) {
    using motor::TipoSalida;
    // Signal bar 0 (ATR 1, stop 2 so r = 2); the entry fills at the open of bar 1 at 100.
    const Vela senal{100, 100.5, 99.5, 100};
    // Touches neither level of the long trade: with r = 2 the stop is at 98 and the target, for tp
    // 2, at 104.
    const Vela entrada{100, 101, 99.5, 100.5};
    // Used to let time pass. It opens at 100.5 and closes at 100.3, so an exit at the open returns
    // 0.005 and one at the close 0.003.
    const Vela plana{100.5, 100.8, 100.2, 100.3};
    struct Caso {
        const char* nombre;
        std::vector<Vela> velas;
        int lado;
        TipoSalida salida;
        double tp;
        Barra barras_max;
        Extras x;
        // The bars on which the opposite signal is set; only the contraria exit acts on them.
        std::vector<Barra> opuesta;
        std::optional<Resultado> esperado;
    };
    const Extras nada{};
    const Extras be1{1, false, std::nullopt};
    const Extras stop_k1{0, false, OrdenEntrada{TipoOrden::stop, 1, 3}};
    // Entering on bar 1 with a limit of 2 bars makes bar 3 the last one, closed at 100.3 for
    // 0.003. An opposite signal on bar 2 leaves at the open of bar 3 for 0.005, but on bar 3
    // itself the time limit already closes the trade. In a bar that touches both levels the stop
    // wins. With an order, the fill bar can hit the stop, at its level rather than the earlier
    // open, while its target and opposite signal are ignored.
    const Caso casos[] = {
        {"objetivo 104", {senal, entrada, {101, 104.5, 100.5, 104}}, 1, TipoSalida::fija, 2, 24, nada, {},
         Resultado{0.04, 2}},
        {"hueco bajo el stop: a la apertura 97", {senal, entrada, {97, 97.5, 96, 97}}, 1, TipoSalida::fija, 2, 24, nada,
         {}, Resultado{-0.03, 2}},
        {"hueco sobre el objetivo: a la apertura", {senal, entrada, {105, 106, 104.5, 105.5}}, 1, TipoSalida::fija, 2,
         24, nada, {}, Resultado{0.05, 2}},
        {"stop y objetivo en la misma barra: stop", {senal, entrada, {100, 104.5, 97.5, 100}}, 1, TipoSalida::fija, 2,
         24, nada, {}, Resultado{-0.02, 2}},
        {"corto: objetivo 96", {senal, entrada, {99, 99.5, 95.5, 96}}, -1, TipoSalida::fija, 2, 24, nada, {},
         Resultado{0.04, 2}},
        {"sin salida: cierre de la ultima barra permitida", {senal, entrada, plana, plana, plana}, 1, TipoSalida::fija,
         10, 2, nada, {}, Resultado{0.003, 3}},
        // Bar 1 reaches 102 (one r): from bar 2 on the stop is at the entry; bar 1's own low of
        // 99 does not stop it.
        {"breakeven desde la barra siguiente", {senal, {100, 102, 99, 101}, {100.5, 101, 99.8, 100.2}, plana}, 1,
         TipoSalida::fija, 10, 2, be1, {}, Resultado{0.0, 2}},
        {"sin breakeven sigue abierta", {senal, {100, 102, 99, 101}, {100.5, 101, 99.8, 100.2}, plana}, 1,
         TipoSalida::fija, 10, 2, nada, {}, Resultado{0.003, 3}},
        // The trailing stop reaches 103 on bar 1; breakeven does not pull it back to 100.
        {"breakeven no retrasa el arrastre", {senal, {100, 105, 99, 104}, {104, 104.5, 102.5, 103}, plana}, 1,
         TipoSalida::arrastre, 0, 24, be1, {}, Resultado{0.03, 2}},
        {"contraria antes del final", {senal, entrada, plana, plana, plana}, 1, TipoSalida::contraria, 0, 2, nada, {2},
         Resultado{0.005, 3}},
        {"contraria en la barra final no cuenta", {senal, entrada, plana, plana, plana}, 1, TipoSalida::contraria, 0, 2,
         nada, {3}, Resultado{0.003, 3}},
        // Orders: a long stop at 101 (close 100 + 1 ATR) that fills on bar 2; stop 99, target 105.
        {"orden: objetivo despues del llenado", {senal, {100, 100.8, 99.5, 100.5}, {100.5, 101.5, 100.2, 101.2},
         {101.2, 105.5, 101, 105}}, 1, TipoSalida::fija, 2, 24, stop_k1, {}, Resultado{105.0 / 101 - 1, 3}},
        {"orden: objetivo en la barra del llenado no cuenta", {senal, {100, 100.8, 99.5, 100.5},
         {100.5, 106, 100.2, 105.5}, {105.5, 106, 105, 105.8}}, 1, TipoSalida::fija, 2, 24, stop_k1, {},
         Resultado{105.5 / 101 - 1, 3}},
        {"orden: stop en la barra del llenado al nivel del stop", {senal, {100, 100.8, 99.5, 100.5},
         {100.5, 101.5, 98.5, 99}, plana}, 1, TipoSalida::fija, 2, 24, stop_k1, {}, Resultado{99.0 / 101 - 1, 2}},
        {"orden: contraria en la barra del llenado no cuenta", {senal, {100, 100.8, 99.5, 100.5},
         {100.5, 101.5, 100.2, 101.2}, {101.2, 101.4, 101, 101.3}, {101.3, 101.6, 101.1, 101.5}}, 1,
         TipoSalida::contraria, 0, 2, stop_k1, {2}, Resultado{101.5 / 101 - 1, 4}},
        {"orden sin llenado: nada", {senal, plana, plana, plana}, 1, TipoSalida::fija, 2, 24, stop_k1, {},
         std::nullopt},
        {"senal en la ultima barra: nada", {senal}, 1, TipoSalida::fija, 2, 24, be1, {}, std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto D = barras(caso.velas);
        // Starts all false, so cases with an empty list have no opposite signal.
        Mascara op(D->n);
        for (Barra b : caso.opuesta) op.poner(b);
        esperar(generador::operar_con(*D, 0, caso.lado, operativa(2, caso.barras_max, caso.salida, caso.tp), caso.x, op),
                caso.esperado);
    }
}

// The risk r is stop times ATR; an undefined ATR and a stop of 0 both leave it without a positive
// value, and then there is no trade even with extras set.
TEST(OperarCon, SinRiesgoNoHayOperacion) {
    const std::vector<Vela> v = {{100, 101, 99, 100}, {100, 101, 99, 100}, {100, 101, 99, 100}};
    const Extras be1{1, true, std::nullopt};
    const Mascara nada(3);
    EXPECT_FALSE(generador::operar_con(*barras(v, prueba::NaN), 0, 1, operativa(2, 5, motor::TipoSalida::fija, 2), be1,
                                       nada));
    EXPECT_FALSE(generador::operar_con(*barras(v), 0, 1, operativa(0, 5, motor::TipoSalida::fija, 2), be1, nada));
}

TEST(OperarCon, CierreDeSesion) {
    using motor::TipoSalida;
    // Hourly bars from 2024-01-15 03:00 UTC: 03:00 and 04:00 belong to New-York 14 January, 05:00
    // opens the 15th. A signal at 03:00 enters at 04:00, the last bar of its New-York day.
    const std::int64_t inicio = prueba::ENERO_2024_NS + 14 * 24 * prueba::HORA_NS + 3 * prueba::HORA_NS;
    const Vela senal{100, 100.5, 99.5, 100};
    struct Caso {
        const char* nombre;
        Vela ultima;
        TipoSalida salida;
        bool sesion;
        std::optional<Resultado> esperado;
    };
    // The trade enters at the open of bar 1, 100, and must leave on that same bar. The session
    // closes it at 100.7 for 0.007, unless the stop at 98 or the target at 104 is touched first.
    // Without the session rule the 24-bar limit is cut to the last bar of the data, bar 3, which
    // closes at 100.3.
    const Caso casos[] = {
        {"cierra al cierre de la ultima barra del dia", {100, 101, 99, 100.7}, TipoSalida::fija, true,
         Resultado{0.007, 1}},
        {"la contraria de esa barra no cuenta", {100, 101, 99, 100.7}, TipoSalida::contraria, true,
         Resultado{0.007, 1}},
        {"el stop de esa barra si", {100, 101, 97, 98.5}, TipoSalida::fija, true, Resultado{-0.02, 1}},
        {"el objetivo de esa barra si", {100, 104.5, 99, 104}, TipoSalida::fija, true, Resultado{0.04, 1}},
        {"sin cierre de sesion sigue", {100, 101, 99, 100.7}, TipoSalida::fija, false, Resultado{0.003, 3}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto D = barras({senal, caso.ultima, {100.7, 100.9, 100.2, 100.5}, {100.5, 100.6, 100.2, 100.3}}, 1.0,
                              inicio);
        // Bar 1 carries an opposite signal on the session's last bar, where acting on it would
        // mean leaving at the open of the next day. The exits other than contraria ignore the
        // mask.
        const Mascara op = mascara(D->n, {1, 2});
        esperar(generador::operar_con(*D, 0, 1, operativa(2, 24, caso.salida, 2), Extras{0, caso.sesion, std::nullopt},
                                      op),
                caso.esperado);
    }
}

// ---------------------------------------------------------------- the walk with entry orders

Json estrategia_con_orden(double lado, std::int64_t vence, double k = 1.0) {
    // The family inside gen plays no part in these tests, since the masks are handed over
    // ready-made; what matters is the stop order, its validity and the three-bar limit.
    return {{"lado", lado},
            {"filtro", 0},
            {"stop", 2},
            {"barras", 3},
            {"salida", "fija"},
            {"tp", 2},
            {"be", 0},
            {"sesion", false},
            {"gen", {{"fam", "rsi"}, {"entrada", {{"tipo", "stop"}, {"k", k}, {"vence", vence}}}}}};
}

TEST(Simular2, OrdenSinLlenadoBloqueaHastaSuValidez) {
    // Flat bars never reach a stop order 1 ATR away; bar 6 jumps and fills what still waits.
    std::vector<Vela> v(12, Vela{100, 100.2, 99.8, 100});
    // A high of 101.5 passes the level of 101, and the open of 100 is below it, so the fill is at
    // 101 and not at the open.
    v[6] = {100, 101.5, 99.9, 101.2};
    const auto D = barras(v);
    const Mascara nada(D->n);
    // The order of bar 2 waits over bars 3 and 4: the signal of bar 4 does not count, the one of
    // bar 5 fills on bar 6 (its target of 105 is never reached: out at the close of bar 9).
    auto r = generador::simular2(*D, mascara(D->n, {2, 4, 5}), nada, estrategia_con_orden(1, 2), 0, D->n);
    ASSERT_EQ(r.size(), 1u);
    // An unfilled order blocks as an open trade does until its validity ends; after bars 3 and 4
    // the walk is free again at bar 5.
    EXPECT_EQ(r[0].barra, 5);
    EXPECT_EQ(r[0].salida, 9);
    // Filled on bar 6, the trade ends three bars later at the close of 100, a small loss against
    // the entry of 101.
    EXPECT_NEAR(r[0].bruto, 100.0 / 101 - 1, 1e-12);
    // Without the bar-2 signal, bar 4's order fills first on bar 6.
    r = generador::simular2(*D, mascara(D->n, {4, 5}), nada, estrategia_con_orden(1, 2), 0, D->n);
    ASSERT_EQ(r.size(), 1u);
    // Bar 4 waits over bars 5 and 6 and is filled on the second, so the signal of bar 5 falls
    // inside its wait and is passed over.
    EXPECT_EQ(r[0].barra, 4);
}

TEST(Simular2, VentaAntesQueCompraEnLaMismaBarra) {
    std::vector<Vela> v(12, Vela{100, 100.2, 99.8, 100});
    v[4] = {100, 101.5, 99.9, 101.2};  // reaches the long stop level of 101 only
    const auto D = barras(v);
    // Both signals on bar 2 with "lado" 0: the sell order never fills and keeps the buy of
    // that bar out, and bars 3 and 4 with it (vence 2).
    const Mascara m = mascara(D->n, {2});
    // The sell stop waits at 99, and no bar goes lower than 99.8.
    EXPECT_TRUE(generador::simular2(*D, m, m, estrategia_con_orden(0, 2), 0, D->n).empty());
    // Long only, the buy of bar 2 trades.
    const auto r = generador::simular2(*D, m, Mascara(D->n), estrategia_con_orden(1, 2), 0, D->n);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].lado, 1);
}

TEST(Simular2, SinEmaNoOperaYLaQueSaleTardeNoBloquea) {
    std::vector<Vela> v(12, Vela{100, 100.2, 99.8, 100});
    v[4] = {100, 101.5, 99.9, 101.2};
    auto D = barras(v);
    // The trend filter is off in this strategy, yet the undefined EMA on the signal bar is still
    // enough to skip it.
    D->e200[2] = prueba::NaN;
    const Mascara nada(D->n);
    EXPECT_TRUE(generador::simular2(*D, mascara(D->n, {2}), nada, estrategia_con_orden(1, 2), 0, D->n).empty());
    // Bar 3's order fills on bar 4 and runs out of time at bar 7: with the walk ending at 7
    // the trade is dropped, with the end at 12 it is taken.
    D->e200[2] = D->c[2];
    // The end is exclusive for exits too: a trade that leaves at bar 7 does not fit a walk that
    // ends at 7.
    EXPECT_TRUE(generador::simular2(*D, mascara(D->n, {3}), nada, estrategia_con_orden(1, 2), 0, 7).empty());
    const auto r = generador::simular2(*D, mascara(D->n, {3}), nada, estrategia_con_orden(1, 2), 0, 12);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].salida, 7);
}

TEST(Simular2, LaOperacionDescartadaNoBloquea) {
    std::vector<Vela> v(12, Vela{100, 100.2, 99.8, 100});
    // Fills the first order at 101 and, with its close of 101.2, puts the level of the second
    // order at 102.2.
    v[4] = {100, 101.5, 99.9, 101.2};
    // The high of 103 fills the second order. The low of 99.5 stays above the first trade's stop
    // at 99 but goes below the second one's at 100.2, so only the second ends before the walk
    // does.
    v[6] = {100, 103, 99.5, 100};
    const auto D = barras(v);
    // Bar 3's order fills at 101 on bar 4 (stop 99) and lasts to bar 7, the walk's end: dropped.
    // Bar 4's order fills at 102.2 on bar 6 and is stopped there at 100.2: taken.
    const auto r = generador::simular2(*D, mascara(D->n, {3, 4}), Mascara(D->n), estrategia_con_orden(1, 2), 0, 7);
    ASSERT_EQ(r.size(), 1u);
    // A dropped trade must not advance the walk, or the signal of bar 4 would be lost inside it.
    EXPECT_EQ(r[0].barra, 4);
    EXPECT_EQ(r[0].salida, 6);
    EXPECT_NEAR(r[0].bruto, 100.2 / 102.2 - 1, 1e-12);
}

// ---------------------------------------------------------------- parity with the engine

std::optional<Resultado> operar_sin_extras(const motor::Datos& D, Barra i, int lado, const motor::Operativa& c,
                                           const Mascara& opuesta) {
    // Gives operar_con the five-argument form that the walk takes as its trade function, with the
    // extras fixed to none.
    return generador::operar_con(D, i, lado, c, Extras{}, opuesta);
}

Mascara al_azar(Barra n, double p, comun::Azar& g) {
    // Takes one random number per bar whatever p is, so the rest of a seeded sequence does not
    // depend on the probability.
    Mascara m(n);
    for (Barra i = 0; i < n; ++i)
        if (g.uniforme() < p) m.poner(i);
    return m;
}

// Plain genomes (no entry order, breakeven or session close) as the generator draws them.
Json diccionario_llano(comun::Azar& g) {
    // Breakeven and session close are switched off in the configuration as well as in the
    // dictionary below, so the genome itself cannot bring them in.
    Json cfg = generador::con_defectos({{"tf", "1h"}, {"filtros", Json::array()}, {"breakeven", false},
                                        {"cierre_sesion", false}});
    const Json x = generador::al_azar(cfg, g);
    const double lados[] = {1, -1, 0};
    // Elements of a braced list are evaluated from left to right, so the side is drawn before the
    // filter. Reordering the two keys would change every genome that follows from the same seed.
    return {{"stop", x["stop"]},   {"tp", x["tp"]},          {"barras", x["barras"]},
            {"salida", x["salida"]}, {"be", 0},               {"sesion", false},
            {"gen", x},            {"lado", lados[g.indice(3)]}, {"filtro", g.indice(2)}};
}

TEST(Paridad, GenomasLlanosDanLasOperacionesDelMotor) {
    comun::Azar g(20240601);
    const auto D = prueba::datos(prueba::paseo(700, 7));
    std::size_t operaciones = 0;
    for (int caso = 0; caso < 300; ++caso) {
        SCOPED_TRACE("genoma " + std::to_string(caso));
        const Json c = diccionario_llano(g);
        // The whole strategy is written into the trace, so a failing genome can be replayed
        // without running the earlier ones.
        SCOPED_TRACE(comun::escribir_json(c));
        // Each mask sets about 5% of 700 bars, some 35 signals, and the two are independent, so a
        // bar may carry both.
        const Mascara compra = al_azar(D->n, 0.05, g), venta = al_azar(D->n, 0.05, g);
        const motor::Operativa op = motor::Operativa::de(c);

        // The kernel's own loop, every bar and side, against the engine's trade.
        for (Barra i = 0; i < D->n; i += 7)
            for (int lado : {1, -1}) {
                // A long trade is opposed by sell signals and a short one by buy signals.
                const auto& opuesta = lado > 0 ? venta : compra;
                const auto a = motor::operar_motor(*D, i, lado, op, opuesta);
                const auto b = generador::operar_con(*D, i, lado, op, Extras{}, opuesta);
                ASSERT_EQ(a.has_value(), b.has_value()) << "barra " << i;
                if (a) {
                    // Exact equality, not a tolerance: the two kernels must do the same
                    // arithmetic, not merely come close.
                    ASSERT_EQ(*a, *b) << "barra " << i;
                }
            }
        // The walk's own loop against the engine's walk with the engine's trade.
        const auto operar_antes = motor::operar_instalado();
        const auto simular_antes = motor::simular_instalado();
        // The engine's walk calls whatever trade function is installed; clearing the slot first
        // keeps the reference free of the generator's replacement.
        motor::instalar_operar(nullptr);
        const auto propio = motor::simular_motor(*D, compra, venta, c, 210, D->n);
        // No entry order is passed, so this checks the loop itself: which signals are taken, which
        // side goes first and where the walk resumes after a trade.
        EXPECT_EQ(generador::caminar(*D, compra, venta, op, comun::numero(c["lado"]), comun::verdad(c["filtro"]),
                                     std::nullopt, 210, D->n, &operar_sin_extras),
                  propio);

        // Through the replaced slots, as the module's start-up leaves them.
        motor::instalar_operar(&generador::operar2);
        // Both slots are replaced together, so the call below goes through the generator's walk
        // and trade from the same entry point the engine offers.
        motor::instalar_simular(&generador::simular2);
        const auto reemplazo = motor::simular(*D, compra, venta, c, 210, D->n);
        // Restored before the comparison. An assertion that returns early between the installation
        // and this line would leave the replacements in place for later tests.
        motor::instalar_operar(operar_antes);
        motor::instalar_simular(simular_antes);
        EXPECT_EQ(reemplazo, propio);
        operaciones += propio.size();
    }
    // Shows that the parity covered real trades; genomes that never trade would agree trivially.
    EXPECT_GT(operaciones, 1000u);
}

TEST(Paridad, ExtrasPorLaOperativa) {
    // operar2 reads the extras handed down with the exits; exits without them trade as the
    // function kept before.
    const auto D = prueba::datos(prueba::paseo(400, 3));
    // Every kind of extra is set at once, breakeven, session close and a limit order, so losing
    // any of them on the way can change results.
    const Json c = {{"stop", 1.5}, {"barras", 12}, {"salida", "fija"}, {"tp", 2}, {"be", 1}, {"sesion", true},
                    {"gen", {{"entrada", {{"tipo", "limite"}, {"k", 0.25}, {"vence", 2}}}}}};
    const generador::OperativaGen operativa(c);
    // The exits carry a pointer to the extras stored in the same object, so operativa has to stay
    // alive while op is in use.
    ASSERT_EQ(operativa.op.extension, &operativa.extras);
    // The same exits without the pointer, which makes them the plain counterpart in both
    // comparisons below.
    const motor::Operativa llana = motor::Operativa::de(c);
    const Extras x = Extras::de(c);
    const Mascara nada(D->n);
    int operaciones = 0, distintas = 0;
    for (Barra i = 20; i < D->n; ++i) {
        // Odd bars go long and even bars short, so both directions are covered in one pass.
        const int lado = i % 2 ? 1 : -1;
        const auto a = generador::operar2(*D, i, lado, operativa.op, nada);
        ASSERT_EQ(a, generador::operar_con(*D, i, lado, llana, x, nada)) << "barra " << i;
        const auto b = generador::operar2(*D, i, lado, llana, nada);
        ASSERT_EQ(b, generador::operar_previo()(*D, i, lado, llana, nada)) << "barra " << i;
        operaciones += a.has_value();
        // Counts bars where the extras change the outcome, including those where only one of the
        // two trades exists.
        distintas += a != b;
    }
    EXPECT_GT(operaciones, 100);
    // Without enough differences the test could pass even if operar2 ignored the extras
    // completely.
    EXPECT_GT(distintas, 50);
    // A strategy without extras hands nothing down.
    EXPECT_EQ(generador::OperativaGen(Json{{"stop", 1.5}, {"barras", 12}, {"salida", "fija"}, {"tp", 2}}).op.extension,
              nullptr);
}

// ---------------------------------------------------------------- the event search

// The trade with extras played bar by bar, the form the search between events must equal.
std::optional<Resultado> operar_barra_a_barra(const motor::Datos& D, Barra i, int lado, const motor::Operativa& c,
                                              const Extras& x, const Mascara& opuesta) {
    Barra e = i + 1;
    // A trade needs a bar after the signal to enter on, so the last bar of the data gives none.
    if (i < 0 || e >= D.n) return std::nullopt;
    const double r = c.stop * D.atr[i];
    double pe = D.o[e];
    // Written as a negation so that NaN is refused too; r <= 0 would be false for an undefined ATR
    // and let it through.
    if (!(r > 0)) return std::nullopt;
    const bool orden = x.entrada.has_value();
    if (orden) {
        const auto lleno = generador::ejecutar_entrada(D, i, lado, *x.entrada);
        if (!lleno) return std::nullopt;
        // The fill replaces both the entry bar and the price, and the time limit below then counts
        // from the fill, not from the signal.
        e = lleno->barra;
        pe = lleno->precio;
    }
    // Entering at bar 10 with a limit of 5 allows bars 10 to 15; near the end of the data the last
    // bar takes over.
    Barra fin = std::min(e + c.barras, D.n - 1);
    if (x.sesion) fin = std::min<Barra>(fin, generador::fin_sesion(D)[static_cast<std::size_t>(e)]);
    const bool largo = lado > 0;
    // The levels hang from the price actually paid, so a gap fill moves stop and target with it.
    // The distance r still comes from the signal bar.
    double tgt = pe + lado * c.tp * r, stop = pe - lado * r, mejor = pe;
    // A breakeven of 0 means off, so it is marked as already done.
    bool movido = x.be == 0;
    auto salir = [&](double precio, Barra j) { return Resultado{lado * (precio / pe - 1), j}; };
    for (Barra j = e; j <= fin; ++j) {
        // The stop is tested before everything else on each bar, which settles a bar that touches
        // both levels as a loss. A NaN low or high compares false and stops nothing.
        if (largo ? D.l[j] <= stop : D.h[j] >= stop)
            return salir(j == e ? stop : (largo ? std::min(D.o[j], stop) : std::max(D.o[j], stop)), j);
        // The order filled at some unknown moment of this bar, so its high and low may come from
        // before the entry. Skipping the rest also keeps them out of the best price used by the
        // trailing stop and breakeven.
        if (orden && j == e) continue;
        if (c.salida == motor::TipoSalida::fija && (largo ? D.h[j] >= tgt : D.l[j] <= tgt))
            return salir(j == e ? tgt : (largo ? std::max(D.o[j], tgt) : std::min(D.o[j], tgt)), j);
        // The exit is at the next open, so j < fin both guarantees that bar and leaves the last
        // one to the close.
        if (c.salida == motor::TipoSalida::contraria && j < fin && opuesta[j]) return salir(D.o[j + 1], j + 1);
        // The order of the arguments matters: with mejor first, std::max and std::min return it
        // unchanged when the other value is NaN.
        mejor = largo ? std::max(mejor, D.h[j]) : std::min(mejor, D.l[j]);
        // Moved after this bar's checks, so a new stop applies from the next bar on. It only
        // tightens: with r = 2, a best of 105 lifts a long stop to 103 and a later lower value
        // does not bring it down.
        if (c.salida == motor::TipoSalida::arrastre) stop = largo ? std::max(stop, mejor - r) : std::min(stop, mejor + r);
        if (!movido && lado * (mejor - pe) >= x.be * r) {
            // Taking the max or min with the entry keeps a trailing stop that has already passed
            // it.
            stop = largo ? std::max(stop, pe) : std::min(stop, pe);
            movido = true;
        }
    }
    // Reached when no exit came first: the trade ends at the close of its last permitted bar.
    return salir(D.c[static_cast<std::size_t>(fin)], fin);
}

// Prices on a coarse grid (levels land exactly on highs and lows), NaN runs in highs and lows,
// every exit, breakeven at once, later or never, entry orders and the session close.
TEST(OperarCon, SaltosEntreEventosIgualABarraABarra) {
    comun::Azar g(52);
    std::vector<Vela> v;
    double p = 100;
    for (int i = 0; i < 260; ++i) {
        // Steps are multiples of 0.5, so prices return to the same values often and touches that
        // are exactly equal to a level are common.
        p += static_cast<double>(g.entero(-2, 2)) * 0.5;
        v.push_back({p, p + static_cast<double>(g.entero(0, 3)) * 0.5, p - static_cast<double>(g.entero(0, 3)) * 0.5,
                     p + static_cast<double>(g.entero(-2, 2)) * 0.25});
    }
    // Each hit starts a run of at least one and at most five bars, and every bar in it loses
    // either its low or its high. The ATR is a fixed input here, so these gaps reach only the
    // level checks.
    for (int i = 0; i < 260; ++i)
        if (g.uniforme() < 0.03)
            for (int k = i; k < std::min(260, i + 1 + static_cast<int>(g.entero(0, 4))); ++k)
                (g.uniforme() < 0.5 ? v[static_cast<std::size_t>(k)].l : v[static_cast<std::size_t>(k)].h) = NAN;
    // An ATR of 0.5 with stop 2 gives r = 1 and a target 1.5 away, both on the price grid.
    // Three-hour bars give eight to a day, so session closes come often.
    const auto D = barras(v, 0.5, prueba::ENERO_2024_NS, 3 * prueba::HORA_NS);
    const Mascara opuesta = al_azar(D->n, 0.04, g);
    const std::optional<OrdenEntrada> ordenes[] = {std::nullopt, OrdenEntrada{TipoOrden::stop, 0.5, 3},
                                                   OrdenEntrada{TipoOrden::limite, 1.0, 2}};
    // Covers 3 exits, 5 breakevens, 3 entries, 2 session settings and 4 limits, 360 combinations
    // in all. A limit of 0 allows just the entry bar, and 400 runs past the 260 bars so that the
    // end of the data decides. A negative breakeven is met on the first bar that is checked for
    // it.
    for (auto salida : {motor::TipoSalida::fija, motor::TipoSalida::contraria, motor::TipoSalida::arrastre})
        for (double be : {0.0, 0.5, 1.0, 3.0, -0.5})
            for (const auto& orden : ordenes)
                for (bool sesion : {false, true})
                    for (Barra barras_max : {Barra{0}, Barra{5}, Barra{40}, Barra{400}}) {
                        // About one setting in five gets a stop so wide, r = 500000, that neither
                        // stop nor target is reachable, which leaves long trades where only the
                        // other exits or the time limit can act.
                        const auto op = operativa(g.uniforme() < 0.2 ? 1e6 : 2.0, barras_max, salida, 1.5);
                        const Extras x{be, sesion, orden};
                        for (Barra i = 0; i < D->n; i += 3)
                            for (int lado : {1, -1})
                                ASSERT_EQ(generador::operar_con(*D, i, lado, op, x, opuesta),
                                          operar_barra_a_barra(*D, i, lado, op, x, opuesta))
                                    << "barra " << i << " lado " << lado << " be " << be << " barras " << barras_max;
                    }
}

}  // namespace
