/*
 * Checks the generator's laboratory: which markets a strategy trades, how long derived data lives,
 * and which class and trade functions it leaves in the engine. The first tests build a laboratory
 * from candles made in memory; the fixture at the end writes files and lets the laboratory load
 * them. Series, masks and prefixes hang on a data object, so many checks compare pointers to tell
 * a stored result from an equal one made again. The engine's class and minute map are shared by
 * the whole process, so tests that depend on them set them first and the fixture resets them
 * afterwards.
 */
#include "generator/lab/labgen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "engine/mercados.hpp"
#include "generator/lab/preparar.hpp"
#include "generator/lab/senal.hpp"
#include "generator/lab/simulacion.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;
using generador::LabGen;
using motor::Clave;

// The daily twin is a market of its own: same class, with the mark "Y-" in its symbol, so it sits
// in one table beside the hourly GBPUSD.
const Clave EURUSD{"forex", "EURUSD"}, GBPUSD{"forex", "GBPUSD"}, GBPUSD_DIA{"forex", "Y-GBPUSD"}, SAN{"accion", "SAN"};

// Each market gets 600 candles from its own seed. Only the twin steps by 24 hours, which lets the
// member tests tell "1h" from "1d".
motor::Mercados mapa() {
    motor::Mercados ms;
    auto tabla = [](std::size_t n, std::uint64_t semilla, std::int64_t paso) {
        return std::make_shared<const motor::Velas>(prueba::paseo(n, semilla, true, prueba::ENERO_2024_NS, paso));
    };
    ms.poner(EURUSD, tabla(600, 1, prueba::HORA_NS));
    ms.poner(SAN, tabla(600, 2, prueba::HORA_NS));
    ms.poner(GBPUSD_DIA, tabla(600, 3, 24 * prueba::HORA_NS));
    ms.poner(GBPUSD, tabla(600, 4, prueba::HORA_NS));
    return ms;
}

Json estrategia(Json cartera) {
    Json c = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}};
    // A discarded value leaves the key out altogether, while null is stored as null, so the cases
    // can tell an absent "cartera" from a null one.
    if (!cartera.is_discarded()) c["cartera"] = std::move(cartera);
    return c;
}

