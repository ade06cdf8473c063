/*
 * Checks the detail computed for one strategy: its trade list, monthly results, drawdown curve,
 * windows, harder variants, Monte Carlo percentiles and statistics. Most tests go through
 * detallar, which feeds hand-written trades to detalle_de by way of a scripted laboratory and
 * returns both the JSON and a log of the runs requested. That makes the expected figures
 * computable by hand and lets a test check which segments and variants were run. The numeric
 * helpers are also called directly, and the DetalleBanco tests go through detalle with a stored
 * bank, saved results and the shared lock.
 */
#include "generator/examen/detalle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/azar.hpp"
#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "engine/medir.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/tests/examen/fixtura_examen.hpp"

namespace {

using comun::Json;

// Times are whole nanoseconds since 1970. The LL suffix matters, because one hour is already
// 3.6e12 and would overflow a 32-bit int.
constexpr std::int64_t H = 3600LL * 1000000000LL;
constexpr std::int64_t T0 = 1704067200LL * 1000000000LL;  // 2024-01-01 00:00 UTC

// Selection [T0, CORTE), blind [CORTE, TR): two years in all.
constexpr std::int64_t CORTE = T0 + 365 * 24 * H;
// 2024 is a leap year, so 365 days after T0 is 31 December 2024, not 1 January 2025. That is why a
// trade entering at the cut is expected with the date 2024-12-31.
constexpr std::int64_t TR = T0 + 2 * 365 * 24 * H;

// The arguments of one call to correr: configuration with its genome, segment from ta to tb, cost
// multiplier and delay. The script decides from them which trades to return, and the tests read
// them afterwards.
struct Pedida {
    Json c;
    std::int64_t ta, tb;
    double mult;
    bool retraso;
};

// A laboratory whose runs give the trades the test wrote: `base` for the strategy as it is,
// and what `variante` says for the harder runs (costs, delay, no filters). R = 100 x net.
class LabOps : public generador::LabGen {
public:
    using Guion = std::function<std::vector<motor::Operacion>(const Pedida&)>;
    // The base class gets empty markets because correr is replaced below and takes its trades from
    // the script, not from prices.
    explicit LabOps(Guion g) : LabGen(motor::Mercados{}), guion_(std::move(g)) {}
    std::vector<motor::Operacion> correr(const Json& c, const std::vector<motor::Clave>&, std::int64_t ta,
                                         std::int64_t tb, double mult = 1.0, bool retraso = false) override {
        // The request is stored first and the script then receives a reference to the stored copy.
        // A script must not call correr itself, since another push_back could move the vector's
        // storage and leave that reference dangling.
        pedidas.push_back({c, ta, tb, mult, retraso});
        return guion_(pedidas.back());
    }
    double r_mult(const Json&, const motor::Operacion& o, int) override { return o.neto * 100.0; }
    std::vector<Pedida> pedidas;

private:
    Guion guion_;
};

// n trades one hour long, every `paso` hours from T0, alternating wins and smaller losses.
std::vector<motor::Operacion> operaciones(std::size_t n, std::int64_t paso = 12) {
    std::vector<motor::Operacion> ops(n);
    for (std::size_t i = 0; i < n; ++i) {
        // At the default step of 12 hours, 450 trades fill 225 days and stay inside the selection;
        // trade 730 would be the first to enter at the cut, on day 365. Callers that need more
        // trades on one side have to shorten the step.
        ops[i].entrada = T0 + static_cast<std::int64_t>(i) * paso * H;
        ops[i].salida = ops[i].entrada + H;
        ops[i].neto = i % 2 ? -0.004 : 0.006;
        ops[i].lado = 1;
    }
    return ops;
}

// The filter decides whether the detail has a sin_filtros variant: with an empty list there is
// nothing to remove and that key is absent.
Json genoma(bool con_filtro) {
    Json filtros = Json::array();
    if (con_filtro) filtros.push_back(Json{{"t", "adx"}, {"lim", 20}, {"sobre", true}});
    return fixtura_examen::genoma(filtros);
}

Json entrada(const Json& gen) {
    Json b = fixtura_examen::entrada("G00001", gen);
    b["nota"] = 0.5;
    return b;
}

struct Salida {
    Json b;  // the entry with its detail
    std::vector<Pedida> pedidas;
};

// Runs detalle_de on the given trades. Without a variante the harder runs get the base trades too,
// so a test supplies one only when a variant has to differ.
Salida detallar(const std::vector<motor::Operacion>& base, bool con_filtro = false,
                const LabOps::Guion& variante = {}) {
    auto lab = std::make_shared<LabOps>([&](const Pedida& p) {
        // A run is harder if costs are multiplied, entry is delayed or the filters are gone. The
        // last condition compares the emptiness of the list with what this genome started with, so
        // a genome that never had filters is not mistaken for the variant without them.
        const bool dura = p.mult != 1.0 || p.retraso || p.c["gen"]["filtros"].empty() != !con_filtro;
        if (dura && variante) return variante(p);
        // The full span gets the trades exactly as written, with no filtering by date.
        if (p.ta == T0 && p.tb == TR) return base;
        // The stress test's own segment runs: the trades inside them.
        std::vector<motor::Operacion> dentro;
        // Selects by entry time over a half-open segment, so a trade entering exactly at a
        // boundary belongs to the later segment and is never counted in both.
        for (const auto& o : base)
            if (o.entrada >= p.ta && o.entrada < p.tb) dentro.push_back(o);
        return dentro;
    });
    const Json b = entrada(genoma(con_filtro));
    // The last two bounds are equal, which leaves no time after the blind segment.
    generador::Preparada p{lab, generador::dic(generador::configuracion_de(b), b["gen"]), {}, {T0, CORTE, TR, TR}};
    // The generator is shared state, so it is reseeded right before the run; otherwise the Monte
    // Carlo draws would depend on which tests ran earlier.
    generador::ALEA() = comun::Azar(7);
    Json res = generador::detalle_de(b, p);
    return {std::move(res), lab->pedidas};
}

// Returns the keys in stored order. Comparing them as a vector therefore checks the order of the
// keys as well as their presence.
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> r;
    for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
    return r;
}

