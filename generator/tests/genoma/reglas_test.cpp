/*
 * Pins the exact Spanish text that frase_senal, frase_filtro and reglas build from a JSON genome,
 * so a change in wording, accents or number format fails here. Tables of cases pair an input with
 * its phrase, and loops feed the rows to the call under test. Coverage tests compare those tables
 * with the catalogue lists SENALES, VELAS and FILTROS, so a new catalogue entry needs a row here
 * too. The tests for reglas start from a fresh genoma_base, change a few keys and check the entry,
 * filter and exit texts. Error tests check both the exception type and that its message names the
 * culprit.
 */
#include "generator/genoma/reglas.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "generator/genoma/catalogo.hpp"

using comun::Json;

namespace {

// Inputs are written as JSON text because the spelling of a number matters: 30 and 30.0 parse to
// different kinds of number and lead to different phrases.
Json J(const char* texto) {
    return comun::leer_json(texto);
}

// Runs `f`, expects an exception of type E whose text names `nombra`.
template <class E, class F>
void espera_fallo(F&& f, const std::string& nombra) {
    // The handler takes E and types derived from it. Another exception type passes through and
    // ends the calling test as a failure, so the choice of E is part of what is checked.
    try {
        f();
        // Reached only when f returns normally. ADD_FAILURE is not fatal, so the caller's
        // remaining cases still run.
        ADD_FAILURE() << "no falló; se esperaba un error que nombre " << nombra;
    } catch (const E& e) {
        // A substring match leaves the rest of the message free to change. Callers often include
        // the single quotes in nombra, so that a short key such as 'k' does not match a stray
        // letter in the text.
        EXPECT_NE(std::string(e.what()).find(nombra), std::string::npos) << e.what();
    }
}

// ---------------------------------------------------------------- signal phrases

struct CasoSenal {
    // Family key as the genome's "fam" holds it. Several rows may share one key, to cover both
    // sides or different parameter spellings.
    const char* fam;
    // JSON text of the parameter list, parsed anew for each call. What a position means depends on
    // the family: the second number is a level for rsi but a table index for fib_rebote.
    const char* p;
    // Only 1 (buy) and -1 (sell) appear in the table. Other values are tried by reusing the -1
    // rows.
    int lado;
    const char* frase;
};

// Some parameters are stored scaled: sar [2, 20] reads as hundredths, 0.02 and 0.2; supertrend
// [10, 25] as tenths, 2.5; doble_suelo [60, 5] as 0.5 %; vela_volumen [25] as 2.5 times. Mirrored
// levels are 100 minus the parameter, so rsi 30 sells at 70 and 30.0 sells at 70.0. williams
// prints 20 on both sides, while cci and cmo change only the sign. That minus is the character
// U+2212, not a hyphen. Numbers such as the 9 of macd are fixed in the template and absent from
// the list.
const CasoSenal CASOS_SENAL[] = {
    // Tendencia
    {"ema", "[12, 50]", 1, "la media de 12 cruza por encima de la de 50"},
    {"ema", "[12, 50]", -1, "la media de 12 cruza por debajo de la de 50"},
    {"medias_triple", "[10, 30, 100]", 1, "las medias de 10, 30 y 100 quedan ordenadas al alza"},
    {"medias_triple", "[10, 30, 100]", -1, "las medias de 10, 30 y 100 quedan ordenadas a la baja"},
    {"precio_media", "[50]", 1, "el cierre cruza por encima de su media de 50"},
    {"precio_media", "[50]", -1, "el cierre cruza por debajo de su media de 50"},
    {"macd", "[12, 26]", 1, "el MACD (12, 26, 9) cruza por encima de su señal"},
    {"macd", "[12, 26]", -1, "el MACD (12, 26, 9) cruza por debajo de su señal"},
    {"di", "[14]", 1, "el DI+ de 14 cruza por encima del DI\u2212"},
    {"di", "[14]", -1, "el DI\u2212 de 14 cruza por encima del DI+"},
    {"adx_sube", "[25]", 1, "el ADX supera 25 con domino comprador"},
    {"adx_sube", "[25]", -1, "el ADX supera 25 con domino vendedor"},
    {"sar", "[2, 20]", 1, "el SAR parabólico (0.02, 0.2) pasa por debajo del precio"},
    {"sar", "[2, 20]", -1, "el SAR parabólico (0.02, 0.2) pasa por encima del precio"},
    {"supertrend", "[10, 30]", 1, "el Supertrend (10, 3) gira al alza"},
    {"supertrend", "[10, 25]", -1, "el Supertrend (10, 2.5) gira a la baja"},
    {"ichimoku", "[0]", 1, "la Tenkan de Ichimoku cruza por encima de la Kijun"},
    {"ichimoku", "[0]", -1, "la Tenkan de Ichimoku cruza por debajo de la Kijun"},
    {"aroon", "[25]", 1, "el Aroon arriba de 25 cruza al Aroon abajo"},
    {"aroon", "[25]", -1, "el Aroon abajo de 25 cruza al Aroon arriba"},
    {"kama", "[20]", 1, "el cierre cruza por encima de su media adaptativa KAMA de 20"},
    {"kama", "[20]", -1, "el cierre cruza por debajo de su media adaptativa KAMA de 20"},
    {"hull", "[20]", 1, "la media de Hull de 20 gira al alza"},
    {"hull", "[20]", -1, "la media de Hull de 20 gira a la baja"},
    {"trix", "[15]", 1, "el TRIX de 15 cruza el cero al alza"},
    {"trix", "[15]", -1, "el TRIX de 15 cruza el cero a la baja"},
    {"pendiente", "[50]", 1, "la pendiente de la regresión de 50 velas pasa a positiva"},
    {"pendiente", "[50]", -1, "la pendiente de la regresión de 50 velas pasa a negativa"},
    {"momento", "[20]", 1, "el momento de 20 velas pasa a positivo"},
    {"momento", "[20]", -1, "el momento de 20 velas pasa a negativo"},
    // Osciladores: the short side mirrors the level of rsi, stochrsi, estocastico, ultosc and mfi
    {"rsi", "[14, 30]", 1, "el RSI de 14 sube por encima de 30"},
    {"rsi", "[14, 30]", -1, "el RSI de 14 baja por debajo de 70"},
    {"rsi", "[14, 30.0]", -1, "el RSI de 14 baja por debajo de 70.0"},
    {"stochrsi", "[14, 20]", 1, "el RSI estocástico de 14 sube por encima de 20"},
    {"stochrsi", "[14, 20]", -1, "el RSI estocástico de 14 baja por debajo de 80"},
    {"estocastico", "[14, 20]", 1, "el estocástico de 14 sube por encima de 20"},
    {"estocastico", "[14, 20]", -1, "el estocástico de 14 baja por debajo de 80"},
    {"cci", "[20, 100]", 1, "el CCI de 20 vuelve por encima de \u2212100"},
    {"cci", "[20, 100]", -1, "el CCI de 20 vuelve por debajo de +100"},
    {"williams", "[14, 20]", 1, "el %R de Williams de 14 sale de su zona baja (20)"},
    {"williams", "[14, 20]", -1, "el %R de Williams de 14 sale de su zona alta (20)"},
    {"ultosc", "[30]", 1, "el oscilador definitivo sube por encima de 30"},
    {"ultosc", "[30]", -1, "el oscilador definitivo baja por debajo de 70"},
    {"cmo", "[14, 50]", 1, "el oscilador de Chande de 14 vuelve por encima de \u221250"},
    {"cmo", "[14, 50]", -1, "el oscilador de Chande de 14 vuelve por debajo de +50"},
    {"boll", "[20, 2.5]", 1, "el precio vuelve dentro de la banda inferior de Bollinger (20, 2.5)"},
    {"boll", "[20, 2.0]", -1, "el precio vuelve dentro de la banda superior de Bollinger (20, 2.0)"},
    // Ruptura
    {"donchian", "[20]", 1, "el cierre rompe el máximo de las últimas 20 velas"},
    {"donchian", "[20]", -1, "el cierre rompe el mínimo de las últimas 20 velas"},
    {"keltner", "[20, 2]", 1, "el cierre rompe la banda alta de Keltner (media 20 \u00b1 2 ATR)"},
    {"keltner", "[20, 2]", -1, "el cierre rompe la banda baja de Keltner (media 20 \u00b1 2 ATR)"},
    {"squeeze", "[0]", 1,
     "tras una compresión (Bollinger dentro de Keltner), el cierre rompe la banda alta de Bollinger"},
    {"squeeze", "[0]", -1,
     "tras una compresión (Bollinger dentro de Keltner), el cierre rompe la banda baja de Bollinger"},
    {"nr7", "[0]", 1, "tras la vela más estrecha de las 7 últimas, el cierre rompe su máximo"},
    {"nr7", "[0]", -1, "tras la vela más estrecha de las 7 últimas, el cierre rompe su mínimo"},
    {"interior", "[2]", 1, "tras una vela interior de 2, el cierre rompe por arriba"},
    {"interior", "[2]", -1, "tras una vela interior de 2, el cierre rompe por abajo"},
    {"hueco", "[0]", 1, "la vela abre por encima del máximo de la anterior"},
    {"hueco", "[0]", -1, "la vela abre por debajo del mínimo de la anterior"},
    {"dia_anterior", "[0]", 1, "el cierre rompe el máximo de la sesión anterior"},
    {"dia_anterior", "[0]", -1, "el cierre rompe el mínimo de la sesión anterior"},
    {"rango_apertura", "[6]", 1, "el cierre rompe el máximo de las 6 primeras velas de la sesión"},
    {"rango_apertura", "[6]", -1, "el cierre rompe el mínimo de las 6 primeras velas de la sesión"},
    // Fibonacci y niveles
    {"fib_rebote", "[50, 2]", 1,
     "tras un impulso alcista de 50 velas, el precio toca el retroceso del 61.8 % y cierra por encima de él"},
    {"fib_rebote", "[50, 2]", -1,
     "tras un impulso bajista de 50 velas, el precio toca el retroceso del 61.8 % y cierra por debajo de él"},
    {"fib_ruptura", "[80, 1]", 1,
     "tras retroceder más allá del 50 % de un impulso de 80 velas, el cierre vuelve a cruzarlo al alza"},
    {"fib_ruptura", "[80, 1]", -1,
     "tras retroceder más allá del 50 % de un impulso de 80 velas, el cierre vuelve a cruzarlo a la baja"},
    {"pivote", "[0]", 1, "el cierre cruza por encima del pivote diario"},
    {"pivote", "[0]", -1, "el cierre cruza por debajo del pivote diario"},
    {"pivote", "[1]", 1, "el cierre cruza por encima de la primera resistencia (R1)"},
    {"pivote", "[1]", -1, "el cierre cruza por debajo del primer soporte (S1)"},
    {"pivote", "[0.0]", 1, "el cierre cruza por encima del pivote diario"},
    // Patrones de gráfico
    {"doble_suelo", "[60, 5]", 1,
     "tras un doble suelo en 60 velas (diferencia menor del 0.5 %), el cierre rompe la línea de cuello"},
    {"doble_suelo", "[60, 5]", -1,
     "tras un doble techo en 60 velas (diferencia menor del 0.5 %), el cierre rompe la línea de cuello"},
    // Volumen
    {"obv", "[20]", 1, "el OBV cruza por encima de su media de 20"},
    {"obv", "[20]", -1, "el OBV cruza por debajo de su media de 20"},
    {"mfi", "[14, 20]", 1, "el MFI de 14 sube por encima de 20"},
    {"mfi", "[14, 20]", -1, "el MFI de 14 baja por debajo de 80"},
    {"ruptura_volumen", "[20, 20]", 1,
     "el cierre rompe el máximo de 20 velas con un volumen 2 veces mayor que su media"},
    {"ruptura_volumen", "[20, 20]", -1,
     "el cierre rompe el mínimo de 20 velas con un volumen 2 veces mayor que su media"},
    {"vela_volumen", "[25]", 1, "una vela alcista tiene un volumen 2.5 veces mayor que su media"},
    {"vela_volumen", "[25]", -1, "una vela bajista tiene un volumen 2.5 veces mayor que su media"},
    {"chaikin", "[0]", 1, "el oscilador de Chaikin cruza el cero al alza"},
    {"chaikin", "[0]", -1, "el oscilador de Chaikin cruza el cero a la baja"},
    {"vwap", "[0]", 1, "el cierre cruza por encima del VWAP de la sesión"},
    {"vwap", "[0]", -1, "el cierre cruza por debajo del VWAP de la sesión"},
    // The older family outside the signal table; a decimal index is cut toward zero.
    {"patron", "[3]", 1, "aparece un patrón alcista de harami"},
    {"patron", "[1]", -1, "aparece un patrón bajista de estrella de la mañana / de la tarde"},
    {"patron", "[4.0]", 1, "aparece un patrón alcista de penetrante / nube oscura"},
    {"patron", "[0]", 1, "aparece un patrón alcista de martillo / estrella fugaz"},
    {"patron", "[2]", -1, "aparece un patrón bajista de tres soldados / tres cuervos"},
    // A longer list than the template reads is accepted.
    {"donchian", "[20, 7, 9]", 1, "el cierre rompe el máximo de las últimas 20 velas"},
};

TEST(FraseSenal, CadaFamiliaEnAmbosLados) {
    for (const auto& c : CASOS_SENAL) {
        // The trace lasts until the end of the iteration, so a failed comparison reports which
        // family, parameters and side it came from.
        SCOPED_TRACE(std::string(c.fam) + " " + c.p + " lado " + std::to_string(c.lado));
        EXPECT_EQ(generador::frase_senal(c.fam, J(c.p), c.lado), c.frase);
    }
}

// The side is read by sign and not by equality with -1: both 0 and -7 must give the selling
// phrase. This holds for frase_senal only, since reglas treats 0 as a request for both sides.
TEST(FraseSenal, LadoCeroVendeComoMenosUno) {
    for (const auto& c : CASOS_SENAL) {
        // Only the selling rows hold the phrase expected for 0 and -7.
        if (c.lado != -1) continue;
        SCOPED_TRACE(c.fam);
        EXPECT_EQ(generador::frase_senal(c.fam, J(c.p), 0), c.frase);
        EXPECT_EQ(generador::frase_senal(c.fam, J(c.p), -7), c.frase);
    }
}

// Guards the table itself: a family added to SENALES without a row would otherwise go untested
// unnoticed.
TEST(FraseSenal, LaTablaCubreTodasLasFamiliasNoDeVelas) {
    std::set<std::string> probadas;
    // Being a set, it folds the buy and sell rows of a family into one entry. The test therefore
    // proves that a family has some row, not that it has both sides.
    for (const auto& c : CASOS_SENAL) probadas.insert(c.fam);
    for (const auto& s : generador::SENALES) {
        // Candle families are skipped because PatronesDeVelasEnAmbosLados checks them with their
        // own list of names.
        if (generador::vela(s.clave)) continue;
        SCOPED_TRACE(std::string(s.clave));
        EXPECT_TRUE(probadas.count(std::string(s.clave)));
    }
    // Needs its own check, because the loop walks SENALES and this family is not listed there.
    EXPECT_TRUE(probadas.count("patron"));
}

// The second parameter of fib_ruptura is an index from 0 to 3 into the retracement levels, not a
// percentage.
TEST(FraseSenal, NivelesDeFibonacci) {
    struct Caso {
        const char* p;
        const char* nivel;
    };
    // The row with 3.9 tells cutting from rounding: cut toward zero it is index 3 and gives 78.6
    // %, whereas rounding would give 4, an index that must be rejected.
    const Caso casos[] = {{"[80, 0]", "38.2 %"}, {"[80, 1]", "50 %"},     {"[80, 2]", "61.8 %"},
                          {"[80, 3]", "78.6 %"}, {"[80, 2.0]", "61.8 %"}, {"[80, 3.9]", "78.6 %"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(generador::frase_senal("fib_ruptura", J(c.p), 1),
                  std::string("tras retroceder más allá del ") + c.nivel +
                      " de un impulso de 80 velas, el cierre vuelve a cruzarlo al alza");
    }
}

TEST(FraseSenal, PatronesDeVelasEnAmbosLados) {
    // Display name of each candle family, lower-cased accents included.
    const std::vector<std::pair<std::string, std::string>> nombres = {
        {"envolvente", "envolvente"},
        {"vela_martillo", "martillo / estrella fugaz"},
        {"vela_estrella", "estrella de la mañana / tarde"},
        {"vela_doji_estrella", "estrella doji"},
        {"vela_soldados", "tres soldados / tres cuervos"},
        {"vela_harami", "harami"},
        {"vela_penetrante", "penetrante / nube oscura"},
        {"vela_3dentro", "tres dentro"},
        {"vela_3fuera", "tres fuera"},
        {"vela_marubozu", "marubozu"},
        {"vela_cinturon", "cinturón"},
        {"vela_kicking", "patada"},
    };
    // The equal count, together with the vela check on the distinct names below, ties this list to
    // the catalogue: a candle family added to VELAS makes the sizes differ. As an ASSERT it stops
    // the test before the loop.
    ASSERT_EQ(nombres.size(), generador::VELAS.size());
    for (const auto& [fam, nombre] : nombres) {
        SCOPED_TRACE(fam);
        // A name unknown to the catalogue ends the test here, which separates a misspelt key from
        // a wrong phrase.
        ASSERT_TRUE(generador::vela(fam));
        // The pattern phrase reads no parameter: any list goes.
        EXPECT_EQ(generador::frase_senal(fam, J("[0]"), 1), "aparece un patrón alcista de " + nombre);
        // The empty list is accepted here, while for precio_media it raises ErrorIndice, because
        // only templates that read a position need it to exist.
        EXPECT_EQ(generador::frase_senal(fam, J("[]"), -1), "aparece un patrón bajista de " + nombre);
        EXPECT_EQ(generador::frase_senal(fam, J("[0]"), 0), "aparece un patrón bajista de " + nombre);
    }
}

TEST(FraseSenal, FallosNombranLoQueFalla) {
    // The expected text includes the single quotes, so the message has to quote the family key as
    // it was received.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("nada", J("[0]"), 1); }, "'nada'");
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("", J("[0]"), 1); }, "''");
    // A parameter list shorter than the template.
    EXPECT_THROW(generador::frase_senal("ema", J("[12]"), 1), comun::ErrorIndice);
    // EXPECT_THROW checks the type alone, so the message of ErrorIndice is not pinned. Two numbers
    // are one short for the three averages that this phrase names.
    EXPECT_THROW(generador::frase_senal("medias_triple", J("[10, 30]"), -1), comun::ErrorIndice);
    // precio_media reads one position, so the empty list is its shortest failing input.
    EXPECT_THROW(generador::frase_senal("precio_media", J("[]"), 1), comun::ErrorIndice);
    // Elements used in a computation must be numbers.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("sar", J(R"(["2", 20])"), 1); },
                                            "p[0]");
    // The selling side is what makes this fail: its level is computed as 100 minus p[1], which a
    // text cannot take part in. The same list is accepted on the buying side at the end of this
    // test.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("rsi", J(R"([14, "30"])"), -1); },
                                            "p[1]");
    // A JSON boolean does not count as a number, although C++ would convert true to 1 and select
    // the R1 level.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("pivote", J("[true]"), 1); }, "p[0]");
    // A null is present in the list, so this is a wrong value reported as ErrorGenerador and not a
    // missing position reported as ErrorIndice.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("fib_rebote", J("[50, null]"), 1); },
                                            "p[1]");
    // Indexes outside their tables.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("fib_rebote", J("[50, 4]"), 1); },
                                            "p[1]");
    // A negative index must be rejected and not counted from the end or cut to 0. Together with
    // the 4 above it fixes both ends of the range 0 to 3.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("fib_ruptura", J("[50, -1]"), 1); },
                                            "p[1]");
    // The valid indexes of patron are 0 to 4, each shown by a row of the signal table, so 5 is the
    // first one past the end.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("patron", J("[5]"), 1); }, "p[0]");
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_senal("patron", J("[-1]"), 1); }, "p[0]");
    // A text shown unchanged needs no number.
    EXPECT_EQ(generador::frase_senal("rsi", J(R"([14, "30"])"), 1), "el RSI de 14 sube por encima de 30");
}

