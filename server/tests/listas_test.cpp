/*
 * Checks the JSON lists the server builds from files on disk: robustness verdicts, flows,
 * portfolios, the challenge file and report texts. Each test that touches disk first creates
 * Datos, writes small files under the bound paths with escribir, then calls a list function or a
 * route handler and compares the result, often as dumped text so that key order counts too. Datos
 * has to exist before a path is asked for, because the paths follow the temporary folder. Broken,
 * orphaned and missing files are part of the input, since the lists must still answer with them
 * present.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "paths/rutas.hpp"
#include "server/listas.hpp"
#include "server/servidor.hpp"
#include "tasks/tareas.hpp"
#include "testing/carpeta.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;

// Replaces any earlier file at the path. Binary mode keeps the bytes as given on every platform,
// and the temporary stream closes at the end of its statement, so the call under test reads the
// complete text.
void escribir(const fs::path& ruta, const std::string& texto) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << texto;
}

// A data folder with the generator's paths bound onto it.
struct Datos {
    prueba::CarpetaTemporal carpeta{"listas"};
    // The folder member is built before this body runs and destroyed after the destructor body, so
    // both resets happen while the folder exists. The second one keeps the bound paths from
    // leaking into the next test.
    Datos() { generador::reiniciar_archivos(); }
    ~Datos() { generador::reiniciar_archivos(); }
};

// Study entries are identified by "id", flows and portfolios by "nombre". An entry with neither
// makes at() throw, which fails the test.
std::vector<std::string> ids(const Json& lista) {
    std::vector<std::string> r;
    for (const auto& e : lista) r.push_back(e.at(e.contains("id") ? "id" : "nombre").get<std::string>());
    return r;
}

// A run of characters outside the kept set becomes one underscore, and underscores at the ends go:
// " #" in "Mi Flujo #1" gives a single "_". Hyphens stay, accented letters do not. Trimming also
// follows the cut to 40: 39 letters plus " b" become 41 characters, are cut to 39 letters and "_",
// and end as 39 letters. Null, false and 0 count as no name, while 123 is turned into text.
TEST(NombreFlujo, TablaDeNombres) {
    const struct {
        Json entrada;
        std::string esperado;
    } casos[] = {
        {"  Mi Flujo #1 ", "mi_flujo_1"},
        {"Estrategia  de   ORO (v2)", "estrategia_de_oro_v2"},
        {"Ñandú", "and"},
        {"___", ""},
        {nullptr, ""},
        {false, ""},
        {0, ""},
        {123, "123"},
        {"--x--", "--x--"},
        {std::string(45, 'a'), std::string(40, 'a')},
        {std::string(39, 'a') + " b", std::string(39, 'a')},
        {"../../etc/passwd", "etc_passwd"},
    };
    for (const auto& c : casos) EXPECT_EQ(nombre_flujo(c.entrada), c.esperado) << c.entrada.dump();
}

TEST(ProLista, OrdenVeredictosRapidasYFuentes) {
    Datos d;
    escribir(generador::BANCO(), R"([{"id": "G00002", "mercado": "forex_EURUSD", "tf": "1h"},
                                     {"id": "G00004", "mercado": "oro", "tf": "4h"}])");
    // G00003 is in both archives: the tested one wins; G00009 is nowhere.
    escribir(generador::BASE() / "archivo_probadas.jsonl",
             "{\"id\": \"G00001\", \"mercado\": \"x\", \"tf\": \"1d\"}\n"
             "{\"id\": \"G00003\", \"mercado\": \"probada\", \"tf\": \"1h\"}\n");
    escribir(generador::BASE() / "archivo_suspendidas.jsonl",
             "{\"id\": \"G00003\", \"mercado\": \"suspendida\", \"tf\": \"4h\"}\n");
    // Each id covers one case: G00001 has an empty full study and falls back to the quick one,
    // G00002 has both, G00005 has only a quick one, and G00006 has nothing to show and must be
    // left out. G00009 has a verdict but no entry in the bank or archives.
    escribir(generador::RESULTADOS(), R"({
        "G00003": {"pro": {"veredicto": "FRÁGIL", "wf": 1}},
        "G00002": {"pro": {"veredicto": "DUDOSA", "hora": "h"}, "pro_rapida": {"veredicto": "ROBUSTA"}},
        "G00004": {"pro": {"veredicto": "ROBUSTA"}, "robustez": {"veredicto": "sí"}},
        "G00001": {"pro": {}, "pro_rapida": {"veredicto": "ORIENTATIVA", "wf": 2}},
        "G00005": {"pro_rapida": {"veredicto": "DUDOSA"}},
        "G00006": {"pro": {}},
        "G00009": {"pro": {"veredicto": "DUDOSA"}}
    })");
    // Only quick reports exist on disk. G00001 is shown by its quick study and so has a report;
    // G00002 is shown by its full study, whose own file is absent.
    escribir(rutas::ROBUSTEZ() / "G00001_rapida.txt", "x");
    escribir(rutas::ROBUSTEZ() / "G00002_rapida.txt", "x");

    const Json r = pro_lista();
    // The order is by verdict, not by id: ROBUSTA, DUDOSA, a quick study without failures, FRÁGIL,
    // and last a quick DUDOSA.
    EXPECT_EQ(ids(r["lista"]), (std::vector<std::string>{"G00004", "G00002", "G00009", "G00001", "G00003", "G00005"}));
    EXPECT_EQ(r["en_marcha"], Json());
    EXPECT_EQ(r["activos"], Json::array());
    const auto& l = r["lista"];
    // "montar" comes from the verdict under "robustez" and is null without one, as for G00001
    // below. "wf" appears only when the study shown has it.
    EXPECT_EQ(l[0].dump(), R"({"id":"G00004","mercado":"oro","tf":"4h","veredicto":"ROBUSTA","montar":"sí","rapida":false,"informe":false})");
    // A full study hides the quick one: its report is the id followed by ".txt".
    EXPECT_EQ(l[1]["veredicto"], "DUDOSA");
    EXPECT_EQ(l[1]["rapida"], false);
    EXPECT_EQ(l[1]["informe"], false);
    // An id without a source entry stays in the list, with null market and time frame.
    EXPECT_EQ(l[2]["mercado"], Json());
    EXPECT_EQ(l[2]["tf"], Json());
    EXPECT_EQ(l[3].dump(), R"({"id":"G00001","mercado":"x","tf":"1d","veredicto":"RÁPIDA · sin fallos","wf":2,"montar":null,"rapida":true,"informe":true})");
    EXPECT_EQ(l[4]["mercado"], "probada");
    EXPECT_EQ(l[5]["veredicto"], "RÁPIDA · DUDOSA");
}

TEST(ProLista, SinResultadosNoAbreLosArchivos) {
    Datos d;
    // A damaged archive would fail the scan if it were read.
    escribir(generador::BASE() / "archivo_probadas.jsonl", "{\"id\": \"G00001\" roto\n");
    // This result has neither "pro" nor "pro_rapida", so no row needs its market looked up.
    escribir(generador::RESULTADOS(), R"({"G00001": {"examen": {}}})");
    EXPECT_EQ(pro_lista().dump(), R"({"lista":[],"en_marcha":null,"activos":[]})");
}

// Listing goes by flow files: "x" has a state but no flow and is dropped, and "nota.txt" is
// ignored. A flow whose JSON is broken is still listed, with an empty object as its content.
TEST(FlujosLista, EstadosInterrumpidosYHuerfanos) {
    Datos d;
    const auto f = rutas::FLUJOS();
    const std::string estado_oro = R"({"en_marcha": true, "paso": "generar", "n": 1})";
    escribir(f / "oro.json", R"({"pasos": [1]})");
    escribir(f / "oro.estado.json", estado_oro);
    escribir(f / "x.estado.json", R"({"en_marcha": false})");
    escribir(f / "b.json", R"({"a": 1})");
    escribir(f / "c.json", "roto");
    escribir(f / "c.estado.json", R"({"en_marcha": true})");
    escribir(f / "nota.txt", "x");

    const Json l = flujos_lista();
    EXPECT_EQ(ids(l), (std::vector<std::string>{"b", "c", "oro"}));
    EXPECT_EQ(l[0]["estado"], Json::object());
    EXPECT_EQ(l[1]["flujo"], Json::object());
    // No task is alive here, so a state that says it is running is reported as interrupted. The
    // step is added when the state had none, and replaced in place, with "n" kept, for "oro"
    // below.
    EXPECT_EQ(l[1]["estado"].dump(), R"({"en_marcha":false,"paso":"interrumpido"})");
    EXPECT_EQ(l[2]["flujo"].dump(), R"({"pasos":[1]})");
    EXPECT_EQ(l[2]["estado"].dump(), R"({"en_marcha":false,"paso":"interrumpido","n":1})");
    // The interruption is corrected only in the answer; listing must leave the state file as it
    // was.
    std::ifstream in(f / "oro.estado.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), estado_oro);
}

TEST(CarterasLista, SoloResultadosLosMasNuevosPrimero) {
    Datos d;
    const auto c = rutas::CARTERAS();
    // The series cache and the request file share the folder and extension of the results, yet
    // neither may show up as a portfolio.
    escribir(c / "series_cache.json", "{}");
    escribir(c / "b.peticion.json", "{}");
    escribir(c / "a.json", R"({"hora": "h1", "ok": true, "texto": "t", "elegidas": ["G00001"], "otra": 1})");
    escribir(c / "b.json", "roto");
    // Files written in quick succession could share a timestamp, so the times are set by hand. "b"
    // is made newer than "a", which makes the expected order the reverse of the alphabetical one.
    const auto ahora = fs::file_time_type::clock::now();
    fs::last_write_time(c / "a.json", ahora - std::chrono::hours(2));
    fs::last_write_time(c / "b.json", ahora - std::chrono::hours(1));

    const Json r = carteras_lista();
    EXPECT_EQ(ids(r["lista"]), (std::vector<std::string>{"b", "a"}));
    // An unreadable result keeps its row with null fields. From a readable one only the listed
    // fields pass, so "otra" disappears.
    EXPECT_EQ(r["lista"][0].dump(), R"({"nombre":"b","hora":null,"ok":null,"texto":null,"elegidas":null})");
    EXPECT_EQ(r["lista"][1].dump(), R"({"nombre":"a","hora":"h1","ok":true,"texto":"t","elegidas":["G00001"]})");
    EXPECT_EQ(r["en_marcha"], Json::array());
}

TEST(CarterasLista, CarteraEnConstruccion) {
    Datos d;
    // The second argument of a portfolio task is its output path, and the file name without
    // extension is the name reported: ".../b.json" gives "b". A task with fewer arguments must add
    // nothing and must not fail.
    const struct {
        std::vector<Json> args;
        Json esperado;
    } casos[] = {
        {{"G00001,G00002", (rutas::CARTERAS() / "b.json").string()}, Json::array({"b"})},
        {{"G00001,G00002"}, Json::array()},
        {{}, Json::array()},
    };
    for (const auto& c : casos) {
        // This very process stands for the live portfolio task.
        tareas::registrar_propia("cartera", "cartera", c.args);
        EXPECT_EQ(carteras_lista()["en_marcha"], c.esperado) << c.args.size();
        // Removes the task record so that the next case starts without the one just registered.
        fs::remove(tareas::_ficha("cartera"));
    }
}

// Calls the handler directly, without going through the route table; TablaEnviaLasListas covers
// the table.
Respuesta pedir(Respuesta (*ruta)(const Peticion&), std::map<std::string, std::string> consulta = {}) {
    Peticion p;
    p.consulta = std::move(consulta);
    return ruta(p);
}

// The requested name is cleaned before the lookup, so "Mi  Cartera" finds "mi_cartera.json", while
// a name with path parts ends up matching no file and gives 404. A file that exists but does not
// parse gives 200 with an empty object.
TEST(RutasListas, CarteraPorNombreLimpio) {
    Datos d;
    escribir(rutas::CARTERAS() / "mi_cartera.json", R"({"ok": true, "texto": "ñ"})");
    escribir(rutas::CARTERAS() / "rota.json", "{roto");
    const struct {
        std::string n;
        int estado;
        std::string cuerpo;
    } casos[] = {
        {"Mi  Cartera", 200, R"({"ok": true, "texto": "ñ"})"},
        {"rota", 200, "{}"},
        {"otra", 404, "{}"},
        {"", 404, "{}"},
        {"../carteras/mi_cartera", 404, "{}"},
    };
    for (const auto& c : casos) {
        const auto r = pedir(ruta_cartera, {{"n", c.n}});
        EXPECT_EQ(r.estado, c.estado) << c.n;
        EXPECT_EQ(r.cuerpo, c.cuerpo) << c.n;
    }
    // Without its file the challenge route answers an empty list with 200, not 404. The file
    // written next is seen at once, so the earlier empty answer is not remembered.
    EXPECT_EQ(pedir(ruta_reto).cuerpo, "[]");
    EXPECT_EQ(pedir(ruta_reto).estado, 200);
    escribir(rutas::USUARIO() / "reto.json", R"([{"R": 1.5}])");
    EXPECT_EQ(pedir(ruta_reto).cuerpo, R"([{"R": 1.5}])");
}

TEST(RutasListas, InformeDeRobustez) {
    Datos d;
    const auto p = rutas::ROBUSTEZ();
    escribir(p / "G00012.txt", "completo");
    escribir(p / "G00012_rapida.txt", "rápido");
    escribir(p / "G00013_rapida.txt", "solo rápido");
    // These files do exist, so the 404 expected for the same ids below comes from the form of the
    // id and not from a missing file.
    for (const char* raro : {"g12", "G12a", "G"}) escribir(p / (std::string(raro) + ".txt"), "x");
    const std::string sin = R"({"texto": "Sin informe."})";
    const struct {
        std::string id;
        int estado;
        std::string cuerpo;
    } casos[] = {
        {"G00012", 200, R"({"texto": "completo"})"},
        {"G00013", 200, R"({"texto": "solo rápido"})"},
        {"G00014", 404, sin},
        {"g12", 404, sin},
        {"G12a", 404, sin},
        {"G", 404, sin},
        {"", 404, sin},
    };
    for (const auto& c : casos) {
        const auto r = pedir(ruta_pro_informe, {{"id", c.id}});
        EXPECT_EQ(r.estado, c.estado) << c.id;
        EXPECT_EQ(r.cuerpo, c.cuerpo) << c.id;
    }

    // Rewrites the same report each time and reads it back through the route, so each check sees
    // the text after cutting and decoding.
    const auto texto_de = [&](const std::string& contenido) {
        escribir(p / "G00020.txt", contenido);
        const auto r = pedir(ruta_pro_informe, {{"id", "G00020"}});
        EXPECT_EQ(r.estado, 200);
        return Json::parse(r.cuerpo)["texto"].get<std::string>();
    };
    // 60,001 characters lose their first one; the cut never splits "é".
    EXPECT_EQ(texto_de("x" + std::string(60000 / 2, 'a') + [] {
                  std::string s;
                  for (int i = 0; i < 30000; ++i) s += "é";
                  return s;
              }()).substr(0, 3),
              "aaa");
    const std::string largo = "b" + std::string(59999, 'a');
    EXPECT_EQ(texto_de("x" + largo), largo);
    // The limit counts characters: 60,001 of two bytes each are 120,002 bytes, and losing one
    // character removes exactly the first two.
    std::string dos_bytes;
    for (int i = 0; i < 60001; ++i) dos_bytes += "é";
    EXPECT_EQ(texto_de(dos_bytes), dos_bytes.substr(2));
    EXPECT_EQ(texto_de(std::string(59999, 'c')), std::string(59999, 'c'));
    // Each invalid byte becomes U+FFFD, including a lead byte cut off at the end of the text. The
    // literals are split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape.
    EXPECT_EQ(texto_de("a\xff" "b\xc3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace servidor

namespace servidor {
namespace {

// The page reaches the lists through the route table.
TEST(RutasListas, TablaEnviaLasListas) {
    Datos d;
    escribir(rutas::FLUJOS() / "oro.json", "{}");
    escribir(rutas::CARTERAS() / "b.json", R"({"ok": true})");
    // The expected values are computed while this table is built, so the files above must already
    // be written.
    const struct {
        const char* camino;
        Json esperado;
    } casos[] = {
        {"/api/pro", pro_lista()},
        {"/api/flujos", flujos_lista()},
        {"/api/carteras", carteras_lista()},
        {"/api/reto", Json::array()},
    };
    for (const auto& c : casos) {
        const Ruta* ruta = nullptr;
        for (const auto& r : RUTAS())
            if (r.camino == c.camino) ruta = &r;
        ASSERT_TRUE(ruta && ruta->manejar) << c.camino;
        EXPECT_FALSE(ruta->con_token) << c.camino;
        const auto r = ruta->manejar(Peticion{});
        EXPECT_EQ(r.estado, 200) << c.camino;
        // Compares parsed values, so differences in spacing between the response and a dump do not
        // matter.
        EXPECT_EQ(Json::parse(r.cuerpo), c.esperado) << c.camino;
    }
}

}  // namespace
}  // namespace servidor