// The 450 trades exceed the 400 that are listed, which separates the figures that cover all trades
// from the list that is cut short.
TEST(Detalle, EntradaSeguidaDelDetalleCompleto) {
    const auto [b, pedidas] = detallar(operaciones(450), true);
    // The entry's own keys must come first and unchanged, with detalle added at the end.
    std::vector<std::string> esperadas = claves(entrada(genoma(true)));
    esperadas.push_back("detalle");
    EXPECT_EQ(claves(b), esperadas);
    const Json& d = b["detalle"];
    EXPECT_EQ(claves(d), (std::vector<std::string>{"operaciones", "total_ops", "meses", "caida", "montecarlo",
                                                   "ventanas", "variantes", "lectura", "estadisticas", "estres"}));
    // The last 400 of 450 trades: trades 50 to 449.
    EXPECT_EQ(d["total_ops"], 450);
    // Stops the test here on a wrong size, because the next lines index up to element 399.
    ASSERT_EQ(d["operaciones"].size(), 400u);
    EXPECT_EQ(d["operaciones"][0]["entrada"], "2024-01-26 00:00");  // trade 50: 600 hours in
    // 449 x 12 = 5388 hours, which is 224 days and 12 hours after 1 January.
    EXPECT_EQ(d["operaciones"][399]["entrada"], "2024-08-12 12:00");  // trade 449
    EXPECT_EQ(claves(d["variantes"]), (std::vector<std::string>{"costes_x2", "costes_x3", "retraso_1", "sin_filtros"}));
    EXPECT_EQ(claves(d["montecarlo"]), (std::vector<std::string>{"caida", "anual_saltando"}));
    EXPECT_EQ(claves(d["montecarlo"]["caida"]), (std::vector<std::string>{"5", "50", "95"}));
    EXPECT_EQ(claves(d["estadisticas"]), (std::vector<std::string>{"eleccion", "ciegas", "total"}));
    EXPECT_EQ(d["estadisticas"]["total"]["ops"], 450);
    EXPECT_EQ(d["estres"]["veredicto"].is_string(), true);
    // The reading counts all 450 trades, not just the 400 listed.
    EXPECT_EQ(d["lectura"]["operaciones"], 450);
    // Every run spans selection and blind together or lies inside them: the reserve is never run.
    for (const Pedida& p : pedidas) {
        EXPECT_GE(p.ta, T0);
        EXPECT_LE(p.tb, TR);
    }
    // The sin_filtros variant runs the same genome with no filters.
    bool sin_filtros = false;
    // Comparing the whole genome shows that removing the filters changes nothing else in it. The
    // flag is needed because the loop would also pass if no such run had been made.
    for (const Pedida& p : pedidas)
        if (p.c["gen"]["filtros"].empty()) {
            Json gen = genoma(true);
            gen["filtros"] = Json::array();
            EXPECT_EQ(p.c["gen"], gen);
            sin_filtros = true;
        }
    EXPECT_TRUE(sin_filtros);
}

