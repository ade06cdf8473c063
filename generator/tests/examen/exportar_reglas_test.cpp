/*
 * Tests the export of a strategy, which looks an identifier up in the bank and the archives and
 * writes a JSON record and a readable text. The tests store entries made by entrada, call
 * generador::exportar and read the returned object and the files. A bank entry wins over an
 * archived one, the archive of passed strategies over that of failed ones, and the stress record
 * is added from the results file. An unknown or badly formed identifier gives an empty answer,
 * while an incomplete entry throws; neither creates the export folder.
 */
#include "generator/examen/exportar_reglas.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/genoma/reglas.hpp"
#include "generator/tests/carpeta_datos.hpp"

namespace fs = std::filesystem;
using comun::Json;

namespace {

// Last line of the exported text. Adjacent literals join into one, so no line break falls inside
// it.
const char* const AVISO =
    "Orvanta no envía órdenes. Ningún resultado pasado asegura los futuros: pruébala primero en una cuenta "
    "de "
    "demostración.";

class Exportar : public prueba::CarpetaDatos {
   protected:
    static Json gen() {
        return comun::leer_json(R"({"fam": "rsi", "p": [14, 30], "stop": 2.0, "barras": 20, "salida": "fija",
                                    "tp": 2.0, "be": 0, "sesion": false,
                                    "filtros": [{"t": "tendencia", "n": 50, "sobre": true}]})");
    }
    static Json entrada(const std::string& id) {
        // The stored reglas say "guardada", which the rules built from gen would not. That tells
        // the JSON file, which keeps the stored record, from the text, which is written from gen
        // and lado. The decimals matter too: 1.0 and 12.5 appear in the text as written here.
        return Json{{"id", id},
                    {"clave", "k" + id},
                    {"clase", "accion"},
                    {"mercado", "Y-AAPL"},
                    {"tf", "1d"},
                    {"lado", 1},
                    {"tamano", "riesgo"},
                    {"riesgo_pct", 1.0},
                    {"cartera", nullptr},
                    {"gen", gen()},
                    {"reglas", {{"entrada", "guardada"}, {"filtros", Json::array()}, {"salida", "guardada"}}},
                    {"eleccion", {{"ops", 120}, {"anual", 12.5}, {"pf", 1.8}, {"caida", -8.25}}},
                    {"ciegas", {{"ops", 40}, {"anual", 7.0}, {"pf", 1.35}, {"caida", -4.0}}},
                    {"corte", "2022-05-01"},
                    {"examen", nullptr},
                    {"reserva", nullptr}};
    }
    static void archivar(const fs::path& archivo, const Json& e) {
        // linea_archivo builds the line, so the archive format is not repeated in the test.
        comun::anexar(archivo, generador::linea_archivo(e));
    }
    static std::vector<std::string> lineas(const std::string& texto) {
        // The piece after the last line break is kept, so a text ending in a break gives a final
        // empty string. Blank lines stay as well, and positions in the result match the lines of
        // the text.
        std::vector<std::string> v;
        std::size_t ini = 0;
        for (auto fin = texto.find('\n'); fin != std::string::npos; fin = texto.find('\n', ini)) {
            v.push_back(texto.substr(ini, fin - ini));
            ini = fin + 1;
        }
        v.push_back(texto.substr(ini));
        return v;
    }
    static std::string linea_que_empieza(const std::string& texto, const std::string& inicio) {
        for (const auto& l : lineas(texto))
            if (l.rfind(inicio, 0) == 0) return l;
        // A visible marker, so a failed comparison shows that no line had that beginning.
        return "(ninguna)";
    }
};

