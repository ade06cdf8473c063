/*
 * Checks the stress exam of a strategy: blind results, sensitivity to moved parameters, doubled
 * costs, removal of the best trades, resampled losing streaks, and the verdict drawn from the
 * failures. Most tests use a scripted laboratory that returns fixed trade lists according to what
 * each run asks for and records the runs, so limits can be hit exactly. The resampling draws from
 * the shared generator ALEA, which is seeded before the runs whose draws matter. The parts are
 * also called alone, and a last test sends everything through a real laboratory.
 */
#include "generator/examen/estres.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/azar.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"
#include "engine/mercados.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/examen/parametros.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/preparar.hpp"
#include "generator/tests/examen/lab_guion.hpp"
#include "testing/velas.hpp"

using comun::Json;
using prueba::iguales;

namespace {

Json J(const char* texto) {
    return comun::leer_json(texto);
}

// Selection [0, 70), blind [70, 100).
constexpr std::int64_t TA = 0, CORTE = 70, TR = 100;

// What each run of the scripted laboratory gives.
struct Escenario {
    // Forty trades of 1 % compound to 1.01^40 = 1.4889, the net of 48.89 seen in the tests. The
    // defaults make each measure pass, so a case needs to change only what it wants to fail.
    std::vector<double> base = iguales(40, 0.01);
    std::vector<double> eleccion = iguales(20, 0.01);
    // Thirty trades is the smallest blind sample that counts; they compound to 1.01^30 = 1.3478, a
    // net of 34.78.
    std::vector<double> ciega = iguales(30, 0.01);
    std::vector<double> movidos = iguales(40, 0.01);  // any moved genome, whole span
    std::vector<double> costes = iguales(40, 0.005);  // doubled costs
    std::vector<double> r = iguales(40, 0.01);        // the caller's trades
    // In this genome only stop and barras get moved, which keeps the list of runs short enough to
    // check by position.
    Json gen = J(R"({"fam": "pivote", "p": [1], "stop": 2.0, "barras": 20, "salida": "arrastre", "tp": 2.0,
                     "be": 0, "sesion": false, "filtros": []})");
};

Json entrada(const Json& gen) {
    return Json{{"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1}, {"gen", gen}};
}

// The answer together with the runs the laboratory recorded, so a test can check both what was
// concluded and what was asked for.
struct Resultado {
    Json estres;
    std::vector<prueba::Corrida> corridas;
};

Resultado correr(const Escenario& e) {
    prueba::LabGuion lab([&e](const prueba::Corrida& k) {
        // The order of these conditions matters. The doubled-cost run uses the unmoved genome over
        // the whole span and would pass for the base run; a moved genome also covers the whole
        // span. What remains after them is told apart by its limits, the blind segment coming
        // last.
        if (k.mult == 2.0) return e.costes;
        if (k.c["gen"] != e.gen) return e.movidos;
        if (k.ta == TA && k.tb == TR) return e.base;
        if (k.ta == TA && k.tb == CORTE) return e.eleccion;
        return e.ciega;
    });
    const Json b = entrada(e.gen);
    // The genome is laid over the configuration, and the runs receive it under "gen", which is
    // what the script compares to recognise a moved one.
    const Json c = generador::dic(generador::configuracion_de(b), e.gen);
    // Seeding on each call makes the resampling repeatable whatever tests ran before.
    generador::ALEA() = comun::Azar(3);
    // The same list serves as net results and as R multiples, because the default sizing makes the
    // choice between them irrelevant here. The member list is empty, as the script does not look
    // at it.
    Json res = generador::estres(lab, b, c, {}, TA, CORTE, TR, e.r, e.r);
    return {std::move(res), std::move(lab.corridas)};
}

TEST(Estres, ClavesYCorridas) {
    const auto [res, corridas] = correr(Escenario{});
    std::vector<std::string> claves;
    for (const auto& [k, v] : res.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"base", "eleccion", "fuera", "sensibilidad", "costes",
                                                "sin_mejores", "racha", "veredicto", "fallos"}));
    // A list without losses reports a profit factor of 99.0 and a drawdown of 0.0. The literal
    // text also fixes key order and number format.
    EXPECT_EQ(comun::escribir_json(res["fuera"]),
              R"({"ops": 30, "neto": 34.78, "pf": 99.0, "caida": 0.0, "cuenta": true, "pasa": true})");
    EXPECT_EQ(res["sensibilidad"].size(), 2u);  // stop and barras
    EXPECT_EQ(comun::escribir_json(res["sensibilidad"][1]["valores"][0]),
              R"({"factor": 0.8, "ops": 40, "neto": 48.89, "pf": 99.0, "caida": 0.0})");
    EXPECT_EQ(res["sensibilidad"][1]["parametro"], "tiempo máximo (velas)");
    EXPECT_EQ(res["veredicto"], "Pasar a demo");
    EXPECT_EQ(res["fallos"], 0);
    // Three measures, four moves of each number, one run with doubled costs.
    ASSERT_EQ(corridas.size(), 3u + 8u + 1u);
    EXPECT_EQ(corridas[0].tb, TR);
    EXPECT_EQ(corridas[1].tb, CORTE);
    EXPECT_EQ(corridas[2].ta, CORTE);
    // First factor on the first number: 2.0 * 0.8 = 1.6.
    EXPECT_EQ(corridas[3].c["gen"]["stop"], 1.6);
    // Last factor on the second number: 20 * 1.2 = 24, while stop is back at its own value.
    EXPECT_EQ(corridas[10].c["gen"]["barras"], 24);
    EXPECT_EQ(corridas[10].c["gen"]["stop"], 2.0);  // one number at a time
    EXPECT_EQ(corridas[11].mult, 2.0);
}

