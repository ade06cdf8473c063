/*
 * Exercises the actions behind workflows, portfolios, hand-made strategies and the trade journal,
 * mostly by passing a JSON request to the dispatcher and then reading the files it wrote. Helpers
 * build valid requests, so that a table row states only what differs from a valid one. The tests
 * share folders on disk and task keys, which the fixture clears before and after. Several actions
 * refuse while a task or workflow is running, so the order of launching, waiting and deleting
 * state files decides which reply comes back.
 */
#include "server/acciones_usuario.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "paths/rutas.hpp"
#include "server/servidor.hpp"
#include "tasks/tareas.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Json j(const std::string& t) { return comun::leer_json(t); }
// A missing file reads as "<falta>", so an empty marker file can be told from none.
std::string bytes(const fs::path& p) { return comun::leer_texto(p).value_or("<falta>"); }
Resultado hacer(const std::string& peticion) { return accion(j(peticion)); }
std::string json(const Json& v) { return comun::escribir_json(v); }

// Returns the names in the order the object holds them, so comparing the result checks the order
// of the members as well as their presence.
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> v;
    for (const auto& [k, _] : o.items()) v.push_back(k);
    return v;
}

// Requests a stop and polls for up to 300 times 20 ms, about 6 seconds, then returns whether or
// not the task has ended.
void esperar_fin(const std::string& clave) {
    tareas::parar(clave);
    for (int i = 0; i < 300 && tareas::viva(clave); ++i) std::this_thread::sleep_for(20ms);
}

void escribir(const fs::path& p, const std::string& t) {
    fs::create_directories(p.parent_path());
    comun::escribir_atomico(p, t);
}

// A state file that the workflow list reads as running: this very process is alive.
void en_marcha_flujo(const std::string& nombre) {
    escribir(rutas::FLUJOS() / (nombre + ".estado.json"),
             R"({"en_marcha": true, "pid": )" + std::to_string(::getpid()) + "}");
}

// Clears workflows, portfolios and the journal around each test, so names such as "a" or "x" can
// be reused freely.
class AccionesUsuario : public ::testing::Test {
protected:
    void SetUp() override { limpiar(); }
    void TearDown() override {
        // The tasks end before the folders are removed, because a live one could still write into
        // them.
        for (const char* k : {"generar", "flujo", "cartera"}) esperar_fin(k);
        limpiar();
    }
    static void limpiar() {
        std::error_code ec;
        // These two folders are removed whole, so code under test must cope with their absence.
        // From the user folder only the journal is deleted, leaving anything else there alone.
        for (const auto& p : {rutas::FLUJOS(), rutas::CARTERAS()}) fs::remove_all(p, ec);
        fs::remove(rutas::USUARIO() / "reto.json", ec);
    }
};

// ---- Workflows -------------------------------------------------------------------------------

const char* const CONFIG_FLUJO = R"({"sim": "EURUSD", "piezas": ["rsi"]})";

// A save of workflow "t" with `extra` members laid over a valid one.
Resultado guardar(const std::string& extra, const std::string& nombre = "t", bool lanzar = false) {
    Json f = j(std::string(R"({"config": )") + CONFIG_FLUJO + R"(, "rondas": 2})");
    // The name is set before the patch, so `extra` can replace it too, as the row with a name made
    // only of signs does.
    f["nombre"] = nombre;
    // A merge patch joins nested objects, replaces arrays whole and treats null as "remove". Thus
    // {"config": {"sim": ""}} keeps the signals and changes only the market.
    f.merge_patch(j(extra));
    Json d = Json::object();
    d["accion"] = "flujo_guardar";
    d["flujo"] = f;
    // The member is added only when wanted, so ordinary saves test a request that lacks it.
    if (lanzar) d["lanzar"] = true;
    return accion(d);
}

Json definicion(const std::string& nombre = "t") { return j(bytes(rutas::FLUJOS() / (nombre + ".json"))); }

