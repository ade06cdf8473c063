/*
 * Checks how a finished strategy becomes a bank entry: `entrada_banco` takes a `DatosEntrada` with
 * the configuration, the genome, both sets of statistics and their trades, and returns a JSON
 * object with a fixed order of keys. The first full test compares every key in order, and the next
 * covers the defaults, the portfolio and a missing setting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/genoma/reglas.hpp"

using comun::Json;
using namespace generador;

namespace {

// Times are in nanoseconds, so a day is 86400 seconds times 10^9; the 64-bit type is needed to
// hold them.
constexpr std::int64_t DIA = 86400LL * 1000000000LL;
constexpr std::int64_t MARZO_18 = 1710720000LL * 1000000000LL;  // 2024-03-18 00:00 UTC

// A complete genome in which just the family and its parameters vary between tests.
Json genoma(const char* fam, Json p = {20, 50}) {
    return Json{{"fam", fam}, {"p", p}, {"filtros", Json::array()}, {"salida", "fija"},
                {"stop", 2.0}, {"tp", 3.0}, {"barras", 40}, {"be", 0}, {"sesion", false}, {"entrada", nullptr}};
}

// Numbers are padded with zeros to five digits, and longer ones are kept whole, not cut.
TEST(EntradaBanco, Ids) {
    EXPECT_EQ(id_banco(1), "G00001");
    EXPECT_EQ(id_banco(12), "G00012");
    EXPECT_EQ(id_banco(123456), "G123456");
}

TEST(EntradaBanco, VeintidosClavesEnOrden) {
    Json cfg = {{"clase", "accion"}, {"sim", "NVDA"}, {"tf", "4h"}, {"lado", -1}, {"ranking", ""},
                {"min_ops", 30}};
    Json x = genoma("ema");
    // One trade on either side of the cut: it closes on 16 March with a gain of 10%, and the blind
    // one below closes on 20 March with a loss of 10%.
    const std::vector<OpMedida> sel = {{MARZO_18 - 3 * DIA, MARZO_18 - 2 * DIA, 0.10}};
    const std::vector<OpMedida> ciego = {{MARZO_18 + DIA, MARZO_18 + 2 * DIA, -0.10}};
    DatosEntrada d;
    d.numero = 12;
    // `DatosEntrada` holds pointers to the configuration and the genome, so both have to outlive
    // it.
    d.cfg = &cfg;
    d.genoma = &x;
    d.eleccion = medir_estadisticas(sel, MARZO_18 - 4 * DIA, MARZO_18);
    d.eleccion.fondeo = 0.25;
    d.ciegas = medir_estadisticas(ciego, MARZO_18, MARZO_18 + 3 * DIA);
    d.nota = 2.34567;
    d.generacion = 3;
    d.seleccion = sel;
    d.ciego = ciego;
    d.corte_ns = MARZO_18 + 5;
    d.hora = std::chrono::system_clock::now();
    Json e = entrada_banco(d);

    std::vector<std::string> claves;
    for (const auto& [k, v] : e.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "clave", "cartera", "hora", "mercado", "clase", "tf", "lado",
                                                "gen", "tamano", "riesgo_pct", "grupo", "reglas", "eleccion", "ciegas",
                                                "nota", "ranking", "generacion", "curva", "corte", "examen",
                                                "reserva"}));
    EXPECT_EQ(e["id"], "G00012");
    EXPECT_EQ(e["clave"], "NVDA|4h|-1|" + clave(x));
    EXPECT_TRUE(e["cartera"].is_null());
    // Compared through the same formatter and instant, so the result does not depend on the
    // machine's time zone.
    EXPECT_EQ(e["hora"], hora_local(d.hora));
    EXPECT_EQ(e["mercado"], "NVDA");
    EXPECT_EQ(e["lado"], Json(-1));
    EXPECT_EQ(e["gen"], x);
    EXPECT_EQ(e["reglas"], reglas(x, -1));
    // The configuration sets neither size nor risk, so these two are defaults.
    EXPECT_EQ(e["tamano"], "capital");
    EXPECT_EQ(e["riesgo_pct"], Json(1.0));
    // The statistics are written as their records; the quick challenge score goes last.
    EXPECT_EQ(e["eleccion"], registro(d.eleccion));
    EXPECT_EQ((--e["eleccion"].end()).key(), "fondeo");
    EXPECT_EQ(e["ciegas"], registro(d.ciegas));
    EXPECT_EQ(e["ciegas"]["ops"], Json(1));
    // The score is rounded to three decimals: 2.34567 becomes 2.346.
    EXPECT_EQ(e["nota"], Json(2.346));
    // An empty `ranking` is treated like a missing one and written as "nota".
    EXPECT_EQ(e["ranking"], "nota");
    EXPECT_EQ(e["generacion"], Json(3));
    // The curve joins both sets of trades, dated by their close, and compounds them as a
    // percentage: 1.10 gives 10.0, then 1.10 × 0.90 = 0.99 gives -1.0, not 0.
    EXPECT_EQ(comun::escribir_json(e["curva"]), "[[\"2024-03-16\", 10.0], [\"2024-03-20\", -1.0]]");
    EXPECT_EQ(e["corte"], "2024-03-18");
    EXPECT_TRUE(e["examen"].is_null());
    EXPECT_TRUE(e["reserva"].is_null());
    EXPECT_EQ(e["grupo"], "Tendencia");
}

TEST(EntradaBanco, GrupoRankingYCartera) {
    Json cfg = {{"clase", "accion"}, {"sim", "NVDA"}, {"tf", "1h"}, {"lado", 1}, {"ranking", "sqn"},
                {"cartera", {"NVDA", "AMD"}}, {"tamano", "riesgo"}, {"riesgo_pct", 0.5}};
    Json x = genoma("patron", Json::array({1}));
    DatosEntrada d;
    d.cfg = &cfg;
    d.genoma = &x;
    d.numero = 1;
    Json e = entrada_banco(d);
    EXPECT_EQ(e["id"], "G00001");
    EXPECT_EQ(e["grupo"], "Patrones de velas");
    EXPECT_EQ(e["ranking"], "sqn");
    EXPECT_EQ(e["cartera"], Json::array({"NVDA", "AMD"}));
    EXPECT_EQ(e["tamano"], "riesgo");
    EXPECT_EQ(e["riesgo_pct"], Json(0.5));
    // The key starts with the `sim` market even when a portfolio is set; the ten characters end
    // just before the genome's part.
    EXPECT_EQ(e["clave"].get<std::string>().substr(0, 10), "NVDA|1h|1|");
    // With no trades the curve is an empty array, not null.
    EXPECT_EQ(e["curva"], Json::array());

    // `d` points to `cfg`, so erasing a setting here changes the next entry. `ranking` has a
    // default, while `tf` is required and its absence throws.
    cfg.erase("ranking");
    EXPECT_EQ(entrada_banco(d)["ranking"], "nota");
    cfg.erase("tf");
    EXPECT_THROW(entrada_banco(d), comun::ErrorClave);
}

TEST(EntradaBanco, ClaveDelBanco) {
    EXPECT_EQ(clave_banco("NVDA", "4h", 1, "K"), "NVDA|4h|1|K");
    EXPECT_EQ(clave_banco("EURUSD", "1d", -1, "K"), "EURUSD|1d|-1|K");
}

}  // namespace