TEST_F(Exportar, ArchivosYRespuesta) {
    Json e = entrada("G00012");
    // G00011 stands first, so the export has to search by identifier and cannot just take the
    // first entry.
    generador::escribir(generador::BANCO(), Json::array({entrada("G00011"), e}));
    const auto r = generador::exportar("G00012");
    ASSERT_TRUE(r);
    std::vector<std::string> claves;
    for (const auto& [k, v] : r->items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"ok", "texto", "ruta"}));
    EXPECT_EQ((*r)["ok"], true);
    const fs::path ruta = (*r)["ruta"].get<std::string>();
    EXPECT_EQ(ruta, generador::EXPORTADAS() / "G00012.json");

    // The file has its own set and order of keys: clave, cartera and reserva from the entry are
    // left out, and estres is added, null when the results have none.
    const Json archivo = generador::leer(ruta, nullptr);
    claves.clear();
    for (const auto& [k, v] : archivo.items()) claves.push_back(k);
    EXPECT_EQ(claves,
              (std::vector<std::string>{"id", "mercado", "clase", "tf", "lado", "gen", "reglas", "tamano",
                                        "riesgo_pct", "eleccion", "ciegas", "examen", "estres", "corte"}));
    EXPECT_EQ(archivo["mercado"], "Y-AAPL");
    EXPECT_EQ(archivo["reglas"], e["reglas"]);  // the stored record, not the fresh one
    EXPECT_EQ(archivo["estres"], nullptr);
    EXPECT_EQ(archivo["gen"], gen());

    const Json reglas = generador::reglas(gen(), 1);
    // The text uses rules made afresh from gen and side 1, which is also what prints "compras".
    // The title drops the "Y-" in front of the market, while the JSON file keeps it.
    const std::string esperado =
        "Estrategia G00012 · AAPL 1d · compras\n"
        "\n"
        "Entrada: " +
        reglas["entrada"].get<std::string>() + "\n" + "  y si " + reglas["filtros"][0].get<std::string>() +
        "\n" + "Salida: " + reglas["salida"].get<std::string>() + "\n" +
        "Tamaño: riesgo del 1.0 % por operación (apalancamiento máximo 5:1)\n"
        "\n"
        "ATR = rango verdadero medio de 14 velas. Todas las condiciones se evalúan al CIERRE de la vela.\n"
        "\n"
        "Resultados (sin la reserva):\n"
        "  elección: 120 operaciones · 12.5 %/año · factor 1.8 · caída -8.25 %\n"
        "  a ciegas: 40 operaciones · 7.0 %/año · factor 1.35 · caída -4.0 %\n"
        "\n" +
        AVISO + "\n";
    EXPECT_EQ((*r)["texto"], esperado);
    EXPECT_EQ(comun::leer_texto(generador::EXPORTADAS() / "G00012.txt"), esperado);

    // A second export replaces both files.
    e["ciegas"]["ops"] = 41;
    e["riesgo_pct"] = 0.5;
    generador::escribir(generador::BANCO(), Json::array({e}));
    const auto otra = generador::exportar("G00012");
    // The changed trade count shows in the text and the changed risk in the JSON, so a stale copy
    // of either file would be noticed.
    EXPECT_EQ(comun::leer_texto(generador::EXPORTADAS() / "G00012.txt"), (*otra)["texto"].get<std::string>());
    EXPECT_EQ(generador::leer(ruta, nullptr)["riesgo_pct"], 0.5);
    EXPECT_NE(otra->at("texto").get<std::string>().find("  a ciegas: 41 operaciones"), std::string::npos);
}