TEST(LabGenMiembros, CestaDadaComoLista) {
    motor::mercados_de({}, {}, std::nullopt);  // no minute data from other tests
    LabGen lab(mapa());
    struct Caso {
        const char* nombre;
        Json cartera;
        const char* tf;
        std::vector<Clave> esperado;
    };
    // At "1d" the plain name GBPUSD selects neither the twin nor the hourly table, so that list
    // gives no members; naming Y-GBPUSD gives the twin alone. With true, every hourly forex market
    // joins; with null or no key, only the one in "sim".
    const Caso casos[] = {
        {"listed, in the order of the market table", {"GBPUSD", "EURUSD"}, "1h", {EURUSD, GBPUSD}},
        {"empty list", Json::array(), "1h", {}},
        {"another class or not loaded", {"SAN", "USDJPY", "EURUSD"}, "1h", {EURUSD}},
        {"not a symbol", {1, nullptr, "GBPUSD"}, "1h", {GBPUSD}},
        {"daily twin named with its mark", {"Y-GBPUSD", "GBPUSD"}, "1d", {GBPUSD_DIA}},
        {"daily twin not named", {"GBPUSD"}, "1d", {}},
        {"engine's rule: true", true, "1h", {EURUSD, GBPUSD}},
        {"engine's rule: null", nullptr, "1h", {EURUSD}},
        {"engine's rule: absent", Json(Json::value_t::discarded), "1h", {EURUSD}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Json c = estrategia(caso.cartera);
        c["tf"] = caso.tf;
        EXPECT_EQ(lab.miembros(c), caso.esperado);
        // The engine's own operations reach the override through the object.
        motor::Lab& base = lab;
        EXPECT_EQ(base.miembros(c), caso.esperado);
    }
}

TEST(LabGenMiembros, ClavesQueFaltan) {
    motor::mercados_de({}, {}, std::nullopt);
    LabGen lab(mapa());
    Json c = estrategia({"EURUSD"});
    c.erase("clase");
    EXPECT_THROW(lab.miembros(c), comun::ErrorClave);
    // Built again so that "tf" is the only key missing this time.
    c = estrategia({"EURUSD"});
    c.erase("tf");
    EXPECT_THROW(lab.miembros(c), comun::ErrorClave);
    // "tf" is read only for a listed market of the class.
    c["cartera"] = {"USDJPY"};
    EXPECT_TRUE(lab.miembros(c).empty());
    // No market at all: nothing is read.
    LabGen vacio{motor::Mercados{}};
    EXPECT_TRUE(vacio.miembros(Json{{"cartera", {"EURUSD"}}}).empty());
}

TEST(LabGen, CachesVivenConElObjetoDeDatos) {
    LabGen lab(mapa());
    const auto D = lab.datos(EURUSD, "1h");
    const auto st = LabGen::supertrend(*D, 10, 3.0);
    // This compares handles, not contents: the laboratory must return the same data object, and
    // that object the same stored series.
    EXPECT_EQ(LabGen::supertrend(*lab.datos(EURUSD, "1h"), 10, 3.0), st);
    EXPECT_EQ(LabGen::ichimoku(*D), LabGen::ichimoku(*D));
    EXPECT_EQ(LabGen::diario(*D), LabGen::diario(*D));
    EXPECT_EQ(LabGen::vwap(*D), LabGen::vwap(*D));
    int llamadas = 0;
    // The builder runs only when the key is not stored yet, so the second call returns the stored
    // value and the counter stays at 1.
    LabGen::m<int>(*D, {"prueba", {}}, [&] { return ++llamadas; });
    LabGen::m<int>(*D, {"prueba", {}}, [&] { return ++llamadas; });
    EXPECT_EQ(llamadas, 1);

    // Data built afresh from the same candles starts without any of them.
    auto nuevo = std::make_shared<const motor::Datos>(*lab.ms().en(EURUSD));
    EXPECT_EQ(nuevo->anexo, nullptr);
    // Replaces the entry for this market and frame. D and st still hold the old object and its
    // series, so the two results can be compared below: different pointers, equal values.
    lab.poner_datos(EURUSD, "1h", nuevo);
    const auto otro = LabGen::supertrend(*lab.datos(EURUSD, "1h"), 10, 3.0);
    EXPECT_NE(otro, st);
    EXPECT_EQ(*otro, *st);
    // What a caller still holds survives the swap.
    EXPECT_EQ(st->size(), 600u);
}

TEST(LabGen, MascarasPreparadasSonLasQueLaCorridaLee) {
    const auto velas = std::make_shared<const motor::Velas>(prueba::paseo_con_eventos(4000));
    auto ms_de = [&] {
        motor::Mercados ms;
        ms.poner(EURUSD, std::make_shared<const motor::Velas>(*velas));  // a data object of its own
        return ms;
    };
    // The exit settings stand both in the strategy and in its genome, and the two must agree; the
    // day filter makes the mask more than a plain copy of the signal.
    auto con_genoma = [](const char* fam, Json p, const char* salida) {
        return Json{{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"lado", 1}, {"filtro", 0},
                    {"stop", 2.0}, {"barras", 20}, {"salida", salida}, {"tp", 2.0}, {"be", 0}, {"sesion", false},
                    {"gen", {{"fam", fam}, {"p", p}, {"filtros", Json::array({{{"t", "dia"}, {"dias", {0, 1, 2, 3}}}})},
                             {"salida", salida}, {"stop", 2.0}, {"tp", 2.0}, {"barras", 20}}}};
    };
    const std::int64_t t0 = velas->t_ns[300], corte = velas->t_ns[2400], fin = velas->t_ns.back();
    for (const char* salida : {"fija", "contraria"}) {
        const Json c = con_genoma("macd", {12, 26}, salida);
        // A segment ending early reads a prefix data object; one to the end reads the whole.
        for (auto [ta, tb] : {std::pair{t0, corte}, std::pair{corte, fin}}) {
            SCOPED_TRACE(std::string(salida) + " " + std::to_string(tb));
            LabGen lab(ms_de()), fresco(ms_de());
            const std::vector<Clave> mb{EURUSD};
            const auto D = lab.datos(EURUSD, "1h");
            const motor::Barra n = motor::primera_barra(*D, tb);
            // The pointer returned here is a temporary, so the reference stays valid only because
            // D's own table keeps the newest prefix. Masks belong to the object the run reads,
            // hence the table of the prefix and not that of D when the segment ends early.
            const motor::Datos& leido = tb == fin ? *D : *generador::prefijo(*D, n);
            auto& tabla = generador::caches(leido).masc;
            lab.preparar_mascaras(c, mb, tb);
            const std::size_t preparadas = tabla.size();
            // Under "contraria" the opposite signal closes the trade, so both sides need a mask; a
            // fixed exit needs only the entry side.
            EXPECT_EQ(preparadas, std::string(salida) == "contraria" ? 2u : 1u);
            const auto ops = lab.correr(c, mb, ta, tb);
            EXPECT_EQ(tabla.size(), preparadas) << "the run built a mask again";
            const auto esperadas = fresco.correr(c, mb, ta, tb);
            ASSERT_EQ(ops.size(), esperadas.size());
            // Without any trades the loop below would compare nothing and still pass.
            ASSERT_FALSE(ops.empty());
            for (std::size_t i = 0; i < ops.size(); ++i) {
                EXPECT_EQ(ops[i].entrada, esperadas[i].entrada);
                EXPECT_EQ(ops[i].salida, esperadas[i].salida);
                EXPECT_EQ(ops[i].neto, esperadas[i].neto);
            }
        }
    }
    // A genome that cannot run fails as its run would, and leaves the laboratory unlimited.
    LabGen lab(ms_de()), fresco(ms_de());
    const Json malo = con_genoma("no_existe", {1}, "fija");
    EXPECT_THROW(lab.preparar_mascaras(malo, {EURUSD}, corte), std::exception);
    EXPECT_THROW(fresco.correr(malo, {EURUSD}, t0, corte), std::exception);
    const Json c = con_genoma("macd", {12, 26}, "fija");
    // This range goes on past the end used in the failed calls, so a limit left behind could show
    // up as a different number of trades.
    EXPECT_EQ(lab.correr(c, {EURUSD}, t0, fin).size(), fresco.correr(c, {EURUSD}, t0, fin).size());
}

TEST(LabGen, PrefijosAcotadosPorLasBarrasDelDato) {
    // A study runs segments to many ends; each end makes a prefix with caches of its own.
    LabGen lab(mapa());
    const auto D = lab.datos(EURUSD, "1h");
    const auto primero = generador::prefijo(*D, 500);
    // Prefixes are keyed by their length, so the sum of the keys is the number of bars held.
    const auto sumar = [&] {
        std::size_t barras = 0;
        for (motor::Barra m : generador::caches(*D).prefijos.claves()) barras += static_cast<std::size_t>(m);
        return barras;
    };
    // Before the loop asks for 500 again it has made 45 prefixes of 50 to 490 bars, 12150 bars in
    // all against the 600 of D. That pushes out the first one, which would otherwise be handed
    // back.
    for (motor::Barra m = 50; m < 550; m += 10) {
        const auto p = generador::prefijo(*D, m);
        ASSERT_EQ(p->n, m);
        EXPECT_EQ(generador::prefijo(*D, m), p) << "the newest prefix is kept";
        EXPECT_LE(sumar(), generador::PREFIJOS_POR_DATOS * static_cast<std::size_t>(D->n)) << m;
    }
    // What a caller holds outlives its eviction, and an evicted end is made again from D.
    EXPECT_EQ(primero->c, std::vector<double>(D->c.begin(), D->c.begin() + 500));
    const auto otra_vez = generador::prefijo(*D, 500);
    EXPECT_NE(otra_vez, primero);
    EXPECT_EQ(otra_vez->c, primero->c);
    EXPECT_EQ(otra_vez->atr.back(), primero->atr.back());
}

TEST(LabGen, SenalConLosParametrosDelGenoma) {
    LabGen lab(mapa());
    const auto D = lab.datos(EURUSD, "1h");
    const std::vector<double> p{12, 26};
    EXPECT_EQ(lab.senal(*D, "macd", Json{12, 26}, 1), generador::senal(*D, "macd", p, 1));
    // A whole number and a decimal in the genome must give the same signal.
    EXPECT_EQ(lab.senal(*D, "macd", Json{12, 26.0}, -1), generador::senal(*D, "macd", p, -1));
    // One parameter is too few for this family and fails as an index error, while an unknown
    // family fails as a value error.
    EXPECT_THROW(lab.senal(*D, "macd", Json{12}, 1), comun::ErrorIndice);
    EXPECT_THROW(lab.senal(*D, "nada", Json{1}, 1), comun::ErrorValor);
}

// Construction loads the markets of one class, from the data folder.
class LabGenCarpeta : public testing::Test {
protected:
    void SetUp() override {
        // The scan wants 2000 minute rows.
        prueba::escribir_velas(rutas::MINUTOS() / "forex_EURUSD_5m.csv", prueba::paseo(2400, 1, true, T2010, 5 * prueba::MINUTO_NS));
        prueba::escribir_velas(rutas::MERCADOS() / "accion_SAN.csv", prueba::paseo(2400, 2, true, T2010));
    }
    // The files must be gone before the last scan, or it would fill the minute map again and later
    // tests would see these markets.
    void TearDown() override {
        motor::fijar_CLASE(std::nullopt);
        generador::vaciar_labs();
        std::filesystem::remove_all(rutas::MERCADOS());
        std::filesystem::remove_all(rutas::MINUTOS());
        motor::mercados();  // a scan of no files empties the engine-wide minute map again
    }
    // As a member it exists before SetUp writes and lasts until TearDown has finished its scan.
    prueba::CarpetaTemporal carpeta_{"labgen_test"};
    // Midnight UTC on 1 January 2010, in nanoseconds.
    static constexpr std::int64_t T2010 = 1262304000LL * prueba::SEGUNDO_NS;
    // Every market of `lab` is of class `clase`, and there is one.
    static void solo_de(const LabGen& lab, const std::string& clase) {
        EXPECT_FALSE(lab.ms().empty()) << clase;
        for (const auto& [k, tabla] : lab.ms()) EXPECT_EQ(k.clase, clase);
    }
};

TEST_F(LabGenCarpeta, MercadosDeLaClaseDadaSinTocarLaDelMotor) {
    // No file has this class, so a laboratory that used the engine's class instead of its own
    // would come out empty.
    motor::fijar_CLASE("cripto");
    EXPECT_TRUE(LabGen("materia").ms().empty());
    LabGen lab("forex");
    ASSERT_TRUE(lab.ms().contiene(EURUSD));
    EXPECT_FALSE(lab.ms().contiene(SAN));
    // 2400 rows of 5 minutes, three to a bar, make 800 bars of 15 minutes.
    EXPECT_EQ(lab.datos(EURUSD, "15m")->n, 800);
    EXPECT_EQ(lab.miembros(Json{{"clase", "forex"}, {"tf", "15m"}, {"cartera", {"EURUSD"}}}),
              std::vector<Clave>{EURUSD});
    EXPECT_EQ(motor::CLASE(), "cripto");
}

TEST_F(LabGenCarpeta, DosClasesDesdeDosHilosALaVez) {
    motor::fijar_CLASE("cripto");
    // Built at once, each from its own thread, directly and through the shared laboratories.
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        // Emptied each round so that the shared laboratories are really built at the same time,
        // not just looked up.
        generador::vaciar_labs();
        std::unique_ptr<LabGen> forex, accion;
        std::shared_ptr<LabGen> forex_compartido, accion_compartido;
        // Each thread writes only its own two pointers, and they are read after both joins, so the
        // test needs no lock.
        std::thread a([&] {
            forex = std::make_unique<LabGen>("forex");
            forex_compartido = generador::lab_de("forex");
        });
        std::thread b([&] {
            accion = std::make_unique<LabGen>("accion");
            accion_compartido = generador::lab_de("accion");
        });
        a.join();
        b.join();
        solo_de(*forex, "forex");
        solo_de(*forex_compartido, "forex");
        solo_de(*accion, "accion");
        solo_de(*accion_compartido, "accion");
        // Besides checking that the laboratory is shared, this call comes after both threads. It
        // therefore settles the engine's class as "forex", whichever thread finished last.
        EXPECT_EQ(generador::lab_de("forex"), forex_compartido);
    }
    EXPECT_EQ(motor::CLASE(), "forex");  // the class of the last laboratory handed out
}

