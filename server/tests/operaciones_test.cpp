/*
 * Checks how a strategy's trades are found, computed and remembered, and how the funding routes
 * use them. The ops_de tests write strategy entries into the bank or the archives and run them on
 * generated candles. The route tests place ready-made trades in the memory with guardar_ops, so
 * their counts and dates are known in advance. The trade memory, the laboratories and the
 * generator paths are shared state, which Datos clears on both sides of each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <map>
#include <optional>

#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"
#include "common/texto.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/lab/preparar.hpp"
#include "paths/rutas.hpp"
#include "server/operaciones.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;

void escribir(const fs::path& ruta, const std::string& texto) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << texto;
}

// Entries built with the same side differ only in id, so they must yield the same trades. Side 1
// buys and -1 sells, which lets a test tell which copy of an entry was used.
Json entrada(const std::string& id, int lado = 1) {
    return Json{{"id", id},         {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"},
                {"lado", lado},     {"tamano", "capital"},
                {"gen", {{"fam", "ema"}, {"p", {10, 50}}, {"filtros", Json::array()}, {"salida", "fija"},
                         {"stop", 2.0}, {"tp", 2.0}, {"barras", 48}, {"be", 0}, {"sesion", false},
                         {"entrada", nullptr}}}};
}

std::string linea(const Json& e) { return comun::escribir_json(e) + "\n"; }

// A data folder with one hourly market, the generator's paths and laboratories bound onto it,
// and an empty trade memory.
struct Datos {
    prueba::CarpetaTemporal carpeta{"operaciones"};
    Datos() {
        generador::reiniciar_archivos();
        generador::vaciar_labs();
        olvidar_ops();
        // The file name joins the class and market that entrada() gives, so its strategies find
        // these candles.
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::paseo(6000, 11));
    }
    // Clears in the reverse order of the constructor, while the folder still exists.
    ~Datos() {
        olvidar_ops();
        generador::vaciar_labs();
        generador::reiniciar_archivos();
    }
    void banco(const Json& entradas) { escribir(generador::BANCO(), comun::escribir_json(entradas)); }
};

// Compares segment bounds, entry times and net results exactly, without a tolerance. Exit times
// are not compared.
bool iguales(const OpsEstrategia& a, const OpsEstrategia& b) {
    if (a.ops.size() != b.ops.size() || a.ta != b.ta || a.corte != b.corte || a.tr != b.tr) return false;
    for (std::size_t i = 0; i < a.ops.size(); ++i)
        if (a.ops[i].entrada_ns != b.ops[i].entrada_ns || a.ops[i].neto != b.ops[i].neto) return false;
    return true;
}

TEST(OpsDe, MemoriaDeTreceYDatosRetenidos) {
    Datos d;
    Json banco = Json::array();
    // Ids are made by appending the number, so the last ones are longer: 14 gives "G000014".
    for (int i = 1; i <= 14; ++i) banco.push_back(entrada("G0000" + std::to_string(i)));
    d.banco(banco);
    const auto primero = ops_de("G00001");
    ASSERT_FALSE(primero->ops.empty());
    EXPECT_LT(primero->ta, primero->corte);
    EXPECT_LT(primero->corte, primero->tr);
    // Trades start within the half-open range from `ta` to `tr`; one entering at `tr` itself would
    // not belong.
    for (const auto& o : primero->ops) {
        EXPECT_GE(o.entrada_ns, primero->ta);
        EXPECT_LT(o.entrada_ns, primero->tr);
    }
    // Together with the first call this makes 14 strategies, one more than the memory holds, so
    // G00001 is pushed out and G00002 becomes the oldest.
    for (int i = 2; i <= 14; ++i) ops_de("G0000" + std::to_string(i));
    auto held = ops_guardadas();
    ASSERT_EQ(held.size(), OPS_EN_MEMORIA);
    EXPECT_EQ(held.front(), "G00002");
    EXPECT_EQ(held.back(), "G000014");

    // A held strategy is not run again, whatever the bank says now; the pushed-out one is.
    d.banco(Json::array());
    const auto antes = ops_de("G00007");
    // Compares the returned pointers, so the very same held object must come back, not an equal
    // copy.
    EXPECT_EQ(ops_de("G00007"), antes);
    // The bank is now empty and no archive exists, so G00001 can only be answered from memory. The
    // error must carry the id that was sought.
    try {
        ops_de("G00001");
        FAIL() << "G00001 was still held";
    } catch (const comun::ErrorClave& e) {
        EXPECT_EQ(e.clave(), "G00001");
    }
    // The failed lookup neither stores an entry nor pushes one out.
    EXPECT_EQ(ops_guardadas().size(), OPS_EN_MEMORIA);
}

TEST(OpsDe, BancoAntesQueArchivosYLineaQueGana) {
    Datos d;
    // References: the same strategy bought and sold.
    d.banco(Json::array({entrada("G00050", 1), entrada("G00051", -1)}));
    const auto compra = ops_de("G00050");
    const auto venta = ops_de("G00051");
    ASSERT_FALSE(iguales(*compra, *venta));

    // This copy without a time frame goes into the tested archive while the bank holds a whole
    // one, so a correct result for G00001 proves that the bank is asked first.
    Json sin_tf = entrada("G00001");
    sin_tf.erase("tf");
    d.banco(Json::array({entrada("G00001", 1)}));
    const auto probadas = generador::BASE() / "archivo_probadas.jsonl";
    const auto suspendidas = generador::BASE() / "archivo_suspendidas.jsonl";
    // Ids are placed first, so the quoted id falls within the first 40 characters.
    Json tarde = entrada("G00003");
    // Erasing the id and adding it again moves it to the end of the object, beyond the 40
    // characters searched. The entry is complete, yet G00003 must not be found.
    tarde.erase("id");
    tarde["id"] = "G00003";
    escribir(suspendidas, linea(entrada("G00002", 1)) + linea(entrada("G00004", -1)));
    // The quoted id ends at character 38 but past byte 40: the window counts characters.
    Json acentos = Json::object();
    acentos["nota"] = "ñññññññññññ";
    const Json resto = entrada("G00005", -1);
    for (const auto& [k, v] : resto.items()) acentos[k] = v;
    // G00002 appears as a purchase, then as a damaged line, then as a sale. The damaged line is
    // skipped and the last readable one wins, also over the purchase in the other archive.
    escribir(probadas, linea(sin_tf) + linea(entrada("G00002", 1)) + "{\"id\": \"G00002\", roto\n" +
                           linea(entrada("G00002", -1)) + linea(tarde) +
                           comun::escribir_json(acentos, comun::EstiloJson::sangrado(-1, false)) + "\n");

    EXPECT_TRUE(iguales(*ops_de("G00001"), *compra));  // the bank, not the archive's damaged copy
    EXPECT_TRUE(iguales(*ops_de("G00002"), *venta));   // the last good line of the tested archive
    EXPECT_TRUE(iguales(*ops_de("G00004"), *venta));   // the failed archive when the tested has none
    EXPECT_TRUE(iguales(*ops_de("G00005"), *venta));
    EXPECT_THROW(ops_de("G00003"), comun::ErrorClave);
    EXPECT_THROW(ops_de("G00099"), comun::ErrorClave);
}

// Times are nanoseconds since 1970 and days are rounded down, not towards zero: -1 belongs to
// 1969-12-31. The last nanosecond before midnight still belongs to its own day.
TEST(PdFecha, DiasUtc) {
    const struct {
        std::int64_t t;
        const char* fecha;
    } casos[] = {
        {0, "1970-01-01"},
        {86'399'999'999'999, "1970-01-01"},
        {86'400'000'000'000, "1970-01-02"},
        {-1, "1969-12-31"},
        {prueba::ENERO_2024_NS, "2024-01-01"},
    };
    for (const auto& c : casos) EXPECT_EQ(pd_fecha(c.t), c.fecha) << c.t;
}

}  // namespace
}  // namespace servidor

namespace servidor {
namespace {

// One trade a day for `dias` days from January 2024, the blind segment from day `ciegas_desde`;
// the trade of that day enters exactly at the blind start.
OpsEstrategia diarias(int dias, int ciegas_desde) {
    OpsEstrategia o;
    o.ta = prueba::ENERO_2024_NS;
    o.corte = o.ta + ciegas_desde * prueba::DIA_NS;
    o.tr = o.ta + dias * prueba::DIA_NS;
    for (int i = 0; i < dias; ++i) {
        const std::int64_t t = o.ta + i * prueba::DIA_NS;
        // Each trade lasts three hours, and the results repeat as two gains of 0.006 and a loss of
        // 0.004.
        o.ops.push_back({t, t + 3 * prueba::HORA_NS, (i % 3 == 2 ? -0.004 : 0.006)});
    }
    return o;
}

// Expects 200 from every call, because these routes report failures in the body, with "ok" false.
Json pedir(Respuesta (*ruta)(const Peticion&), std::map<std::string, std::string> consulta) {
    Peticion p;
    p.consulta = std::move(consulta);
    const auto r = ruta(p);
    EXPECT_EQ(r.estado, 200);
    return Json::parse(r.cuerpo);
}

std::vector<std::string> claves_de(const Json& o) {
    std::vector<std::string> r;
    for (const auto& [k, v] : o.items()) r.push_back(k);
    return r;
}

TEST(RutaFondeo, VeredictosCiegasYTodo) {
    Datos d;
    // 400 daily trades with the blind segment from day 280 leave 120 blind ones. They go straight
    // into the memory, so no bank entry or candle is needed for G00012.
    guardar_ops("G00012", diarias(400, 280));
    const Json r = pedir(ruta_fondeo, {{"id", "G00012"}});
    EXPECT_EQ(claves_de(r), (std::vector<std::string>{"ok", "ciegas", "ops_ciegas", "todo", "desde", "hasta", "inicio"}));
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["ops_ciegas"], 120);  // the trade entering at the blind start counts
    EXPECT_EQ(r["desde"], pd_fecha(prueba::ENERO_2024_NS + 280 * prueba::DIA_NS));
    EXPECT_EQ(r["hasta"], pd_fecha(prueba::ENERO_2024_NS + 400 * prueba::DIA_NS));
    EXPECT_EQ(r["inicio"], pd_fecha(prueba::ENERO_2024_NS));
    EXPECT_FALSE(r["ciegas"].empty());
    // The blind segment and the whole history are judged by the same number of verdicts.
    EXPECT_EQ(r["ciegas"].size(), r["todo"].size());

    for (const std::string id : {"", "G00099"}) {
        const Json f = pedir(ruta_fondeo, {{"id", id}});
        EXPECT_EQ(claves_de(f), (std::vector<std::string>{"ok", "texto"}));
        EXPECT_EQ(f["ok"], false);
        const auto texto = f["texto"].get<std::string>();
        EXPECT_EQ(texto.rfind("No se pudo calcular: ErrorClave", 0), 0u) << texto;
        EXPECT_LE(comun::largo(texto), 200u);
    }
}

TEST(RutaFondeo, DetallePorTramoYTamano) {
    Datos d;
    guardar_ops("G00012", diarias(400, 280));
    // The first rule is used throughout, so the case with an unknown rule can expect the same id.
    const std::string regla = fondeo::reglas()[0]["id"];
    const struct {
        std::map<std::string, std::string> consulta;
        int ops;
        std::optional<double> tamano;  // none: the best size
    } casos[] = {
        {{{"id", "G00012"}, {"regla", regla}}, 120, std::nullopt},
        {{{"id", "G00012"}, {"regla", regla}, {"tramo", "todo"}}, 400, std::nullopt},
        {{{"id", "G00012"}, {"regla", regla}, {"tramo", "Ciegas"}}, 400, std::nullopt},
        {{{"id", "G00012"}, {"regla", regla}, {"m", "2"}}, 120, 2.0},
        {{{"id", "G00012"}, {"regla", regla}, {"m", " 2e0 "}}, 120, 2.0},
        {{{"id", "G00012"}, {"regla", regla}, {"m", "7"}}, 120, std::nullopt},
        {{{"id", "G00012"}, {"regla", regla}, {"m", "abc"}}, 120, std::nullopt},
        // An unknown rule gives the first rule of the list.
        {{{"id", "G00012"}, {"regla", "no-existe"}}, 120, std::nullopt},
    };
    for (const auto& c : casos) {
        const Json r = pedir(ruta_fondeo_detalle, c.consulta);
        const auto claves = claves_de(r);
        // Guards the index below, which counts back from the end of the keys.
        ASSERT_GE(claves.size(), 4u);
        EXPECT_EQ(claves.front(), "ok");
        EXPECT_EQ(claves[claves.size() - 2], "ops");
        EXPECT_EQ(claves.back(), "texto");
        EXPECT_EQ(r["ops"], c.ops);
        EXPECT_EQ(r["regla"]["id"], regla);
        // Whether the blind segment is enough to simulate depends on the rule, so both outcomes
        // are accepted, each with its own fields. The whole history without a rule, checked after
        // the loop, must succeed.
        if (r["ok"] == true) {
            EXPECT_TRUE(r["texto"].is_null());
            EXPECT_EQ(r["multiplicador"], c.tamano ? Json(*c.tamano) : r["mejor"]);
        } else {
            EXPECT_EQ(r["sin_datos"], true);
            EXPECT_EQ(r["texto"], "Pocas operaciones en ese tramo para simular el examen.");
        }
    }
    EXPECT_EQ(pedir(ruta_fondeo_detalle, {{"id", "G00012"}, {"tramo", "todo"}})["ok"], true);

    // Unlike the summary route, this one answers an unknown id with a fixed sentence and not with
    // the name of the error.
    EXPECT_EQ(pedir(ruta_fondeo_detalle, {{"id", "G00099"}, {"regla", regla}}).dump(),
              R"({"ok":false,"texto":"Estrategia no encontrada"})");
    // Thirty days with the blind segment from day 25 leave five trades, too few to simulate, and
    // the count is still reported.
    guardar_ops("G00013", diarias(30, 25));
    const Json pocas = pedir(ruta_fondeo_detalle, {{"id", "G00013"}});
    EXPECT_EQ(pocas["ok"], false);
    EXPECT_EQ(pocas["ops"], 5);
    EXPECT_EQ(pocas["texto"], "Pocas operaciones en ese tramo para simular el examen.");

    const Json reglas = pedir(ruta_fondeo_reglas, {});
    EXPECT_EQ(claves_de(reglas), (std::vector<std::string>{"reglas", "plantillas"}));
    EXPECT_EQ(reglas["plantillas"], fondeo::PLANTILLAS());
}

}  // namespace
}  // namespace servidor
