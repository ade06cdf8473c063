/*
 * Covers the user's rule list from saving and reading back, with the templates as fallback, to
 * lookup by id, validation and signatures. The tests on the Reglas fixture share one file,
 * fondeo::ARCHIVO(), and within a test each step builds on what the previous one left there, so
 * the order of saves, reads and removals matters. The ValidarReglas and Firma tests work on Json
 * values alone: validar_reglas() reports a bad field through mensaje and returns cleaned records
 * in reglas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

#include "carpeta.hpp"
#include "challenge/errores.hpp"
#include "challenge/examen.hpp"
#include "challenge/mensajes.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "common/archivos.hpp"
#include "common/errores.hpp"

using comun::Json;
namespace m = fondeo::mensajes;

namespace {

// Starts from a record that passes validation and overwrites or adds the keys in extra, so each
// case differs from a valid one only where it says. It has no nombre, which decides how some
// messages name it.
Json entrada(Json extra = Json::object()) {
    Json r = {{"id", "mia"},         {"empresa", "Firma"}, {"programa", "Reto"},      {"cuenta", "10K"},
              {"capital", 10000},    {"perdida_max", 10},  {"fases", Json::array({8})}};
    for (const auto& [k, v] : extra.items()) r[k] = v;
    return r;
}

// The marker keeps a file that could not be read apart from one that is empty.
std::string leer(const std::filesystem::path& p) { return comun::leer_texto(p).value_or("<ausente>"); }

using Reglas = CarpetaDatos;

TEST_F(Reglas, RestaurarEscribeLasPlantillasLegiblesConEnterosEnteros) {
    fondeo::guardar_reglas(fondeo::PLANTILLAS());
    std::string texto = leer(fondeo::ARCHIVO());
    EXPECT_NE(texto.find("\"nombre\": \"The5ers · High Stakes · 2.5K\""), std::string::npos);
    EXPECT_NE(texto.find("\"programa\": \"Evaluación\""), std::string::npos);
    EXPECT_EQ(texto.find("\\u"), std::string::npos);
    EXPECT_EQ(texto.rfind("[\n {\n  \"id\": \"ftmo2_10k\",\n  \"empresa\": \"FTMO\",", 0), 0u) << texto.substr(0, 80);
    EXPECT_NE(texto.find("  \"perdida_max\": 10,\n"), std::string::npos);
    EXPECT_NE(texto.find("  \"fases\": [\n   10,\n   5\n  ],\n"), std::string::npos);
    EXPECT_NE(texto.find("  \"bloqueo\": null,\n"), std::string::npos);
    EXPECT_EQ(texto.find("10.0,"), std::string::npos);
    // Json counts 10 and 10.0 as equal, so this round trip proves the values only; the text checks
    // above prove how they are written.
    EXPECT_EQ(fondeo::reglas(), fondeo::PLANTILLAS());
}

TEST_F(Reglas, ArchivoInutilizableDaLasPlantillasYNoSeToca) {
    // One bad entry discards the whole list: in the third case the first record has empresa, but
    // the second lacks it. The others are an empty list, an object, broken JSON, entries that are
    // not objects, invalid UTF-8 and an empty file.
    const char* casos[] = {"[]", "{}", R"([{"empresa": "A", "id": "a"}, {"id": "b"}])", "no es json", "[1, 2]",
                           "[{\"empresa\": \"\xff\"}]", ""};
    for (const char* contenido : casos) {
        SCOPED_TRACE(contenido);
        comun::escribir_atomico(fondeo::ARCHIVO(), contenido);
        EXPECT_EQ(fondeo::reglas(), fondeo::PLANTILLAS());
        // Reading must not repair or overwrite the file, so whatever the user had there can still
        // be recovered by hand.
        EXPECT_EQ(leer(fondeo::ARCHIVO()), contenido);
    }
    std::filesystem::remove(fondeo::ARCHIVO());
    EXPECT_EQ(fondeo::reglas(), fondeo::PLANTILLAS());
}

TEST_F(Reglas, RegistrosConEmpresaSeDevuelvenTalCualYElReplayFallaNombrandoLaClave) {
    // Having empresa is enough for reglas() to return a record unchanged, even an incomplete one.
    // The missing key shows up later, when examen() needs it, and the error has to name it.
    comun::escribir_atomico(fondeo::ARCHIVO(), R"([{"empresa": "A", "id": "a", "fases": [5]}])");
    Json l = fondeo::reglas();
    EXPECT_EQ(l, Json::parse(R"([{"empresa": "A", "id": "a", "fases": [5]}])"));
    std::vector<double> serie(30, 0.001);
    try {
        fondeo::examen(serie, l[0], 1.0);
        FAIL() << "sin error";
    } catch (const fondeo::ErrorFondeo& e) {
        EXPECT_NE(std::string(e.what()).find("capital"), std::string::npos);
    }
}

TEST_F(Reglas, ReglaPorId) {
    // A short name goes through an alias to a full id, so ftmo2 means ftmo2_100k and not the first
    // ftmo2 record.
    EXPECT_EQ(fondeo::regla_por_id("ftmo2")["id"], "ftmo2_100k");
    EXPECT_EQ(fondeo::regla_por_id("lucid")["id"], "lucidflex_50k");
    EXPECT_EQ(fondeo::regla_por_id("apex_150k")["id"], "apex_150k");
    // Lookup is case-sensitive, and an id that is not found gives the first record of the list
    // instead of an error.
    EXPECT_EQ(fondeo::regla_por_id("APEX_150K")["id"], "ftmo2_10k");
    EXPECT_EQ(fondeo::regla_por_id("no_existe")["id"], "ftmo2_10k");
    Json mia = Json::array({entrada({{"id", "b"}}), entrada({{"id", "ftmo2_10k"}})});
    // The alias target ftmo2_100k is not in this list, so the first record, b, is the answer. An
    // exact id still finds its own record in second place.
    EXPECT_EQ(fondeo::regla_por_id("ftmo2", mia)["id"], "b");
    EXPECT_EQ(fondeo::regla_por_id("ftmo2_10k", mia)["id"], "ftmo2_10k");
    // Without a list, the user's file is the catalogue.
    fondeo::guardar_reglas(mia);
    EXPECT_EQ(fondeo::regla_por_id("ftmo2")["id"], "b");
}

TEST_F(Reglas, LecturaCompartidaSeReusaMientrasElArchivoNoCambia) {
    auto a = fondeo::reglas_compartidas();
    EXPECT_EQ(*a, fondeo::PLANTILLAS());
    // This compares the pointers, not the contents: an unchanged file must give back the very same
    // object.
    EXPECT_EQ(fondeo::reglas_compartidas(), a);

    fondeo::guardar_reglas(Json::array({entrada()}));
    auto b = fondeo::reglas_compartidas();
    EXPECT_EQ((*b)[0]["id"], "mia");
    EXPECT_EQ(fondeo::reglas_compartidas(), b);
    EXPECT_EQ(*a, fondeo::PLANTILLAS());  // what a caller holds survives the change

    // Another process rewrites the file: the next call sees it, even at the same size.
    comun::escribir_atomico(fondeo::ARCHIVO(), comun::escribir_json(Json::array({entrada({{"id", "tuy"}})})));
    EXPECT_EQ((*fondeo::reglas_compartidas())[0]["id"], "tuy");
    // The ids tuy and otr have the same length, so both files have the same size and a check on
    // size alone would miss the change.
    comun::escribir_atomico(fondeo::ARCHIVO(), comun::escribir_json(Json::array({entrada({{"id", "otr"}})})));
    EXPECT_EQ((*fondeo::reglas_compartidas())[0]["id"], "otr");
    EXPECT_EQ(fondeo::reglas()[0]["id"], "otr");
    // Removing the file must also drop the shared copy; otherwise the deleted rules would stay in
    // force.
    std::filesystem::remove(fondeo::ARCHIVO());
    EXPECT_EQ(*fondeo::reglas_compartidas(), fondeo::PLANTILLAS());
}

TEST_F(Reglas, GuardadoFallidoConservaLasReglasDelUsuario) {
    Json mia = Json::array({entrada()});
    fondeo::guardar_reglas(mia);
    const std::string antes = leer(fondeo::ARCHIVO());

    // Both lists are refused before anything is written: the first is empty and the second has a
    // record without empresa.
    EXPECT_THROW(fondeo::guardar_reglas(Json::array()), fondeo::ErrorFondeo);
    EXPECT_THROW(fondeo::guardar_reglas(Json::array({Json{{"id", "x"}}})), fondeo::ErrorFondeo);
    EXPECT_EQ(leer(fondeo::ARCHIVO()), antes);

    // A restore that cannot be written whole (file-size limit) leaves the user's file in place.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previo{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previo), 0);
    rlimit corto = previo;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The 43
    // templates cannot fit in 512 bytes.
    corto.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &corto), 0);
    // The result is kept in a flag and checked once the limit is restored, because a failure
    // report sent to a file would run into the same limit.
    bool fallo = false;
    try {
        fondeo::guardar_reglas(fondeo::PLANTILLAS());
    } catch (const comun::ErrorArchivo&) {
        fallo = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &previo);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(fallo);
    EXPECT_EQ(leer(fondeo::ARCHIVO()), antes);
    EXPECT_EQ(fondeo::reglas(), mia);
    // A failed save must not leave a temporary file behind: only .json files and directories
    // without an extension may remain.
    for (const auto& e : std::filesystem::directory_iterator(raiz_))
        EXPECT_EQ(e.path().extension(), e.is_directory() ? "" : ".json") << e.path();
}

TEST(ValidarReglas, MensajesYLimites) {
    struct Caso {
        const char* nombre;
        Json lista;
        std::string mensaje;  // empty: accepted
    };
    // Messages about limits use the name composed from empresa, programa and cuenta. Messages
    // about unreadable numbers use nombre as given, or "?" when there is none.
    const std::string n = "Firma · Reto · 10K";
    Json sin_fase = entrada();
    sin_fase.erase("fases");
    // Limits are inclusive: capital from 100 to 10000000, and a maximum loss above 0 and up to 50.
    // Numbers in text count as numbers, so "50.01" is out of range, not unreadable, while "nan"
    // and "inf" are rejected. Phases of 0 and -1 are dropped, which leaves none. Ids are compared
    // after cleaning, so "Mi Cuenta" and "mi·cuenta" clash as micuenta. With several bad records,
    // the first one decides the message.
    const Caso casos[] = {
        {"no es lista", Json::object(), std::string(m::NINGUNA_EMPRESA)},
        {"lista vacía", Json::array(), std::string(m::NINGUNA_EMPRESA)},
        {"capital 100", Json::array({entrada({{"capital", 100}})}), ""},
        {"capital diez millones", Json::array({entrada({{"capital", 10000000}})}), ""},
        {"capital 99.99", Json::array({entrada({{"capital", 99.99}})}), m::capital_fuera(n)},
        {"capital 10000001", Json::array({entrada({{"capital", "10000001"}})}), m::capital_fuera(n)},
        {"pérdida 50", Json::array({entrada({{"perdida_max", 50}})}), ""},
        {"pérdida 0", Json::array({entrada({{"perdida_max", 0}})}), m::perdida_fuera(n)},
        {"pérdida 50.01", Json::array({entrada({{"perdida_max", "50.01"}})}), m::perdida_fuera(n)},
        {"pérdida vacía", Json::array({entrada({{"perdida_max", ""}})}), m::perdida_fuera(n)},
        {"sin fases", Json::array({sin_fase}), m::sin_fases(n)},
        {"fases no positivas", Json::array({entrada({{"fases", {0, -1}}})}), m::sin_fases(n)},
        {"fase en palabras", Json::array({entrada({{"fases", {8, "ocho"}}, {"nombre", "La mía"}})}),
         m::revisa_numeros("La mía")},
        {"capital en palabras sin nombre", Json::array({entrada({{"capital", "diez mil"}})}), m::revisa_numeros("?")},
        {"lista por número", Json::array({entrada({{"precio", Json::array({1})}, {"nombre", "X"}})}),
         m::revisa_numeros("X")},
        {"días con decimales en texto", Json::array({entrada({{"dias_min", "3.7"}, {"nombre", "X"}})}),
         m::revisa_numeros("X")},
        {"capital no finito", Json::array({entrada({{"capital", "nan"}, {"nombre", "X"}})}), m::revisa_numeros("X")},
        {"precio infinito", Json::array({entrada({{"precio", "inf"}, {"nombre", "X"}})}), m::revisa_numeros("X")},
        {"bloqueo NaN", Json::array({entrada({{"bloqueo", std::nan("")}, {"nombre", "X"}})}), m::revisa_numeros("X")},
        {"diaria infinita", Json::array({entrada({{"perdida_diaria", -INFINITY}, {"nombre", "X"}})}),
         m::revisa_numeros("X")},
        {"fase infinita", Json::array({entrada({{"fases", Json::array({INFINITY})}, {"nombre", "X"}})}), m::revisa_numeros("X")},
        {"ids por mayúsculas", Json::array({entrada({{"id", "Mi Cuenta"}}), entrada({{"id", "mi·cuenta"}})}),
         m::id_repetido("micuenta")},
        {"ids por nombre igual",
         Json::array({Json{{"capital", 5000}, {"perdida_max", 5}, {"fases", {6}}},
                      Json{{"empresa", " "}, {"capital", 5000}, {"perdida_max", 5}, {"fases", {6}}}}),
         m::id_repetido("miempresaexamen5k")},
        {"el primero gana", Json::array({entrada({{"capital", 1}}), entrada({{"perdida_max", 0}})}),
         m::capital_fuera(n)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto v = fondeo::validar_reglas(c.lista);
        EXPECT_EQ(v.mensaje, c.mensaje);
        EXPECT_EQ(v.ok(), c.mensaje.empty());
    }
}

TEST(ValidarReglas, RegistroLimpio) {
    // The unknown key and the given nombre are dropped, and an empty id is built from the name
    // parts. Phases keep only the positive values, 8 and "5". "CIERRE" in capitals is not
    // recognised and becomes "no", and bloqueo comes out null. A numeric dias_min of 3.7 is cut to
    // 3, although the text "3.7" is rejected in the test above.
    Json e = {{"extra", 1},           {"fases", {8, 0, -1, "5"}}, {"perdida_max", "10"}, {"capital", 2500},
              {"empresa", "  Ácme "}, {"moneda", "usd"},          {"arrastre", "CIERRE"}, {"bloqueo", 3},
              {"perdida_diaria", 0},  {"consistencia", ""},       {"dias_min", 3.7},     {"id", ""},
              {"nombre", "se ignora"}};
    auto v = fondeo::validar_reglas(Json::array({e}));
    ASSERT_TRUE(v.ok()) << v.mensaje;
    ASSERT_EQ(v.reglas.size(), 1u);
    // Comparing the text fixes the key order and the decimal form as well as the values.
    EXPECT_EQ(comun::escribir_json(v.reglas[0], comun::EstiloJson::respuesta()),
              R"({"id": "ácmeexamen2.5k", "empresa": "Ácme", "programa": "Examen", "cuenta": "2.5K", )"
              R"("moneda": "USD", "nombre": "Ácme · Examen · 2.5K", "capital": 2500.0, "precio": 0.0, )"
              R"("perdida_diaria": 0.0, "perdida_max": 10.0, "arrastre": "no", "bloqueo": null, )"
              R"("consistencia": null, "dias_min": 3, "fases": [8.0, 5.0]})");
}

TEST(ValidarReglas, IdsLimpiosYLimiteDeTrescientos) {
    Json lista = Json::array();
    for (int i = 0; i < 301; ++i) lista.push_back(entrada({{"id", "c" + std::to_string(i)}}));
    auto v = fondeo::validar_reglas(lista);
    ASSERT_TRUE(v.ok()) << v.mensaje;
    // The record past the limit is dropped without an error, so the caller gets 300 rules and an
    // empty message.
    EXPECT_EQ(v.reglas.size(), 300u);

    // Returns a copy, since the validation result dies with the call. It takes the first rule
    // unchecked, so it suits only records that pass.
    auto uno = [](Json e) { return fondeo::validar_reglas(Json::array({e})).reglas[0]; };
    EXPECT_EQ(uno(entrada({{"id", "Cuénta Ñ_1.a-b"}}))["id"], "cuéntañ_1.ab");
    EXPECT_EQ(uno(entrada({{"id", std::string(40, 'x')}}))["id"], std::string(30, 'x'));
    // Cleaning leaves nothing of this id, so a generated one takes its place.
    EXPECT_EQ(uno(entrada({{"id", "···"}}))["id"], "cuenta1");
    EXPECT_EQ(uno(entrada({{"moneda", "EUR"}}))["moneda"], "EUR");
    EXPECT_EQ(uno(entrada({{"arrastre", "cierre"}, {"bloqueo", 0}}))["bloqueo"], 0.0);
    EXPECT_EQ(uno(entrada({{"cuenta", ""}, {"capital", 0.5e6}}))["cuenta"], "500K");
    // An entry that is not an object throws, unlike a bad field, which comes back as mensaje.
    EXPECT_THROW(fondeo::validar_reglas(Json::array({entrada(), 5})), fondeo::ErrorFondeo);
}

TEST(Firma, ValoresYClavesRequeridas) {
    Json a = entrada({{"perdida_max", 5}});
    // Capital, price and name do not enter the signature, and 5 equals 5.0.
    Json b = entrada({{"perdida_max", 5.0}, {"capital", 99999}, {"precio", 7}, {"nombre", "otro"}});
    EXPECT_EQ(fondeo::firma(a), fondeo::firma(b));
    EXPECT_EQ(fondeo::firma(a).dias_min, 0.0);
    EXPECT_NE(fondeo::firma(a), fondeo::firma(entrada({{"perdida_max", 5}, {"consistencia", 40}})));
    Json sin = a;
    sin.erase("perdida_max");
    // A missing dias_min counts as 0, but perdida_max has no default and its absence throws.
    EXPECT_THROW(fondeo::firma(sin), fondeo::ErrorFondeo);
}

}  // namespace
