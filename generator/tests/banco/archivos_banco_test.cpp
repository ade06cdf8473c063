/*
 * Exercises the archives that take entries out of the bank, and the one-time migration that brings
 * some of them back, on real files in a temporary folder. A test writes the bank, the results or
 * an archive, runs one operation and reads the files again. `_arch()` gives a pair of paths:
 * `first` holds one JSON object per line and `second` a JSON array of ids, and the operations have
 * to keep both in step with the bank. Entries tried further go to `archivo_probadas()`, yet their
 * ids join the same list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/migracion.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace fs = std::filesystem;
using comun::Json;
using namespace generador;

namespace {

// The `carpeta_` member is built before `SetUp` runs, so `reiniciar_archivos` resets the paths
// while the temporary folder is already in place.
class ArchivosBanco : public ::testing::Test {
protected:
    void SetUp() override { reiniciar_archivos(); }

    // A bank entry as the loop writes it, with the keys the archives read.
    static Json entrada(const std::string& id, double anual_ciegas = 5.0, double nota = 1.0) {
        // The defaults matter to the tests: a positive `anual` is a blind winner the migration
        // keeps, a non-empty `curva` makes its removal visible, and the accented market shows
        // whether text is escaped on writing. The key ends in the id, so two entries differ in
        // both.
        return Json{{"id", id},       {"clave", "X|1h|1|" + id},  {"mercado", "Ñandú"},
                    {"gen", {{"fam", "rsi"}}}, {"ciegas", {{"anual", anual_ciegas}}}, {"nota", nota},
                    {"curva", Json::array({Json::array({"2020-01-01", 1.0})})},
                    {"examen", nullptr}, {"reserva", nullptr}};
    }
    static Json ids_banco() {
        Json ids = Json::array();
        for (const Json& e : leer(BANCO(), Json::array())) ids.push_back(e["id"]);
        return ids;
    }
    static std::vector<Json> lineas(const fs::path& p) {
        std::vector<Json> v;
        auto texto = comun::leer_texto(p);
        if (!texto) return v;
        std::size_t ini = 0;
        while (ini < texto->size()) {
            auto fin = texto->find('\n', ini);
            v.push_back(comun::leer_json(texto->substr(ini, fin - ini)));
            ini = fin + 1;
        }
        return v;
    }
    prueba::CarpetaTemporal carpeta_{"archivos_banco_test"};
};

// An entry leaves when its exam is not approved and it has no reserve record. G00001 and G00004
// go, the latter although its exam also carries an error; G00002 stays for its reserve, even a
// failed one, and G00003 because its exam is still null.
TEST_F(ArchivosBanco, SuspendidasSinReservaSalenDelBanco) {
    Json suspendida = entrada("G00001");
    suspendida["examen"] = {{"aprobado", false}};
    Json con_reserva = entrada("G00002");
    con_reserva["examen"] = {{"aprobado", false}};
    con_reserva["reserva"] = {{"aprobada", false}, {"hora", "01/01/2026 10:00"}};
    Json sin_examen = entrada("G00003");
    Json error_examen = entrada("G00004");
    error_examen["examen"] = {{"aprobado", false}, {"error", "x"}};
    escribir(BANCO(), Json::array({suspendida, con_reserva, sin_examen, error_examen}));
    // The list starts with a duplicate and with an id about to be archived, so the result shows
    // that the new ids are merged as a sorted set: G00001, G00004, G00009.
    escribir(_arch().second, Json::array({"G00009", "G00004", "G00009"}));

    EXPECT_EQ(archivar_suspendidas(), 2);
    EXPECT_EQ(ids_banco(), Json::array({"G00002", "G00003"}));
    EXPECT_EQ(leer(_arch().second, nullptr), Json::array({"G00001", "G00004", "G00009"}));
    auto ls = lineas(_arch().first);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_FALSE(ls[0].contains("curva"));
    EXPECT_EQ(ls[0].back().is_string(), true);
    // `archivada` has to be the last key, which can be checked because the JSON type keeps
    // insertion order.
    EXPECT_EQ((--ls[0].end()).key(), "archivada");
    EXPECT_FALSE(ls[0].contains("motivo_archivo"));
    // Raw UTF-8 in the line, no escapes.
    EXPECT_NE(comun::leer_texto(_arch().first)->find("Ñandú"), std::string::npos);

    // The ids come from the list, so G00009 counts without having a line of its own; the keys come
    // from the archive lines.
    auto a = archivadas();
    EXPECT_EQ(a.ids.size(), 3u);
    EXPECT_TRUE(a.claves.count("X|1h|1|G00001"));
    // Nothing more to archive: no file touched.
    fs::remove(_arch().second);
    EXPECT_EQ(archivar_suspendidas(), 0);
    EXPECT_FALSE(fs::exists(_arch().second));
}

// A table of entries that all start in the bank; those with a `motivo` must leave with exactly
// that text. A reserve result decides before the professional verdict: G00002 has both and is
// filed as "reserva aprobada". G00003 has no reserve, so its verdict becomes the reason. G00004
// has just the quick verdict and stays.
TEST_F(ArchivosBanco, ProbadasConSuMotivo) {
    struct Caso {
        const char* id;
        Json examen, estres, reserva, pro, pro_rapida;
        const char* motivo;  // nullptr: stays in the bank
    };
    const Json aprobado = {{"aprobado", true}};
    // This stress record is itself an error, yet G00001 to G00003 are still archived with it:
    // being present is enough.
    const Json estres = {{"veredicto", "error"}, {"error", "x"}};
    const Caso casos[] = {
        {"G00001", aprobado, estres, {{"aprobada", false}, {"hora", "h"}}, nullptr, nullptr, "reserva fallida"},
        {"G00002", aprobado, estres, {{"aprobada", true}, {"hora", "h"}}, {{"veredicto", "DUDOSA"}}, nullptr,
         "reserva aprobada"},
        {"G00003", aprobado, estres, nullptr, {{"veredicto", "DUDOSA"}}, nullptr, "robustez profesional: DUDOSA"},
        {"G00004", aprobado, estres, nullptr, nullptr, {{"veredicto", "ORIENTATIVA"}}, nullptr},
        {"G00005", aprobado, nullptr, {{"aprobada", true}}, nullptr, nullptr, nullptr},
        {"G00006", {{"aprobado", false}}, estres, {{"aprobada", true}}, nullptr, nullptr, nullptr},
    };
    Json banco = Json::array();
    Json resultados = Json::object();
    for (const auto& c : casos) {
        banco.push_back(entrada(c.id));
        // The records come from the results file, as the tests store them.
        Json r = {{"examen", c.examen}};
        // Null marks a test that was not run, so its key is left out of the record instead of
        // being stored as null.
        if (!c.estres.is_null()) r["estres"] = c.estres;
        if (!c.reserva.is_null()) r["reserva"] = c.reserva;
        if (!c.pro.is_null()) r["pro"] = c.pro;
        if (!c.pro_rapida.is_null()) r["pro_rapida"] = c.pro_rapida;
        resultados[c.id] = r;
    }
    escribir(BANCO(), banco);
    escribir(RESULTADOS(), resultados);

    EXPECT_EQ(archivar_probadas(), 3);
    EXPECT_EQ(ids_banco(), Json::array({"G00004", "G00005", "G00006"}));
    auto ls = lineas(archivo_probadas());
    ASSERT_EQ(ls.size(), 3u);
    // `i` moves on only for cases with a reason, which ties the archive lines to the order of the
    // bank: G00001, G00002, G00003.
    int i = 0;
    for (const auto& c : casos) {
        if (!c.motivo) continue;
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ls[i]["id"], c.id);
        EXPECT_EQ(ls[i]["motivo_archivo"], c.motivo);
        auto ultima = --ls[i].end();
        EXPECT_EQ(ultima.key(), "archivada");
        EXPECT_EQ((--ultima).key(), "motivo_archivo");
        ++i;
    }
    EXPECT_EQ(leer(_arch().second, nullptr), Json::array({"G00001", "G00002", "G00003"}));
}

// Bad JSON, an array and an object without `clave` are passed over without losing the lines after
// them, and a last line with no newline still counts. `ids` stays empty despite the G1 line,
// because ids are read from the list, which does not exist here. A missing archive gives empty
// keys, not an error.
TEST_F(ArchivosBanco, ArchivadasSaltaLineasMalas) {
    comun::escribir_atomico(_arch().first, "{\"clave\": \"a\"}\nno json\n[1]\n{\"id\": \"G1\"}\r\n{\"clave\": \"b\"}");
    auto a = archivadas();
    EXPECT_EQ(a.claves, (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(a.ids.empty());
    fs::remove(_arch().first);
    EXPECT_TRUE(archivadas().claves.empty());
}

// ---- one-time migration

TEST_F(ArchivosBanco, MigracionDevuelveGanadorasYEsUnaVez) {
    // A negative blind result does not drop this entry, because it has a reserve record. G00002
    // has none, and its annual 0.0 is not above zero, so it leaves the bank.
    Json fallida_con_reserva = entrada("G00001", -3.0);
    fallida_con_reserva["examen"] = {{"aprobado", false}};
    fallida_con_reserva["reserva"] = {{"aprobada", false}};
    Json cero = entrada("G00002", 0.0);
    Json ganadora = entrada("G00003", 4.0);
    escribir(BANCO(), Json::array({fallida_con_reserva, cero, ganadora}));

    // Gives an entry the shape of an archive line: no curve, and a time of archiving. It works on
    // a copy.
    auto linea = [](Json e) {
        e.erase("curva");
        e["archivada"] = "01/01/2025 10:00";
        return e;
    };
    std::string archivo;
    archivo += linea(entrada("G00010", 2.0, 3.2)).dump() + "\n";
    archivo += linea(entrada("G00011", -1.0, 9.0)).dump() + "\n";  // no blind winner: stays
    archivo += "\n{roto\n";
    archivo += linea(entrada("G00012", 2.0, 5.1)).dump() + "\n";
    archivo += linea(entrada("G00003", 2.0, 8.0)).dump() + "\n";  // still in the bank: stays
    archivo += linea(entrada("G00013", 2.0, 5.1)).dump() + "\n";  // same score: after G00012
    comun::escribir_atomico(_arch().first, archivo);
    escribir(_arch().second, Json::array({"G00013", "G00012", "G00010", "G00011", "G00012", "G00003"}));

    // The count is of entries brought back, not of those dropped. They follow the ones that
    // stayed, best `nota` first: G00012 and G00013 with 5.1 in file order, then G00010 with 3.2.
    EXPECT_EQ(migrar_banco_ciegas(), 3);
    EXPECT_EQ(ids_banco(), Json::array({"G00001", "G00003", "G00012", "G00013", "G00010"}));
    Json banco = leer(BANCO(), nullptr);
    // The curve was lost on archiving, so an empty one is added at the end to give the entry the
    // key again.
    EXPECT_EQ(banco[2]["curva"], Json::array());
    EXPECT_EQ((--banco[2].end()).key(), "curva");
    EXPECT_FALSE(banco[2].contains("archivada"));
    // Returned ids leave the list, which is also sorted and rid of its duplicate. G00003 remains
    // in both archive files although the bank holds it too.
    EXPECT_EQ(leer(_arch().second, nullptr), Json::array({"G00003", "G00011"}));
    auto ls = lineas(_arch().first);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[0]["id"], "G00011");
    EXPECT_EQ(ls[1]["id"], "G00003");
    EXPECT_TRUE(fs::exists(MARCA_MIGRACION()));

    // A second migration changes nothing, even with entries the rule would drop.
    banco.push_back(entrada("G00020", -5.0));
    escribir(BANCO(), banco);
    const auto antes = comun::leer_texto(BANCO());
    EXPECT_EQ(migrar_banco_ciegas(), 0);
    EXPECT_EQ(comun::leer_texto(BANCO()), antes);
}

// With 400 entries, all blind winners, none is dropped and there is no room. The archived one
// stays in its file even with a score of 100, far above the 1.0 of those in the bank.
TEST_F(ArchivosBanco, MigracionConElBancoLlenoNoDevuelveNada) {
    Json banco = Json::array();
    for (int i = 1; i <= 400; ++i) banco.push_back(entrada("G" + std::to_string(10000 + i)));
    escribir(BANCO(), banco);
    Json e = entrada("G90000", 3.0, 100.0);
    e.erase("curva");
    comun::escribir_atomico(_arch().first, e.dump() + "\n");
    EXPECT_EQ(migrar_banco_ciegas(), 0);
    EXPECT_EQ(leer(BANCO(), nullptr).size(), 400u);
    EXPECT_EQ(lineas(_arch().first).size(), 1u);
}

// An unreadable bank must stop the migration before anything is written: the file keeps its bytes
// and no marker appears, so a later run can still do the work, as the second half shows.
TEST_F(ArchivosBanco, MigracionConBancoDanadoFallaSinMarca) {
    comun::escribir_atomico(BANCO(), "[{\"id\": ");
    EXPECT_THROW(migrar_banco_ciegas(), comun::ErrorArchivo);
    EXPECT_FALSE(fs::exists(MARCA_MIGRACION()));
    EXPECT_EQ(comun::leer_texto(BANCO()), "[{\"id\": ");
    // Without an archive the run still writes the files and its marker.
    fs::remove(BANCO());
    EXPECT_EQ(migrar_banco_ciegas(), 0);
    EXPECT_TRUE(fs::exists(MARCA_MIGRACION()));
    EXPECT_EQ(comun::leer_texto(_arch().first), "");
}

}  // namespace