TEST_F(Exportar, TablaDelTexto) {
    struct Caso {
        const char* nombre;
        // A plain function pointer is enough, as these changes capture nothing.
        void (*cambiar)(Json&);
        const char* inicio;
        const char* linea;
    };
    // Missing data has a printed form of its own: no tamano reads as the whole capital, no
    // riesgo_pct as 1 (not 1.0) and no pf as None. The leverage limit follows the market: 5:1 for
    // the base entry, 30:1 for the forex one and 20:1 for the "materia" one.
    const Caso casos[] = {
        {"sin tamaño", [](Json& e) { e.erase("tamano"); },
         "Tamaño: ", "Tamaño: todo el capital, sin apalancamiento"},
        {"capital", [](Json& e) { e["tamano"] = "capital"; },
         "Tamaño: ", "Tamaño: todo el capital, sin apalancamiento"},
        {"riesgo sin riesgo_pct", [](Json& e) { e.erase("riesgo_pct"); },
         "Tamaño: ", "Tamaño: riesgo del 1 % por operación (apalancamiento máximo 5:1)"},
        {"apalancamiento de divisas",
         [](Json& e) {
             e["clase"] = "forex";
             e["mercado"] = "EURUSD";
             e["riesgo_pct"] = 0.25;
         },
         "Tamaño: ", "Tamaño: riesgo del 0.25 % por operación (apalancamiento máximo 30:1)"},
        {"apalancamiento por símbolo",
         [](Json& e) {
             e["clase"] = "materia";
             e["mercado"] = "Y-XAUUSD";
         },
         "Tamaño: ", "Tamaño: riesgo del 1.0 % por operación (apalancamiento máximo 20:1)"},
        {"estadísticas sin pf", [](Json& e) { e["eleccion"].erase("pf"); },
         "  elección: ", "  elección: 120 operaciones · 12.5 %/año · factor None · caída -8.25 %"},
        {"ventas en corto",
         [](Json& e) {
             e["lado"] = -1;
             e["mercado"] = "EURUSD";
             e["tf"] = "4h";
         },
         "Estrategia ", "Estrategia G00012 · EURUSD 4h · ventas en corto"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Json e = entrada("G00012");
        caso.cambiar(e);
        generador::escribir(generador::BANCO(), Json::array({e}));
        const auto r = generador::exportar("G00012");
        ASSERT_TRUE(r);
        // Only the line found by inicio is compared, so a case does not depend on the rest of the
        // text.
        EXPECT_EQ(linea_que_empieza((*r)["texto"], caso.inicio), caso.linea);
    }
    // Without filters "Salida:" follows "Entrada:" directly; the side reaches the rules.
    Json e = entrada("G00012");
    e["gen"]["filtros"] = Json::array();
    e["lado"] = -1;
    generador::escribir(generador::BANCO(), Json::array({e}));
    const auto ls = lineas((*generador::exportar("G00012"))["texto"]);
    const Json reglas = generador::reglas(e["gen"], -1);
    // The title is at 0 and a blank line at 1, so the rules begin at 2.
    EXPECT_EQ(ls[2], "Entrada: " + reglas["entrada"].get<std::string>());
    EXPECT_EQ(ls[3], "Salida: " + reglas["salida"].get<std::string>());
}

TEST_F(Exportar, BancoAntesQueArchivosYResultadosEncima) {
    Json en_banco = entrada("G00012");
    // The bank copy says 1h and the archived one keeps 1d, so tf in the exported file tells which
    // was used.
    en_banco["tf"] = "1h";
    generador::escribir(generador::BANCO(), Json::array({en_banco}));
    const Json estres = {{"veredicto", "Pasar a demo"}, {"hora", "01/02/2026 10:00"}};
    // The stress record exists only in the results file, so finding it in the export proves that
    // the two sources are merged.
    generador::escribir(generador::RESULTADOS(), Json{{"G00012", {{"estres", estres}}}});
    archivar(generador::archivo_probadas(), entrada("G00012"));
    const auto r = generador::exportar("G00012");
    ASSERT_TRUE(r);
    const Json archivo = generador::leer((*r)["ruta"].get<std::string>(), nullptr);
    EXPECT_EQ(archivo["tf"], "1h");
    EXPECT_EQ(archivo["estres"], estres);
}

TEST_F(Exportar, BusquedaEnLosArchivos) {
    generador::escribir(generador::BANCO(), Json::array({entrada("G00001")}));
    // The same identifier goes into both archives with different frames, 1h among the passed and
    // 4h among the failed. The value read back shows which archive is searched first.
    Json probada = entrada("G00012");
    probada["tf"] = "1h";
    Json suspendida = entrada("G00012");
    suspendida["tf"] = "4h";
    Json otra = entrada("G00099");
    // A plain text search of the line for the identifier would match here too, so a hit has to be
    // confirmed against the id key.
    otra["padre"] = "G00012";  // the quoted id under another key
    archivar(generador::archivo_probadas(), otra);
    archivar(generador::archivo_probadas(), probada);
    archivar(generador::_arch().first, suspendida);
    auto r = generador::exportar("G00012");
    ASSERT_TRUE(r);
    EXPECT_EQ(generador::leer((*r)["ruta"].get<std::string>(), nullptr)["tf"], "1h");
    EXPECT_EQ(generador::leer((*r)["ruta"].get<std::string>(), nullptr)["id"], "G00012");

    // Only in the failed archive, behind a line that names it under another key.
    fs::remove(generador::archivo_probadas());
    archivar(generador::archivo_probadas(), otra);
    r = generador::exportar("G00012");
    ASSERT_TRUE(r);
    EXPECT_EQ(generador::leer((*r)["ruta"].get<std::string>(), nullptr)["tf"], "4h");
}

TEST_F(Exportar, NadaQueExportarNoCreaNada) {
    generador::escribir(generador::BANCO(), Json::array({entrada("G00012")}));
    archivar(generador::archivo_probadas(), entrada("G00013"));
    // G00077 is well formed but stored nowhere. The others break the form of a capital G followed
    // by digits alone; "../G1" would otherwise lead out of the export folder, to the path checked
    // after the loop.
    for (const char* ident : {"G00077", "../G1", "X12", "G", "", "G12/", "g00012"}) {
        SCOPED_TRACE(ident);
        EXPECT_FALSE(generador::exportar(ident));
    }
    EXPECT_FALSE(fs::exists(generador::EXPORTADAS()));
    EXPECT_FALSE(fs::exists(raiz_ / "G1.json"));
    // An archived entry is found by the same function.
    EXPECT_TRUE(generador::exportar("G00013"));
}

TEST_F(Exportar, EntradaIncompletaFallaSinEscribir) {
    struct Caso {
        const char* clave;
        Json valor;  // discarded: the key is removed
    };
    // Five keys are removed one at a time, and ciegas gets a string where an object is needed. A
    // discarded value is never stored as data here, so it can serve as the mark for removal.
    const Caso casos[] = {
        {"gen", Json(Json::value_t::discarded)},      {"lado", Json(Json::value_t::discarded)},
        {"mercado", Json(Json::value_t::discarded)},  {"tf", Json(Json::value_t::discarded)},
        {"eleccion", Json(Json::value_t::discarded)}, {"ciegas", "no es un registro"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.clave);
        Json e = entrada("G00012");
        if (caso.valor.is_discarded())
            e.erase(caso.clave);
        else
            e[caso.clave] = caso.valor;
        generador::escribir(generador::BANCO(), Json::array({e}));
        try {
            generador::exportar("G00012");
            ADD_FAILURE() << "debía fallar";
        } catch (const comun::Error& err) {
            // The message has to name the key, whichever kind of comun::Error is thrown.
            EXPECT_NE(std::string(err.what()).find(caso.clave), std::string::npos) << err.what();
        }
        // No folder means that the failure came before the first write, so no half-made export is
        // left behind.
        EXPECT_FALSE(fs::exists(generador::EXPORTADAS()));
    }
}

}  // namespace