// ---------------------------------------------------------------- filter phrases

struct CasoFiltro {
    // The key is left out so that the test can call the filter first without it and then set it to
    // true and false on the same object.
    const char* gen;  // without "sobre"
    const char* si;   // sobre true (or absent)
    const char* no;   // sobre false
};

// Numbers are shown as written, so lim 80.0 keeps its decimal. Session hours count from 0 in the
// genome and from 1 in the text: desde 0 and hasta 3 read as 1.ª and 4.ª. Weekdays count from 0
// (lunes) but months from 1 (enero). In zona_fib, hora, dia and mes both phrases are equal,
// because "sobre" does not affect them. The false form of volumen_alto drops k altogether. The -50
// of cci_zona has a plain hyphen, unlike the signal phrases.
const CasoFiltro CASOS_FILTRO[] = {
    {R"({"t": "tendencia", "n": 50})", "el precio está por encima de su media de 50",
     "el precio está por debajo de su media de 50"},
    {R"({"t": "media_sube", "n": 20})", "la media de 20 sube en las últimas 5 velas",
     "la media de 20 baja en las últimas 5 velas"},
    {R"({"t": "medias_alineadas"})", "las medias de 20, 50 y 200 están ordenadas al alza",
     "las medias de 20, 50 y 200 están ordenadas a la baja"},
    {R"({"t": "di_dir"})", "domina la fuerza compradora", "domina la fuerza vendedora"},
    {R"({"t": "macd_signo"})", "el histograma MACD está por encima de cero",
     "el histograma MACD está por debajo de cero"},
    {R"({"t": "supertrend_dir"})", "el Supertrend apunta al alza", "el Supertrend apunta a la baja"},
    {R"({"t": "nube"})", "el precio está por encima de la nube de Ichimoku",
     "el precio está por debajo de la nube de Ichimoku"},
    {R"({"t": "pendiente_f", "n": 100})", "la regresión de 100 velas sube", "la regresión de 100 velas baja"},
    {R"({"t": "roc", "n": 10})", "el rendimiento de 10 velas es positivo",
     "el rendimiento de 10 velas es negativo"},
    {R"({"t": "rsi_zona", "n": 14, "lim": 30})", "el RSI de 14 está por encima de 30",
     "el RSI de 14 está por debajo de 30"},
    {R"({"t": "estoc_zona", "n": 9, "lim": 80.0})", "el estocástico de 9 está por encima de 80.0",
     "el estocástico de 9 está por debajo de 80.0"},
    {R"({"t": "cci_zona", "n": 20, "lim": -50})", "el CCI de 20 está por encima de -50",
     "el CCI de 20 está por debajo de -50"},
    {R"({"t": "adx", "lim": 25})", "el ADX de 14 está por encima de 25",
     "el ADX de 14 está por debajo de 25"},
    {R"({"t": "volatilidad"})", "la volatilidad (ATR) está por encima de su mediana",
     "la volatilidad (ATR) está por debajo de su mediana"},
    {R"({"t": "atr_sube"})", "la volatilidad sube respecto a hace 10 velas",
     "la volatilidad baja respecto a hace 10 velas"},
    {R"({"t": "bb_ancho"})", "las bandas de Bollinger están más anchas de lo normal",
     "las bandas de Bollinger están más estrechas de lo normal"},
    {R"({"t": "vela_grande"})", "la vela es mayor que el ATR", "la vela es menor que el ATR"},
    {R"({"t": "zona_fib", "n": 50})", "el precio está entre el 38,2 % y el 61,8 % del recorrido de 50 velas",
     "el precio está entre el 38,2 % y el 61,8 % del recorrido de 50 velas"},
    {R"({"t": "cerca_maximo", "n": 20, "pct": 1})", "el precio está a menos del 1 % del máximo de 20 velas",
     "el precio está a menos del 1 % del mínimo de 20 velas"},
    {R"({"t": "sobre_pivote"})", "el precio está por encima del pivote diario",
     "el precio está por debajo del pivote diario"},
    {R"({"t": "vela_previa"})", "la vela anterior fue alcista", "la vela anterior fue bajista"},
    {R"({"t": "racha", "n": 3})", "las 3 últimas velas fueron alcistas",
     "las 3 últimas velas fueron bajistas"},
    {R"({"t": "hora", "desde": 0, "hasta": 3})", "es entre la hora 1.ª y la 4.ª de la sesión",
     "es entre la hora 1.ª y la 4.ª de la sesión"},
    {R"({"t": "dia", "dias": [0, 2]})", "es lunes, miércoles", "es lunes, miércoles"},
    {R"({"t": "mes", "meses": [1, 12]})", "es enero, diciembre", "es enero, diciembre"},
    {R"({"t": "volumen_alto", "k": 1.5})", "el volumen es más de 1.5 veces su media de 20 velas",
     "el volumen es menor que su media de 20 velas"},
    {R"({"t": "obv_tendencia"})", "el OBV está por encima de su media (dinero que entra)",
     "el OBV está por debajo de su media (dinero que sale)"},
    {R"({"t": "mfi_zona", "lim": 40})", "el MFI de 14 está por encima de 40",
     "el MFI de 14 está por debajo de 40"},
    {R"({"t": "sobre_vwap"})", "el precio está por encima del VWAP de la sesión",
     "el precio está por debajo del VWAP de la sesión"},
};