TEST(Detalle, CurvaYVentanasSegunElNumeroDeOperaciones) {
    struct Caso {
        std::size_t n;
        std::size_t puntos;
        std::vector<std::int64_t> ventanas;
    };
    // The curve keeps one point per trade up to 160. Windows number six, or one per trade when
    // there are fewer, and the remainder goes to the first ones: 100 = 6 x 16 + 4 gives four
    // windows of 17 and two of 16.
    const Caso casos[] = {
        {1, 1, {1}},
        {5, 5, {1, 1, 1, 1, 1}},
        {7, 7, {2, 1, 1, 1, 1, 1}},
        {100, 100, {17, 17, 17, 17, 16, 16}},
        {1000, 160, {167, 167, 167, 167, 166, 166}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.n);
        // Steadily losing trades: the drawdown after trade i is (0.99^(i+1) / 0.99 - 1) x 100.
        std::vector<motor::Operacion> ops = operaciones(k.n, 1);
        for (auto& o : ops) o.neto = -0.01;
        const auto [b, pedidas] = detallar(ops);
        const Json& d = b["detalle"];
        ASSERT_EQ(d["caida"].size(), k.puntos);
        // The peak starts at the equity after the first trade, not at the initial capital, so even
        // a losing first trade shows no drawdown.
        EXPECT_EQ(d["caida"][0], 0.0);
        // One factor fewer than there are trades, as the first trade sets the peak: for 5 trades
        // 0.99^4 - 1 is -3.94 %.
        const double ultima = comun::redondear((std::pow(0.99, static_cast<double>(k.n - 1)) - 1) * 100, 2);
        EXPECT_EQ(d["caida"].back(), ultima);  // the last point is the last trade
        std::vector<std::int64_t> ventanas;
        for (const Json& v : d["ventanas"]) ventanas.push_back(v["n"].get<std::int64_t>());
        EXPECT_EQ(ventanas, k.ventanas);
        // A lone trade has only one possible order and one point, so no shuffle can produce a
        // drawdown.
        if (k.n == 1) {
            EXPECT_EQ(d["montecarlo"]["caida"], (Json{{"5", 0.0}, {"50", 0.0}, {"95", 0.0}}));
        }
    }
}

TEST(Detalle, CurvaEnPuntosEnteros) {
    // 1,000 trades, 160 points: index k x 999 / 159 in whole numbers, last 999.
    std::vector<double> r(1000, 0.0);
    // Each cycle of seven trades nets about +0.4 % (1.01 x 0.999^6), so falls and new peaks
    // alternate and a point taken from a neighbouring trade would generally show a different
    // value.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = i == 0 ? 0.5 : (i % 7 == 0 ? 0.01 : -0.001);
    const Json curva = generador::curva_caida(r);
    ASSERT_EQ(curva.size(), 160u);
    double q = 1, pico = 0;
    std::vector<double> caidas;
    for (std::size_t i = 0; i < r.size(); ++i) {
        q *= 1 + r[i];
        // Recomputes the curve independently with the same starting rule: the first trade's equity
        // is the first peak, whatever the capital was before it.
        pico = i == 0 ? q : std::max(pico, q);
        caidas.push_back(comun::redondear((q / pico - 1) * 100, 2));
    }
    // The division truncates: k = 1 takes trade 6 (999 / 159 = 6.28) and k = 159 lands exactly on
    // trade 999.
    for (std::size_t k = 0; k < 160; ++k) EXPECT_EQ(curva[k], caidas[k * 999 / 159]) << k;
    EXPECT_EQ(generador::curva_caida({}), Json::array());
}

