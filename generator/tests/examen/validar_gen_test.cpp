/*
 * Exercises validar_gen, which turns a loosely typed JSON genome into either a clean genome or one
 * Spanish rejection text. The table tests start from base(), apply one change, call validar_gen
 * with a config holding just the time frame, and compare the outcome. Rejections are compared
 * whole, number-reading failures by their opening words plus a fragment, and accepted genomes by
 * their exact serialized text. Cases that break two rules at once pin which check speaks first.
 * The last test covers input that throws instead of giving a reason.
 */
#include "generator/examen/validar_gen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "common/errores.hpp"
#include "common/json.hpp"

using comun::Json;
using generador::validar_gen;

namespace {

Json js(const char* texto) { return comun::leer_json(texto); }

// A valid genome the cases change one gene of.
Json base() {
    // stop, tp and be are whole numbers here, while the clean genome carries 2.0, 2.0 and 0.0.
    // Even the unchanged base therefore shows the conversion to decimal.
    return js(R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 2, "barras": 20, "salida": "fija",
                  "tp": 2, "be": 0, "sesion": false})");
}

// Repeats one filter n times. With n = 5 the list is one over the limit of 4.
Json filtros(int n, const Json& f) {
    // Starting from an explicit array keeps n = 0 an empty list; a default Json would stay null.
    Json l = Json::array();
    for (int i = 0; i < n; ++i) l.push_back(f);
    return l;
}

// One rejected genome. cambio edits a fresh base(), and tf is the base time frame put in the
// config. motivo is the whole rejection text in the first test, but only a fragment to look for in
// the second.
struct Caso {
    const char* nombre;
    // Two cases capture the local tendencia by reference, which a plain function pointer could not
    // hold. The table must not outlive that local.
    std::function<void(Json&)> cambio;
    const char* tf;
    const char* motivo;
};