TEST(FraseFiltro, CadaFiltroConSobreVerdaderoFalsoYAusente) {
    for (const auto& c : CASOS_FILTRO) {
        SCOPED_TRACE(c.gen);
        // Parsed anew for each row, so the "sobre" values set below do not carry over to the next
        // filter.
        Json gen = J(c.gen);
        // A missing "sobre" means true. This call has to come before the assignments, because
        // afterwards the key exists.
        EXPECT_EQ(generador::frase_filtro(gen), c.si);
        gen["sobre"] = true;
        EXPECT_EQ(generador::frase_filtro(gen), c.si);
        gen["sobre"] = false;
        EXPECT_EQ(generador::frase_filtro(gen), c.no);
        // Any false value reads as false.
        for (const char* falso : {"null", "0", "0.0", "\"\"", "[]"}) {
            // The null case matters most: a key holding null reads as false, while a missing key
            // reads as true, so the two must not be treated alike.
            gen["sobre"] = J(falso);
            EXPECT_EQ(generador::frase_filtro(gen), c.no) << falso;
        }
    }
}

TEST(FraseFiltro, LaTablaCubreLosVeintinueveFiltros) {
    std::set<std::string> probados;
    // get copies the text out before the temporary object returned by J is destroyed at the end of
    // the statement.
    for (const auto& c : CASOS_FILTRO) probados.insert(J(c.gen)["t"].get<std::string>());
    // The set drops repeated keys, so this counts distinct filters and a duplicated row cannot
    // make up for a missing one.
    EXPECT_EQ(probados.size(), 29u);
    // Checks the other direction: a filter added to FILTROS but not to the table fails here by
    // name, even if the count above still holds.
    for (const auto& f : generador::FILTROS) {
        SCOPED_TRACE(std::string(f.clave));
        EXPECT_TRUE(probados.count(std::string(f.clave)));
    }
}