TEST_F(AccionesUsuario, FlujoGuardarEscribeLaDefinicion) {
    const auto r = hacer(R"({"accion": "flujo_guardar", "flujo": {"nombre": "Mi Flujo 1", "rondas": 2,
        "config": {"sim": "EURUSD", "fija": 3, "piezas": ["rsi"], "tf": "1h"}}})");
    EXPECT_TRUE(r.ok);
    // The name is reduced to lower case with underscores, and this reduced form serves as file
    // name, stored name and reply.
    EXPECT_EQ(r.texto, "Flujo «mi_flujo_1» guardado.");
    const Json def = definicion("mi_flujo_1");
    EXPECT_EQ(claves(def), (std::vector<std::string>{"nombre", "config", "minutos", "generaciones", "rondas", "finalistas",
                                                     "filtro", "exigir_estres", "robustez", "guardado"}));
    EXPECT_EQ(def["nombre"], "mi_flujo_1");
    // Known keys in the defaults' order, then the cleaning's ten where they were missing.
    EXPECT_EQ(claves(def["config"]),
              (std::vector<std::string>{"sim", "tf", "piezas", "min_sqn", "min_ret_dd", "min_estabilidad", "ranking",
                                        "fondeo_regla", "pesos", "entradas", "multi_tf", "min_ops", "poblacion"}));
    // Compared as text to show that the minutes are stored as a real number, while the counts
    // below are integers.
    EXPECT_EQ(json(def["minutos"]), "60.0");
    EXPECT_EQ(def["generaciones"], 0);
    EXPECT_EQ(def["rondas"], 2);
    EXPECT_EQ(def["finalistas"], 0);
    // No filter was sent, so this is the complete default. Two thresholds are null, meaning that
    // they are present but not set.
    EXPECT_EQ(json(def["filtro"]), R"({"min_ops": 30, "min_anual": 10, "min_pf": 1.3, "max_caida": -25, )"
                                   R"("min_sqn": null, "min_estabilidad": null, "top": 10})");
    EXPECT_EQ(def["exigir_estres"], false);
    EXPECT_EQ(def["robustez"], "rapida");
    // The save time changes with each run, so only its shape is checked.
    EXPECT_TRUE(std::regex_match(def["guardado"].get<std::string>(), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d)")));
}

TEST_F(AccionesUsuario, FlujoGuardarLimites) {
    struct Caso {
        const char* extra;    // members laid over a valid workflow
        const char* camino;   // JSON pointer into the definition
        const char* espera;   // its JSON
    };
    // Minutes stay within 5 and 1440, with 0 replaced by the default of 60, and "top" within 1 and
    // 50. A null in a merge patch removes the member, so the "max_caida" row exercises a missing
    // threshold, which takes the integer default -25. An empty "min_sqn" means no threshold, but 0
    // is a real one and stays 0.0. Text for "top" may carry decimals, "12.9" giving 12.
    const Caso casos[] = {
        {R"({"minutos": 0})", "/minutos", "60.0"},
        {R"({"minutos": 2})", "/minutos", "5.0"},
        {R"({"minutos": "5000"})", "/minutos", "1440.0"},
        {R"({"rondas": 300})", "/rondas", "100"},
        {R"({"finalistas": -4})", "/finalistas", "0"},
        {R"({"finalistas": "7"})", "/finalistas", "7"},
        {R"({"filtro": {"top": 0}})", "/filtro/top", "1"},
        {R"({"filtro": {"top": 80}})", "/filtro/top", "50"},
        {R"({"filtro": {"top": "12.9"}})", "/filtro/top", "12"},
        {R"({"filtro": {"min_ops": 12}})", "/filtro/min_ops", "30"},
        {R"({"filtro": {"min_ops": ""}})", "/filtro/min_ops", "30"},
        {R"({"filtro": {"min_ops": 45.5}})", "/filtro/min_ops", "45"},
        {R"({"filtro": {"min_anual": "12"}})", "/filtro/min_anual", "12.0"},
        {R"({"filtro": {"max_caida": null}})", "/filtro/max_caida", "-25"},
        {R"({"filtro": {"min_sqn": ""}})", "/filtro/min_sqn", "null"},
        {R"({"filtro": {"min_sqn": 0}})", "/filtro/min_sqn", "0.0"},
        {R"({"robustez": "total"})", "/robustez", R"("rapida")"},
        {R"({"robustez": "completa"})", "/robustez", R"("completa")"},
        {R"({"exigir_estres": "sí"})", "/exigir_estres", "true"},
    };
    for (const auto& c : casos) {
        const auto r = guardar(c.extra);
        EXPECT_TRUE(r.ok) << c.extra << " -> " << r.texto;
        // Looking the path up with at() on a temporary fails if the member is missing, where the
        // index operator could quietly create a null.
        EXPECT_EQ(json(definicion().at(Json::json_pointer(c.camino))), c.espera) << c.extra;
    }
}

