// Host of the browser walk: the program's server with test tasks in place of the generator
// and the robustness study, and fakes for its neighbouring modules (catalogue, imports, export).
//   anfitrion --fixtura [N]    writes the walk's data folder (ORVANTA_DATOS), its bank N entries long
//                              (4 when not given)
//   anfitrion --resultados     adds the result views' data to it
//   anfitrion --puerto N       serves the page there
//   anfitrion --tarea X ...    runs test task X (started by the server as this same program)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/archivos.hpp"
#include "common/entradas.hpp"
#include "common/json.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "download/modulo.hpp"
#include "engine/constantes.hpp"
#include "export/exportar.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/genoma/reglas.hpp"
#include "paths/rutas.hpp"
#include "server/origenes.hpp"
#include "server/servidor.hpp"
#include "tasks/tareas.hpp"
#include "testing/velas.hpp"

namespace {

namespace fs = std::filesystem;
using comun::Json;
using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Local time as the generator writes it.
std::string ahora_texto() { return comun::hora_local_texto(std::time(nullptr), "%d/%m/%Y %H:%M"); }

// The generator: one generation every 600 ms, with its near miss, until the configured count
// or the stop marker.
int generador_prueba(const Args& a) {
    if (!a.empty()) {
        // examen, reserva or the examiner keep-alive: a while of work, nothing written.
        std::this_thread::sleep_for(a[0] == "examinador" ? 120s : 3s);
        return 0;
    }
    const Json cfg = comun::leer_json_o(generador::CONFIG(), Json::object());
    const int total = cfg.value("generaciones", 0);
    const int poblacion = cfg.value("poblacion", 150);
    Json e = Json::object();
    e["en_marcha"] = true;
    e["config"] = cfg;
    e["generacion"] = 0;
    e["evaluadas"] = 0;
    e["inicio"] = ahora_texto();
    e["mejor"] = Json::array();
    e["media"] = Json::array();
    e["error"] = nullptr;
    e["cerca"] = nullptr;
    for (int g = 1; total == 0 || g <= total; ++g) {
        std::this_thread::sleep_for(600ms);
        e["generacion"] = g;
        e["evaluadas"] = g * poblacion;
        e["mejor"].push_back(10.0 + g);
        e["media"].push_back(1.0 + g / 2.0);
        e["cerca"] = Json{{"distancia", 0.11},
                          {"anual", 9.99},
                          {"pf", 1.21},
                          {"caida", -12.5},
                          {"ops", 41},
                          {"fallos", Json::array({Json::array({"rentabilidad anual", 9.99, 10.0}),
                                                  Json::array({"factor de beneficio", 1.21, 1.3})})}};
        e["hora"] = ahora_texto();
        comun::escribir_archivo_json(generador::ESTADO(), e);
        if (fs::exists(generador::PARAR())) break;
    }
    e["en_marcha"] = false;
    e["fin"] = ahora_texto();
    comun::escribir_archivo_json(generador::ESTADO(), e);
    return 0;
}

// The robustness study: its report lines, one every 400 ms, on standard output.
int robustez_prueba(const Args& a) {
    const std::string id = a.empty() ? "?" : a[0];
    const char* lineas[] = {"Optimizador: 12 combinaciones", "Paso adelante: 6 ventanas", "Permutación: 200 rondas",
                            "Monte Carlo: 1000 simulaciones", "Veredicto: DUDOSA"};
    std::printf("Robustez profesional de %s\n", id.c_str());
    std::fflush(stdout);
    for (const char* l : lineas) {
        std::this_thread::sleep_for(400ms);
        std::printf("%s\n", l);
        std::fflush(stdout);
    }
    return 0;
}

// A download of three series, one every 700 ms, its progress in the download status file; the
// last one fails.
int descargar_prueba(const Args&) {
    Json e = Json{{"en_marcha", true}, {"total", 3}, {"hechos", 0}, {"actual", "prueba:GBPUSD"}, {"errores", Json::array()}};
    for (int i = 1; i <= 3; ++i) {
        std::this_thread::sleep_for(700ms);
        e["hechos"] = i;
        comun::escribir_archivo_json(servidor::ORIGENES().estado(), e);
    }
    e["en_marcha"] = false;
    e["actual"] = "";
    e["errores"] = Json::array({"duka:forex:GBPUSD:1h: No hay conexión con Dukascopy: <b>sin red</b>"});
    comun::escribir_archivo_json(servidor::ORIGENES().estado(), e);
    return 0;
}

// The portfolio builder: the first strategy asked for goes in alone, the others are left out by
// their weekly correlation with it, as a build that finds no strategy to add writes it.
int cartera_prueba(const Args& a) {
    if (a.size() < 2) return 1;
    const Json p = comun::leer_json_o(a[0], Json::object());
    const Json ids = comun::valor_o(p, "ids", Json::array());
    if (!ids.is_array() || ids.empty()) return 1;
    const std::string primera = ids[0].get<std::string>();
    Json corr = Json::object(), solas = Json::object();
    for (const auto& x : ids) {
        for (const auto& y : ids) corr[x.get<std::string>()][y.get<std::string>()] = x == y ? 1.0 : 0.83;
        solas[x.get<std::string>()] = Json{{"anual", 6.2}, {"caida", -5.45}, {"sharpe", 1.28}};
    }
    const Json medidas = Json{{"anual", 6.2}, {"caida", -5.45}, {"sharpe", 1.28}, {"ret_dd", 1.14}};
    Json r = Json{{"ok", true}, {"hora", ahora_texto()}, {"desde", "2016-01-04"}, {"hasta", "2016-09-30"}, {"dias", 270},
                  {"objetivo", "sharpe"}, {"pesos_modo", comun::valor_o(p, "pesos", "iguales")}, {"max_corr", comun::valor_o(p, "max_corr", 0.5)},
                  {"elegidas", Json::array({primera})}, {"pesos", Json{{primera, 1.0}}}, {"cartera", medidas}, {"solas", solas},
                  {"pasos", Json::array({Json{{"entra", primera}}})}, {"corr_semanal", corr}, {"corr_diaria", corr},
                  {"curva", Json::array({0.0, 0.8, 2.1})}, {"curvas", Json{{primera, Json::array({0.0, 0.8, 2.1})}}},
                  {"fechas", Json::array({"2016-01-04", "2016-05-02", "2016-09-30"})}, {"errores", Json::object()},
                  {"cortes", Json::object()}, {"segundos", 0.1},
                  {"texto", "1 estrategia · Sharpe de la cartera 1.28 frente a 1.28 de la mejor sola (" + primera +
                                ") · caída -5.45 % · periodo común 2016-01-04 → 2016-09-30"},
                  {"peticion", p}};
    comun::escribir_archivo_json(a[1], r);
    return 0;
}

void registrar_entradas() {
    comun::registrar_entrada("generador", generador_prueba);
    comun::registrar_entrada("robustez", robustez_prueba);
    comun::registrar_entrada("descargar", descargar_prueba);
    comun::registrar_entrada("cartera", cartera_prueba);
}

// The Expert Advisor export: one file of code.
Json exportar_prueba(const Json& e) {
    const std::string id = e.value("id", "");
    const std::string codigo = "// Orvanta " + id + "\r\nvoid OnTick() {}\r\n";
    const std::string nombre = "Orvanta_" + id + ".mq5";
    return Json{{"ok", true},
                {"texto", "Exportada."},
                {"nombre", nombre},
                {"codigo", codigo},
                {"archivos", Json::array({Json{{"nombre", nombre}, {"codigo", codigo}}})}};
}

void conectar_servidor() {
    auto& v = servidor::VECINOS();
    // Two exam-approved strategies to build a portfolio from.
    v.candidatas = [] {
        Json l = Json::array();
        for (const char* id : {"G00001", "G00003"})
            l.push_back(Json{{"id", id}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1}, {"regla", "RSI"},
                             {"ciegas", Json{{"anual", 12.5}, {"pf", 1.5}, {"caida", -8.2}, {"ops", 40}}}});
        return l;
    };
    v.exportar_ea = exportar_prueba;
    v.negativa_ea = forjador::negativa;
    v.catalogo = [] { return Json::object(); };
    v.listado = [] { return Json::array(); };
    v.importar = [](std::string_view, const std::string&, const std::string& sim, const std::string&,
                    const std::string&) { return servidor::Resultado{false, sim + ": la importación de prueba no guarda nada."}; };