TEST(FraseFiltro, FormasDeLosNumerosYListas) {
    struct Caso {
        const char* gen;
        const char* frase;
    };
    // Days and months keep the order of the list, so [4, 0, 3] reads viernes, lunes, jueves, and
    // an empty list leaves just "es " with its trailing space. volumen_alto needs no k when
    // "sobre" is false, because that phrase does not show it. The racha row carries a "tf" that
    // leaves no trace: the time frame suffix is added by reglas, not by frase_filtro. For hora, 5
    // and 11 become 6.ª and 12.ª.
    const Caso casos[] = {
        {R"({"t": "rsi_zona", "sobre": true, "n": 14, "lim": 30.0})", "el RSI de 14 está por encima de 30.0"},
        {R"({"t": "cerca_maximo", "sobre": false, "pct": 0.5, "n": 20})",
         "el precio está a menos del 0.5 % del mínimo de 20 velas"},
        {R"({"t": "volumen_alto", "sobre": false})", "el volumen es menor que su media de 20 velas"},
        {R"({"t": "volumen_alto", "sobre": true, "k": 2})",
         "el volumen es más de 2 veces su media de 20 velas"},
        {R"({"t": "dia", "dias": []})", "es "},
        {R"({"t": "dia", "dias": [4, 0, 3]})", "es viernes, lunes, jueves"},
        {R"({"t": "dia", "dias": [0, 1, 2, 3, 4]})", "es lunes, martes, miércoles, jueves, viernes"},
        {R"({"t": "mes", "meses": [3, 2, 9]})", "es marzo, febrero, septiembre"},
        {R"({"t": "hora", "desde": 5, "hasta": 11})", "es entre la hora 6.ª y la 12.ª de la sesión"},
        {R"({"t": "racha", "n": 4, "sobre": false, "tf": "1d"})", "las 4 últimas velas fueron bajistas"},
        {R"({"t": "zona_fib", "n": 150, "sobre": false})",
         "el precio está entre el 38,2 % y el 61,8 % del recorrido de 150 velas"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.gen);
        EXPECT_EQ(generador::frase_filtro(J(c.gen)), c.frase);
    }
}