TEST_F(AccionesUsuario, FlujoGuardarRechazaSinEscribir) {
    struct Caso {
        const char* extra;
        const char* texto;
    };
    // The rows also fix the order of the checks: an empty market or signal list is reported ahead
    // of a bad threshold. Not-a-number and infinite values are refused even though they parse as
    // decimals. Zero rounds with zero finalists is refused because nothing would ever end the
    // workflow.
    const Caso casos[] = {
        {R"({"nombre": " ¡¿?! "})", "Ponle un nombre al flujo."},
        // Before any cleaning: the bad threshold is not what is reported.
        {R"({"config": {"piezas": [], "min_sqn": "abc"}})", "Falta la configuración del panel izquierdo (mercado y señales)."},
        {R"({"config": {"sim": ""}})", "Falta la configuración del panel izquierdo (mercado y señales)."},
        {R"({"config": {"min_sqn": "abc"}})", "«min_sqn» tiene que ser un número."},
        {R"({"rondas": "2.5"})", "Algún número del flujo no es válido."},
        {R"({"minutos": "nan"})", "Algún número del flujo no es válido."},
        {R"({"minutos": "-inf"})", "Algún número del flujo no es válido."},
        {R"({"filtro": {"min_pf": "inf"}})", "Algún número del flujo no es válido."},
        {R"({"filtro": {"top": "diez"}})", "Algún número del flujo no es válido."},
        {R"({"rondas": 0, "finalistas": 0})", "Pon un número de rondas o de finalistas para que el flujo sepa cuándo parar."},
    };
    for (const auto& c : casos) {
        const auto r = guardar(c.extra);
        EXPECT_FALSE(r.ok) << c.extra;
        EXPECT_EQ(r.texto, c.texto) << c.extra;
    }
    // Checked once after the loop, since a single row that wrote would leave the file behind.
    EXPECT_FALSE(fs::exists(rutas::FLUJOS() / "t.json"));

    ASSERT_TRUE(guardar(R"({"rondas": 3})").ok);
    const std::string antes = bytes(rutas::FLUJOS() / "t.json");
    // The save was accepted a moment ago, so the refusal that follows comes from the running state
    // alone, and the definition must keep its bytes.
    en_marcha_flujo("t");
    EXPECT_EQ(guardar("{}").texto, "Ese flujo está en marcha: páralo antes de cambiarlo.");
    EXPECT_EQ(bytes(rutas::FLUJOS() / "t.json"), antes);
    // With "lanzar" while another workflow runs: written, and the launch's refusal is the reply.
    const auto r = guardar(R"({"rondas": 4})", "otro", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, "Ya hay un flujo en marcha: solo uno a la vez.");
    // The launch was refused, but the definition written before it stays, so the user's changes
    // are not lost.
    EXPECT_EQ(definicion("otro")["rondas"], 4);
}

TEST_F(AccionesUsuario, FlujoLanzar) {
    EXPECT_EQ(hacer(R"({"accion": "flujo_lanzar", "nombre": "a"})").texto, "Flujo no encontrado.");
    ASSERT_TRUE(guardar("{}", "a").ok);
    ASSERT_TRUE(guardar("{}", "b").ok);
    // The limit is one workflow overall: another one running blocks the launch of "a", and so does
    // "a" itself.
    for (const char* corriendo : {"b", "a"}) {
        en_marcha_flujo(corriendo);
        EXPECT_EQ(hacer(R"({"accion": "flujo_lanzar", "nombre": "a"})").texto,
                  "Ya hay un flujo en marcha: solo uno a la vez.")
            << corriendo;
        // Removed so that the next pass, and the generator check after the loop, are not answered
        // by this state file.
        fs::remove(rutas::FLUJOS() / (std::string(corriendo) + ".estado.json"));
    }
    // A generator started on its own also blocks a workflow, and has its own refusal text.
    tareas::lanzar("generar", "generador", {});
    EXPECT_EQ(hacer(R"({"accion": "flujo_lanzar", "nombre": "a"})").texto,
              "El generador está en marcha con otra búsqueda: páralo antes de lanzar el flujo.");
    esperar_fin("generar");

    // Two runs, one log: the second run's output follows the first's.
    const fs::path log = rutas::FLUJOS() / "a.log";
    for (int corrida = 1; corrida <= 2; ++corrida) {
        // The name is normalised on launch as it is on saving, so " A " finds the workflow "a".
        const auto r = hacer(R"({"accion": "flujo_lanzar", "nombre": " A "})");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.texto, "Flujo «a» en marcha.");
        // This waits without asking for a stop, because the run has to finish by itself and leave
        // its output in the log.
        for (int i = 0; i < 300 && tareas::viva("flujo"); ++i) std::this_thread::sleep_for(20ms);
    }
    const std::string texto = bytes(log);
    const auto primera = texto.find("corrida de a\n");
    ASSERT_NE(primera, std::string::npos) << texto;
    // The search resumes one character past the first match, so only a second occurrence can
    // satisfy it. A log truncated at each launch would hold just one.
    EXPECT_NE(texto.find("corrida de a\n", primera + 1), std::string::npos) << texto;
    // The output goes to the workflow's own log and not to the general log named after the task
    // key.
    EXPECT_FALSE(fs::exists(rutas::REGISTROS() / "flujo.log"));
}