TEST(Detalle, FilasMesesYVentanas) {
    std::vector<motor::Operacion> ops(3);
    // Enters 31 Jan, exits 1 Feb: January has no key.
    ops[0] = {T0 + (30 * 24 + 22) * H, T0 + (31 * 24 + 3) * H, 0.0123456, {}, 1, 0, 0};
    ops[1] = {T0 + (40 * 24) * H, T0 + (40 * 24 + 5) * H, -0.02, {}, -1, 0, 0};
    // In the blind segment: enters at the cut itself.
    ops[2] = {CORTE, CORTE + 2 * H, 0.015, {}, -1, 0, 0};
    const auto [b, pedidas] = detallar(ops);
    const Json& d = b["detalle"];
    // The net result appears as r in percent with three decimals, 1.235, while R has two, 1.23.
    // The flag ciegas follows the entry time, and entering exactly at the cut already counts as
    // blind.
    EXPECT_EQ(comun::escribir_json(d["operaciones"]),
              R"([{"entrada": "2024-01-31 22:00", "salida": "2024-02-01 03:00", "lado": "Compra", "r": 1.235, "ciegas": false, "R": 1.23}, )"
              R"({"entrada": "2024-02-10 00:00", "salida": "2024-02-10 05:00", "lado": "Venta", "r": -2.0, "ciegas": false, "R": -2.0}, )"
              R"({"entrada": "2024-12-31 00:00", "salida": "2024-12-31 02:00", "lado": "Venta", "r": 1.5, "ciegas": true, "R": 1.5}])");
    // Trades belong to the month of their exit and compound within it: 1.0123456 x 0.98 - 1 =
    // -0.79 %. Adding the two results would give -0.77.
    EXPECT_EQ(comun::escribir_json(d["meses"]), R"({"2024-02": -0.79, "2024-12": 1.5})");
    // Three trades make three windows of one trade each. A window runs from the entry date of its
    // first trade to the exit date of its last, which is why the first one spans two months.
    EXPECT_EQ(comun::escribir_json(d["ventanas"]),
              R"([{"n": 1, "desde": "2024-01-31", "hasta": "2024-02-01", "r": 1.23}, )"
              R"({"n": 1, "desde": "2024-02-10", "hasta": "2024-02-10", "r": -2.0}, )"
              R"({"n": 1, "desde": "2024-12-31", "hasta": "2024-12-31", "r": 1.5}])");
    EXPECT_EQ(d["estadisticas"]["eleccion"]["ops"], 2);
    EXPECT_EQ(d["estadisticas"]["ciegas"]["ops"], 1);
}

TEST(Detalle, VariantesSinOperacionesYSinFiltros) {
    const auto ops = operaciones(40);
    // Triple costs leave no trade; the others keep every trade.
    const auto [b, pedidas] = detallar(ops, false, [&](const Pedida& p) {
        return p.mult == 3.0 ? std::vector<motor::Operacion>{} : ops;
    });
    const Json& v = b["detalle"]["variantes"];
    EXPECT_EQ(claves(v), (std::vector<std::string>{"costes_x2", "costes_x3", "retraso_1"}));
    // A variant without trades is null rather than 0, which keeps it apart from one that traded
    // and broke even.
    EXPECT_TRUE(v["costes_x3"].is_null());
    // The yearly figure is measured over selection and blind together, so the same trades must
    // give this same number in each variant that keeps them.
    const double anual = comun::redondear(motor::medir(motor::netos(ops), static_cast<double>(TR - T0) / motor::ANO).anual, 2);
    EXPECT_EQ(v["costes_x2"], anual);
    EXPECT_EQ(v["retraso_1"], anual);
    bool con_retraso = false;
    // Looks for the delay at normal costs, so that the variant measures the delay alone.
    for (const Pedida& p : pedidas) con_retraso = con_retraso || (p.retraso && p.mult == 1.0);
    EXPECT_TRUE(con_retraso);
}