TEST(FraseFiltro, FallosNombranLoQueFalla) {
    // Two error types are kept apart in this test: ErrorGenerador for a value that is present but
    // not accepted, ErrorClave for a key that is absent.
    espera_fallo<generador::ErrorGenerador>([] { generador::frase_filtro(J(R"({"t": "luna"})")); }, "'luna'");
    espera_fallo<comun::ErrorClave>([] { generador::frase_filtro(J(R"({"sobre": true})")); }, "'t'");
    espera_fallo<comun::ErrorClave>([] { generador::frase_filtro(J(R"({"t": "tendencia"})")); }, "'n'");
    espera_fallo<comun::ErrorClave>([] { generador::frase_filtro(J(R"({"t": "rsi_zona", "n": 14})")); },
                                    "'lim'");
    espera_fallo<comun::ErrorClave>([] { generador::frase_filtro(J(R"({"t": "cerca_maximo", "n": 20})")); },
                                    "'pct'");
    // desde is supplied so that hasta is the only key that can be reported.
    espera_fallo<comun::ErrorClave>([] { generador::frase_filtro(J(R"({"t": "hora", "desde": 1})")); },
                                    "'hasta'");
    // With "sobre" absent the filter counts as true, and that phrase shows k, so the key is
    // required here although the false form does without it.
    espera_fallo<comun::ErrorClave>([] { generador::frase_filtro(J(R"({"t": "volumen_alto"})")); }, "'k'");
    espera_fallo<comun::ErrorClave>([] { generador::frase_filtro(J(R"({"t": "dia"})")); }, "'dias'");
    // Weekdays 0..4 and months 1..12 only.
    espera_fallo<generador::ErrorGenerador>(
        [] { generador::frase_filtro(J(R"({"t": "dia", "dias": [0, 5]})")); }, "dias");
    // -1 must not wrap round to the last weekday.
    espera_fallo<generador::ErrorGenerador>(
        [] { generador::frase_filtro(J(R"({"t": "dia", "dias": [-1]})")); }, "dias");
    espera_fallo<generador::ErrorGenerador>(
        [] { generador::frase_filtro(J(R"({"t": "mes", "meses": [0]})")); }, "meses");
    // 0 and 13 are the nearest values outside the range on either side. The 0 also guards against
    // reading months as zero-based like weekdays.
    espera_fallo<generador::ErrorGenerador>(
        [] { generador::frase_filtro(J(R"({"t": "mes", "meses": [13]})")); }, "meses");
    // Months must be JSON integers: 1.0 is rejected although it equals 1, whereas the signal
    // parameters accept decimal indexes such as 4.0 and cut them.
    espera_fallo<generador::ErrorGenerador>(
        [] { generador::frase_filtro(J(R"({"t": "mes", "meses": [1.0]})")); }, "meses");
    // The phrase shows desde plus one, so a text is refused even when it looks like a number.
    // hasta is valid, which leaves desde as the only field to name.
    espera_fallo<generador::ErrorGenerador>(
        [] { generador::frase_filtro(J(R"({"t": "hora", "desde": "0", "hasta": 3})")); }, "desde");
}