TEST_F(AccionesUsuario, FlujoPararYBorrar) {
    ASSERT_TRUE(guardar("{}", "a").ok);
    const char* parar = R"({"accion": "flujo_parar", "nombre": "a"})";
    // Asking twice must give the same answer, and the workflow does not have to be running: the
    // request only leaves an empty marker.
    for (int vez = 0; vez < 2; ++vez) {
        const auto r = hacer(parar);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.texto, "El flujo se detendrá al acabar el paso en curso (el generador, al acabar la generación).");
        EXPECT_EQ(bytes(rutas::FLUJOS() / "a.parar"), "");
    }
    // A name that is no workflow leaves no marker behind.
    for (const char* otro : {R"({"accion": "flujo_parar", "nombre": "zz"})", R"({"accion": "flujo_parar", "nombre": ""})",
                             R"({"accion": "flujo_parar", "nombre": "/"})", R"({"accion": "flujo_parar"})"}) {
        SCOPED_TRACE(otro);
        const auto r = hacer(otro);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, "Flujo no encontrado.");
    }
    EXPECT_FALSE(fs::exists(rutas::FLUJOS() / "zz.parar"));
    // A name that is empty or reduces to nothing would otherwise produce a marker with only the
    // extension.
    EXPECT_FALSE(fs::exists(rutas::FLUJOS() / ".parar"));

    EXPECT_EQ(hacer(R"({"accion": "flujo_borrar", "nombre": "zz"})").texto, "Flujo no encontrado.");
    // The name "ab" starts with "a", so its files would be caught if deletion matched by prefix.
    ASSERT_TRUE(guardar("{}", "ab").ok);
    escribir(rutas::FLUJOS() / "a.log", "x");
    escribir(rutas::FLUJOS() / "ab.log", "x");
    en_marcha_flujo("a");
    const auto r = hacer(R"({"accion": "flujo_borrar", "nombre": "a"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, "Páralo antes de borrarlo.");
    // A refused deletion must be complete: none of the four files may go, including the marker
    // left by the stop requests above.
    for (const char* f : {"a.json", "a.estado.json", "a.log", "a.parar"}) EXPECT_TRUE(fs::exists(rutas::FLUJOS() / f)) << f;

    // The state now says that the workflow is not running, which is enough to allow the deletion.
    escribir(rutas::FLUJOS() / "a.estado.json", R"({"en_marcha": false})");
    EXPECT_EQ(hacer(R"({"accion": "flujo_borrar", "nombre": "a"})").texto,
              "Flujo «a» borrado (las estrategias y sus resultados se quedan).");
    std::vector<std::string> quedan;
    for (const auto& e : fs::directory_iterator(rutas::FLUJOS())) quedan.push_back(e.path().filename().string());
    std::sort(quedan.begin(), quedan.end());
    // Everything belonging to "a" is gone, including its log, state and marker, while the files of
    // "ab" survive.
    EXPECT_EQ(quedan, (std::vector<std::string>{"ab.json", "ab.log"}));
}

// ---- Portfolios ------------------------------------------------------------------------------

Json peticion_cartera(const std::string& nombre = "x") { return j(bytes(rutas::CARTERAS() / (nombre + ".peticion.json"))); }

Resultado construir(const std::string& peticion, const char* nombre = "x") {
    Json d = Json::object();
    d["accion"] = "cartera_construir";
    // A null name leaves the member out, which is how a request without a name is made.
    if (nombre) d["nombre"] = nombre;
    d["peticion"] = j(peticion);
    return accion(d);
}

TEST_F(AccionesUsuario, CarteraConstruir) {
    // Only texts of G plus digits pass as ids, in either case, so "12", "X3", "G" and the number
    // 45 are dropped and "g7" becomes G7. Compulsory ids are normalised in the same way, lose
    // their repeats and must be among the chosen ids, so G9 falls out.
    auto r = construir(R"({"ids": ["G12", "g7", "12", "X3", "G", 45, "G5"], "obligatorias": ["g7", "G7", "G9"],
                           "objetivo": "Sharpe", "pesos": "volatilidad"})",
                       "Mi Cartera 1!");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texto, "Construyendo la cartera «mi_cartera_1»: unos segundos (la primera vez, hasta un par de minutos).");
    // The written request shows the defaults filled in, at most 4 strategies and a correlation
    // limit of 0.5, and the objective in lower case.
    EXPECT_EQ(json(peticion_cartera("mi_cartera_1")),
              R"({"ids": ["G12", "G7", "G5"], "max_n": 4, "max_corr": 0.5, "objetivo": "sharpe", )"
              R"("pesos": "volatilidad", "obligatorias": ["G7"]})");
    const auto tarea = tareas::info("cartera");
    ASSERT_TRUE(tarea);
    // The task receives the request file first and the result file second; this order is the
    // contract with the program that builds the portfolio.
    EXPECT_EQ((*tarea)["args"], (Json{(rutas::CARTERAS() / "mi_cartera_1.peticion.json").string(),
                                      (rutas::CARTERAS() / "mi_cartera_1.json").string()}));
    r = construir(R"({"ids": ["G1", "G2"]})", "otra");
    EXPECT_EQ(r.texto, "Ya se está construyendo una cartera: espera a que acabe.");
    // The refusal comes before anything is written, so a waiting request cannot leave files
    // behind.
    EXPECT_FALSE(fs::exists(rutas::CARTERAS() / "otra.peticion.json"));
    esperar_fin("cartera");

    // The minimum of two counts entries, so the same id twice is accepted. With no name given, one
    // is made from "cartera_" and two groups of four digits.
    r = construir(R"({"ids": ["G1", "G1"]})", nullptr);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(std::regex_search(r.texto, std::regex("«cartera_\\d{4}_\\d{4}»"))) << r.texto;
    esperar_fin("cartera");
}