TEST(Detalle, SinOperacionesFormaVacia) {
    const auto [b, pedidas] = detallar({}, true);
    // With no trades the detail stops early: montecarlo is null, the sections for reading,
    // statistics and stress are absent, and variantes stays empty although this genome has a
    // filter to remove.
    EXPECT_EQ(comun::escribir_json(b["detalle"]),
              R"({"operaciones": [], "total_ops": 0, "meses": {}, "caida": [], "montecarlo": null, "ventanas": [], "variantes": {}})");
    EXPECT_EQ(pedidas.size(), 1u);  // the base run only
}

TEST(Detalle, TodoEnEleccionDejaCiegasSinOperaciones) {
    const auto ops = operaciones(20);
    const auto [b, pedidas] = detallar(ops);
    const Json& e = b["detalle"]["estadisticas"];
    // The blind block is still present and must equal the statistics of an empty list over the
    // same segment, instead of being dropped.
    EXPECT_EQ(e["ciegas"], generador::estadisticas(std::vector<motor::Operacion>{}, CORTE, TR));
    EXPECT_EQ(e["eleccion"]["ops"], 20);
    EXPECT_EQ(e["total"]["ops"], 20);
}

TEST(Montecarlo, PerdidaMayorQueElCapitalSoloSeRecortaAlSaltar) {
    // One trade of -150 %: every order has the same lone point, so no drawdown; skipping it
    // (about one run in ten) leaves 0 %, counting it clipped at -99 % gives -99 % over one year.
    comun::Azar g(1);
    const Json mc = generador::montecarlo(std::vector<double>{-1.5}, 1.0, g);
    EXPECT_EQ(mc["caida"], (Json{{"5", 0.0}, {"50", 0.0}, {"95", 0.0}}));
    // The skipped runs, about 10 %, are the best ones, so the 95th percentile falls among them at
    // 0 while the 5th and the 50th stay at the clipped value.
    EXPECT_EQ(mc["anual_saltando"], (Json{{"5", -99.0}, {"50", -99.0}, {"95", 0.0}}));
    // The drawdown curve takes it unclipped.
    EXPECT_EQ(generador::curva_caida(std::vector<double>{0.5, -1.5}), (Json{0.0, -150.0}));
    // An empty list is an error here, so a caller has to handle it first; the detail of a strategy
    // without trades shows null in this place.
    EXPECT_THROW(generador::montecarlo({}, 1.0, g), comun::ErrorValor);
}

TEST(Montecarlo, OrdenesAlAzarYSaltos) {
    // Ten trades whose worst order loses all five losses in a row.
    std::vector<double> r = {0.1, 0.1, 0.1, 0.1, 0.1, -0.1, -0.1, -0.1, -0.1, -0.1};
    comun::Azar g(3);
    const Json mc = generador::montecarlo(r, 2.0, g);
    const double peor = (std::pow(0.9, 5) - 1) * 100;  // -40.95
    for (const char* p : {"5", "50", "95"}) {
        // The limit is rounded to one decimal like the percentiles. Unrounded, a correct worst
        // case of -41.0 would fall below -40.95 and fail.
        EXPECT_GE(mc["caida"][p].get<double>(), comun::redondear(peor, 1)) << p;
        // Holds even for an order that opens with a loss, which the curve does not count: four
        // more losses of 10 % follow it.
        EXPECT_LE(mc["caida"][p].get<double>(), -10.0) << p;  // one loss at least
    }
    EXPECT_LT(mc["caida"]["5"], mc["caida"]["95"]);
    // Without skips the growth is fixed: skipping spreads it around that value.
    const double todas = (std::pow(std::pow(1.1 * 0.9, 5), 1 / 2.0) - 1) * 100;
    // All ten trades give 0.99^5 over two years, about -2.48 % a year. Skipping winners falls
    // below that and skipping losers rises above it, so the outer percentiles must lie on either
    // side.
    EXPECT_LT(mc["anual_saltando"]["5"].get<double>(), todas);
    EXPECT_GT(mc["anual_saltando"]["95"].get<double>(), todas);
}