// ---------------------------------------------------------------- rules record

Json genoma_base() {
    // Returned by value, so a test can change or erase keys without touching the others. The
    // target is tp times stop, here 1.5 x 2 = 3 ATR. be 0 and sesion false add no clause to the
    // exit text, and envolvente ignores p, which keeps the base valid whatever the list holds.
    return J(R"({"fam": "envolvente", "p": [0], "filtros": [], "stop": 2, "tp": 1.5, "salida": "fija",
                 "barras": 24, "be": 0, "sesion": false})");
}

TEST(Reglas, EjemploCompleto) {
    Json r = generador::reglas(genoma_base(), 1);
    // Compares the whole serialised record, so the set of keys, their order and the unescaped
    // accents are checked as well as the texts. The expected output is a single line with a space
    // after commas and colons.
    EXPECT_EQ(
        comun::escribir_json(r, comun::EstiloJson::sangrado(-1, false)),
        R"({"entrada": "COMPRAR en la apertura siguiente cuando aparece un patrón alcista de envolvente", )"
        R"("filtros": [], "salida": "stop a 2 ATR y objetivo a 3 ATR, o a las 24 velas"})");
}

TEST(Reglas, OrdenesDeEntrada) {
    struct Caso {
        // Selects the verb, the signal phrase and the direction of the order distance.
        int lado;
        const char* entrada;  // JSON of the entry gene, or nullptr for none
        // The text up to "cuando "; the loop adds the signal phrase for the side.
        const char* texto;
    };
    // A stop order lies beyond the close in the direction of the trade, above it for a buy, and a
    // limit order lies on the opposite side. The distance drops a zero decimal, so k 1.0 shows 1,
    // but the validity is printed as written. Singular or plural goes by value: 1.0 still gives
    // "vela". An unknown or missing tipo, an empty object, null and an absent key all fall back to
    // entry at the next open, even when k and vence are present.
    const Caso casos[] = {
        {-1, R"({"tipo": "stop", "k": 0.25, "vence": 1})",
         "VENDER EN CORTO con una orden stop a 0.25 ATR por debajo del cierre (válida 1 vela) cuando "},
        {1, R"({"tipo": "stop", "k": 1.0, "vence": 2})",
         "COMPRAR con una orden stop a 1 ATR por encima del cierre (válida 2 velas) cuando "},
        {1, R"({"tipo": "limite", "k": 0.5, "vence": 3})",
         "COMPRAR con una orden limitada a 0.5 ATR por debajo del cierre (válida 3 velas) cuando "},
        {-1, R"({"tipo": "limite", "k": 0.1, "vence": 5})",
         "VENDER EN CORTO con una orden limitada a 0.1 ATR por encima del cierre (válida 5 velas) cuando "},
        {1, R"({"tipo": "stop", "k": 0.5, "vence": 1.0})",
         "COMPRAR con una orden stop a 0.5 ATR por encima del cierre (válida 1.0 vela) cuando "},
        {1, R"({"tipo": "mercado"})", "COMPRAR en la apertura siguiente cuando "},
        {1, R"({"tipo": "otra", "k": 0.5, "vence": 1})", "COMPRAR en la apertura siguiente cuando "},
        {1, R"({"k": 0.5, "vence": 1})", "COMPRAR en la apertura siguiente cuando "},
        {-1, "{}", "VENDER EN CORTO en la apertura siguiente cuando "},
        {-1, "null", "VENDER EN CORTO en la apertura siguiente cuando "},
        {1, nullptr, "COMPRAR en la apertura siguiente cuando "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada ? c.entrada : "sin entrada");
        Json x = genoma_base();
        x["fam"] = "donchian";
        x["p"] = J("[20]");
        // The nullptr row leaves the key out, while the "null" row stores a JSON null. Both have
        // to mean entry at the next open.
        if (c.entrada) x["entrada"] = J(c.entrada);
        // A donchian signal names the maximum or the minimum depending on the side, so a row with
        // the right order but the wrong signal side still fails.
        std::string senal = c.lado > 0 ? "el cierre rompe el máximo de las últimas 20 velas"
                                       : "el cierre rompe el mínimo de las últimas 20 velas";
        EXPECT_EQ(generador::reglas(x, c.lado)["entrada"], c.texto + senal);
    }
}