TEST_F(AccionesUsuario, CarteraNumerosYRechazos) {
    struct Caso {
        const char* peticion;
        const char* miembro;  // member of the request file, or null for a refusal
        const char* espera;   // its JSON, or the refusal
    };
    // The size is held between 2 and 10 and the correlation between -1 and 1. Zero means different
    // things: as a size it takes the default 4, as a correlation it is kept. The text "nan" ends
    // as 1.0, while null and a decimal comma are refused. Ids given as one text, "G1G2", do not
    // count as a list.
    const Caso casos[] = {
        {R"({"max_n": 1})", "max_n", "2"},
        {R"({"max_n": 25})", "max_n", "10"},
        {R"({"max_n": 7.9})", "max_n", "7"},
        {R"({"max_n": "7"})", "max_n", "7"},
        {R"({"max_n": 0})", "max_n", "4"},
        {R"({"max_n": "7.5"})", nullptr, "Algún número no es válido."},
        {R"({"max_n": "siete"})", nullptr, "Algún número no es válido."},
        {R"({"max_corr": 0})", "max_corr", "0.0"},
        {R"({"max_corr": 3})", "max_corr", "1.0"},
        {R"({"max_corr": -2})", "max_corr", "-1.0"},
        {R"({"max_corr": "nan"})", "max_corr", "1.0"},
        {R"({"max_corr": null})", nullptr, "Algún número no es válido."},
        {R"({"max_corr": "0,4"})", nullptr, "Algún número no es válido."},
        {R"({"objetivo": "ret_dd"})", "objetivo", R"("ret_dd")"},
        {R"({"ids": ["G1"]})", nullptr, "Elige al menos dos estrategias."},
        {R"({"ids": "G1G2"})", nullptr, "Elige al menos dos estrategias."},
    };
    for (const auto& c : casos) {
        Json p = j(R"({"ids": ["G1", "G2"]})");
        p.merge_patch(j(c.peticion));
        // The merge patch has just removed the member because null means deletion there. It is put
        // back by hand so that the request really carries a null.
        if (j(c.peticion).contains("max_corr") && j(c.peticion)["max_corr"].is_null()) p["max_corr"] = nullptr;
        const auto r = construir(json(p));
        if (c.miembro) {
            EXPECT_TRUE(r.ok) << c.peticion << " -> " << r.texto;
            EXPECT_EQ(json(peticion_cartera()[c.miembro]), c.espera) << c.peticion;
            // A build still running would turn the next row into a refusal.
            esperar_fin("cartera");
        } else {
            EXPECT_FALSE(r.ok) << c.peticion;
            EXPECT_EQ(r.texto, c.espera) << c.peticion;
            EXPECT_FALSE(fs::exists(rutas::CARTERAS() / "x.peticion.json")) << c.peticion;
            EXPECT_FALSE(tareas::viva("cartera")) << c.peticion;
        }
        // Cleared after each row, so the check that a refusal wrote nothing is not misled by an
        // earlier accepted row.
        fs::remove(rutas::CARTERAS() / "x.peticion.json");
    }
}

TEST_F(AccionesUsuario, CarteraBorrar) {
    // "xy.json" shares a prefix with the portfolio to delete, and the series cache shares its
    // folder. Neither may be touched.
    for (const char* f : {"x.json", "x.peticion.json", "xy.json", "series_cache.json"}) escribir(rutas::CARTERAS() / f, "{}");
    // The second pass finds no files and must still succeed, so deleting is repeatable.
    for (int vez = 0; vez < 2; ++vez) {
        const auto r = hacer(R"({"accion": "cartera_borrar", "nombre": "X"})");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.texto, "Cartera «x» borrada.");
    }
    EXPECT_FALSE(fs::exists(rutas::CARTERAS() / "x.json"));
    EXPECT_FALSE(fs::exists(rutas::CARTERAS() / "x.peticion.json"));
    EXPECT_TRUE(fs::exists(rutas::CARTERAS() / "xy.json"));
    EXPECT_TRUE(fs::exists(rutas::CARTERAS() / "series_cache.json"));
}

// ---- Hand-made strategies --------------------------------------------------------------------