    // Data sources: a local search, a broker that answers after a short wait, a terminal with
    // two servers whose import writes down the clocks it was given.
    auto& o = servidor::ORIGENES();
    const auto valido = o.id_valido;
    o.id_valido = [valido](std::string_view i) { return i.starts_with("prueba:") || valido(i); };
    // A search whose outside sources give no answer: the list holds the local hit alone.
    o.buscar = [](const std::string&, const servidor::ParesMercado&) {
        return servidor::Origenes::Busqueda{
            Json::array({Json{{"ids", Json::array({"duka:forex:GBPUSD:1h"})}, {"clase", "forex"}, {"sim", "GBPUSD"}, {"fuente", "duka"},
                              {"origen", "catálogo"}, {"nombre", "<img src=x onerror=\"window.__xss=5\"> & Libra"}}}),
            {"Binance", "Yahoo"}};
    };
    o.corredor = [](const std::vector<std::string>& a) {
        std::this_thread::sleep_for(2s);
        if (!a.empty() && a[0] == "probar") return Json{{"ok", true}, {"texto", "Conectado con el corredor en el puerto " + a[1] + "."}};
        return Json{{"ok", true},
                    {"resultados", Json::array({Json{{"simbolo", "<img src=x onerror=\"window.__xss=6\"> & IB"}, {"tipo", "STK"}}})}};
    };
    o.instalaciones = [] { return std::vector<std::string>{(rutas::USUARIO() / "mt5").string()}; };
    o.instalar_script = [] { return std::vector<std::string>{(rutas::USUARIO() / "mt5").string()}; };
    o.exportados = [] {
        return Json::array({Json{{"ruta", (rutas::USUARIO() / "mt5" / "EURUSD_M1.csv").string()}, {"servidor", "Demo-Europa"}},
                            Json{{"ruta", (rutas::USUARIO() / "mt5" / "GBPUSD_M1.csv").string()}, {"servidor", "Otro-Real"}}});
    };
    o.describir = [](const Json& reloj) { return "GMT+" + comun::forma_texto(comun::valor_o(reloj, "desfase", "?")) + " (de prueba)"; };
    o.importar = [](const std::vector<std::string>& r, const Json& manual) {
        comun::escribir_archivo_json(rutas::USUARIO() / "mt5_manual.json", manual);
        return servidor::ImportacionMt5{true, "Importados " + std::to_string(r.size()) + " archivos.", Json::array()};
    };
}