TEST_F(LabGenCarpeta, LabDeDejaSuClaseEnElMotor) {
    struct Paso {
        bool vaciar_antes;
        std::string clase;
        bool nuevo;  // a laboratory not handed out before
    };
    // The third step gets back the laboratory of the first; the fourth, after emptying, gets
    // another one for the same class.
    const Paso pasos[] = {
        {false, "forex", true}, {false, "accion", true}, {false, "forex", false}, {true, "forex", true},
    };
    // Holding every laboratory keeps its address in use, so a new one can't land on a freed
    // address and pass for one already seen.
    std::vector<std::shared_ptr<LabGen>> vistos;
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.clase);
        if (p.vaciar_antes) generador::vaciar_labs();
        // Set at each step, so that a laboratory merely handed out again must also put its class
        // in the engine.
        motor::fijar_CLASE("cripto");
        const auto lab = generador::lab_de(p.clase);
        EXPECT_EQ(motor::CLASE(), p.clase);
        solo_de(*lab, p.clase);
        EXPECT_EQ(std::find(vistos.begin(), vistos.end(), lab) == vistos.end(), p.nuevo);
        vistos.push_back(lab);
    }
}

TEST_F(LabGenCarpeta, ElLaboratorioCorreConLasFuncionesDelGenerador) {
    // Whatever the engine's slots held before, a laboratory of the generator puts its own
    // trade function there: breakeven, session close and entry orders are never ignored.
    LabGen lab("forex");
    EXPECT_EQ(motor::operar_instalado(), &generador::operar2);
    EXPECT_EQ(motor::simular_instalado(), &generador::simular2);
    // The function kept as the previous one must be the engine's own, not operar2 itself, even if
    // other laboratories were built earlier in the process.
    EXPECT_EQ(generador::operar_previo(), &motor::operar_motor);
}

}  // namespace