// Each case spoils a passing scenario just enough to give a known number of failures. It shows
// that a blind failure on too few trades is only one failure among others, while one on enough
// trades discards the strategy by itself.
TEST(Estres, VeredictoSegunLosFallos) {
    struct Caso {
        const char* nombre;
        // A plain function pointer; the lambdas of the table capture nothing and so convert to it.
        void (*preparar)(Escenario&);
        int fallos;
        const char* veredicto;
    };
    const Caso casos[] = {
        {"todas pasan", [](Escenario&) {}, 0, "Pasar a demo"},
        {"29 a ciegas solas", [](Escenario& e) { e.ciega = iguales(29, 0.01); }, 1, "Volver al paso 2"},
        {"29 a ciegas y otro fallo",
         [](Escenario& e) {
             e.ciega = iguales(29, 0.01);
             // Without trades under doubled costs the net is 0, which does not pass.
             e.costes = {};
         },
         2, "Volver al paso 2"},
        {"29 a ciegas y otros dos fallos",
         [](Escenario& e) {
             e.ciega = iguales(29, 0.01);
             e.costes = {};
             // A single trade adds the third failure: taking out the best leaves nothing. The
             // streak check still passes, since the only value is a gain.
             e.r = {0.01};
         },
         3, "Descartar"},
        {"30 a ciegas con neto cero", [](Escenario& e) { e.ciega = iguales(30, 0.0); }, 1, "Descartar"},
        {"30 a ciegas con una caída más del doble de la elección",
         [](Escenario& e) {
             // The net stays positive, 1.02 * 0.96 * 1.001^28 = 1.007, so only the 4 % drawdown
             // can fail. The selection has no losses, and twice a drawdown of 0 is still 0.
             e.ciega = iguales(30, 0.001);
             e.ciega[0] = 0.02;
             e.ciega[1] = -0.04;
         },
         1, "Descartar"},
        {"a ciegas juzgada contra la elección, no contra la base",
         [](Escenario& e) {
             e.eleccion = {0.1, -0.05, 0.06};  // drawdown -5: the blind limit is -10
             // The blind drawdown is 3 %, within the limit of 10. The base run has no drawdown at
             // all, so a comparison with it would fail this case.
             e.ciega = iguales(30, 0.001);
             e.ciega[0] = 0.1;
             e.ciega[1] = -0.03;
         },
         0, "Pasar a demo"},
        {"costes dobles sin operaciones", [](Escenario& e) { e.costes = {}; }, 1, "Volver al paso 2"},
        {"un número que no aguanta", [](Escenario& e) { e.movidos = iguales(40, 0.006); }, 1,
         "Volver al paso 2"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A new scenario for each case, so a change made by one does not leak into the next. In
        // the last case the moved genomes give 1.006^40, a net near 27, below 70 % of the base's
        // 48.89.
        Escenario e;
        caso.preparar(e);
        const Json res = correr(e).estres;
        EXPECT_EQ(res["fallos"], caso.fallos);
        EXPECT_EQ(res["veredicto"], caso.veredicto);
    }
}

// Both sides of the limit with equally good trades: 29 do not count and so cannot pass, 30 count
// and pass.
TEST(Estres, FueraCuentaDesdeTreintaOperaciones) {
    Escenario e;
    e.ciega = iguales(29, 0.01);
    Json fuera = correr(e).estres["fuera"];
    EXPECT_EQ(fuera["cuenta"], false);
    EXPECT_EQ(fuera["pasa"], false);
    e.ciega = iguales(30, 0.01);
    fuera = correr(e).estres["fuera"];
    EXPECT_EQ(fuera["cuenta"], true);
    EXPECT_EQ(fuera["pasa"], true);
}

TEST(Estres, NumeroSinMovimientosAceptados) {
    Escenario e;
    e.gen["fam"] = "medias_triple";
    // Neighbouring periods one apart leave little room: a move that reaches the next period is
    // refused and gives no row.
    e.gen["p"] = J("[5, 6, 7]");
    const auto [res, corridas] = correr(e);
    const Json& sens = res["sensibilidad"];
    // Three periods, then stop and barras. For the first, 5 * 0.8 = 4 and 4.5 also becomes 4,
    // while 5.5 and 6 both become 6, already taken by the second period.
    ASSERT_EQ(sens.size(), 5u);
    EXPECT_EQ(sens[0]["valores"].size(), 2u);  // 5 -> 4, 4; 6 and 6 refused
    // For 6 the moves give 5, 5, 7 and 7, which are the neighbours. With no row left the mean is
    // 0.0 and the number fails instead of passing for lack of evidence.
    EXPECT_EQ(sens[1], J(R"({"parametro": "parámetro 2 de la señal", "valores": [], "media_neto": 0.0,
                            "pasa": false})"));
    // Equality alone would accept a whole 0; the written form has to be 0.0.
    EXPECT_TRUE(sens[1]["media_neto"].is_number_float());
    EXPECT_EQ(sens[2]["valores"][0]["factor"], 1.1);  // 7 -> 6 and 6 refused, 8 and 8 kept
    // The same moved genes run once: 4 and 8 once each, stop and barras four times.
    EXPECT_EQ(corridas.size(), 3u + 10u + 1u);
    EXPECT_EQ(sens[0]["valores"][1]["factor"], 0.9);
    // Factors 0.8 and 0.9 both lead to 4. The rows stay separate, but the second takes the result
    // of the first without a run.
    EXPECT_EQ(sens[0]["valores"][1]["neto"], sens[0]["valores"][0]["neto"]);
}

TEST(Estres, SensibilidadContraElNetoBase) {
    struct Caso {
        const char* nombre;
        std::vector<double> base, movidos;
        bool pasa;
    };
    // With a negative base the mean has no weight: the first case ends at 0.5 * 1.5 = 0.75, a net
    // of -25, and passes, while 1.01 * 0.5 ends at -49.5 and counts as broken. With a base of 10
    // the mean must reach 70 % of it, and exactly 7.0 is enough.
    const Caso casos[] = {
        {"base negativa: basta con que ninguna fila rompa", {-0.03}, {-0.5, 0.5}, true},
        {"base negativa y una fila que rompe", {-0.03}, {0.01, -0.5}, false},
        {"base 10: media 7.0", {0.1}, {0.07}, true},
        {"base 10: media 6.99", {0.1}, {0.0699}, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Escenario e;
        e.base = caso.base;
        e.movidos = caso.movidos;
        const Json res = correr(e).estres;
        // The script gives the same trades for whichever number is moved, so stop and barras must
        // agree.
        for (const Json& s : res["sensibilidad"]) EXPECT_EQ(s["pasa"], caso.pasa);
    }
}

TEST(Estres, RemuestreoEnRiesgoOCapital) {
    Escenario e;
    prueba::LabGuion lab([&e](const prueba::Corrida&) { return e.base; });
    Json b = entrada(e.gen);
    // The two lists hold clearly different values, so the outcome shows which of them was
    // resampled. With a pool of one value the drawn sequence is certain, whatever the seed.
    const std::vector<double> r{-0.5}, Rs{-1.0};
    // Under risk sizing of 1 % an R of -1 is -1 % of the capital.
    b["tamano"] = "riesgo";
    // The sizing reaches the run through this configuration, so it is built again after b changes,
    // here and below.
    Json c = generador::dic(generador::configuracion_de(b), e.gen);
    Json res = generador::estres(lab, b, c, {}, TA, CORTE, TR, r, Rs);
    EXPECT_EQ(comun::escribir_json(res["racha"]), R"({"ruina": 0.0, "caida_peor5": -1.0, "pasa": true})");
    // Sized on the capital, the net results themselves: touching half the capital is ruin.
    b["tamano"] = "capital";
    c = generador::dic(generador::configuracion_de(b), e.gen);
    res = generador::estres(lab, b, c, {}, TA, CORTE, TR, r, Rs);
    EXPECT_EQ(comun::escribir_json(res["racha"]), R"({"ruina": 100.0, "caida_peor5": -50.0, "pasa": false})");
    // Bad trade lists fail before any run.
    lab.corridas.clear();
    EXPECT_THROW(generador::estres(lab, b, c, {}, TA, CORTE, TR, {}, {}), comun::ErrorValor);
    EXPECT_THROW(generador::estres(lab, b, c, {}, TA, CORTE, TR, r, std::vector<double>{1, 2}),
                 comun::ErrorValor);
    EXPECT_TRUE(lab.corridas.empty());
}

TEST(Estres, ElRemuestreoTiraDeALEA) {
    Escenario e;
    e.r = {0.3, -0.3, 0.1, -0.4, 0.2};
    const Json res = correr(e).estres;  // ALEA seeded with 3
    comun::Azar g(3);
    // A generator with the same seed must give the same streak result. This holds only while
    // nothing else in the exam draws from ALEA before the resampling.
    EXPECT_EQ(res["racha"], generador::racha(e.r, 0.0, g).json());
}

TEST(SinMejores, CuantasSeQuitan) {
    // One in twenty is removed, rounded up: 20 give 1, 21 give 1.05 and so 2, 101 give 5.05 and so
    // 6. A single trade is removed as well.
    const std::pair<std::size_t, std::int64_t> tabla[] = {{1, 1},  {20, 1},  {21, 2},
                                                          {40, 2}, {100, 5}, {101, 6}};
    for (const auto& [n, quitadas] : tabla)
        EXPECT_EQ(generador::sin_mejores(iguales(n, 0.01)).quitadas, quitadas) << n;
    const auto una = generador::sin_mejores(std::vector<double>{0.05});
    EXPECT_EQ(comun::escribir_json(una.json()), R"({"quitadas": 1, "neto": 0.0, "pasa": false})");
    // The largest go, whatever their place; the rest compound.
    const auto s = generador::sin_mejores(std::vector<double>{0.01, 0.5, -0.01, 0.02});
    // The 0.5 is taken out, and 1.01 * 0.99 * 1.02 = 1.0199 leaves 1.99 %.
    EXPECT_EQ(s.neto, 1.99);
    EXPECT_TRUE(s.pasa);
    // A rest that rounds to 0.00 does not pass.
    EXPECT_FALSE(generador::sin_mejores(std::vector<double>{0.00001, 0.5}).pasa);
}

TEST(Costes, SinOperaciones) {
    // An empty list is accepted here and measured as zero net. The failure comes from the exam,
    // which requires a positive net under doubled costs.
    const auto m = generador::medida_costes({});
    EXPECT_EQ(m.neto, 0.0);
    EXPECT_EQ(m.pf, 99.0);
    EXPECT_EQ(m.caida, 0.0);
    Escenario e;
    e.costes = {};
    EXPECT_EQ(comun::escribir_json(correr(e).estres["costes"]),
              R"({"neto": 0.0, "pf": 99.0, "caida": 0.0, "pasa": false})");
}

TEST(Racha, SecuenciasFijas) {
    struct Caso {
        const char* nombre;
        std::vector<double> pool;
        double escala;
        const char* esperado;
    };
    // Each pool repeats one value, so the results do not depend on the seed. Four losses of 20 %
    // leave 0.8^4 = 0.4096, a fall of 59.0. A scale of 0.0 takes the values as returns; otherwise
    // they are multiplied by it, so -1 at 0.01 is -1 %. The loss of 0.4999 shows that ruin is
    // judged before rounding: it prints as -50.0 yet is not ruin.
    const Caso casos[] = {
        {"cuatro pérdidas del 20 %", iguales(4, -0.2), 0.0,
         R"({"ruina": 100.0, "caida_peor5": -59.0, "pasa": false})"},
        {"tocar justo la mitad es ruina",
         {-0.5},
         0.0,
         R"({"ruina": 100.0, "caida_peor5": -50.0, "pasa": false})"},
        {"un poco por encima de la mitad",
         {-0.4999},
         0.0,
         R"({"ruina": 0.0, "caida_peor5": -50.0, "pasa": true})"},
        {"la caída cuenta desde el capital inicial",
         {-0.1},
         0.0,
         R"({"ruina": 0.0, "caida_peor5": -10.0, "pasa": true})"},
        {"R de -1 con un riesgo del 1 %",
         {-1.0},
         0.01,
         R"({"ruina": 0.0, "caida_peor5": -1.0, "pasa": true})"},
        {"el capital negativo cuenta como cero",
         {-1.5},
         0.0,
         R"({"ruina": 100.0, "caida_peor5": -100.0, "pasa": false})"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        comun::Azar g(1);
        EXPECT_EQ(comun::escribir_json(generador::racha(caso.pool, caso.escala, g).json()), caso.esperado);
    }
    comun::Azar g(1);
    // There is nothing to draw from an empty pool, so it is refused instead of giving a streak
    // without losses.
    EXPECT_THROW(generador::racha({}, 0.0, g), comun::ErrorValor);
}

// Pool of five where ruin takes at least three draws of the first value (0.79^3 <= 0.5 < 0.79^2):
// the seeds that give exactly 49 and 50 ruins, found by counting draws alone.
TEST(Racha, CuarentaYNuevePasanCincuentaNo) {
    // Zeros change nothing, so ruin depends only on how often the first value is drawn, not on
    // where in the sequence it falls.
    const std::vector<double> pool{-0.21, 0.0, 0.0, 0.0, 0.0};
    // Repeats the draws of racha: 1000 sequences of five indices each, taken in the same order.
    // Counting goes on after the third bad draw, because stopping there would shift the numbers
    // used by the next sequence.
    auto ruinas = [](std::uint64_t semilla) {
        comun::Azar g(semilla);
        int n = 0;
        for (int s = 0; s < 1000; ++s) {
            int malas = 0;
            for (int k = 0; k < 5; ++k) malas += g.indice(5) == 0;
            n += malas >= 3;
        }
        return n;
    };
    std::uint64_t con49 = 0, con50 = 0;
    // Ends as soon as both seeds are found and gives up at 20000. Zero marks a seed not yet found,
    // so the search starts at 1.
    for (std::uint64_t semilla = 1; semilla < 20000 && !(con49 && con50); ++semilla) {
        const int n = ruinas(semilla);
        if (n == 49 && !con49) con49 = semilla;
        if (n == 50 && !con50) con50 = semilla;
    }
    ASSERT_TRUE(con49 && con50);
    comun::Azar g49(con49), g50(con50);
    const auto r49 = generador::racha(pool, 0.0, g49);
    // 49 ruins in 1000 sequences are 4.9 % and pass; 50 are 5.0 % and do not, so the limit itself
    // is excluded. The raw count is checked to show that the seed search matches the real draws.
    EXPECT_EQ(r49.ruinas, 49);
    EXPECT_EQ(r49.ruina, 4.9);
    EXPECT_TRUE(r49.pasa);
    const auto r50 = generador::racha(pool, 0.0, g50);
    EXPECT_EQ(r50.ruinas, 50);
    EXPECT_EQ(r50.ruina, 5.0);
    EXPECT_FALSE(r50.pasa);
}

TEST(Veredicto, Tabla) {
    struct Caso {
        // Whether the blind test passed, whether it had enough trades to count, and the total of
        // failures. Three failures discard in any case. A blind failure that counts discards
        // already with one, which the last row shows against the fourth.
        bool pasa, cuenta;
        int fallos;
        const char* veredicto;
    };
    const Caso casos[] = {
        {true, true, 0, "Pasar a demo"},       {true, true, 2, "Volver al paso 2"},
        {true, true, 3, "Descartar"},          {false, false, 1, "Volver al paso 2"},
        {false, false, 2, "Volver al paso 2"}, {false, false, 3, "Descartar"},
        {false, true, 1, "Descartar"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(generador::veredicto(c.pasa, c.cuenta, c.fallos), c.veredicto)
            << c.pasa << c.cuenta << c.fallos;
}

// The whole test on a real laboratory: every run and every moved genome goes through LabGen.
TEST(Estres, SobreUnLaboratorioReal) {
    motor::mercados_de({}, {}, std::nullopt);
    motor::Mercados ms;
    // The candles are a generated walk of 3000 bars put straight into the market set, so no file
    // is involved.
    ms.poner({"forex", "EURUSD"}, std::make_shared<const motor::Velas>(prueba::paseo(3000, 5, false)));
    generador::LabGen lab(std::move(ms));
    const Json gen = J(R"({"fam": "ema", "p": [5, 20], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 2.0,
                           "be": 0, "sesion": false, "filtros": [{"t": "media_sube", "n": 20, "sobre": true}]})");
    Json b = entrada(gen);
    b["tamano"] = "riesgo";
    const Json c = generador::dic(generador::configuracion_de(b), gen);
    const auto mb = lab.miembros(c);
    const auto seg = lab.tiempos(c, mb);
    // Covers selection and blind together, the span the exam uses for its base run, so the two can
    // be compared below.
    const auto ops = lab.correr(c, mb, seg.t0, seg.tr);
    ASSERT_GT(ops.size(), 10u);
    std::vector<double> r, Rs;
    for (const auto& o : ops) {
        // Both lists are filled in the same pass, which keeps them equal in length and order as
        // the exam requires.
        r.push_back(o.neto);
        Rs.push_back(lab.r_mult(c, o));
    }
    const Json res = generador::estres(lab, b, c, mb, seg.t0, seg.corte, seg.tr, r, Rs);
    EXPECT_EQ(res["base"]["ops"], ops.size());
    // The base that the exam runs itself must match the measure of the trades handed in; a
    // different span or configuration would show here.
    EXPECT_EQ(res["base"], generador::medida(r).json());
    ASSERT_EQ(res["sensibilidad"].size(), generador::_parametros(gen).size());
    // None of the moves is refused or lost for this genome, so each number keeps its four rows.
    for (const Json& s : res["sensibilidad"]) EXPECT_EQ(s["valores"].size(), 4u) << s["parametro"];
    const int fallos = res["fallos"].get<int>();
    // The verdict is worked out again from the fields of the same answer, so the test holds
    // whatever these candles yield.
    EXPECT_EQ(res["veredicto"], generador::veredicto(res["fuera"]["pasa"].get<bool>(),
                                                     res["fuera"]["cuenta"].get<bool>(), fallos));
}

}  // namespace