// Entries 5 to n of a large bank, for the bank table: copies of the golden run's strategies with
// figures spread so that sorting and ranges mean something, every fifth one an RSI strategy,
// and one known best blind result (G00137).
void alargar_banco(Json& banco, const Json& todo, std::size_t n) {
    for (std::size_t i = banco.size(); i < n; ++i) {
        Json e = todo[i % todo.size()];
        e["id"] = generador::id_banco(static_cast<std::int64_t>(i + 1));
        e["hora"] = "03/01/2024 09:00";
        e["examen"] = nullptr;
        e["reserva"] = nullptr;
        const int lado = e["lado"].get<int>();
        if (i % 5 == 0) {
            e["gen"]["fam"] = "rsi";
            e["gen"]["p"] = Json::array({static_cast<int>(2 + i % 29), static_cast<int>(5 + i % 31)});
            e["gen"]["filtros"] = Json::array();
            e["grupo"] = "Osciladores";
        }
        e["reglas"] = generador::reglas(e["gen"], lado);
        e["clave"] = generador::clave_banco(e["mercado"], e["tf"], e["lado"], generador::clave(e["gen"]) + "#" + std::to_string(i));
        const double f = 0.4 + static_cast<double>((i * 37) % 100) / 80.0;
        for (const char* tramo : {"eleccion", "ciegas"}) {
            Json& t = e[tramo];
            t["anual"] = comun::redondear(t["anual"].get<double>() * f, 2);
            t["pf"] = comun::redondear(1.0 + (t["pf"].get<double>() - 1.0) * f, 2);
            t["caida"] = comun::redondear(t["caida"].get<double>() * (2.2 - f), 2);
            t["ops"] = static_cast<int>(20 + (i * 13) % 300);
        }
        e["nota"] = comun::redondear(e["nota"].get<double>() * f, 3);
        if (i == 136) e["ciegas"]["anual"] = 5000.5;
        banco.push_back(std::move(e));
    }
}