TEST(Percentiles, InterpolaYRedondea) {
    std::vector<double> v;
    for (int i = 0; i <= 100; ++i) v.push_back(100 - i);  // 100 .. 0, unsorted
    // With 101 values from 0 to 100 the percentile p falls exactly on the value p, so no
    // interpolation is involved. The descending input shows that the caller does not have to sort.
    EXPECT_EQ(generador::percentiles(v), (Json{{"5", 5.0}, {"50", 50.0}, {"95", 95.0}}));
    // Interpolation gives 1.05 and 1.95, and rounding follows the stored doubles: 1.05 lies just
    // above the tie and becomes 1.1, 1.95 lies just below it and becomes 1.9.
    EXPECT_EQ(generador::percentiles({1.0, 2.0}), (Json{{"5", 1.1}, {"50", 1.5}, {"95", 1.9}}));
    const double inf = HUGE_VAL;
    // Plain interpolation would compute infinity minus infinity, which is NaN, so equal infinite
    // neighbours have to come back as infinity.
    EXPECT_EQ(generador::percentiles({inf, inf, inf}), (Json{{"5", inf}, {"50", inf}, {"95", inf}}));
    EXPECT_THROW(generador::percentiles({}), comun::ErrorValor);
}

class DetalleBanco : public fixtura_examen::CarpetaExamen {};

TEST_F(DetalleBanco, IdAusenteEsNuloSinTomarElCerrojo) {
    poner_banco(Json::array({fixtura_examen::entrada("G00001")}));
    // Holding the lock here turns any attempt by detalle to take it into a wait that the time
    // limit below reports.
    std::lock_guard ocupado(generador::CERROJO());
    // The call needs its own thread, since this one holds the lock. The async policy is required
    // too: a deferred task would not start, and wait_for would report deferred instead of ready.
    auto r = std::async(std::launch::async, [] { return generador::detalle("G09999"); });
    ASSERT_EQ(r.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(r.get().is_null());
}

TEST_F(DetalleBanco, EstrategiaDelBancoConResultadosEncima) {
    Json b = fixtura_examen::entrada("G00001", fixtura_examen::solo_meses(Json::array({1, 2, 3, 4, 5, 6})));
    poner_banco(Json::array({b}));
    const Json examen = {{"hora", "01/01/2024 10:00"}, {"aprobado", true}};
    generador::guardar_resultado("G00001", "examen", examen);
    const Json d = generador::detalle("G00001");
    // The saved result is expected as a key after the entry's own ones and before detalle,
    // although the bank's entry does not contain it.
    b["examen"] = examen;
    std::vector<std::string> esperadas = claves(b);
    esperadas.push_back("detalle");
    EXPECT_EQ(claves(d), esperadas);
    EXPECT_EQ(d["examen"], examen);
    ASSERT_TRUE(d["detalle"].contains("estres")) << comun::escribir_json(d["detalle"]);
    // This run uses the fixture's data instead of scripted trades, so only the presence of trades
    // is checked, not their number.
    EXPECT_GT(d["detalle"]["total_ops"].get<std::int64_t>(), 0);
    EXPECT_EQ(claves(d["detalle"]["variantes"]),
              (std::vector<std::string>{"costes_x2", "costes_x3", "retraso_1", "sin_filtros"}));
    // Nothing is written: the bank and the results stay as they were.
    EXPECT_EQ(leer(generador::BANCO()), Json::array({fixtura_examen::entrada("G00001", fixtura_examen::solo_meses(
                                                                                               Json::array({1, 2, 3, 4, 5, 6})))}));
    // A genome the laboratory cannot run fails to the caller, with the lock free again.
    poner_banco(Json::array({fixtura_examen::entrada("G00002", Json{{"fam", "inventada"}, {"p", {1}}, {"filtros", Json::array()},
                                                                       {"salida", "fija"}, {"stop", 2.0}, {"tp", 2.0},
                                                                       {"barras", 48}, {"be", 0}, {"sesion", false},
                                                                       {"entrada", nullptr}})}));
    EXPECT_ANY_THROW(generador::detalle("G00002"));
    // Taking the lock succeeds only if the exception released it on its way out. It is then
    // unlocked at once, or the next code that needs it would block.
    EXPECT_TRUE(generador::CERROJO().try_lock());
    generador::CERROJO().unlock();
}

}  // namespace
