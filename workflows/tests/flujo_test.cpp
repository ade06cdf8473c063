/*
 * Tests the file side of a workflow: where its files live, how its definition and state are read,
 * how log lines are kept, and how strategy records are gathered from the bank, the archives and
 * the results file. Tests write raw text to disk and compare what the readers return. Damaged or
 * absent state and results read as empty, while a definition that parses but has the wrong shape
 * throws. The last test calls todas repeatedly on changing files, so its steps depend on their
 * order.
 */
#include <string>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "workflows/flujo.hpp"
#include "workflows/tests/prueba.hpp"

namespace {

using namespace prueba;
using comun::Json;

class Flujo : public Datos {};

TEST_F(Flujo, RutaAceptaSoloNombresLimpios) {
    EXPECT_EQ(flujo::ruta("mi_flujo-2"), flujo::CARPETA() / "mi_flujo-2.json");
    EXPECT_EQ(flujo::ruta("a", "estado.json"), flujo::CARPETA() / "a.estado.json");
    EXPECT_EQ(flujo::ruta(std::string(40, 'x'), "parar").filename(), std::string(40, 'x') + ".parar");
    // The limit is 40 characters, so 41 fails. A dot is refused because it separates name and
    // suffix: "a.estado" would give a.estado.json, the state file of "a".
    for (const std::string& malo : std::vector<std::string>{"../x", "A", std::string(41, 'a'), "dos palabras", "", "a/b", "a.b"}) {
        EXPECT_THROW(flujo::ruta(malo), flujo::ErrorFlujo) << malo;
    }
}

TEST_F(Flujo, LeerFlujoMezclaSobreLosDefectos) {
    // Kept as text before any merge and compared again at the end, to prove that reading
    // definitions does not alter the shared defaults.
    const std::string por_defecto = comun::escribir_json(flujo::POR_DEFECTO());
    escribir_texto(flujo::ruta("f"), R"({"rondas": 3, "filtro": {"top": 5}})");
    Json f = flujo::leer_flujo("f");
    // Comparing text also fixes the key order and number form (10.0, not 10). filtro merges key by
    // key: giving just top leaves the other thresholds at their defaults.
    EXPECT_EQ(comun::escribir_json(f),
              R"({"nombre": "", "config": {}, "minutos": 60, "generaciones": 0, "rondas": 3, "finalistas": 0, )"
              R"("filtro": {"min_ops": 30, "min_anual": 10.0, "min_pf": 1.3, "max_caida": -25.0, "min_sqn": null, )"
              R"("min_estabilidad": null, "top": 5}, "exigir_estres": true, "robustez": "rapida"})");

    // A null filtro falls back to the whole default block, but a null minutos stays null and has
    // to be handled by whoever reads it. Keys without a default, such as guardado, are kept.
    escribir_texto(flujo::ruta("g"),
                   R"({"filtro": null, "minutos": null, "guardado": "01/02/2026 10:00", "config": {"sim": "X"}})");
    Json g = flujo::leer_flujo("g");
    EXPECT_EQ(g["filtro"], flujo::POR_DEFECTO()["filtro"]);
    EXPECT_TRUE(g["minutos"].is_null());
    EXPECT_EQ(g["guardado"], "01/02/2026 10:00");
    EXPECT_EQ(comun::escribir_json(g["config"]), R"({"sim": "X"})");

    // A missing file and one cut short both give null; the valid JSON of the wrong type below
    // throws instead.
    EXPECT_TRUE(flujo::leer_flujo("falta").is_null());
    escribir_texto(flujo::ruta("roto"), R"({"rondas": )");
    EXPECT_TRUE(flujo::leer_flujo("roto").is_null());
    escribir_texto(flujo::ruta("lista"), "[]");
    EXPECT_THROW(flujo::leer_flujo("lista"), flujo::ErrorFlujo);
    escribir_texto(flujo::ruta("filtro_malo"), R"({"filtro": 5})");
    EXPECT_THROW(flujo::leer_flujo("filtro_malo"), flujo::ErrorFlujo);

    EXPECT_EQ(comun::escribir_json(flujo::POR_DEFECTO()), por_defecto);
}

TEST_F(Flujo, EstadoFaltaODanadoEsVacio) {
    EXPECT_EQ(flujo::estado("f"), Json::object());
    // State cut off in the middle of a value, as an interrupted write could leave it, counts as no
    // state.
    escribir_texto(flujo::ruta("f", "estado.json"), "{\"en_marcha\": tr");
    EXPECT_EQ(flujo::estado("f"), Json::object());
    Json e = {{"en_marcha", true}, {"paso", "empezando"}};
    flujo::guardar_estado("f", e);
    EXPECT_EQ(flujo::estado("f"), e);
}

TEST_F(Flujo, ApuntarImprimeGuardaYRecorta) {
    Json e = Json::object();
    testing::internal::CaptureStdout();
    flujo::apuntar("f", e, "Hola «mundo» · ñ");
    std::string impreso = testing::internal::GetCapturedStdout();
    std::string guardado = e["registro"][0];
    std::string hora = flujo::hora("%d/%m %H:%M");
    // The printed line has a plain space after the time, while the stored one has " · ", which the
    // log helpers in these tests search for.
    EXPECT_EQ(impreso, hora + " Hola «mundo» · ñ\n");
    EXPECT_EQ(guardado, hora + " · Hola «mundo» · ñ");
    EXPECT_EQ(flujo::estado("f"), e);

    // Each line writes the whole state, including keys changed since the last save.
    e["paso"] = "otro";
    testing::internal::CaptureStdout();
    // The log already holds the "Hola" line, so these make 301. The cap of 300 drops the oldest,
    // leaving "linea 1" at index 0.
    for (int i = 1; i <= 300; ++i) flujo::apuntar("f", e, "linea " + std::to_string(i));
    testing::internal::GetCapturedStdout();
    Json leido = flujo::estado("f");
    EXPECT_EQ(leido["paso"], "otro");
    ASSERT_EQ(leido["registro"].size(), 300u);
    EXPECT_EQ(leido["registro"][0], hora + " · linea 1");
    EXPECT_EQ(leido["registro"][299], hora + " · linea 300");
}

TEST_F(Flujo, ParadoYResultados) {
    EXPECT_FALSE(flujo::parado("f"));
    // An empty file is enough: the marker's existence counts, not its content.
    escribir_texto(flujo::ruta("f", "parar"), "");
    EXPECT_TRUE(flujo::parado("f"));

    EXPECT_EQ(flujo::resultados("G00001"), Json::object());
    escribir_texto(generador::RESULTADOS(), R"({"G00002": {"examen": {"aprobado": true}}})");
    EXPECT_EQ(flujo::resultados("G00001"), Json::object());
    EXPECT_EQ(flujo::resultados("G00002")["examen"]["aprobado"], true);
}

TEST_F(Flujo, ResultadosDeUnArchivoGrandeOMalo) {
    struct Caso {
        const char* texto;
        const char* g1;  // the entry of G00001 as text, "{}" when none
    };
    const Caso casos[] = {
        {R"({"G00000": {"a": "}]\"{", "b": [1, {"c": NaN}]}, "G00001": {"examen": {"aprobado": true}}})",
         R"({"examen": {"aprobado": true}})"},
        {R"( { "G00001" : 5 , "G00002": null } )", "5"},
        {R"({"G00001": {"v": 1}, "G00001": {"v": 2}})", R"({"v": 2})"},
        {R"({"G0000\u0031": [true, false]})", "[true, false]"},
        {R"({"G00001": {"v": 1}, "G00002": {"v": )", "{}"},
        {R"({"G00001": {"v": 1}} x)", "{}"},
        {R"([{"G00001": 1}])", "{}"},
        {R"({"G00001": {"v": tru}})", "{}"},
        {"", "{}"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        comun::escribir_atomico(generador::RESULTADOS(), c.texto);
        EXPECT_EQ(comun::escribir_json(flujo::resultados("G00001")), c.g1);
    }
}

