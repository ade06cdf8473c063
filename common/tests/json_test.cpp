/*
 * Checks the JSON reader and writer of comun against each other and against exact texts. Most
 * tests read a literal, write it in one or more styles and compare the result byte by byte;
 * several read it back to show that a second trip changes nothing. The rest cover malformed text,
 * truth values, typed lookups and files on disk. The helper pares_completos inspects escapes in
 * the written text itself, without relying on the reader.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"

using comun::EstiloJson;
using comun::Json;

namespace {

// One value for each thing a writer can lose: a key outside ASCII, a float with no fraction, NaN,
// a large and a small float, and an integer. The keys are out of order so that sorting shows.
Json ejemplo() {
    return comun::leer_json(R"({"ñ": 5.0, "x": NaN, "y": 1e16, "z": 0.0001, "n": 2})");
}

TEST(Json, EjemploEnCadaEstilo) {
    struct Caso {
        const char* nombre;
        EstiloJson estilo;
        const char* esperado;
    };
    EstiloJson ordenado;
    ordenado.ordenar = true;
    // 5.0 keeps its fraction and 2 gains none, so the kinds survive a trip. Sorting puts ñ after
    // z, since its code is higher than that of any ASCII letter.
    const Caso casos[] = {
        {"linea", EstiloJson::linea(), R"({"\u00f1": 5.0, "x": NaN, "y": 1e+16, "z": 0.0001, "n": 2})"},
        {"compacto", EstiloJson::compacto(), R"({"\u00f1":5.0,"x":NaN,"y":1e+16,"z":0.0001,"n":2})"},
        {"utf8", EstiloJson::sangrado(-1, false), "{\"ñ\": 5.0, \"x\": NaN, \"y\": 1e+16, \"z\": 0.0001, \"n\": 2}"},
        {"sangria1", EstiloJson::sangrado(1, false),
         "{\n \"ñ\": 5.0,\n \"x\": NaN,\n \"y\": 1e+16,\n \"z\": 0.0001,\n \"n\": 2\n}"},
        {"ordenado", ordenado, R"({"n": 2, "x": NaN, "y": 1e+16, "z": 0.0001, "\u00f1": 5.0})"},
        {"respuesta", EstiloJson::respuesta(), "{\"ñ\": 5.0, \"x\": null, \"y\": 1e+16, \"z\": 0.0001, \"n\": 2}"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string texto = comun::escribir_json(ejemplo(), c.estilo);
        EXPECT_EQ(texto, c.esperado);
        // This style wrote NaN as null, so the value read back has no NaN for the checks below to
        // find.
        if (c.estilo.no_finitos_nulos) continue;
        Json otra = comun::leer_json(texto);
        // Same key order (unless sorted) and kinds.
        EXPECT_EQ(comun::escribir_json(otra, c.estilo), texto);
        EXPECT_TRUE(otra["n"].is_number_integer());
        EXPECT_TRUE(otra["ñ"].is_number_float());
        EXPECT_TRUE(std::isnan(otra["x"].get<double>()));
    }
}

TEST(Json, EscapesAsciiYPares) {
    // The emoji is U+1F600, past the 16 bits of one escape, so ASCII output needs a pair: 0x1F600
    // - 0x10000 = 0xF600, which splits into d83d and de00. The control character \x01 is escaped
    // in both styles, \x7f only in the ASCII one.
    Json v = Json::array({"a\"b\\c\n\t\x01", "€", "😀", "\x7f"});
    EXPECT_EQ(comun::escribir_json(v), R"(["a\"b\\c\n\t\u0001", "\u20ac", "\ud83d\ude00", "\u007f"])");
    EXPECT_EQ(comun::escribir_json(v, EstiloJson::sangrado(-1, false)),
              "[\"a\\\"b\\\\c\\n\\t\\u0001\", \"€\", \"😀\", \"\x7f\"]");
    EXPECT_EQ(comun::leer_json(R"("\ud83d\ude00 \u20AC")").get<std::string>(), "😀 €");
}

TEST(Json, VaciosYSangriaAnidada) {
    // Empty containers stay on one line even when indenting, and each level adds one blank: "d"
    // sits three levels deep, after three blanks.
    Json v = comun::leer_json(R"({"a": [], "b": {}, "c": [1, {"d": -Infinity}]})");
    EXPECT_EQ(comun::escribir_json(v, EstiloJson::sangrado(1)),
              "{\n \"a\": [],\n \"b\": {},\n \"c\": [\n  1,\n  {\n   \"d\": -Infinity\n  }\n ]\n}");
}

// The styles a text may be written in: files (escaped or raw, indented, sorted) and replies.
std::vector<std::pair<const char*, EstiloJson>> estilos() {
    EstiloJson ordenado;
    ordenado.ordenar = true;
    return {{"linea", EstiloJson::linea()},          {"compacto", EstiloJson::compacto()},
            {"utf8", EstiloJson::sangrado(-1, false)}, {"sangria1", EstiloJson::sangrado(1, false)},
            {"ordenado", ordenado},                   {"respuesta", EstiloJson::respuesta()}};
}

// Whether every \uD800-\uDBFF escape of JSON text is followed by a \uDC00-\uDFFF one and no
// low half stands alone.
bool pares_completos(const std::string& t) {
    auto mitad = [&](std::size_t i, unsigned desde, unsigned hasta) {
        if (t.compare(i, 2, "\\u") != 0 || i + 6 > t.size()) return false;
        const unsigned v = static_cast<unsigned>(std::stoul(t.substr(i + 2, 4), nullptr, 16));
        return v >= desde && v <= hasta;
    };
    for (std::size_t i = 0; i + 6 <= t.size(); ++i) {
        if (t[i] == '\\' && t[i + 1] == '\\') {
            ++i;
            continue;
        }
        // Complete pairs are jumped over below, so a low half met here has no high half before it.
        if (mitad(i, 0xDC00, 0xDFFF)) return false;
        if (!mitad(i, 0xD800, 0xDBFF)) continue;
        if (!mitad(i + 6, 0xDC00, 0xDFFF)) return false;
        // Two escapes take 12 characters; the loop's own step adds the last one.
        i += 11;
    }
    return true;
}

TEST(Json, Utf8Estricto) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    struct Caso {
        const char* nombre;
        std::string bytes;   // inside a JSON string of a file
        std::string leido;   // what the reader gives
    };
    // A byte that cannot start or continue a character gives one U+FFFD, while a good start cut
    // short gives one for the whole piece. ED A0 80 gives three, because A0 may not follow ED; E2
    // 82 before b gives one. The literal is split before that b because b is a hex digit and would
    // join the escape.
    const Caso casos[] = {
        {"F5 inicial", "\xF5\x80\x80\x80", R + R + R + R},
        {"F6 sola", "a\xF6z", "a" + R + "z"},
        {"F7 BF BF BF", "\xF7\xBF\xBF\xBF", R + R + R + R},
        {"FF", "\xFF", R},
        {"C0 80 sobrelarga", "\xC0\x80", R + R},
        {"C1 BF sobrelarga", "\xC1\xBF", R + R},
        {"E0 80 80 sobrelarga", "\xE0\x80\x80", R + R + R},
        {"F0 8F BF BF sobrelarga", "\xF0\x8F\xBF\xBF", R + R + R + R},
        {"ED A0 80 sustituto", "\xED\xA0\x80", R + R + R},
        {"ED B0 80 sustituto bajo", "x\xED\xB0\x80", "x" + R + R + R},
        {"F4 90 80 80 pasado U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"continuación suelta", "\x80\xBF", R + R},
        {"secuencia cortada", "a\xE2\x82" "b", "a" + R + "b"},
        {"cortada al final", "\xF0\x9F\x98", R},
        {"ED 9F BF vale", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"F4 8F BF BF vale", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"U+FFFD de verdad", R, R},
        {"texto bueno", "ñ € 😀", "ñ € 😀"},
        {"sustituto escapado suelto", "\\ud800\\u0041", R + "A"},
        {"bajo escapado suelto", "\\udc00", R},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The bytes go between the quotes as they are, so the last two cases reach the reader as
        // JSON escapes, not as raw bytes.
        const Json leido = comun::leer_json("\"" + c.bytes + "\"");
        EXPECT_EQ(leido.get<std::string>(), c.leido);
        // The raw bytes as a value (a text built in memory) and as read from a file.
        for (const Json& v : {Json(c.bytes), leido, Json{{c.bytes, c.bytes}}}) {
            for (const auto& [nombre, estilo] : estilos()) {
                SCOPED_TRACE(nombre);
                const std::string texto = comun::escribir_json(v, estilo);
                EXPECT_TRUE(comun::utf8_valido(texto)) << texto;
                EXPECT_TRUE(pares_completos(texto)) << texto;
                if (estilo.ascii) {
                    EXPECT_TRUE(std::all_of(texto.begin(), texto.end(),
                                            [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
                }
                // One trip cleans the text; from then on the trip changes nothing.
                const Json una = comun::leer_json(texto);
                EXPECT_EQ(comun::escribir_json(una, estilo), texto);
                EXPECT_EQ(comun::leer_json(comun::escribir_json(una, estilo)), una);
            }
        }
    }
}

TEST(Json, ClaveRepetidaGanaLaUltimaEnSuSitio) {
    // The repeated key keeps its first position and takes its last value.
    Json v = comun::leer_json(R"({"a": 1, "b": 2, "a": 3})");
    EXPECT_EQ(comun::escribir_json(v), R"({"a": 3, "b": 2})");
}

TEST(Json, ObjetoGrandeConClavesRepetidas) {
    // Past the members found by walking them: the same rule, and the order of first sight.
    std::string texto = "{";
    // Every member ends in a comma, so the three repeated keys can follow directly. The object
    // must still hold 40 members, with k0 first although its final value comes last in the text.
    for (int k = 0; k < 40; ++k) texto += "\"k" + std::to_string(k) + "\": " + std::to_string(k) + ", ";
    texto += R"("k3": "tres", "k39": "fin", "k0": [0]})";
    Json v = comun::leer_json(texto);
    ASSERT_EQ(v.size(), 40u);
    EXPECT_EQ(v.begin().key(), "k0");
    EXPECT_EQ(v["k0"], Json::array({0}));
    EXPECT_EQ(v["k3"], "tres");
    EXPECT_EQ(v["k17"], 17);
    EXPECT_EQ((--v.end()).key(), "k39");
    EXPECT_EQ(v["k39"], "fin");
}

TEST(Json, NumerosConservanSuClase) {
    // The integer -0 loses its sign while -0.0 keeps it, and an exponent alone makes a float: 1E2
    // is 100.0. Both 64-bit limits stay exact, and 1e400, too large for a double, reads as
    // Infinity.
    Json v = comun::leer_json("[2, 2.0, -0, -0.0, 1E2, 18446744073709551615, -9223372036854775808, 1e400]");
    EXPECT_EQ(comun::escribir_json(v),
              "[2, 2.0, 0, -0.0, 100.0, 18446744073709551615, -9223372036854775808, Infinity]");
}

TEST(Json, TextoInvalidoFalla) {
    // 18446744073709551616 is one past the largest unsigned 64-bit integer and is refused rather
    // than turned into a float. NaN is accepted elsewhere, but only with that spelling.
    for (const char* malo : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "nan", "[1] x", "\"a\nb\"",
                             "18446744073709551616", "{\"a\": tru}", "\"\\x\""}) {
        SCOPED_TRACE(malo);
        EXPECT_THROW(comun::leer_json(malo), comun::ErrorJson);
        EXPECT_FALSE(comun::probar_json(malo).has_value());
    }
    // Deep nesting must end in an ordinary ErrorJson, not in an exhausted stack.
    std::string profundo(5000, '[');
    EXPECT_THROW(comun::leer_json(profundo), comun::ErrorJson);
}

TEST(Json, Verdad) {
    for (const char* falso : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(comun::verdad(comun::leer_json(falso))) << falso;
    // Only emptiness counts for texts and containers, so "0" and [0] are true; NaN is true because
    // it is not zero.
    for (const char* cierto : {"true", "1", "-0.5", "NaN", "\"0\"", "[0]", "{\"a\": null}"})
        EXPECT_TRUE(comun::verdad(comun::leer_json(cierto))) << cierto;
}

TEST(Json, BusquedasConErroresTipados) {
    Json o = comun::leer_json(R"({"a": [1, 2.7, "x"]})");
    // 2.7 becomes 2: the fraction is dropped, not rounded.
    EXPECT_EQ(comun::entero(comun::en(comun::en(o, "a"), 1)), 2);
    // A plain try gives access to the exception, whose clave() must return the bare key.
    try {
        comun::en(o, "falta");
        FAIL();
    } catch (const comun::ErrorClave& e) {
        EXPECT_EQ(e.clave(), "falta");
        EXPECT_NE(std::string(e.what()).find("falta"), std::string::npos);
    }
    // The array has three elements, so index 3 is the first one out of range.
    EXPECT_THROW(comun::en(comun::en(o, "a"), 3), comun::ErrorIndice);
    EXPECT_THROW(comun::numero(comun::en(o, "a")[2]), comun::ErrorValor);
    EXPECT_EQ(comun::valor_o(o, "b", 7), Json(7));
}

TEST(Json, ArchivoAusenteDanadoYBueno) {
    // The process number keeps test runs at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("json_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto ruta = dir / "f.json";
    EXPECT_EQ(comun::leer_archivo_json(ruta).estado, comun::EstadoLectura::ausente);
    // Text cut after the colon: the file exists but does not parse, which must be told apart from
    // a missing file.
    comun::escribir_atomico(ruta, "{\"a\": ");
    EXPECT_EQ(comun::leer_archivo_json(ruta).estado, comun::EstadoLectura::danado);
    EXPECT_EQ(comun::leer_json_o(ruta, Json::array()), Json::array());
    comun::escribir_archivo_json(ruta, Json::array({"a", 1}));
    EXPECT_EQ(*comun::leer_texto(ruta), R"(["a", 1])");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left
    std::filesystem::remove_all(dir);
}

}  // namespace
