#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"

using comun::EstiloJson;
using comun::Json;

namespace {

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
    Json v = Json::array({"a\"b\\c\n\t\x01", "€", "😀", "\x7f"});
    EXPECT_EQ(comun::escribir_json(v), R"(["a\"b\\c\n\t\u0001", "\u20ac", "\ud83d\ude00", "\u007f"])");
    EXPECT_EQ(comun::escribir_json(v, EstiloJson::sangrado(-1, false)),
              "[\"a\\\"b\\\\c\\n\\t\\u0001\", \"€\", \"😀\", \"\x7f\"]");
    EXPECT_EQ(comun::leer_json(R"("\ud83d\ude00 \u20AC")").get<std::string>(), "😀 €");
}

TEST(Json, VaciosYSangriaAnidada) {
    Json v = comun::leer_json(R"({"a": [], "b": {}, "c": [1, {"d": -Infinity}]})");
    EXPECT_EQ(comun::escribir_json(v, EstiloJson::sangrado(1)),
              "{\n \"a\": [],\n \"b\": {},\n \"c\": [\n  1,\n  {\n   \"d\": -Infinity\n  }\n ]\n}");
}

TEST(Json, ClaveRepetidaGanaLaUltimaEnSuSitio) {
    Json v = comun::leer_json(R"({"a": 1, "b": 2, "a": 3})");
    EXPECT_EQ(comun::escribir_json(v), R"({"a": 3, "b": 2})");
}

TEST(Json, NumerosConservanSuClase) {
    Json v = comun::leer_json("[2, 2.0, -0, -0.0, 1E2, 18446744073709551615, -9223372036854775808, 1e400]");
    EXPECT_EQ(comun::escribir_json(v),
              "[2, 2.0, 0, -0.0, 100.0, 18446744073709551615, -9223372036854775808, Infinity]");
}

TEST(Json, TextoInvalidoFalla) {
    for (const char* malo : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "nan", "[1] x", "\"a\nb\"",
                             "18446744073709551616", "{\"a\": tru}", "\"\\x\""}) {
        SCOPED_TRACE(malo);
        EXPECT_THROW(comun::leer_json(malo), comun::ErrorJson);
        EXPECT_FALSE(comun::probar_json(malo).has_value());
    }
    std::string profundo(5000, '[');
    EXPECT_THROW(comun::leer_json(profundo), comun::ErrorJson);
}

TEST(Json, Verdad) {
    for (const char* falso : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(comun::verdad(comun::leer_json(falso))) << falso;
    for (const char* cierto : {"true", "1", "-0.5", "NaN", "\"0\"", "[0]", "{\"a\": null}"})
        EXPECT_TRUE(comun::verdad(comun::leer_json(cierto))) << cierto;
}

TEST(Json, BusquedasConErroresTipados) {
    Json o = comun::leer_json(R"({"a": [1, 2.7, "x"]})");
    EXPECT_EQ(comun::entero(comun::en(comun::en(o, "a"), 1)), 2);
    try {
        comun::en(o, "falta");
        FAIL();
    } catch (const comun::ErrorClave& e) {
        EXPECT_EQ(e.clave(), "falta");
        EXPECT_NE(std::string(e.what()).find("falta"), std::string::npos);
    }
    EXPECT_THROW(comun::en(comun::en(o, "a"), 3), comun::ErrorIndice);
    EXPECT_THROW(comun::numero(comun::en(o, "a")[2]), comun::ErrorValor);
    EXPECT_EQ(comun::valor_o(o, "b", 7), Json(7));
}

TEST(Json, ArchivoAusenteDanadoYBueno) {
    auto dir = std::filesystem::temp_directory_path() / ("json_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto ruta = dir / "f.json";
    EXPECT_EQ(comun::leer_archivo_json(ruta).estado, comun::EstadoLectura::ausente);
    comun::escribir_atomico(ruta, "{\"a\": ");
    EXPECT_EQ(comun::leer_archivo_json(ruta).estado, comun::EstadoLectura::danado);
    EXPECT_EQ(comun::leer_json_o(ruta, Json::array()), Json::array());
    comun::escribir_archivo_json(ruta, Json::array({"a", 1}));
    EXPECT_EQ(*comun::leer_texto(ruta), R"(["a", 1])");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left
    std::filesystem::remove_all(dir);
}

}  // namespace