TEST_F(Flujo, TodasJuntaArchivosYBanco) {
    EXPECT_EQ(flujo::todas(), Json::object());  // no archive, no bank
    anexar_entrada(suspendidas(), entrada("G00001", {{"de", "suspendidas"}}));
    anexar_entrada(suspendidas(), entrada("G00002", {{"de", "suspendidas"}}));
    // A line that is not JSON is skipped without losing G00003 after it, and the object without an
    // id adds nothing, so three entries remain.
    comun::anexar(suspendidas(), "esto no es json\n");
    anexar_entrada(suspendidas(), entrada("G00003", {{"de", "suspendidas"}}));
    comun::anexar(suspendidas(), "{\"sin\": \"id\"}\n");
    anexar_entrada(probadas(), entrada("G00001", {{"de", "probadas"}}));
    anexar_entrada(probadas(), entrada("G00002", {{"de", "probadas"}}));
    // There is no closing quote or newline yet, so G00009 must stay out until the rest is appended
    // below.
    comun::anexar(probadas(), R"({"id": "G00009", "de": "pro)");  // still being written
    escribir_texto(generador::BANCO(), R"([{"id": "G00001", "de": "banco"}])");
    escribir_texto(generador::RESULTADOS(), R"({"G00001": {"examen": {"aprobado": false}}})");

    Json t = flujo::todas();
    EXPECT_EQ(t.size(), 3u);
    // The bank wins over probadas, which wins over suspendidas. Fields from the results file are
    // then added to the entry itself.
    EXPECT_EQ(t["G00001"]["de"], "banco");
    EXPECT_EQ(t["G00001"]["examen"]["aprobado"], false);
    EXPECT_EQ(t["G00002"]["de"], "probadas");
    EXPECT_EQ(t["G00003"]["de"], "suspendidas");
    EXPECT_FALSE(t.contains("G00009"));

    // A repeat sees what was appended since, and the finished last line.
    comun::anexar(probadas(), "badas\"}\n");
    anexar_entrada(suspendidas(), entrada("G00004"));
    Json u = flujo::todas();
    EXPECT_EQ(u["G00009"]["de"], "probadas");
    EXPECT_TRUE(u.contains("G00004"));
    // An archive replaced by a shorter one is read again.
    escribir_texto(suspendidas(), comun::escribir_json(entrada("G00005")) + "\n");
    Json v = flujo::todas();
    EXPECT_TRUE(v.contains("G00005"));
    EXPECT_FALSE(v.contains("G00003"));
    // Entries read earlier must not outlive their file.
    fs::remove(suspendidas());
    EXPECT_FALSE(flujo::todas().contains("G00005"));
}

}  // namespace
