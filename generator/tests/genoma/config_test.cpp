/*
 * Pins the default configuration, the way a given configuration is laid over it, and the ranking
 * tables. The defaults are compared as one exact text, so key order, number kind and list order
 * are all part of the contract. con_defectos must return a separate object, because
 * CONFIG_INICIAL() hands out a shared reference that later calls read again.
 */
#include "generator/genoma/config.hpp"

#include <gtest/gtest.h>

#include "generator/genoma/catalogo.hpp"

namespace {

using namespace generador;

TEST(Config, ConfigInicialTextoExacto) {
    const Json& c = CONFIG_INICIAL();
    ASSERT_EQ(c.size(), 28u);
    const std::string esperado =
        R"({"clase": "accion", "sim": "NVDA", "tf": "4h", "lado": 1, "piezas": ["ema", "medias_triple", )"
        R"("precio_media", "macd", "di", "adx_sube", "sar", "supertrend", "ichimoku", "aroon", "kama", "hull", "trix", )"
        R"("pendiente", "momento", "rsi", "stochrsi", "estocastico", "cci", "williams", "ultosc", "cmo", "boll", )"
        R"("donchian", "keltner", "squeeze", "nr7", "interior", "hueco", "dia_anterior", "rango_apertura", )"
        R"("fib_rebote", "fib_ruptura", "pivote", "envolvente", "vela_martillo", "vela_estrella", )"
        R"("vela_doji_estrella", "vela_soldados", "vela_harami", "vela_penetrante", "vela_3dentro", "vela_3fuera", )"
        R"("vela_marubozu", "vela_cinturon", "vela_kicking", "doble_suelo", "obv", "mfi", "ruptura_volumen", )"
        R"("vela_volumen", "chaikin", "vwap"], "filtros": ["tendencia", "media_sube", "medias_alineadas", "di_dir", )"
        R"("macd_signo", "supertrend_dir", "nube", "pendiente_f", "rsi_zona", "estoc_zona", "cci_zona", "roc", "adx", )"
        R"("volatilidad", "atr_sube", "bb_ancho", "vela_grande", "zona_fib", "cerca_maximo", "sobre_pivote", )"
        R"("vela_previa", "racha", "dia", "mes", "volumen_alto", "obv_tendencia", "mfi_zona"], "poblacion": 150, "generaciones": 0, "max_filtros": 2, "salidas": ["fija", "arrastre", "contraria"], )"
        R"("breakeven": true, "cierre_sesion": true, "min_ops": 30, "min_anual": 10.0, "min_pf": 1.3, )"
        R"("max_caida": -30.0, "semilla": null, "tamano": "riesgo", "riesgo_pct": 1.0, "cartera": null, )"
        R"("entradas": ["mercado"], "multi_tf": false, "ranking": "nota", "pesos": null, )"
        R"("fondeo_regla": "ftmo2_100k", "min_sqn": null, "min_ret_dd": null, "min_estabilidad": null})";
    EXPECT_EQ(comun::escribir_json(c), esperado);
    EXPECT_EQ(c["piezas"].size(), 53u);
    // The default has 27 of the 29 filters. The two left out, hora and sobre_vwap, are the ones
    // the catalogue marks as intraday, and the default frame is 4h. The signals, by contrast,
    // include all 53.
    EXPECT_EQ(c["filtros"].size(), 27u);
    EXPECT_EQ(c["piezas"][0], "ema");
    EXPECT_EQ(c["piezas"][52], "vwap");
}

TEST(Config, DadaSobreLosDefectos) {
    Json dada = {{"sim", "AAPL"}};
    // A partial configuration is enough: sim is replaced, the other keys come from the defaults,
    // and the default order is kept, so "clase" still comes first.
    Json c = con_defectos(dada);
    EXPECT_EQ(c.size(), 28u);
    EXPECT_EQ(c["sim"], "AAPL");
    EXPECT_EQ(c.begin().key(), "clase");
    EXPECT_EQ(c["tf"], "4h");
    EXPECT_EQ(c["poblacion"], 150);
    EXPECT_EQ(c["generaciones"], 0);

    Json otra = {{"fija", {{"fam", "rsi"}}}, {"max_filtros", 4}};
    Json d = con_defectos(otra);
    // "fija" is not among the 28 defaults, so it is kept and appended as the 29th key, while
    // max_filtros overwrites an existing one and adds nothing.
    EXPECT_EQ(d.size(), 29u);
    EXPECT_EQ(d["max_filtros"], 4);
    EXPECT_EQ((--d.end()).key(), "fija");
    EXPECT_EQ(CONFIG_INICIAL()["max_filtros"], 2);  // the defaults never change
    EXPECT_EQ(CONFIG_INICIAL().size(), 28u);
}

TEST(Config, Rankings) {
    EXPECT_EQ(RANKINGS.front().modo, "nota");
    EXPECT_EQ(RANKINGS.back().modo, "fondeo");
    // The scales are decimals and must print as such, so 50 appears as 50.0. The order of the
    // entries is compared too.
    EXPECT_EQ(comun::escribir_json(escalas_json()),
              R"({"anual": 50.0, "ret_dd": 3.0, "pf": 2.0, "sqn": 3.0, "sharpe": 2.0, "sortino": 3.0, )"
              R"("estabilidad": 1.0, "aciertos": 60.0, "caida": 30.0, "ulcer": 10.0})");
    // The starting weights cover three of the ten scales, each with the same weight.
    EXPECT_EQ(comun::escribir_json(pesos_iniciales_json()),
              R"({"ret_dd": 1.0, "sqn": 1.0, "estabilidad": 1.0})");
    EXPECT_EQ(rankings_json()["personal"], "A tu medida (pesos)");
}

}  // namespace