// Each case ends in one exact text, so rewording a message or reordering the checks breaks it. A
// family that is a number or missing is rejected with a reason rather than an exception, and a
// missing stop reads like one out of range. With hours 7 to 3, the range of «desde» is reported
// before the order of the two. An unknown exit is no reason by itself: the case with tp 25 fails
// on the target.
TEST(ValidarGen, PrimerMotivoDeRechazo) {
    const Json tendencia = js(R"({"t": "tendencia", "n": 50})");
    // The accepted top of a parameter is 1.5 times the catalogue's: 30 gives 45, so 46 fails, and
    // boll's 3.5 gives 5.25, so 5.3 fails. A top of 3 gets no such margin, so 3.5 fails. Order is
    // checked on rounded values: 20 and 20.4 both become 20 and count as equal averages. Days 5
    // and 6 are dropped, which leaves the day filter with nothing chosen.
    const Caso casos[] = {
        {"familia antigua de patrones", [](Json& x) { x["fam"] = "patron"; }, "1h", "Elige una señal de entrada."},
        {"familia que no es texto", [](Json& x) { x["fam"] = 5; }, "1h", "Elige una señal de entrada."},
        {"sin familia", [](Json& x) { x.erase("fam"); }, "1h", "Elige una señal de entrada."},
        {"señal de sesión en 1h", [](Json& x) { x["fam"] = "rango_apertura"; x["p"] = {10}; }, "1h",
         "«Rango de apertura» solo funciona en 1 y 5 minutos."},
        {"rango (10, 30) llega a 45 y no a 46", [](Json& x) { x["fam"] = "sar"; x["p"] = {2, 46}; }, "1h",
         "Un parámetro de la señal está fuera de su rango (10\u201345)."},
        {"por debajo del mínimo", [](Json& x) { x["p"] = {1, 30}; }, "1h",
         "Un parámetro de la señal está fuera de su rango (2\u201345)."},
        {"tope 3 sin margen", [](Json& x) { x["fam"] = "fib_rebote"; x["p"] = {50, 3.5}; }, "1h",
         "Un parámetro de la señal está fuera de su rango (0\u20133)."},
        {"decimal de Bollinger", [](Json& x) { x["fam"] = "boll"; x["p"] = {20, 5.3}; }, "1h",
         "Un parámetro de la señal está fuera de su rango (1.5\u20135.25)."},
        {"pocos parámetros", [](Json& x) { x["p"] = {14}; }, "1h", "Faltan parámetros de la señal."},
        {"demasiados parámetros", [](Json& x) { x["p"] = {14, 30, 5}; }, "1h", "Faltan parámetros de la señal."},
        {"sin parámetros", [](Json& x) { x.erase("p"); }, "1h", "Faltan parámetros de la señal."},
        {"medias iguales", [](Json& x) { x["fam"] = "ema"; x["p"] = {50, 50}; }, "1h",
         "La media lenta tiene que ser mayor que la rápida."},
        {"medias que se igualan al redondear", [](Json& x) { x["fam"] = "macd"; x["p"] = {20, 20.4}; }, "1h",
         "La media lenta tiene que ser mayor que la rápida."},
        {"tres medias sin orden", [](Json& x) { x["fam"] = "medias_triple"; x["p"] = {10, 70, 65}; }, "1h",
         "Las tres medias tienen que ir de menor a mayor."},
        {"cinco filtros", [&](Json& x) { x["filtros"] = filtros(5, tendencia); }, "1h", "Como mucho 4 filtros."},
        {"cinco filtros con uno desconocido",
         [&](Json& x) {
             x["filtros"] = filtros(5, tendencia);
             // The list is already too long, yet the expected text names the unknown kind. Kinds
             // must therefore be checked before the count is reported.
             x["filtros"][2]["t"] = "nada";
         },
         "1h", "Hay un filtro desconocido."},
        {"filtro de sesión en 1h", [](Json& x) { x["filtros"] = {js(R"({"t": "sobre_vwap"})")}; }, "1h",
         "El filtro «Precio y VWAP» solo funciona en 1 y 5 minutos."},
        {"días fuera de la semana",
         [](Json& x) { x["filtros"] = {js(R"({"t": "dia", "dias": [5, 6]})")}; }, "1h",
         "Elige algún día en el filtro «Día de la semana»."},
        {"sin meses", [](Json& x) { x["filtros"] = {js(R"({"t": "mes"})")}; }, "1h",
         "Elige algún mes en el filtro «Mes del año»."},
        {"falta un campo", [](Json& x) { x["filtros"] = {js(R"({"t": "rsi_zona", "n": 14, "lim": ""})")}; }, "1h",
         "Falta «lim» en el filtro «Zona de RSI»."},
        {"hora vacía", [](Json& x) { x["filtros"] = {js(R"({"t": "hora", "desde": 3, "hasta": 3})")}; }, "5m",
         "En el filtro de hora, «hasta» tiene que ser mayor que «desde»."},
        {"el rango de «desde» va antes", [](Json& x) { x["filtros"] = {js(R"({"t": "hora", "desde": 7, "hasta": 3})")}; },
         "5m", "«desde» del filtro «Hora de la sesión» va de 0 a 6."},
        {"temporalidad superior sobre 1d", [](Json& x) { x["filtros"] = {js(R"({"t": "tendencia", "n": 50, "tf": "1d"})")}; },
         "1d", "El filtro «Precio y su media» no admite esa temporalidad superior."},
        {"temporalidad menor que la base",
         [](Json& x) { x["filtros"] = {js(R"({"t": "tendencia", "n": 50, "tf": "1h"})")}; }, "4h",
         "El filtro «Precio y su media» no admite esa temporalidad superior."},
        {"la hora no sube de temporalidad",
         [](Json& x) { x["filtros"] = {js(R"({"t": "hora", "desde": 1, "hasta": 3, "tf": "1h"})")}; }, "5m",
         "El filtro «Hora de la sesión» no admite esa temporalidad superior."},
        {"stop corto", [](Json& x) { x["stop"] = 0.2; }, "1h", "El stop va de 0,25 a 10 ATR."},
        {"sin stop", [](Json& x) { x.erase("stop"); }, "1h", "El stop va de 0,25 a 10 ATR."},
        {"demasiadas velas", [](Json& x) { x["barras"] = 1001; }, "1h", "El tiempo máximo va de 1 a 1.000 velas."},
        {"salida desconocida con objetivo fuera", [](Json& x) { x["salida"] = "otra"; x["tp"] = 25; }, "1h",
         "El objetivo va de 0,25 a 20 veces el stop."},
        {"breakeven con arrastre", [](Json& x) { x["salida"] = "arrastre"; x["be"] = 0.5; }, "1h",
         "El breakeven va de 0,25 a 10 veces el riesgo (y no con stop que acompaña)."},
        {"breakeven corto", [](Json& x) { x["be"] = 0.1; }, "1h",
         "El breakeven va de 0,25 a 10 veces el riesgo (y no con stop que acompaña)."},
        {"orden sin distancia", [](Json& x) { x["entrada"] = {{"tipo", "stop"}, {"k", 0}, {"vence", 3}}; }, "1h",
         "La orden de entrada va de 0,05 a 3 ATR y de 1 a 20 velas."},
        {"orden que vence tarde", [](Json& x) { x["entrada"] = {{"tipo", "limite"}, {"k", 1}, {"vence", 21}}; },
         "1h", "La orden de entrada va de 0,05 a 3 ATR y de 1 a 20 velas."},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Json x = base();
        caso.cambio(x);
        const auto r = validar_gen(x, Json{{"tf", caso.tf}});
        EXPECT_FALSE(r.aceptado());
        // A rejected result carries no genome at all, so a caller cannot pick up a half-cleaned
        // one.
        EXPECT_TRUE(r.gen.is_null());
        EXPECT_EQ(r.motivo, caso.motivo);
    }
}