TEST(ConfigEditor, ClavesYLado) {
    struct Caso {
        const char* config;
        const char* espera;  // the editor configuration's JSON
    };
    // The side ends as 1 or -1: a number is cut to an integer first, so 0.7 becomes 0 and then -1,
    // while 2 becomes 1 and a missing side counts as 1. Unknown keys go, and the rest come out in
    // a fixed order with the side last, whatever order was sent.
    const Caso casos[] = {
        {R"({"lado": 2, "tf": "1h", "sim": "EURUSD", "fija": 1})", R"({"sim": "EURUSD", "tf": "1h", "lado": 1})"},
        {R"({"sim": "EURUSD", "tf": "1h", "lado": 0})", R"({"sim": "EURUSD", "tf": "1h", "lado": -1})"},
        {R"({"sim": "EURUSD", "tf": "1h", "lado": -3})", R"({"sim": "EURUSD", "tf": "1h", "lado": -1})"},
        {R"({"sim": "EURUSD", "tf": "1h", "lado": "-1"})", R"({"sim": "EURUSD", "tf": "1h", "lado": -1})"},
        {R"({"sim": "EURUSD", "tf": "1h", "lado": 0.7})", R"({"sim": "EURUSD", "tf": "1h", "lado": -1})"},
        {R"({"riesgo_pct": 2.5, "sim": "EURUSD", "tf": "1h"})", R"({"sim": "EURUSD", "tf": "1h", "riesgo_pct": 2.5, "lado": 1})"},
    };
    for (const auto& c : casos) {
        Json d = Json::object();
        d["config"] = j(c.config);
        const auto cfg = config_editor(d);
        ASSERT_TRUE(cfg) << c.config;
        EXPECT_EQ(json(*cfg), c.espera) << c.config;
    }
    Json d = j(R"({"config": {"sim": "EURUSD", "tf": "1h", "lado": "1.5"}})");
    // Text with decimals is not cut as a number would be; it raises an error and gives no
    // configuration.
    EXPECT_THROW(config_editor(d), comun::ErrorValor);
}

TEST_F(AccionesUsuario, EditorProbarYGuardar) {
    // No "tf", or an empty one: refused before the side (a bad one here) or the generator is looked at.
    tareas::lanzar("generar", "generador", {});
    // Both actions share this check. The generator is running and the side is unreadable, so only
    // a check made first can give this reply.
    for (const char* accion : {"editor_probar", "editor_guardar"})
        for (const char* config : {R"({"sim": "EURUSD", "lado": "x"})", R"({"sim": "EURUSD", "tf": "", "lado": "x"})"}) {
            const auto r = hacer(std::string(R"({"accion": ")") + accion + R"(", "config": )" + config + "}");
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.texto, "Elige mercado y temporalidad en el panel izquierdo.") << accion << config;
        }
    // With a timeframe present the request gets as far as reading the side, which fails with an
    // exception and not with a refusal text.
    EXPECT_THROW(hacer(R"({"accion": "editor_probar", "config": {"sim": "EURUSD", "tf": "1h", "lado": "1.5"}})"),
                 comun::Error);

    // The market has no data, which separates the two modes: describing the rules needs none, a
    // real test does. Its non-ASCII name also checks how the text is written.
    const std::string pedida = R"({"config": {"clase": "forex", "sim": "ÑU", "tf": "1h"},
        "gen": {"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 2, "barras": 20, "salida": "fija", "tp": 2}})";
    // Testing is allowed while the generator runs; only the rules, or a run on a market without data.
    struct Caso {
        const char* solo;
        bool solo_reglas;
    };
    // The switch follows truthiness: non-empty text and 1 ask for the rules only, while 0 and
    // empty text ask for the run.
    for (const Caso& c : {Caso{R"("sí")", true}, Caso{"1", true}, Caso{"0", false}, Caso{R"("")", false}}) {
        Json d = j(pedida);
        d["accion"] = "editor_probar";
        d["solo_reglas"] = j(c.solo);
        const auto r = accion(d);
        // The reply text is itself a JSON document, so it is parsed a second time before its
        // members can be checked.
        const Json dentro = j(r.texto);
        EXPECT_EQ(r.ok, c.solo_reglas) << c.solo;
        if (c.solo_reglas) {
            EXPECT_EQ(claves(dentro), (std::vector<std::string>{"ok", "reglas", "gen"})) << c.solo;
        } else {
            // Non-ASCII text stays unescaped in the inner text.
            EXPECT_EQ(r.texto, R"({"ok": false, "texto": "ÑU no tiene datos en 1h."})") << c.solo;
        }
    }
    Json d = j(pedida);
    d["accion"] = "editor_guardar";
    // Unlike testing, saving is refused while the generator is alive.
    EXPECT_EQ(accion(d).texto, "El generador está en marcha: páralo antes de guardar a mano (los dos escriben en el banco).");
    esperar_fin("generar");
    // The same request now gets past the generator check and stops at the missing data, this time
    // as plain text and not as inner JSON.
    const auto r = accion(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, "ÑU no tiene datos en 1h.");
}

// ---- Trade journal ---------------------------------------------------------------------------

fs::path reto() { return rutas::USUARIO() / "reto.json"; }
Json leer_reto() { return j(bytes(reto())); }

// The operation is spliced in as raw JSON, so a case can send any type, including null or a
// boolean.
Resultado anadir(const std::string& op) { return hacer(R"({"accion": "reto_anadir", "op": )" + op + "}"); }

TEST_F(AccionesUsuario, RetoOperacionVacia) {
    // An operation with no members is valid, and it must be stored with the full set of members so
    // that readers never meet a missing one.
    const auto r = anadir("{}");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texto, "Operación 1 de 20 guardada.");
    const Json t = leer_reto().at(0);
    EXPECT_EQ(claves(t), (std::vector<std::string>{"fecha", "activo", "senal", "lado", "entrada", "stop", "objetivo",
                                                   "salida", "R", "plan", "emocion", "nota", "estrategia", "id", "origen"}));
    for (const char* k : {"fecha", "activo", "senal", "lado", "plan", "nota", "estrategia"}) EXPECT_EQ(t[k], "") << k;
    // Prices and R are null when absent, not zero, so an unfilled price cannot be taken for a real
    // one.
    for (const char* k : {"entrada", "stop", "objetivo", "salida", "R"}) EXPECT_TRUE(t[k].is_null()) << k;
    EXPECT_EQ(t["emocion"], 3);
    EXPECT_EQ(t["origen"], "a mano");
    EXPECT_TRUE(std::regex_match(t["id"].get<std::string>(), std::regex("[0-9a-f]{8}")));
    ASSERT_TRUE(anadir("{}").ok);
    // Deletion goes by id, so two otherwise identical operations need different ones.
    EXPECT_NE(leer_reto()[1]["id"], t["id"]);
}

