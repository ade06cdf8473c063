/*
 * Checks the live challenges that follow a strategy on fresh market data, and the actions that
 * create them, delete them and store the account rules. Each test builds an Entorno, which fills a
 * temporary folder with two generated markets and swaps the clock and the dispatcher for fakes.
 * Tests then write a bank and a challenge list, move the clock if needed, and call retos_directo
 * or an action. Results are read from the reply, the stored text and the recorded download
 * requests. The hooks and caches are shared by the whole process, so an Entorno must outlive the
 * threads a test starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "common/archivos.hpp"
#include "common/json.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/lab/preparar.hpp"
#include "paths/rutas.hpp"
#include "server/directo.hpp"
#include "server/operaciones.hpp"
#include "server/servidor.hpp"
#include "tasks/tareas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;

// Counts of candles: the last one lies one step less than the count after the first, hence the
// (HORAS - 1) and (DIAS - 1) below.
constexpr std::size_t HORAS = 6000, DIAS = 1500;
// Last candles of the two test markets, in seconds.
constexpr double FIN_HORARIO_S = (prueba::ENERO_2024_NS + (HORAS - 1) * prueba::HORA_NS) / 1e9;
// Day 1000 of 1500, so a challenge on the daily market has history before its start and candles to
// replay after it.
constexpr std::int64_t DIA_DIARIO_NS = prueba::ENERO_2015_NS + 1000 * prueba::DIA_NS;
constexpr double FIN_DIARIO_S = (prueba::ENERO_2015_NS + (DIAS - 1) * prueba::DIA_NS) / 1e9;

// Creates the folders first, since opening the stream would not. Binary mode keeps the bytes as
// given, which the tests on damaged lists compare exactly.
void escribir(const fs::path& ruta, const std::string& texto) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << texto;
}

// Shared by the hourly and daily strategies, so two entries that differ in id alone must give the
// same replay.
Json gen() {
    return {{"fam", "ema"}, {"p", {10, 50}}, {"filtros", Json::array()}, {"salida", "fija"}, {"stop", 2.0},
            {"tp", 2.0},    {"barras", 48},  {"be", 0},                  {"sesion", false},  {"entrada", nullptr}};
}

Json horaria(const std::string& id) {
    return Json{{"id", id}, {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1},
                {"tamano", "capital"}, {"gen", gen()}, {"ops", 120}};
}

// The "Y-" stays in the market name used for files and refresh times, but the challenge list shows
// the market without it.
Json diaria(const std::string& id) {
    return Json{{"id", id}, {"clase", "materia"}, {"mercado", "Y-XAUUSD"}, {"tf", "1d"}, {"lado", 1},
                {"tamano", "capital"}, {"gen", gen()}};
}

// The default start is 60 days after 1 January 2024: 31 of January and 29 of February lead to 1
// March, the date in "inicio". A caller that passes another start leaves that text as it is.
Json reto(const std::string& estrategia, const Json& regla = "ftmo2_100k",
          std::int64_t inicio_ns = prueba::ENERO_2024_NS + 60 * prueba::DIA_NS) {
    // Keys are added one by one because the tests compare their order in the output.
    Json r = Json::object();
    r["rid"] = "r" + estrategia;
    r["estrategia"] = estrategia;
    r["regla"] = regla;
    r["m"] = 1.0;
    r["inicio_ns"] = inicio_ns;
    r["inicio"] = "01/03/2024";
    return r;
}

// Returns the keys in the order the object holds them, for checks on layout as well as presence.
std::vector<std::string> claves_de(const Json& o) {
    std::vector<std::string> r;
    for (const auto& [k, v] : o.items()) r.push_back(k);
    return r;
}

// A data folder with an hourly and a daily market, the clock and the dispatcher replaced by a
// settable time and a recording fake.
struct Entorno {
    prueba::CarpetaTemporal carpeta{"directo"};
    // Member initializers run before the constructor body, so this saves the hooks before they are
    // replaced.
    Directo antes = DIRECTO();
    // The clock hook reads this member at each call, so a test moves time by assigning to it.
    double ahora = FIN_HORARIO_S;
    std::mutex m;
    std::vector<Json> pedidos;

    Entorno() {
        // The archive, lab and refresh-time memories outlive a test. They are emptied on entry and
        // again on exit, so that nothing learnt from one temporary folder is used with another.
        generador::reiniciar_archivos();
        generador::vaciar_labs();
        olvidar_actualizados();
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::paseo(HORAS, 11));
        prueba::escribir_velas(rutas::MERCADOS() / "materia_Y-XAUUSD.csv",
                               prueba::paseo(DIAS, 5, true, prueba::ENERO_2015_NS, prueba::DIA_NS));
        DIRECTO().reloj = [this] { return ahora; };
        DIRECTO().despachar = [this](const Json& d) {
            // Some tests call retos_directo from several threads, so recording a request is
            // locked.
            std::lock_guard l(m);
            pedidos.push_back(d);
            // Reports success without downloading, so the markets stay as old as they were and a
            // later call meets them stale again.
            return Resultado{true, "ok"};
        };
    }
    ~Entorno() {
        // The fake hooks capture this object and must go before it does.
        DIRECTO() = antes;
        olvidar_actualizados();
        generador::vaciar_labs();
        generador::reiniciar_archivos();
    }
    void banco(const Json& entradas) { escribir(generador::BANCO(), comun::escribir_json(entradas)); }
    void retos(const Json& lista) { escribir(RETOS(), comun::escribir_json(lista)); }
    std::optional<std::string> texto_retos() { return comun::leer_texto(RETOS()); }
    // Dereferences the optional, so the list must exist when this is called.
    Json leidos() { return comun::leer_json(*texto_retos()); }
};

TEST(RetosDirecto, SinRetosListaVaciaYNingunaAccion) {
    Entorno e;
    EXPECT_EQ(retos_directo(), Json::array());
    const auto r = ruta_fondeo_directo(Peticion{});
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, R"({"ok": true, "retos": []})");
    e.retos(Json::array());
    EXPECT_EQ(retos_directo(), Json::array());
    // A cut-off list reads as empty here, just like a missing one; the actions that write are
    // stricter and refuse it.
    escribir(RETOS(), "[{roto");
    EXPECT_EQ(retos_directo(), Json::array());
    EXPECT_TRUE(e.pedidos.empty());
}

TEST(RetosDirecto, ExitoCopiaFaltaYFallo) {
    Entorno e;
    // A user rule without currency after the templates.
    Json reglas = fondeo::PLANTILLAS();
    // A copy of the first template under another id, differing in its name and its lack of
    // currency.
    Json sin_moneda = reglas[0];
    sin_moneda.erase("moneda");
    sin_moneda["id"] = "sin_moneda";
    sin_moneda["nombre"] = "Sin moneda";
    reglas.push_back(sin_moneda);
    fondeo::guardar_reglas(reglas);

    // Without its candle size the strategy is found in the bank but cannot be calculated, which
    // sets off the error branch.
    Json sin_tf = horaria("G00002");
    sin_tf.erase("tf");
    e.banco(Json::array({horaria("G00001"), sin_tf}));

    Json a = reto("G00001");
    // A key the code has no use for, with a non-ASCII value, must come back untouched.
    a["nota"] = "ñ";
    Json copia = reto("G00009");  // left the bank; its copy stays
    copia["copia"] = horaria("G00009");
    Json nada = reto("G00010");
    Json ajena = reto("G00001", "no_existe");
    Json nula = reto("G00001", "sin_moneda");
    nula["m"] = nullptr;
    Json falla = reto("G00002");
    // The order here fixes which result is which below, r[0] to r[5]; a challenge that fails keeps
    // its place.
    e.retos(Json::array({a, copia, nada, ajena, nula, falla}));

    const Json r = retos_directo();
    ASSERT_EQ(r.size(), 6u);
    const std::vector<std::string> ocho = {"regla_nombre", "capital",    "moneda",          "mercado",
                                           "tf",           "ultima_vela", "horas_sin_datos", "gratis"};

    // Success: the challenge's keys, the live state from "estado" on, then the eight keys.
    const auto claves = claves_de(r[0]);
    const auto propias = claves_de(a);
    // Strictly greater, so the live state must add something between the challenge's own keys and
    // the last eight.
    ASSERT_GT(claves.size(), propias.size() + ocho.size());
    EXPECT_TRUE(std::equal(propias.begin(), propias.end(), claves.begin()));
    EXPECT_EQ(claves[propias.size()], "estado");
    EXPECT_TRUE(std::equal(ocho.begin(), ocho.end(), claves.end() - 8));
    const Json ftmo = fondeo::regla_por_id("ftmo2_100k");
    EXPECT_EQ(r[0]["nota"], "ñ");
    EXPECT_EQ(r[0]["regla_nombre"], ftmo["nombre"]);
    EXPECT_EQ(r[0]["capital"], ftmo["capital"]);
    EXPECT_EQ(r[0]["moneda"], ftmo["moneda"]);
    EXPECT_EQ(r[0]["mercado"], "EURUSD");
    EXPECT_EQ(r[0]["tf"], "1h");
    EXPECT_EQ(r[0]["ultima_vela"], pd_fecha(static_cast<std::int64_t>(FIN_HORARIO_S) * prueba::SEGUNDO_NS));
    // The clock stands on the last hourly candle, so no time has passed without data.
    EXPECT_EQ(r[0]["horas_sin_datos"], 0.0);
    EXPECT_EQ(r[0]["gratis"], true);
    EXPECT_FALSE(r[0].contains("error"));
    EXPECT_GT(r[0]["ops"].get<int>(), 0) << r[0].dump();  // the replay saw trades since the start day

    // The copy gives the same state as the bank entry it copies.
    ASSERT_FALSE(r[1].contains("error")) << r[1].dump();
    EXPECT_EQ(r[1]["curva"], r[0]["curva"]);
    EXPECT_EQ(r[1]["saldo"], r[0]["saldo"]);
    EXPECT_EQ(r[1]["copia"], copia["copia"]);

    // The failure adds one key to the stored challenge and nothing else: no partial state appears
    // beside the error.
    Json esperado = nada;
    esperado["error"] = "La estrategia ya no está en el banco.";
    EXPECT_EQ(r[2], esperado);

    // An unknown rule id: the first rule of the list.
    EXPECT_EQ(r[3]["regla_nombre"], reglas[0]["nombre"]);
    EXPECT_EQ(r[3]["regla"], "no_existe");

    // A null multiplier counts as 1.0; a rule without currency gives USD.
    EXPECT_EQ(r[4]["m"], nullptr);
    EXPECT_EQ(r[4]["moneda"], "USD");
    // The rule used here copies the first template, so this holds only while that template and
    // ftmo2_100k give the same balance in this replay.
    EXPECT_EQ(r[4]["saldo"], r[0]["saldo"]);

    EXPECT_EQ(claves_de(r[5]).back(), "error");
    const auto texto = r[5]["error"].get<std::string>();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(texto.rfind("No se pudo calcular: ", 0), 0u) << texto;
    // Counts the bytes that are not UTF-8 continuation bytes, which is the number of characters. A
    // two-byte "ó" counts once, so the limit of 200 is in characters.
    EXPECT_LE(std::count_if(texto.begin(), texto.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }), 200);
    EXPECT_TRUE(e.pedidos.empty());  // the data are fresh
}

TEST(FuenteGratis, IdsPorMercado) {
    Entorno e;
    // Entries are keyed by class and market. GBPUSD has an entry that names no source, and must be
    // treated as if it had none.
    escribir(rutas::USUARIO() / "fuentes_datos.json",
             R"({"materia_XAGUSD": {"fuente": "mt5"}, "indice_Y-SPX": {"fuente": "corredor"},
                 "forex_GBPUSD": {}, "accion_AAPL": {"fuente": "yahoo"}})");
    // The class picks the source, with yahoo for those that are neither forex, materia nor cripto,
    // even an unknown one. A "Y-" market drops the prefix and asks for daily candles, others for
    // hourly: "Y-ZZZ9" gives "yahoo:accion:ZZZ9:1d". A symbol with a space, or nothing after "Y-",
    // yields no id.
    const struct {
        const char* clase;
        const char* mercado;
        Json ids;
    } casos[] = {
        {"materia", "Y-XAUUSD", {"duka:materia:XAUUSD:1d"}},
        {"forex", "EURUSD", {"duka:forex:EURUSD:1h"}},
        {"forex", "GBPUSD", {"duka:forex:GBPUSD:1h"}},
        {"cripto", "BTCUSDT", {"binance:cripto:BTCUSDT:1h"}},
        {"materia", "XAGUSD", Json::array()},  // imported from MetaTrader 5
        {"indice", "Y-SPX", Json::array()},    // read from the broker
        {"accion", "AAPL", {"yahoo:accion:AAPL:1h"}},
        {"accion", "Y-ZZZ9", {"yahoo:accion:ZZZ9:1d"}},
        {"nueva", "ABC", {"yahoo:nueva:ABC:1h"}},
        {"accion", "MAL SIMBOLO", Json::array()},
        {"accion", "Y-", Json::array()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mercado);
        EXPECT_EQ(_fuente_gratis(Json{{"clase", c.clase}, {"mercado", c.mercado}}), c.ids);
    }
}

TEST(RetosDirecto, RefrescoDeMercadosViejos) {
    Entorno e;
    e.banco(Json::array({diaria("G00003")}));
    e.retos(Json::array({reto("G00003", "ftmo2_100k", DIA_DIARIO_NS)}));
    const Json pedido = Json::parse(R"({"accion": "descargar", "ids": ["duka:materia:XAUUSD:1d"], "anos": 1})");

    // Exactly 2 h old: not stale.
    e.ahora = FIN_DIARIO_S + 2 * 3600;
    EXPECT_EQ(retos_directo()[0]["horas_sin_datos"], 2.0);
    EXPECT_TRUE(e.pedidos.empty());
    // The refresh time is recorded when a stale market is met, not at each look.
    EXPECT_FALSE(actualizado("Y-XAUUSD"));

    const double t0 = FIN_DIARIO_S + 2.1 * 3600;
    // Each step gives a moment and the total of requests by then. The first call asks; after 600 s
    // and after exactly 1800 s nothing new is asked; at 1801 s the second request goes out. The
    // last step is 99 s after that one and adds none.
    const struct {
        double ahora;
        std::size_t pedidos;
    } pasos[] = {{t0, 1}, {t0 + 600, 1}, {t0 + 1800, 1}, {t0 + 1801, 2}, {t0 + 1900, 2}};
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.ahora - t0);
        e.ahora = p.ahora;
        const Json r = retos_directo();
        EXPECT_EQ(r[0]["mercado"], "XAUUSD");
        EXPECT_EQ(r[0]["gratis"], true);
        // Hours to one decimal. At t0 + 600 the data are 8160 s old: 8160 / 360 is 22.67, rounded
        // to 23, which gives 2.3.
        EXPECT_EQ(r[0]["horas_sin_datos"], std::round((p.ahora - FIN_DIARIO_S) / 360.0) / 10.0);
        ASSERT_EQ(e.pedidos.size(), p.pedidos);
        EXPECT_EQ(e.pedidos.back(), pedido);
    }
    // The time kept is that of the last request, not of the later call at t0 + 1900.
    EXPECT_EQ(actualizado("Y-XAUUSD"), t0 + 1801);

    // A download running: nothing asked, the time set all the same.
    olvidar_actualizados();
    e.pedidos.clear();
    // Makes the download key look busy without starting a task; its record is deleted right after
    // the call so that the next checks find the key free.
    tareas::registrar_propia("descargar", "descargar");
    retos_directo();
    fs::remove(tareas::_ficha("descargar"));
    EXPECT_TRUE(e.pedidos.empty());
    EXPECT_EQ(actualizado("Y-XAUUSD"), e.ahora);

    // A market from MetaTrader 5: no free source, the time set all the same.
    olvidar_actualizados();
    escribir(rutas::USUARIO() / "fuentes_datos.json", R"({"materia_Y-XAUUSD": {"fuente": "mt5"}})");
    // An imported market cannot be refreshed from here, so the challenge says so instead of
    // promising new data.
    EXPECT_EQ(retos_directo()[0]["gratis"], false);
    EXPECT_TRUE(e.pedidos.empty());
    EXPECT_EQ(actualizado("Y-XAUUSD"), e.ahora);

    // A market that no challenge follows any more leaves the refresh times.
    e.retos(Json::array());
    retos_directo();
    EXPECT_FALSE(actualizado("Y-XAUUSD"));
}

TEST(RetosDirecto, UnPedidoPorLlamadaConIdsUnicosYOrdenados) {
    Entorno e;
    e.banco(Json::array({diaria("G00003"), horaria("G00001")}));
    // Two challenges share the daily market, so its id must appear once in the request.
    e.retos(Json::array({reto("G00003", "ftmo2_100k", DIA_DIARIO_NS), reto("G00003", "ftmo2_100k", DIA_DIARIO_NS), reto("G00001")}));
    // Three hours past the later of the two last candles puts both markets beyond the 2 h limit.
    e.ahora = std::max(FIN_DIARIO_S, FIN_HORARIO_S) + 3 * 3600;
    const Json r = retos_directo();
    ASSERT_EQ(e.pedidos.size(), 1u);
    EXPECT_EQ(e.pedidos[0]["ids"], Json::parse(R"(["duka:forex:EURUSD:1h", "duka:materia:XAUUSD:1d"])"));
    for (const auto& x : r) EXPECT_EQ(x["gratis"], true);
    EXPECT_EQ(actualizado("Y-XAUUSD"), e.ahora);
    EXPECT_EQ(actualizado("EURUSD"), e.ahora);

    // Calls at the same moment never ask for one market twice.
    olvidar_actualizados();
    e.pedidos.clear();
    std::vector<std::thread> hilos;
    // The four calls compete to claim the same two stale markets.
    for (int i = 0; i < 4; ++i) hilos.emplace_back([] { retos_directo(); });
    for (auto& h : hilos) h.join();
    // The ids may be spread over one request or two, depending on which thread gets there first,
    // so they are flattened and sorted. A market claimed twice would show up as a repeated id.
    std::vector<std::string> pedidos;
    for (const auto& p : e.pedidos)
        for (const auto& i : p["ids"]) pedidos.push_back(i);
    std::sort(pedidos.begin(), pedidos.end());
    EXPECT_EQ(pedidos, (std::vector<std::string>{"duka:forex:EURUSD:1h", "duka:materia:XAUUSD:1d"}));
}

Resultado pedir(Json d) { return accion(d); }

// The short rule name "ftmo2" is accepted and stored as "ftmo2_100k". A null multiplier leaves the
// key out of the request.
Json crear(const std::string& estrategia, const Json& regla = "ftmo2", const Json& m = nullptr) {
    Json d = Json::object();
    d["accion"] = "fondeo_directo_crear";
    d["estrategia"] = estrategia;
    d["regla"] = regla;
    if (!m.is_null()) d["m"] = m;
    return d;
}

TEST(FondeoDirectoCrear, RegistroYRespuesta) {
    Entorno e;
    // The bank entry also carries "ops" and gets "stats", which the stored copy must leave out,
    // whereas "riesgo_pct" is kept.
    Json g = horaria("G00012");
    g["riesgo_pct"] = 0.5;
    g["stats"] = Json::object();
    e.banco(Json::array({g}));
    e.ahora = 1717245296.75;  // 2024-06-01 12:34:56.75 UTC
    const auto r = pedir(crear("G00012", "ftmo2", "1.5"));
    const Json ftmo = fondeo::regla_por_id("ftmo2_100k");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texto, "Reto en directo creado: G00012 en " + ftmo["nombre"].get<std::string>() +
                           ". Empieza hoy; se pone al día solo cuando hay datos nuevos.");
    const Json retos = e.leidos();
    ASSERT_EQ(retos.size(), 1u);
    const Json& x = retos[0];
    EXPECT_EQ(claves_de(x), (std::vector<std::string>{"rid", "estrategia", "regla", "m", "inicio_ns", "inicio", "copia"}));
    const auto rid = x["rid"].get<std::string>();
    EXPECT_EQ(rid.size(), 8u);
    EXPECT_EQ(rid.find_first_not_of("0123456789abcdef"), std::string::npos) << rid;
    EXPECT_EQ(x["estrategia"], "G00012");
    EXPECT_EQ(x["regla"], "ftmo2_100k");
    EXPECT_EQ(x["m"], 1.5);
    EXPECT_TRUE(x["inicio_ns"].is_number_integer());
    // The clock less 12:34:56, which is 45296 s, and less the fraction: the start is the midnight
    // of that day. It must be an integer because a double cannot hold most nanosecond counts of
    // this size exactly.
    EXPECT_EQ(x["inicio_ns"], 1717200000LL * 1'000'000'000);
    EXPECT_EQ(claves_de(x["copia"]),
              (std::vector<std::string>{"id", "clase", "mercado", "tf", "lado", "gen", "tamano", "riesgo_pct"}));
    EXPECT_EQ(x["copia"]["gen"], g["gen"]);
    // Compact, raw UTF-8.
    comun::EstiloJson compacto;
    compacto.ascii = false;
    // Writing the parsed list again in the expected style must reproduce the stored bytes, which
    // checks the format without spelling out the text.
    EXPECT_EQ(*e.texto_retos(), comun::escribir_json(retos, compacto));

    // The new challenge is followed at once.
    const Json vista = retos_directo();
    ASSERT_EQ(vista.size(), 1u);
    EXPECT_EQ(vista[0]["regla_nombre"], ftmo["nombre"]);
}

TEST(FondeoDirectoCrear, Multiplicadores) {
    Entorno e;
    e.banco(Json::array({horaria("G00012")}));
    // The multiplier comes from a set of accepted values, not a range: 6 is kept while 5, which
    // lies below it, falls back to 1.0. Text is trimmed, so " 6 " counts, but hexadecimal "0x1p1"
    // is refused although it equals 2. Lists and objects are not looked into.
    const struct {
        Json m;
        double guardado;
    } casos[] = {
        {"1.5", 1.5}, {5, 1.0}, {"x", 1.0}, {2, 2.0}, {0.25, 0.25}, {" 6 ", 6.0}, {"", 1.0}, {false, 1.0},
        {true, 1.0}, {Json::array({2}), 1.0}, {Json::object({{"a", 2}}), 1.0}, {"0x1p1", 1.0}, {"nan", 1.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.m.dump());
        // Starts each case with no list, so that record 0 is the one just created.
        fs::remove(RETOS());
        Json d = crear("G00012");
        d["m"] = c.m;
        ASSERT_TRUE(pedir(d).ok);
        const Json m = e.leidos()[0]["m"];
        // Stored as a float even when the request carried the integer 2.
        EXPECT_TRUE(m.is_number_float());
        EXPECT_EQ(m.get<double>(), c.guardado);
    }
}

TEST(FondeoDirectoCrear, Rechazos) {
    Entorno e;
    e.banco(Json::array({horaria("G00012")}));
    // G00044 exists among the archived strategies but not in the bank, and only the bank counts
    // when creating a challenge.
    escribir(generador::BASE() / "archivo_probadas.jsonl", comun::escribir_json(horaria("G00044")) + "\n");
    for (const auto& id : {"G00044", "", "G99999"}) {
        const auto r = pedir(crear(id));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, "Elige una estrategia del banco.");
    }
    EXPECT_FALSE(fs::exists(RETOS()));

    // Twenty at most; one removal makes room again.
    Json lista = Json::array();
    // Records with nothing but an id are enough: the limit counts entries and does not examine
    // them.
    for (int i = 0; i < 20; ++i) lista.push_back(Json{{"rid", "r" + std::to_string(i)}});
    e.retos(lista);
    const auto antes = e.texto_retos();
    const auto lleno = pedir(crear("G00012"));
    EXPECT_FALSE(lleno.ok);
    EXPECT_EQ(lleno.texto, "Como mucho 20 retos a la vez: borra alguno.");
    EXPECT_EQ(e.texto_retos(), antes);
    EXPECT_TRUE(pedir(Json{{"accion", "fondeo_directo_borrar"}, {"rid", "r7"}}).ok);
    EXPECT_TRUE(pedir(crear("G00012")).ok);
    // Twenty less the one deleted plus the one created.
    EXPECT_EQ(e.leidos().size(), 20u);

    // A damaged file is left byte for byte, whichever action meets it.
    for (const std::string danado : {"[{\"rid\": \"a\"", "{\"rid\": \"a\"}"}) {
        escribir(RETOS(), danado);
        // The second damaged text does hold the id asked for, but as a lone object and not in a
        // list, so deleting must refuse it too.
        for (const Json& d : {crear("G00012"), Json{{"accion", "fondeo_directo_borrar"}, {"rid", "a"}}}) {
            const auto r = pedir(d);
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.texto.find(RETOS().string()), std::string::npos) << r.texto;
            EXPECT_EQ(*e.texto_retos(), danado);
        }
    }
}

TEST(FondeoDirectoCrear, MedianocheLocalAlEsteDeUtc) {
    Entorno e;
    e.banco(Json::array({horaria("G00012")}));
    const char* zona = std::getenv("TZ");
    // Copies the value, since the pointer from getenv may stop being valid once setenv changes the
    // variable.
    const std::optional<std::string> antes = zona ? std::optional<std::string>(zona) : std::nullopt;
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    e.ahora = 1710001800;  // 2024-03-09 16:30 UTC, 2024-03-10 01:30 in Tokyo
    // Only the result is kept here, and it is asserted after the zone is back: a failure before
    // that would leave the whole process on Tokyo time.
    const bool ok = pedir(crear("G00012")).ok;
    if (antes) ::setenv("TZ", antes->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    ASSERT_TRUE(ok);
    const Json x = e.leidos()[0];
    EXPECT_EQ(x["inicio"], "10/03/2024");
    // Local midnight of 10 March is 15:00 UTC on the 9th, and the stored start is the UTC midnight
    // of that day. The text shows the local date, so the two differ by a day east of UTC.
    EXPECT_EQ(x["inicio_ns"], 1709942400LL * 1'000'000'000);  // 2024-03-09 00:00 UTC
}

TEST(FondeoDirectoCrear, VeinteALaVez) {
    Entorno e;
    e.banco(Json::array({horaria("G00012")}));
    std::vector<std::thread> hilos;
    std::atomic<int> aceptadas = 0;
    // Twenty threads fill the limit exactly, so each one must be accepted. If two of them read the
    // list before either wrote it, one record would be lost and the count would fall below 20.
    for (int i = 0; i < 20; ++i)
        hilos.emplace_back([&] {
            if (accion(crear("G00012")).ok) ++aceptadas;
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(aceptadas, 20);
    const Json retos = e.leidos();
    ASSERT_EQ(retos.size(), 20u);
    // The ids must also differ, since deletion finds a challenge by its id alone.
    std::set<std::string> rids;
    for (const auto& r : retos) rids.insert(r["rid"].get<std::string>());
    EXPECT_EQ(rids.size(), 20u);
}

TEST(FondeoDirectoBorrar, DesconocidoYRepetido) {
    Entorno e;
    // The repeated "aa" shows that a deletion removes each record with that id, and the numeric 12
    // that ids need not be text.
    const Json lista = Json::parse(R"([{"rid": "aa"}, {"rid": "bb", "n": "ñ"}, {"rid": "aa"}, {"rid": 12}])");
    e.retos(lista);
    const auto r = pedir(Json{{"accion", "fondeo_directo_borrar"}, {"rid", "zz"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, "No encontrado.");
    // A failed deletion leaves the same list.
    EXPECT_EQ(e.leidos(), lista);

    const auto dos = pedir(Json{{"accion", "fondeo_directo_borrar"}, {"rid", "aa"}});
    EXPECT_TRUE(dos.ok);
    EXPECT_EQ(dos.texto, "Reto borrado.");
    EXPECT_EQ(e.leidos(), Json::parse(R"([{"rid": "bb", "n": "ñ"}, {"rid": 12}])"));
    // A number names a record by its text form.
    EXPECT_TRUE(pedir(Json{{"accion", "fondeo_directo_borrar"}, {"rid", 12}}).ok);
    EXPECT_EQ(e.leidos(), Json::parse(R"([{"rid": "bb", "n": "ñ"}])"));

    // No file: an empty list is written.
    fs::remove(RETOS());
    EXPECT_FALSE(pedir(Json{{"accion", "fondeo_directo_borrar"}}).ok);
    // The action reports a failure and yet leaves a valid empty list behind.
    EXPECT_EQ(e.leidos(), Json::array());
}

TEST(FondeoReglas, GuardarYRestaurar) {
    Entorno e;
    // Five accounts of two firms.
    const Json& plantillas = fondeo::PLANTILLAS();
    // Takes three accounts of the first firm and two of the firm that closes the template list.
    // The reply has to count firms and accounts separately, so the numbers must differ.
    const std::string primera = plantillas[0]["empresa"];
    Json cinco = Json::array();
    for (const auto& p : plantillas)
        if (p["empresa"] == primera && cinco.size() < 3) cinco.push_back(p);
    for (const auto& p : plantillas)
        if (p["empresa"] != primera && p["empresa"] == plantillas.back()["empresa"] && cinco.size() < 5)
            cinco.push_back(p);
    // Guards the selection: with too few templates per firm, the counts expected below would make
    // no sense.
    ASSERT_EQ(cinco.size(), 5u);

    const auto r = pedir(Json{{"accion", "fondeo_reglas_guardar"}, {"reglas", cinco}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texto, "Reglas guardadas (2 empresas, 5 cuentas). Se usan en los próximos cálculos.");
    const auto texto = comun::leer_texto(fondeo::ARCHIVO());
    ASSERT_TRUE(texto);
    const Json guardadas = comun::leer_json(*texto);
    // Rules are stored indented by one space and with raw UTF-8, unlike the compact challenge
    // list.
    EXPECT_EQ(*texto, comun::escribir_json(guardadas, comun::EstiloJson::sangrado(1, false)));
    EXPECT_EQ(texto->substr(0, 5), "[\n {\n");
    EXPECT_EQ(guardadas.size(), 5u);

    // Refused lists: the examination's own text, nothing written.
    Json barato = cinco;
    barato[0]["capital"] = 5;
    // The null case stands for a request without "reglas"; its message must match that of
    // examining a null list.
    for (const Json& mala : {Json(), Json::array(), barato}) {
        SCOPED_TRACE(mala.dump().substr(0, 40));
        Json d = Json{{"accion", "fondeo_reglas_guardar"}};
        if (!mala.is_null()) d["reglas"] = mala;
        const auto no = pedir(d);
        EXPECT_FALSE(no.ok);
        EXPECT_EQ(no.texto, fondeo::validar_reglas(mala).mensaje);
        // Compares with the text saved by the accepted request, so a refusal must leave it byte
        // for byte.
        EXPECT_EQ(comun::leer_texto(fondeo::ARCHIVO()), texto);
    }

    const auto s = pedir(Json{{"accion", "fondeo_reglas_restaurar"}});
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.texto, "Reglas de serie restauradas.");
    // Restoring writes the templates out in full rather than deleting the stored rules, and the
    // reading on the next line must agree with them.
    EXPECT_EQ(comun::leer_json(*comun::leer_texto(fondeo::ARCHIVO())), plantillas);
    EXPECT_EQ(fondeo::reglas(), plantillas);
}

}  // namespace
}  // namespace servidor