// Both sides give both entries, the buying one first, each with its own order and signal.
TEST(Reglas, AmbosLadosDanLasDosEntradas) {
    Json x = genoma_base();
    x["fam"] = "donchian";
    x["p"] = J("[20]");
    x["entrada"] = J(R"({"tipo": "limite", "k": 0.1, "vence": 5})");
    // Side 0 asks reglas for both entries. frase_senal reads 0 as selling, so passing it straight
    // through would lose the buying signal.
    const Json r = generador::reglas(x, 0);
    // The entries are joined by "; ". The limit distance flips with the side, 0.1 ATR below the
    // close for the buy and above it for the sale.
    EXPECT_EQ(r["entrada"],
              "COMPRAR con una orden limitada a 0.1 ATR por debajo del cierre (válida 5 velas) cuando el cierre rompe "
              "el máximo de las últimas 20 velas; VENDER EN CORTO con una orden limitada a 0.1 ATR por encima del "
              "cierre (válida 5 velas) cuando el cierre rompe el mínimo de las últimas 20 velas");
    EXPECT_EQ(r["filtros"], generador::reglas(x, 1)["filtros"]);
    // The exit text does not depend on the side, so it appears once and matches that of a
    // one-sided call.
    EXPECT_EQ(r["salida"], generador::reglas(x, -1)["salida"]);
}

TEST(Reglas, Salidas) {
    struct Caso {
        const char* cambios;  // merged over the base genome
        const char* salida;
    };
    // tp is a multiple of the stop and not a distance in ATR: 2.5 x 3 = 7.5, 0.75 x 1.5 = 1.125.
    // The stop is printed as written, so 1.0 stays 1.0, while the computed target drops a zero
    // decimal and shows 3. The be value drops it too, 2.0 becoming 2. Trailing and opposite-signal
    // exits show no target. The clauses keep a fixed order: exit, breakeven, session close, then
    // the bar limit after ", o a las". A be of 0.0 or a sesion of 0 switches its clause off.
    const Caso casos[] = {
        {R"({"salida": "fija", "stop": 2.5, "tp": 3})",
         "stop a 2.5 ATR y objetivo a 7.5 ATR, o a las 24 velas"},
        {R"({"salida": "fija", "stop": 0.75, "tp": 1.5})",
         "stop a 0.75 ATR y objetivo a 1.125 ATR, o a las 24 velas"},
        {R"({"salida": "fija", "stop": 4, "tp": 6})", "stop a 4 ATR y objetivo a 24 ATR, o a las 24 velas"},
        {R"({"salida": "fija", "stop": 1.0, "tp": 3})",
         "stop a 1.0 ATR y objetivo a 3 ATR, o a las 24 velas"},
        {R"({"salida": "arrastre", "stop": 1.5, "tp": 0, "be": 1.5, "sesion": true, "barras": 100})",
         "stop que acompaña al precio a 1.5 ATR; stop a la entrada al ganar 1.5 veces el riesgo; cierre al "
         "final de la sesión, "
         "o a las 100 velas"},
        {R"({"salida": "contraria", "stop": 0.75, "tp": 0, "barras": 12})",
         "stop a 0.75 ATR y salida con la señal contraria, o a las 12 velas"},
        {R"({"be": 2.0, "barras": 6})",
         "stop a 2 ATR y objetivo a 3 ATR; stop a la entrada al ganar 2 veces el riesgo, o a las 6 velas"},
        {R"({"be": 1, "sesion": true})",
         "stop a 2 ATR y objetivo a 3 ATR; stop a la entrada al ganar 1 veces el riesgo; cierre al final de "
         "la sesión, o a las 24 velas"},
        {R"({"be": 0.0, "sesion": 0})", "stop a 2 ATR y objetivo a 3 ATR, o a las 24 velas"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cambios);
        Json x = genoma_base();
        // update replaces only the keys named in the row. The row with just be and barras
        // therefore keeps stop 2 and tp 1.5 from the base, which is where its 3 ATR comes from.
        x.update(J(c.cambios));
        EXPECT_EQ(generador::reglas(x, 1)["salida"], c.salida);
    }
    // Breakeven and session close are optional keys.
    Json x = genoma_base();
    // Absent keys must act like the 0 and false of the base genome and not raise ErrorClave as the
    // required keys do.
    x.erase("be");
    x.erase("sesion");
    EXPECT_EQ(generador::reglas(x, -1)["salida"], "stop a 2 ATR y objetivo a 3 ATR, o a las 24 velas");
}

