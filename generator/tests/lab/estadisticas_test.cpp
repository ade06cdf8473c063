/*
 * Checks the performance figures that estadisticas derives from a list of closed trades, using
 * trades dated in January 2024 and expected values small enough to work out by hand. Each trade
 * carries entry time, exit time and net result as a fraction, and each call also gets the span a
 * to b that the yearly, exposure and daily figures refer to. The last test goes one level up: a
 * laboratory with a canned run feeds the same trades through medir_tramo, which must give the same
 * record as the direct call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/numeros.hpp"

#include "engine/lab.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/lab/simulacion.hpp"

using comun::Json;
using namespace generador;

namespace {

constexpr std::int64_t HORA_NS = 3600000000000;
// Midnight UTC of a Monday, so in a span that starts here the weekends fall on the 6th and 7th and
// on the 13th and 14th; the Sharpe test counts on that.
constexpr std::int64_t LUNES_2024_01_01 = 1704067200LL * 1000000000LL;

// Day d of January 2024 at 10:00 UTC.
std::int64_t enero(int d) { return LUNES_2024_01_01 + (d - 1) * DIA_NS + 10 * HORA_NS; }

// Compounded, the equity goes 1.02, 1.0098, 0.9997, 1.0297: one peak, two losses in a row, then a
// new peak. The expected figures below all follow from this path.
std::vector<OpMedida> ejemplo() {
    return {{enero(2), enero(3), 0.02}, {enero(4), enero(5), -0.01}, {enero(8), enero(9), -0.01},
            {enero(10), enero(12), 0.03}};
}

TEST(Estadisticas, EjemploResueltoClaveAClave) {
    const std::int64_t a = LUNES_2024_01_01, b = LUNES_2024_01_01 + 14 * DIA_NS;
    auto o = ejemplo();
    Json m = estadisticas(o, a, b);
    // Comparing the written text also pins key order and rounding. By hand: pf is 0.05 / 0.02;
    // caida is 0.999702 / 1.02 - 1; ret_dd is 33.99 / 1.99; ratio_gp is the mean win 0.025 over
    // the mean loss 0.01; exposicion is 5 days held out of 14; bajo_agua_dias runs from the peak
    // on the 3rd to the recovery on the 12th.
    EXPECT_EQ(comun::escribir_json(m),
              "{\"ops\": 4, \"anual\": 33.99, \"pf\": 2.5, \"caida\": -1.99, \"ret_dd\": 17.08, \"sqn\": 0.84, "
              "\"sharpe\": 3.76, \"sortino\": 9.85, \"estabilidad\": 0.044, \"ulcer\": 1.11, \"esperanza\": 0.75, "
              "\"aciertos\": 50.0, \"ratio_gp\": 2.5, \"perdidas_seguidas\": 2, \"exposicion\": 35.7, "
              "\"bajo_agua_dias\": 9, \"sqn_r\": null, \"r_esperado\": null}");

    // One multiple per trade, in proportion to the net results. The mean is 0.75 and the
    // population deviation 1.785, so the SQN is 0.75 / 1.785 x 2 = 0.84, the same as for the nets.
    const std::vector<double> rs = {2, -1, -1, 3};
    Json con_r = estadisticas(o, a, b, std::span<const double>(rs));
    EXPECT_EQ(con_r["sqn_r"], Json(0.84));
    EXPECT_EQ(con_r["r_esperado"], Json(0.75));
    // Two multiples for four trades: when the lengths differ both R figures are null, rather than
    // computed from a part.
    const std::vector<double> cortas = {2, -1};
    Json mal_r = estadisticas(o, a, b, std::span<const double>(cortas));
    EXPECT_TRUE(mal_r["sqn_r"].is_null());
    EXPECT_TRUE(mal_r["r_esperado"].is_null());
}

TEST(Estadisticas, CasosLimite) {
    const std::int64_t a = LUNES_2024_01_01, b14 = a + 14 * DIA_NS;
    // Common tail of the expected texts: with no trade or a single one, everything from ret_dd on
    // is null. Three trades, as in the next test, are enough for figures.
    const std::string nulos =
        "\"ret_dd\": null, \"sqn\": null, \"sharpe\": null, \"sortino\": null, \"estabilidad\": null, "
        "\"ulcer\": null, \"esperanza\": null, \"aciertos\": null, \"ratio_gp\": null, \"perdidas_seguidas\": null, "
        "\"exposicion\": null, \"bajo_agua_dias\": null, \"sqn_r\": null, \"r_esperado\": null}";
    struct Caso {
        const char* nombre;
        std::vector<OpMedida> o;
        std::string esperado;
    };
    // The yearly figure here is the final equity to the tenth power: 1.02^10 = 1.219 gives 21.9.
    // The loss of -1.5 is held at -0.99, which leaves equity at 0.01 instead of below zero. The
    // text also tells the fixed -100 of the empty case from a computed -100.0.
    const Caso casos[] = {
        {"sin operaciones", {}, "{\"ops\": 0, \"anual\": -100, \"pf\": 0, \"caida\": -100, " + nulos},
        {"una ganadora de 2 % en 14 días", {{enero(2), enero(3), 0.02}},
         "{\"ops\": 1, \"anual\": 21.9, \"pf\": 99, \"caida\": 0.0, " + nulos},
        {"una pérdida bajo -99 % cuenta como -99 %", {{enero(2), enero(3), -1.5}},
         "{\"ops\": 1, \"anual\": -100.0, \"pf\": 0.0, \"caida\": -99.0, " + nulos},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(comun::escribir_json(estadisticas(c.o, a, b14)), c.esperado);
    }
}

TEST(Estadisticas, NulosYRachas) {
    const std::int64_t a = LUNES_2024_01_01, b = a + 30 * DIA_NS;
    // Equal results: no deviation, no SQN; every trade wins: no ratio, no losing run.
    std::vector<OpMedida> iguales = {{enero(2), enero(3), 0.01}, {enero(4), enero(5), 0.01}, {enero(8), enero(9), 0.01}};
    Json m = estadisticas(iguales, a, b);
    EXPECT_TRUE(m["sqn"].is_null());
    EXPECT_TRUE(m["ratio_gp"].is_null());
    EXPECT_EQ(m["perdidas_seguidas"], Json(0));
    // With no losses there is nothing to divide by, so the profit factor takes the value 99.
    EXPECT_EQ(m["pf"], Json(99));
    EXPECT_EQ(m["aciertos"], Json(100.0));

    // Trades of exactly 0 are losses; when every loss is 0 the ratio is null.
    std::vector<OpMedida> ceros = {{enero(2), enero(3), 0.02}, {enero(4), enero(5), 0.0}, {enero(8), enero(9), 0.0}};
    Json z = estadisticas(ceros, a, b);
    EXPECT_EQ(z["aciertos"], Json(33.3));
    EXPECT_EQ(z["perdidas_seguidas"], Json(2));
    EXPECT_TRUE(z["ratio_gp"].is_null());
    EXPECT_EQ(z["pf"], Json(99));

    // Equity that ends below its peak: the stretch under water runs to b.
    std::vector<OpMedida> cae = {{enero(2), enero(3), 0.02}, {enero(4), enero(5), -0.01}, {enero(8), enero(9), -0.01}};
    Json u = estadisticas(cae, a, b);
    // From the 3rd at 10:00 to the 31st at 00:00 is 27 days and 14 hours; the integer division
    // keeps 27.
    EXPECT_EQ(u["bajo_agua_dias"], Json(std::int64_t((b - enero(3)) / DIA_NS)));
    // A shallow drawdown: ret_dd divides by 1.
    EXPECT_GT(std::abs(u["caida"].get<double>()), 1.0);
    std::vector<OpMedida> leve = {{enero(2), enero(3), 0.02}, {enero(4), enero(5), -0.005}, {enero(8), enero(9), 0.01}};
    Json l = estadisticas(leve, a, b);
    // The fall from 1.02 to 1.0149 is 0.5 %. Dividing by 0.5 would double ret_dd; with the divisor
    // held at 1 it equals anual.
    EXPECT_EQ(l["caida"], Json(-0.5));
    EXPECT_EQ(l["ret_dd"], l["anual"]);
}

TEST(Estadisticas, FinesDeSemanaEnSpanCortoYLargo) {
    // A span of 7 days keeps its weekend slots as zeros; a longer one drops them unless a trade
    // closed there. Same trades, two spans: the kept days differ, so Sharpe differs.
    const std::int64_t a = LUNES_2024_01_01;
    std::vector<OpMedida> o = {{enero(1), enero(2), 0.01}, {enero(2), enero(3), -0.005}, {enero(3), enero(6), 0.02}};
    Json corto = estadisticas(o, a, a + 6 * DIA_NS);   // 7 slots, Monday to Sunday
    Json largo = estadisticas(o, a, a + 13 * DIA_NS);  // 14 slots: Saturday the 6th kept, other weekend days not
    // By hand: corto keeps 7 slots (4 zeros), largo keeps 10 weekdays plus Saturday the 6th.
    auto sharpe = [](std::vector<double> v) {
        // Population deviation (divided by the count, not the count less one) and 252 days a year,
        // over daily logarithmic returns.
        double s = 0;
        for (double x : v) s += x;
        double media = s / v.size(), c = 0;
        for (double x : v) c += (x - media) * (x - media);
        return media / std::sqrt(c / v.size()) * std::sqrt(252.0);
    };
    // Each return sits on the day its trade closed: the 2nd, the 3rd and Saturday the 6th. In the
    // longer list the five last zeros are Monday the 8th to Friday the 12th.
    std::vector<double> dias7 = {0, std::log(1.01), std::log(0.995), 0, 0, std::log(1.02), 0};
    std::vector<double> dias11 = {0, std::log(1.01), std::log(0.995), 0, 0, std::log(1.02), 0, 0, 0, 0, 0};
    EXPECT_EQ(corto["sharpe"], Json(comun::redondear(sharpe(dias7), 2)));
    EXPECT_EQ(largo["sharpe"], Json(comun::redondear(sharpe(dias11), 2)));
}

// A laboratory whose run returns fixed trades and notes how it was called.
class LabFijo : public motor::Lab {
public:
    LabFijo() : motor::Lab(motor::Mercados{}) {}
    std::vector<motor::Operacion> correr(const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                         std::int64_t tb, double mult, bool retraso) override {
        // The times are stored as doubles, which cannot hold every integer of this size, so the
        // expected value in the test must go through the same cast.
        llamada = {c, static_cast<double>(mb.size()), static_cast<double>(ta), static_cast<double>(tb), mult, retraso};
        std::vector<motor::Operacion> ops;
        for (const OpMedida& o : ejemplo()) {
            motor::Operacion op;
            op.entrada = o.entrada_ns;
            op.salida = o.salida_ns;
            op.neto = o.neto;
            ops.push_back(op);
        }
        return ops;
    }
    Json llamada;
};

TEST(MedirTramo, CorreYMideSinMultiplosR) {
    LabFijo lab;
    const std::int64_t a = LUNES_2024_01_01, b = a + 14 * DIA_NS;
    const Json c = {{"tf", "1d"}};
    auto [m, ops] = generador::medir_tramo(lab, c, {motor::Clave{"forex", "EURUSD"}}, a, b);
    // The call passes neither multiplier nor delay, so the 1.0 and the false checked here are what
    // medir_tramo hands to correr by itself.
    EXPECT_EQ(lab.llamada, (Json{c, 1.0, static_cast<double>(a), static_cast<double>(b), 1.0, false}));
    EXPECT_EQ(ops.size(), 4u);
    EXPECT_EQ(registro(m), estadisticas(ejemplo(), a, b));
    EXPECT_FALSE(m.sqn_r.has_value());
    EXPECT_EQ(m.bajo_agua_dias, 9);
}

}  // namespace