TEST_F(AccionesUsuario, RetoPreciosYR) {
    struct Caso {
        const char* op;
        const char* espera;  // entrada, stop, salida and R as JSON
    };
    // R is (exit - entry) / (entry - stop), and its sign needs no side: with entry 100, stop 105
    // and exit 90 it is -10 / -5 = 2. It stays null when entry equals stop, when the stop is 0 or
    // when the exit is blank. An R given by the user wins over the computed one: the -1 row would
    // otherwise give 2.
    const Caso casos[] = {
        {R"({"entrada": "1,25", "stop": "1,20", "salida": "1,35"})", "[1.25, 1.2, 1.35, 2.0]"},
        {R"({"entrada": 100, "stop": 105, "salida": 90})", "[100.0, 105.0, 90.0, 2.0]"},
        {R"({"entrada": 100, "stop": 105, "salida": 110})", "[100.0, 105.0, 110.0, -2.0]"},
        {R"({"entrada": 100, "stop": 100, "salida": 110})", "[100.0, 100.0, 110.0, null]"},
        {R"({"entrada": 100, "stop": 0, "salida": 110})", "[100.0, 0.0, 110.0, null]"},
        {R"({"entrada": 100, "stop": 95, "salida": "  "})", "[100.0, 95.0, null, null]"},
        {R"({"entrada": 100, "stop": 95, "salida": 110, "R": "-1"})", "[100.0, 95.0, 110.0, -1.0]"},
        {R"({"entrada": " 1.5 ", "stop": 1, "salida": 2})", "[1.5, 1.0, 2.0, 1.0]"},
    };
    for (const auto& c : casos) {
        // Each row starts a new journal, so the first entry is the one just added.
        fs::remove(reto());
        ASSERT_TRUE(anadir(c.op).ok) << c.op;
        const Json t = leer_reto().at(0);
        EXPECT_EQ(json(Json{t["entrada"], t["stop"], t["salida"], t["R"]}), c.espera) << c.op;
    }
}

TEST_F(AccionesUsuario, RetoRechazosNoTocanElDiario) {
    // One valid entry is stored first, so that a refusal has something it could damage.
    ASSERT_TRUE(anadir(R"({"nota": "primera"})").ok);
    const std::string antes = bytes(reto());
    struct Caso {
        const char* op;
        const char* texto;
    };
    // Fields are checked in order, so the bad stop is reported and not the bad exit. An explicit
    // null for R is refused although leaving R out is fine, and true is not taken as 1.
    for (const Caso& c : {Caso{R"({"objetivo": "abc"})", "«objetivo» tiene que ser un número."},
                          Caso{R"({"stop": "1.000,5", "salida": "x"})", "«stop» tiene que ser un número."},
                          Caso{R"({"R": null})", "«R» tiene que ser un número."},
                          Caso{R"({"entrada": true})", "«entrada» tiene que ser un número."}}) {
        const auto r = anadir(c.op);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, c.texto) << c.op;
    }
    EXPECT_EQ(bytes(reto()), antes);
}