// Values that cannot be read as numbers share one message that quotes the offending value. Integer
// fields are stricter with text than with numbers: "12.5", "1e3" and "2.0" are refused as text,
// while GenomaLimpio shows the number 12.9 accepted as 12. NaN and infinity are refused both as
// numbers and as words.
TEST(ValidarGen, NumerosQueNoSeLeenDanElMotivoDeNumero) {
    // Twenty nines exceed a 64-bit integer, and so does 1e300, so both must be refused instead of
    // wrapping. A list or a record is named by its kind, not quoted.
    const Caso casos[] = {
        {"texto decimal como entero", [](Json& x) { x["barras"] = "12.5"; }, "1h", "«12.5»"},
        {"exponente en un entero", [](Json& x) { x["barras"] = "1e3"; }, "1h", "«1e3»"},
        {"dos signos", [](Json& x) { x["barras"] = "+-5"; }, "1h", "«+-5»"},
        {"entero que no cabe", [](Json& x) { x["barras"] = "99999999999999999999"; }, "1h", "«9999"},
        {"dos puntos", [](Json& x) { x["stop"] = "1.2.3"; }, "1h", "«1.2.3»"},
        {"solo espacios", [](Json& x) { x["tp"] = "  "; }, "1h", "«  »"},
        {"texto que no es número", [](Json& x) { x["stop"] = "dos"; }, "1h", "«dos»"},
        {"lista como stop", [](Json& x) { x["stop"] = {1}; }, "1h", "lista"},
        {"registro como objetivo", [](Json& x) { x["tp"] = {{"a", 1}}; }, "1h", "registro"},
        {"número donde va una lista", [](Json& x) { x["p"] = 14; }, "1h", "14"},
        {"filtros que no son lista", [](Json& x) { x["filtros"] = "tendencia"; }, "1h", "«tendencia»"},
        {"NaN en un campo de valores sugeridos",
         [](Json& x) { x["filtros"] = {Json{{"t", "tendencia"}, {"n", std::numeric_limits<double>::quiet_NaN()}}}; }, "1h", "nan"},
        {"infinito en el stop", [](Json& x) { x["stop"] = std::numeric_limits<double>::infinity(); }, "1h", "inf"},
        {"texto nan en un parámetro", [](Json& x) { x["p"] = {"nan", 30}; }, "1h", "«nan»"},
        {"texto inf en el objetivo", [](Json& x) { x["tp"] = "inf"; }, "1h", "«inf»"},
        {"día que no es número", [](Json& x) { x["filtros"] = {js(R"({"t": "dia", "dias": [1, "lunes"]})")}; }, "1h",
         "«lunes»"},
        {"vencimiento decimal en texto",
         [](Json& x) { x["entrada"] = {{"tipo", "stop"}, {"k", 1}, {"vence", "2.0"}}; }, "1h", "«2.0»"},
        {"entero enorme", [](Json& x) { x["barras"] = 1e300; }, "1h", "1e+300"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Json x = base();
        caso.cambio(x);
        const auto r = validar_gen(x, Json{{"tf", caso.tf}});
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with the prefix. The fragment is then searched for anywhere.
        EXPECT_EQ(r.motivo.rfind("Algún número no es válido (", 0), 0u) << r.motivo;
        EXPECT_NE(r.motivo.find(caso.motivo), std::string::npos) << r.motivo;
        EXPECT_EQ(r.motivo.back(), '.');
    }
}

// One accepted genome. genoma is compared as text, so key order and the difference between 2 and
// 2.0 both count.
struct Limpieza {
    const char* nombre;
    const char* entrada;  // laid over base()
    const char* tf;
    const char* genoma;
};

TEST(ValidarGen, GenomaLimpio) {
    // Parameters round half to even, so 14.5 gives 14 and 14.6 gives 15; boll's width keeps one
    // decimal, so 2.25 gives 2.2. barras and vence are cut instead: 12.9 gives 12 and 2.7 gives 2.
    // Days [1, 1, 3, 6, 3.9] become [1, 3], because 3.9 is cut to 3, repeats merge and 6 is
    // outside the week. Months [12, 0, 13, 1] come out filtered and sorted as [1, 12].
    const Limpieza casos[] = {
        {"el genoma de la búsqueda", "{}", "1h",
         R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
        {"redondeo entero al par y decimal de Bollinger",
         R"({"fam": "boll", "p": [14.5, 2.25], "stop": "1.5", "barras": 12.9, "tp": "2e0"})", "1h",
         R"({"fam": "boll", "p": [14, 2.2], "filtros": [], "stop": 1.5, "barras": 12, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
        {"redondeo hacia arriba y textos enteros", R"({"p": [14.6, "30"], "barras": " 7 "})", "1h",
         R"({"fam": "rsi", "p": [15, 30], "filtros": [], "stop": 2.0, "barras": 7, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
        {"textos con signo, exponente y punto inicial", R"({"stop": " +25e-1", "be": ".5", "barras": "+12"})", "1h",
         R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 2.5, "barras": 12, "salida": "fija", "tp": 2.0, "be": 0.5, "sesion": false})"},
        {"tope del rango aceptado", R"({"fam": "sar", "p": [2, 45]})", "1h",
         R"({"fam": "sar", "p": [2, 45], "filtros": [], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
        {"tope 3 aceptado", R"({"fam": "fib_rebote", "p": [50, 3]})", "1h",
         R"({"fam": "fib_rebote", "p": [50, 3], "filtros": [], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
        {"señal sin parámetros", R"({"fam": "ichimoku", "p": [3, 4, 5, 6]})", "1h",
         R"({"fam": "ichimoku", "p": [0], "filtros": [], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
        {"arrastre sin objetivo, sesión fuera de minutos, claves ajenas fuera",
         R"({"salida": "arrastre", "tp": 99, "sesion": true, "otra": 1, "entrada": {"tipo": "mercado", "k": 1}})", "1h",
         R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 2.0, "barras": 20, "salida": "arrastre", "tp": 0.0, "be": 0.0, "sesion": false})"},
        {"salida desconocida pasa a fija; sesión en minutos; orden stop",
         R"({"salida": "otra", "tp": 3, "be": 1, "sesion": 1, "entrada": {"vence": 2.7, "k": 1, "tipo": "stop", "x": 0}})", "5m",
         R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 3.0, "be": 1.0, "sesion": true, "entrada": {"tipo": "stop", "k": 1.0, "vence": 2}})"},
        {"orden sin tipo", R"({"entrada": {"k": 1, "vence": 3}})", "1h",
         R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
        {"campos de los filtros en su orden",
         R"({"filtros": [{"sobre": false, "lim": 30.0, "n": 37, "t": "rsi_zona", "z": 1},
                         {"t": "dia", "dias": [1, 1, 3, 6, 3.9]},
                         {"t": "volumen_alto", "k": 2},
                         {"t": "tendencia", "n": 20.0, "sobre": null, "tf": "1d"}]})",
         "4h",
         R"({"fam": "rsi", "p": [14, 30], "filtros": [{"t": "rsi_zona", "n": 37, "lim": 30, "sobre": false}, {"t": "dia", "dias": [1, 3]}, {"t": "volumen_alto", "k": 2.0, "sobre": true}, {"t": "tendencia", "n": 20, "sobre": true, "tf": "1d"}], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
        {"decimales que se quedan y meses",
         R"({"filtros": [{"t": "cerca_maximo", "n": 20.5, "pct": "1.5", "sobre": 0}, {"t": "mes", "meses": [12, 0, 13, 1]}]})",
         "1h",
         R"({"fam": "rsi", "p": [14, 30], "filtros": [{"t": "cerca_maximo", "n": 20.5, "pct": 1.5, "sobre": false}, {"t": "mes", "meses": [1, 12]}], "stop": 2.0, "barras": 20, "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Json x = base();
        const Json cambios = js(caso.entrada);
        // Replaces whole top-level genes without merging inside them: a case that gives "p"
        // replaces the full list, and genes it leaves out keep their base value.
        for (const auto& [k, v] : cambios.items()) x[k] = v;
        // Copy taken before the call, compared at the end of the loop to prove that validar_gen
        // leaves its input untouched.
        const Json antes = x;
        const auto r = validar_gen(x, Json{{"tf", caso.tf}});
        // Stops the test here, since a rejected result has a null genome and the text comparison
        // below would only hide the reason.
        ASSERT_TRUE(r.aceptado()) << r.motivo;
        EXPECT_EQ(comun::escribir_json(r.gen), caso.genoma);
        EXPECT_EQ(comun::escribir_json(x), comun::escribir_json(antes));
    }
}

// Malformed structure is the caller's error and throws, unlike a bad gene value, which returns a
// reason.
TEST(ValidarGen, ErroresDelQueLlama) {
    const Json cfg = {{"tf", "1h"}};
    EXPECT_THROW(validar_gen(Json::array(), cfg), comun::Error);
    Json x = base();
    // Builds a list whose one element is a number where a filter object belongs.
    x["filtros"] = {5};
    EXPECT_THROW(validar_gen(x, cfg), comun::Error);
    // The base time frame is read only where a check needs it.
    EXPECT_TRUE(validar_gen(base(), Json::object()).aceptado());
    x = base();
    // Asking for a session close makes the time frame matter, so a config without "tf" now throws,
    // although the same config was enough for the plain base.
    x["sesion"] = true;
    EXPECT_THROW(validar_gen(x, Json::object()), comun::ErrorClave);
}

}  // namespace