TEST(Reglas, FiltrosConMarcoSuperior) {
    Json x = genoma_base();
    // Mixes filters with and without a time frame. A missing or null "tf" adds no suffix, and a
    // known one adds its display name in brackets after the phrase.
    x["filtros"] = J(R"([
        {"t": "tendencia", "n": 50, "tf": "4h"},
        {"t": "rsi_zona", "sobre": false, "n": 14, "lim": 30, "tf": "1d"},
        {"t": "adx", "lim": 20, "tf": ""},
        {"t": "dia", "dias": [1]},
        {"t": "racha", "n": 2, "tf": "5m"},
        {"t": "nube", "tf": null}])");
    // The delimiter j is needed because the expected texts contain a closing bracket followed by a
    // quote, which would end a plain raw string early.
    Json esperado = J(R"j([
        "el precio está por encima de su media de 50 (en velas de 4 h)",
        "el RSI de 14 está por debajo de 30 (en velas de 1 día)",
        "el ADX de 14 está por encima de 20",
        "es martes",
        "las 2 últimas velas fueron alcistas (en velas de 5 min)",
        "el precio está por encima de la nube de Ichimoku"])j");
    // Comparing whole arrays also checks that the phrases follow the order of the genome's
    // filters.
    EXPECT_EQ(generador::reglas(x, 1)["filtros"], esperado);

    struct Caso {
        const char* tf;
        const char* nombre;
    };
    // The time frame names accepted by these tests. One outside the list, such as 3h, is expected
    // to fail in FallosNombranLoQueFalla.
    const Caso marcos[] = {{"1m", "1 min"},   {"5m", "5 min"}, {"10m", "10 min"}, {"15m", "15 min"},
                           {"30m", "30 min"}, {"1h", "1 h"},   {"4h", "4 h"},     {"1d", "1 día"}};
    for (const auto& c : marcos) {
        SCOPED_TRACE(c.tf);
        Json y = genoma_base();
        // Json::array keeps the outer level a list with a single filter object in it, which is the
        // shape reglas reads under "filtros".
        y["filtros"] = Json::array({Json{{"t", "vela_previa"}, {"tf", c.tf}}});
        EXPECT_EQ(generador::reglas(y, 1)["filtros"][0],
                  std::string("la vela anterior fue alcista (en velas de ") + c.nombre + ")");
    }
}

TEST(Reglas, LadoVendedorYSenalDeFamilias) {
    Json x = genoma_base();
    x["fam"] = "patron";
    x["p"] = J("[3]");
    EXPECT_EQ(generador::reglas(x, -1)["entrada"],
              "VENDER EN CORTO en la apertura siguiente cuando aparece un patrón bajista de harami");
    // fam and p have to change together, since the layout of p belongs to the family: [3] is a
    // pattern index for patron, but cci needs a period and a level.
    x["fam"] = "cci";
    x["p"] = J("[20, 100]");
    EXPECT_EQ(generador::reglas(x, -1)["entrada"],
              "VENDER EN CORTO en la apertura siguiente cuando el CCI de 20 vuelve por debajo de +100");
}

TEST(Reglas, NoCambiaElGenomaYRepiteElResultado) {
    Json x = genoma_base();
    x["fam"] = "rsi";
    x["p"] = J("[14, 30]");
    x["filtros"] = J(R"([{"t": "volumen_alto", "k": 1.5, "tf": "1h"}, {"t": "mes", "meses": [1, 12]}])");
    x["entrada"] = J(R"({"tipo": "limite", "k": 0.25, "vence": 2})");
    // The serialised text is the snapshot, so an added key or a number rewritten in another form
    // would show up as well as a changed value.
    const std::string antes = comun::escribir_json(x);
    Json r1 = generador::reglas(x, -1);
    Json r2 = generador::reglas(x, -1);
    EXPECT_EQ(comun::escribir_json(x), antes);
    // Two calls on the same genome must give the same text, so no state may be carried from one
    // call to the next.
    EXPECT_EQ(comun::escribir_json(r1), comun::escribir_json(r2));
    // The sell level 70 is derived as 100 - 30 for the text alone; the genome still has to hold
    // 30, as the comparison with antes confirms.
    EXPECT_EQ(r1["entrada"],
              "VENDER EN CORTO con una orden limitada a 0.25 ATR por encima del cierre (válida 2 velas) "
              "cuando el RSI de 14 baja "
              "por debajo de 70");
}

TEST(Reglas, FallosNombranLoQueFalla) {
    // Every required key of the genome, whatever the exit kind ("tp" too for a trailing stop).
    for (const char* clave : {"fam", "p", "filtros", "stop", "tp", "salida", "barras"}) {
        SCOPED_TRACE(clave);
        Json x = genoma_base();
        x["salida"] = "arrastre";
        x.erase(clave);
        // The quotes around the key matter most for "p", a single letter that would be found in
        // almost any message.
        espera_fallo<comun::ErrorClave>([&] { generador::reglas(x, 1); }, std::string("'") + clave + "'");
    }
    struct Caso {
        const char* cambios;
        const char* nombra;
    };
    // These keys are present but hold values that cannot be used, hence ErrorGenerador. In the
    // third row the first filter is valid, so the error has to come from the second. 3h is an
    // unknown time frame, 4 is a number where a text is expected, and a stop given as text cannot
    // be multiplied by tp.
    const Caso casos[] = {
        {R"({"fam": "astrologia"})", "'astrologia'"},
        {R"({"salida": "nunca"})", "'nunca'"},
        {R"({"filtros": [{"t": "tendencia", "n": 50}, {"t": "luna"}]})", "'luna'"},
        {R"({"filtros": [{"t": "tendencia", "n": 50, "tf": "3h"}]})", "3h"},
        {R"({"filtros": [{"t": "tendencia", "n": 50, "tf": 4}]})", "4"},
        {R"({"stop": "2"})", "stop"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cambios);
        Json x = genoma_base();
        x.update(J(c.cambios));
        const std::string antes = comun::escribir_json(x);
        espera_fallo<generador::ErrorGenerador>([&] { generador::reglas(x, 1); }, c.nombra);
        // The genome has to stay unchanged even when the call throws halfway, so reglas may not
        // edit its input and restore it at the end.
        EXPECT_EQ(comun::escribir_json(x), antes);
    }
    // Entry orders of kind stop or limite need their distance and validity.
    for (const char* clave : {"k", "vence"}) {
        SCOPED_TRACE(clave);
        Json x = genoma_base();
        // The kind is what makes both keys required: the mercado row in OrdenesDeEntrada has
        // neither and is accepted.
        x["entrada"] = J(R"({"tipo": "stop", "k": 0.5, "vence": 2})");
        x["entrada"].erase(clave);
        espera_fallo<comun::ErrorClave>([&] { generador::reglas(x, 1); }, std::string("'") + clave + "'");
    }
    // A missing filter field fails the whole call.
    Json x = genoma_base();
    x["filtros"] = J(R"([{"t": "rsi_zona", "n": 14}])");
    // The error raised for a filter reaches the caller of reglas unchanged, still as ErrorClave
    // and naming the field. The filter is neither skipped nor given a default level.
    espera_fallo<comun::ErrorClave>([&] { generador::reglas(x, 1); }, "'lim'");
}

}  // namespace