TEST_F(AccionesUsuario, RetoEmocionYTextos) {
    struct Caso {
        const char* emocion;
        int espera;
    };
    // The scale runs from 1 to 5: 9 becomes 5 and -2 becomes 1, but 0 counts as not given and
    // takes the middle value 3. The number 4.7 is cut to 4, whereas the text "4.7" is not a whole
    // number and falls back to 3.
    for (const Caso& c : {Caso{"9", 5}, Caso{"-2", 1}, Caso{R"("4")", 4}, Caso{R"(" 2 ")", 2}, Caso{R"("mucha")", 3},
                          Caso{"0", 3}, Caso{"null", 3}, Caso{"4.7", 4}, Caso{R"("4.7")", 3}}) {
        fs::remove(reto());
        ASSERT_TRUE(anadir(std::string(R"({"emocion": )") + c.emocion + "}").ok) << c.emocion;
        EXPECT_EQ(leer_reto()[0]["emocion"], c.espera) << c.emocion;
    }
    // A value of the wrong kind is an error, in contrast to unreadable text, which quietly takes
    // the default.
    EXPECT_THROW(anadir(R"({"emocion": [4]})"), comun::Error);

    fs::remove(reto());
    // Each letter takes two bytes in UTF-8, so a limit counted in bytes would give a different
    // length from one counted in characters.
    std::string larga;
    for (int i = 0; i < 400; ++i) larga += "ñ";
    Json op = Json::object();
    op["fecha"] = larga;
    op["activo"] = 7;
    Json d = Json::object();
    d["accion"] = "reto_anadir";
    d["op"] = op;
    ASSERT_TRUE(accion(d).ok);
    const Json t = leer_reto()[0];
    EXPECT_EQ(t["fecha"], larga.substr(0, 600));  // 300 characters of two bytes
    // A number sent for a text field is stored as its text.
    EXPECT_EQ(t["activo"], "7");
}

TEST_F(AccionesUsuario, RetoCuentaYBorra) {
    // Stops one short of 20, so the next two replies fall on either side of the point where the
    // wording changes.
    for (int i = 1; i <= 19; ++i) ASSERT_TRUE(anadir("{}").ok);
    EXPECT_EQ(anadir("{}").texto, "Operación 20 de 20 guardada.");
    EXPECT_EQ(anadir("{}").texto, "Operación 21 guardada (el reto cuenta las 20 primeras).");

    const std::string antes = bytes(reto());
    // An unknown id and no id at all get the same refusal, and the journal is not rewritten.
    for (const char* p : {R"({"accion": "reto_borrar", "id": "no-esta"})", R"({"accion": "reto_borrar"})"}) {
        const auto r = hacer(p);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, "No encontrada.");
        EXPECT_EQ(bytes(reto()), antes);
    }
    // Taken from the middle of the journal, so a deletion that simply removed the first or last
    // entry would be noticed.
    const Json id = leer_reto()[4]["id"];
    Json d = Json::object();
    d["accion"] = "reto_borrar";
    d["id"] = id;
    const auto r = accion(d);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texto, "Operación borrada.");
    const Json quedan = leer_reto();
    // Of the 21 operations stored, exactly one is gone.
    EXPECT_EQ(quedan.size(), 20u);
    for (const auto& t : quedan) EXPECT_NE(t["id"], id);
}

// Adding an entry reads the journal, extends it and writes it back. If two requests overlapped
// there, one entry would overwrite the other and the count would fall below 20.
TEST_F(AccionesUsuario, RetoCambiosALaVez) {
    std::vector<std::thread> hilos;
    for (int i = 0; i < 20; ++i) hilos.emplace_back([] { anadir(R"({"nota": "a la vez"})"); });
    // The journal is read only after the threads have joined, when no addition is still pending.
    for (auto& h : hilos) h.join();
    EXPECT_EQ(leer_reto().size(), 20u);
}

TEST_F(AccionesUsuario, RetoDanadoSeQueda) {
    // The first text is cut short and does not parse; the second is valid JSON but an object where
    // a list is expected. Both count as damage.
    for (const char* danado : {"[{\"id\": \"ab\"", "{\"id\": \"ab\"}"}) {
        escribir(reto(), danado);
        for (const char* p : {R"({"accion": "reto_anadir", "op": {}})", R"({"accion": "reto_borrar", "id": "ab"})"}) {
            const auto r = hacer(p);
            EXPECT_FALSE(r.ok);
            // The reply names the file so that the user can find it. The content is left as it
            // was, because writing a new journal over it would destroy whatever can still be
            // recovered by hand.
            EXPECT_NE(r.texto.find(reto().string()), std::string::npos) << r.texto;
            EXPECT_NE(r.texto.find("dañado"), std::string::npos) << r.texto;
            EXPECT_EQ(bytes(reto()), danado);
        }
    }
}

}  // namespace
}  // namespace servidor