// The walk's data folder: the hourly market of the generator's golden run, four strategies
// of that run's bank with the records of their tests, archives, results and a report, a
// saved workflow, a portfolio, a journal and a live challenge.
int fixtura(std::size_t n) {
    prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv",
                           prueba::mercado_horario({.barras = 2 * 365 * 24,
                                                    .deriva = 0.00001,
                                                    .sube = 1.0006,
                                                    .baja = 0.9994,
                                                    .volumen = [](std::size_t i) { return 500.0 + (i % 7) * 40; }}));
    const fs::path dorado = fs::path(ORVANTA_FUENTES) / "generator" / "tests" / "bucle" / "dorado" / "banco.json";
    const Json todo = comun::leer_json_o(dorado, Json::array());
    if (!todo.is_array() || todo.size() < 4) {
        std::fprintf(stderr, "falta el banco de la corrida dorada: %s\n", dorado.c_str());
        return 1;
    }
    const std::string hora = ahora_texto();
    Json banco = Json::array();
    for (std::size_t i = 0; i < 4; ++i) {
        Json e = todo[i];
        e["hora"] = "02/01/2024 10:00";
        banco.push_back(std::move(e));
    }
    // G00001: examined and stressed; numbers of every form the page writes.
    banco[0]["eleccion"]["ops"] = 1234567;
    banco[0]["eleccion"]["anual"] = 12.3;
    banco[0]["eleccion"]["caida"] = -4.0;
    banco[0]["examen"] = Json{{"aprobado", true},
                              {"hora", hora},
                              {"criterios", Json::array({Json::array({"azar", true}), Json::array({"costes", true})})}};
    banco[0]["estres"] = Json{{"veredicto", "SÓLIDA"}};
    // G00002: markup and an ampersand in a text that the page shows.
    banco[1]["grupo"] = "<img src=x onerror=\"window.__xss=1\"> & Co";
    // A basket wider than the slots: its Expert Advisor is refused, and the page says so first.
    banco[1]["cartera"] = Json::array({"EURUSD", "GBPUSD", "USDJPY", "AUDUSD"});
    banco[1]["reglas"]["entrada"] = "<b>negrita</b> & <script>window.__xss=2</script>";
    // Its exam as the exam writes it, on its blind figures: too few trades, and failed on the
    // parts, chance and robustness.
    Json criterios = Json::array();
    for (const auto& [texto, bien] : std::initializer_list<std::pair<const char*, bool>>{
             {"30 operaciones a ciegas", false},
             {"+10 %/año", true},
             {"factor de beneficio 1,4", true},
             {"caída menor de 25 %", true},
             {"gana con costes dobles", true},
             {"3 de 4 tramos positivos", false},
             {"el último tramo (lo más reciente) gana", true},
             {"gana a comprar y mantener", true},
             {"supera al azar (p < 0.01)", false},
             {"banco robusto", false}})
        criterios.push_back(Json::array({texto, bien}));
    banco[1]["examen"] = Json{{"hora", hora},
                              {"criterios", criterios},
                              {"aprobado", false},
                              {"p", 0.0342},
                              {"mercado", 1.25},
                              {"robusto", Json{{"fallos", Json::array({"años positivos"})}}},
                              {"por_ano", nullptr}};
    // G00001's reserve record as the reserve attempt writes it, figures included.
    const Json reserva_g1 = Json{{"hora", hora},
                                 {"aprobada", true},
                                 {"reserva", Json{{"ops", 23}, {"anual", 9.87}, {"pf", 1.46}, {"caida", -3.21}}},
                                 {"doble", Json{{"ops", 23}, {"anual", 5.1}, {"pf", 1.22}, {"caida", -4.0}}},
                                 {"mercado", 1.5},
                                 {"p", 0.001},
                                 {"desde", "2016-10-01"}};
    banco[0]["reserva"] = reserva_g1;
    if (n > banco.size()) alargar_banco(banco, todo, n);
    comun::escribir_archivo_json(generador::BANCO(), banco);

    // Two reserve attempts this month (G00003's had no trade); a full robustness study of G00001 and a
    // quick one of G00003.
    Json res = Json::object();
    res["G00001"] = Json{{"pro", Json{{"veredicto", "ROBUSTA"}, {"hora", hora}, {"puntos", 5}, {"de", 6}}},
                         {"reserva", reserva_g1}};
    res["G00003"] = Json{{"pro_rapida", Json{{"veredicto", "ORIENTATIVA"}, {"hora", hora}}},
                         {"reserva", Json{{"hora", hora}, {"aprobada", false},
                                          {"reserva", Json{{"ops", 0}, {"anual", -100}, {"pf", 0}, {"caida", -100}}}}}};
    comun::escribir_archivo_json(generador::RESULTADOS(), res);
    fs::create_directories(rutas::ROBUSTEZ());
    comun::escribir_atomico(rutas::ROBUSTEZ() / "G00001.txt", "Robustez profesional de G00001\nVeredicto: ROBUSTA\n");

    // Archives: one tested strategy, one that failed its exam.
    Json probada = todo[4];
    probada["hora"] = hora;
    Json suspendida = todo[5];
    suspendida["hora"] = hora;
    suspendida["ciegas"]["anual"] = -3.2;
    suspendida["examen"] = Json{{"aprobado", false}, {"hora", hora}, {"criterios", Json::array({Json::array({"tramos", false})})}};
    comun::escribir_atomico(generador::BASE() / "archivo_probadas.jsonl", comun::escribir_json(probada) + "\n");
    comun::escribir_atomico(generador::BASE() / "archivo_suspendidas.jsonl", comun::escribir_json(suspendida) + "\n");
    // For the views of the workflows, portfolios, journal and live challenges.
    Json cfg = Json{{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"lado", 1}, {"poblacion", 40}};
    fs::create_directories(rutas::FLUJOS());
    comun::escribir_archivo_json(rutas::FLUJOS() / "semanal.json",
                                 Json{{"nombre", "semanal"},
                                      {"config", cfg},
                                      {"minutos", 60.0},
                                      {"generaciones", 0},
                                      {"rondas", 3},
                                      {"finalistas", 2},
                                      {"filtro", Json{{"min_ops", 30}, {"min_anual", 10.0}, {"min_pf", 1.3}, {"max_caida", -25.0},
                                                      {"min_sqn", nullptr}, {"min_estabilidad", nullptr}, {"top", 10}}},
                                      {"exigir_estres", false},
                                      {"robustez", "rapida"},
                                      {"guardado", hora}});
    fs::create_directories(rutas::CARTERAS());
    comun::escribir_archivo_json(rutas::CARTERAS() / "mixta.json",
                                 Json{{"hora", hora}, {"ok", true}, {"texto", "Cartera de 2 estrategias."},
                                      {"elegidas", Json::array({"G00001", "G00003"})}});
    comun::escribir_archivo_json(rutas::USUARIO() / "reto.json",
                                 Json::array({Json{{"fecha", "02/01/2024"}, {"activo", "EURUSD"}, {"senal", "G00001"},
                                                   {"lado", "Compra"}, {"entrada", 1.1012}, {"stop", 1.0992},
                                                   {"objetivo", 1.1052}, {"salida", 1.1052}, {"R", 2.0},
                                                   {"plan", "según la regla"}, {"emocion", 3}, {"nota", ""},
                                                   {"estrategia", "G00001"}, {"id", 1}, {"origen", "manual"}}}));
    Json copia = Json::object();
    for (const char* k : {"id", "clase", "mercado", "tf", "lado", "gen", "tamano", "riesgo_pct", "cartera"})
        if (banco[0].contains(k)) copia[k] = banco[0][k];
    comun::escribir_archivo_json(rutas::USUARIO() / "fondeo_directo.json",
                                 Json::array({Json{{"rid", "0a1b2c3d"}, {"estrategia", "G00001"}, {"regla", "ftmo2_100k"},
                                                   {"m", 1.0}, {"inicio_ns", prueba::ENERO_2015_NS + 600 * prueba::DIA_NS},
                                                   {"inicio", "23/08/2016"}, {"copia", copia}}}));
    // A folder whose bank has already been through the start-up migration.
    comun::escribir_atomico(generador::BASE() / ".migracion_ciegas", "");
    return 0;
}

// The result views' data, over the walk's: a full robustness report of G00001 with its
// walk-forward windows and matrix, and a built portfolio with its correlation matrices.
int fixtura_resultados() {
    std::string informe = "Robustez profesional de G00001 · EURUSD 1h · rsi\n  Datos usados: 2015-01-01 → 2016-07-01"
                          " (la reserva queda fuera)\n\n2 · WALK-FORWARD (5 tramos, 25 % fuera)\n";
    const char* ventanas[][6] = {{"1", "14.2", "2015-05-26", "2015-08-02", "6.1", "9"},
                                 {"2", "11.8", "2015-08-02", "2015-10-08", "-2.4", "7"},
                                 {"3", "16.5", "2015-10-08", "2015-12-15", "9.3", "11"},
                                 {"4", "12.9", "2015-12-15", "2016-02-20", "4.4", "8"},
                                 {"5", "13.1", "2016-02-20", "2016-07-01", "7.7", "10"}};
    for (const auto& v : ventanas)
        informe += std::string("    tramo ") + v[0] + ": dentro " + v[1] + " %/año → fuera (" + v[2] + "→" + v[3] + ") " + v[4] +
                   " %/año, " + v[5] + " ops\n";
    informe += "  ✔ fuera 5.1 %/año · eficiencia WFE 0.74 (≥ 0,5) · tramos ganadores 80 % (≥ 60 %)\n\n   MATRIZ WALK-FORWARD (4 × 4)\n";
    // Passing cells: the block of 5, 7 and 10 windows by 20, 25 and 30 % out of sample, and one more.
    const int tramos[] = {3, 5, 7, 10}, fueras[] = {15, 20, 25, 30};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const bool ok = (i >= 1 && j >= 1) || (i == 0 && j == 0);
            const std::string wfe = ok ? "0." + std::to_string(55 + 3 * i + j) : "0.3" + std::to_string(i + j);
            const std::string anual = i == 0 && j == 3 ? "None" : std::to_string(ok ? 2 + i + j : -1 - i) + ".5";
            informe += std::string("    matriz WF ") + std::to_string(tramos[i]) + " tramos × " + std::to_string(fueras[j]) +
                       " % fuera: " + (ok ? "✔" : "✘") + " · WFE " + wfe + " · fuera " + anual + " %/año\n";
        }
    informe += "  ✔ 10 de 16 combinaciones aprobadas · bloque 3×3 aprobado: sí\n\nVEREDICTO: ROBUSTA (5 de 5 pruebas) · 12 s\n";
    comun::escribir_atomico(rutas::ROBUSTEZ() / "G00001.txt", informe);
    Json res = comun::leer_json_o(generador::RESULTADOS(), Json::object());
    res["G00001"]["pro"] = Json{{"veredicto", "ROBUSTA"}, {"hora", "03/01/2024 09:30"}, {"wf", true}, {"wfe", 0.74},
                                {"matriz", true}, {"spp", true}, {"mc_ops", true}, {"mc_precios", true}};
    comun::escribir_archivo_json(generador::RESULTADOS(), res);

    const char* ids[] = {"G00001", "G00003", "G00004"};
    const double semanal[3][3] = {{1.0, 0.23, -0.41}, {0.23, 1.0, 0.05}, {-0.41, 0.05, 1.0}};
    const double diaria[3][3] = {{1.0, 0.12, -0.27}, {0.12, 1.0, 0.31}, {-0.27, 0.31, 1.0}};
    Json cs = Json::object(), cd = Json::object(), pesos = Json::object(), curvas = Json::object(), solas = Json::object();
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            cs[ids[a]][ids[b]] = semanal[a][b];
            cd[ids[a]][ids[b]] = diaria[a][b];
        }
        pesos[ids[a]] = a == 0 ? 0.5 : 0.25;
        solas[ids[a]] = Json{{"anual", 6.0 + a}, {"caida", -8.0 - a}, {"sharpe", 0.9 + a / 10.0}};
    }
    Json curva = Json::array(), fechas = Json::array();
    for (int d = 0; d < 40; ++d) {
        curva.push_back(std::round(d * 35.0 + (d % 5) * 12.0) / 100.0);
        fechas.push_back(generador::fecha_utc(prueba::ENERO_2015_NS + 14 * d * prueba::DIA_NS));
        for (int a = 0; a < 3; ++a) curvas[ids[a]].push_back(std::round(d * (20.0 + 10 * a) - (d % 3) * 30.0) / 100.0);
    }
    comun::escribir_archivo_json(
        rutas::CARTERAS() / "equilibrada.json",
        Json{{"ok", true}, {"hora", "03/01/2024 11:00"}, {"desde", fechas[0]}, {"hasta", fechas[39]}, {"dias", 547},
             {"objetivo", "sharpe"}, {"pesos_modo", "volatilidad"}, {"max_corr", 0.5},
             {"elegidas", Json::array({"G00001", "G00003", "G00004"})}, {"pesos", pesos},
             {"cartera", Json{{"anual", 9.4}, {"caida", -6.1}, {"sharpe", 1.42}, {"ret_dd", 1.54}}}, {"solas", solas},
             {"corr_semanal", cs}, {"corr_diaria", cd}, {"curva", curva}, {"curvas", curvas}, {"fechas", fechas},
             {"errores", Json{{"G00002", "sin operaciones a ciegas"}}},
             {"texto", "3 estrategias · Sharpe de la cartera 1.42 frente a 1.1 de la mejor sola (G00004)"}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        rutas::iniciar();
        descargar::iniciar();
        motor::iniciar();
        generador::iniciar();
        registrar_entradas();
        conectar_servidor();
        const Args args(argv + 1, argv + argc);
        if (args.size() >= 2 && args[0] == "--tarea") {
            const auto* entrada = comun::buscar_entrada(args[1]);
            if (!entrada) return 2;
            return (*entrada)(Args(args.begin() + 2, args.end()));
        }
        if (!args.empty() && args.size() <= 2 && args[0] == "--fixtura")
            return fixtura(args.size() == 2 ? static_cast<std::size_t>(std::stoul(args[1])) : 4);
        if (args.size() == 1 && args[0] == "--resultados") return fixtura_resultados();
        if (args.size() == 2 && args[0] == "--puerto") {
            const int puerto = std::stoi(args[1]);
            servidor::preparar(puerto);
            servidor::iniciar(puerto);
            std::fflush(stdout);
            std::_Exit(0);
        }
        std::fprintf(stderr, "uso: anfitrion --fixtura | --resultados | --puerto N | --tarea X ...\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        std::fflush(stderr);
        std::_Exit(1);
    }
}
