/*
 * Tests the assembly of one Expert Advisor, from an entry to the text and the file on disk. Each
 * test on the folder fixture installs a template and a library, changes the G00012 entry, exports
 * it and reads back either the value that each template mark received or the exact bytes written.
 * The cases cover values, filters, line ends, the order of the replacements, re-exporting and
 * entries that must be refused. The last test needs no folder and checks only how file names are
 * cleaned.
 */
#include "export/ensamblado.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "common/numeros.hpp"
#include "export/errores.hpp"
#include "export/filtros.hpp"
#include "export/senales.hpp"
#include "export/tests/fixtura.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/genoma/reglas.hpp"

namespace {

using comun::Json;
using forjador::_exportar_uno;
using prueba_forjador::CarpetaExport;
using prueba_forjador::entrada_g12;
using prueba_forjador::leer;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class Ensamblado : public CarpetaExport {};

// Pins the value of every mark it lists for one plain entry. Later tests change one thing at a
// time and check only what should move.
TEST_F(Ensamblado, UnMercadoSinFiltros) {
    usar_sonda();
    const Json ea = _exportar_uno(entrada_g12());
    const auto v = valores(ea);

    EXPECT_EQ(v.at("NOMBRE"), "Orvanta · G00012 · EURUSD 1h · compras");
    EXPECT_EQ(v.at("NOMBRE_CORTO"), "G00012");
    EXPECT_EQ(v.at("VERSION"), "1.0.1");
    // The date is that of the export, in local time, so the expected text comes from the same
    // formatting helper and not from a constant.
    EXPECT_EQ(v.at("FECHA"), comun::hora_local_texto(std::time(nullptr), "%d/%m/%Y"));
    // The rule sentences are taken from the generator, so this check fixes the layout of the
    // comment block, its prefixes and its order, and not the wording of the rules.
    EXPECT_EQ(v.at("REGLAS"),
              "//| \n"
              "//| Entrada: " +
                  generador::reglas(entrada_g12()["gen"], 1)["entrada"].get<std::string>() +
                  "\n"
                  "//| Salida: " +
                  generador::reglas(entrada_g12()["gen"], 1)["salida"].get<std::string>() +
                  "\n"
                  "//| Mercado del backtest: EURUSD · velas de 1h");
    // The magic number is 7700000 plus the digits of the id, here 12. OTRA stands for a mark that
    // the exporter has no value for: it has to come out exactly as it went in.
    const std::map<std::string, std::string> esperados = {
        {"MODO", "2"},          {"RIESGO", "1.0"},
        {"APAL", "30.0"},       {"RTH", "false"},
        {"MAGIC", "7700012"},   {"LADO", "1"},
        {"STOP", "2.0"},        {"TP", "0.0"},
        {"SALIDA", "1"},        {"BE", "0.0"},
        {"BARRAS", "50"},       {"SESION", "false"},
        {"ENTRADA", "0"},       {"ENTRADA_K", "0.0"},
        {"ENTRADA_VENCE", "1"}, {"TFBASE", "PERIOD_H1"},
        {"MINTF", "60"},        {"AGRUPAR", "0"},
        {"FILTROS", ""},        {"HISTORIA", "1650"},
        {"FRACCION", "1.0"},    {"BIBLIOTECA", "// biblioteca\n\n"},
        {"OTRA", "{{OTRA}}"},
    };
    // at() throws when a mark is absent, where operator[] on a map would add an empty value and
    // hide the gap.
    for (const auto& [clave, valor] : esperados) EXPECT_EQ(v.at(clave), valor) << clave;
    // The braces make a JSON list with one element, so this is the piece of kama with period 30.
    EXPECT_EQ(v.at("SENAL"), *forjador::senal("kama", {30}));
    // Looks in the final code for marks that should have been replaced but are still there.
    for (const auto& clave : prueba_forjador::CLAVES)
        EXPECT_EQ(ea["codigo"].get<std::string>().find("{{" + clave + "}}"), std::string::npos) << clave;

    EXPECT_EQ(ea["nombre"], "Orvanta_G00012.mq5");
    EXPECT_EQ(ea["ruta"], (forjador::EXPORTADAS() / "Orvanta_G00012.mq5").string());
    EXPECT_EQ(forjador::EXPORTADAS(), rutas::USUARIO() / "exportadas" / "mt5");
}

// Each case patches a fresh copy of the entry and compares only the marks it lists.
TEST_F(Ensamblado, ValoresSegunLaEntrada) {
    usar_sonda();
    struct Caso {
        const char* nombre;
        // Nested objects are merged key by key, so a patch of gen keeps the keys it does not name,
        // while a list such as p or filtros is replaced whole.
        const char* cambio;  // merged into the G00012 entry (a null removes the key)
        std::map<std::string, std::string> esperado;
    };
    // Bars of 4h and 1d run on the hourly chart: MINTF holds their minutes, 240 and 1440, and
    // AGRUPAR their seconds, 14400 and 86400, or 0 when the chart has the bar itself. The digits
    // of an id are joined even when apart, so E0012-3 gives 00123 and 7700000 + 123 = 7700123, and
    // an id without digits counts as 1. Whole-number fields are cut, not rounded up: 20.5 bars
    // become 20 and a validity of 2.5 becomes 2.
    const Caso casos[] = {
        {"cuatro horas en el gráfico horario",
         R"({"tf": "4h"})",
         {{"TFBASE", "PERIOD_H1"}, {"MINTF", "240"}, {"AGRUPAR", "14400"}}},
        {"diario en el gráfico horario",
         R"({"tf": "1d"})",
         {{"TFBASE", "PERIOD_H1"}, {"MINTF", "1440"}, {"AGRUPAR", "86400"}}},
        {"minutos", R"({"tf": "15m"})", {{"TFBASE", "PERIOD_M15"}, {"MINTF", "15"}, {"AGRUPAR", "0"}}},
        {"acción intradía en sesión",
         R"({"clase": "accion", "mercado": "AAPL", "tf": "15m"})",
         {{"RTH", "true"}, {"APAL", "5.0"}}},
        {"acción en 4h fuera de sesión",
         R"({"clase": "accion", "mercado": "AAPL", "tf": "4h"})",
         {{"RTH", "false"}}},
        {"etf horario", R"({"clase": "etf", "mercado": "SPY", "tf": "1h"})", {{"RTH", "true"}}},
        {"divisa en 1m", R"({"tf": "1m"})", {{"RTH", "false"}}},
        {"ventas", R"({"lado": -1})", {{"NOMBRE", "Orvanta · G00012 · EURUSD 1h · ventas"}, {"LADO", "-1"}}},
        {"los dos lados", R"({"lado": 0})", {{"NOMBRE", "Orvanta · G00012 · EURUSD 1h · compras y ventas"}, {"LADO", "0"}}},
        {"id sin cifras", R"({"id": "MANUAL"})", {{"MAGIC", "7700001"}, {"NOMBRE_CORTO", "MANUAL"}}},
        {"ceros a la izquierda y cifras sueltas", R"({"id": "E0012-3"})", {{"MAGIC", "7700123"}}},
        {"diario sin Y-",
         R"({"mercado": "Y-SPY", "clase": "etf", "tf": "1d"})",
         {{"NOMBRE", "Orvanta · G00012 · SPY 1d · compras"}}},
        {"riesgo", R"({"tamano": "riesgo", "riesgo_pct": 0.5})", {{"MODO", "0"}, {"RIESGO", "0.5"}}},
        {"capital", R"({"tamano": "capital", "riesgo_pct": 2})", {{"MODO", "2"}, {"RIESGO", "2.0"}}},
        {"apalancamiento propio del símbolo",
         R"({"clase": "materia", "mercado": "Y-XAUUSD"})",
         {{"APAL", "20.0"}}},
        {"salida fija con objetivo y breakeven",
         R"({"gen": {"fam": "kama", "p": [30], "filtros": [], "stop": 1.5, "tp": 3, "salida": "fija", "be": 1,
                     "barras": 20.5, "sesion": true}})",
         {{"SALIDA", "0"},
          {"TP", "3.0"},
          {"BE", "1.0"},
          {"STOP", "1.5"},
          {"BARRAS", "20"},
          {"SESION", "true"}}},
        {"contraria sin tp ni be",
         R"({"gen": {"fam": "kama", "p": [30], "filtros": [], "stop": 2, "salida": "contraria", "barras": 10}})",
         {{"SALIDA", "2"}, {"TP", "0.0"}, {"BE", "0.0"}, {"SESION", "false"}}},
        {"orden stop",
         R"({"gen": {"fam": "kama", "p": [30], "filtros": [], "stop": 2, "salida": "arrastre", "barras": 10,
                     "entrada": {"tipo": "stop", "k": 0.25, "vence": 3}}})",
         {{"ENTRADA", "1"}, {"ENTRADA_K", "0.25"}, {"ENTRADA_VENCE", "3"}}},
        {"orden límite",
         R"({"gen": {"fam": "kama", "p": [30], "filtros": [], "stop": 2, "salida": "arrastre", "barras": 10,
                     "entrada": {"tipo": "limite", "k": 1, "vence": 2.5}}})",
         {{"ENTRADA", "2"}, {"ENTRADA_K", "1.0"}, {"ENTRADA_VENCE", "2"}}},
        {"entrada a mercado sin distancia ni validez",
         R"({"gen": {"fam": "kama", "p": [30], "filtros": [], "stop": 2, "salida": "arrastre", "barras": 10,
                     "entrada": {"tipo": "mercado"}}})",
         {{"ENTRADA", "0"}, {"ENTRADA_K", "0.0"}, {"ENTRADA_VENCE", "1"}}},
    };
    for (const auto& c : casos) {
        // The cases share their assertions, so without this label a failure would not say which
        // case it belongs to.
        SCOPED_TRACE(c.nombre);
        Json x = entrada_g12();
        x.merge_patch(Json::parse(c.cambio));
        const auto v = valores(_exportar_uno(x));
        for (const auto& [clave, valor] : c.esperado) EXPECT_EQ(v.at(clave), valor) << clave;
    }
    // Both sides: the rules comment gives both entries.
    Json x = entrada_g12();
    // Zero stands for both sides.
    x["lado"] = 0;
    const auto v = valores(_exportar_uno(x));
    EXPECT_NE(v.at("REGLAS").find("//| Entrada: " + generador::reglas(x["gen"], 0)["entrada"].get<std::string>() + "\n"),
              std::string::npos)
        << v.at("REGLAS");
    // The check above compares with the generator's own text, so it would also pass if that text
    // lost the short entry. This one looks for the words themselves.
    EXPECT_NE(v.at("REGLAS").find("; VENDER EN CORTO en la apertura siguiente cuando"), std::string::npos);
}

// A filter without tf is written in place, while one with a higher timeframe becomes a call to a
// function of its own that goes after the library.
TEST_F(Ensamblado, FiltrosYFuncionesSuperiores) {
    usar_sonda();
    Json x = entrada_g12();
    // The second filter is called FiltroSup1 because the number is its position in the list, not a
    // count of the higher-timeframe filters.
    x["gen"]["filtros"] = Json::parse(R"([{"t": "vela_previa", "sobre": true},
                                          {"t": "tendencia", "n": 50, "sobre": true, "tf": "4h"}])");
    auto v = valores(_exportar_uno(x));
    EXPECT_EQ(v.at("FILTROS"),
              "   if(!(i >= 1 && C[i-1] > O[i-1])) return false;\n   if(!FiltroSup1(i)) return false;");
    const auto funcion = *forjador::filtro_completo(x["gen"]["filtros"][1], 1)->funcion;
    EXPECT_EQ(v.at("BIBLIOTECA"), "// biblioteca\n\n" + funcion);
    // The 4-hour filter's warm-up lengthens the history: 150 bars of 4h in hours, with margin.
    EXPECT_EQ(v.at("HISTORIA"),
              std::to_string(static_cast<std::int64_t>(
                  1.1 * static_cast<double>(generador::historia_necesaria(x["gen"], "1h", "forex")))));
    // Each filter adds its own continuation line to the entry rule in the header comment.
    EXPECT_NE(v.at("REGLAS").find("\n//|   y si "), std::string::npos);

    // Giving the first filter a timeframe moves it out of the inline text too. The functions then
    // follow the order of the filters, with a blank line between them.
    x["gen"]["filtros"][0]["tf"] = "1d";
    v = valores(_exportar_uno(x));
    const auto f0 = *forjador::filtro_completo(x["gen"]["filtros"][0], 0)->funcion;
    EXPECT_EQ(v.at("BIBLIOTECA"), "// biblioteca\n\n" + f0 + "\n\n" + funcion);
    EXPECT_EQ(v.at("FILTROS"), "   if(!FiltroSup0(i)) return false;\n   if(!FiltroSup1(i)) return false;");
}

TEST_F(Ensamblado, ArchivoEnUtf8ConMarcaYCrLf) {
    // Every kind of line end in the resources reads as one "\n" and is written as one CR LF.
    usar_recursos("\xEF\xBB\xBFuno\r\ndos\rtres\n{{NOMBRE_CORTO}}\r\n{{BIBLIOTECA}}fin", "lib\r\n");
    const Json ea = _exportar_uno(entrada_g12());
    // The returned code has no byte order mark and uses plain line feeds. The library's own line
    // end is followed by one more, which leaves the blank line before "fin".
    EXPECT_EQ(ea["codigo"], "uno\ndos\ntres\nG00012\nlib\n\nfin");
    // Only the file has the byte order mark and the CR LF pairs.
    EXPECT_EQ(leer(ea["ruta"].get<std::string>()),
              "\xEF\xBB\xBFuno\r\ndos\r\ntres\r\nG00012\r\nlib\r\n\r\nfin");

    // The expected order is not alphabetical, so this also holds the JSON type to keeping its keys
    // in the order of insertion.
    std::vector<std::string> claves;
    for (const auto& [k, _] : ea.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"ok", "ruta", "nombre", "codigo", "texto"}));
    EXPECT_EQ(ea["ok"], true);
    EXPECT_EQ(
        ea["texto"],
        "Expert Advisor creado: Orvanta_G00012.mq5. Cópialo en MQL5/Experts de MetaTrader 5, compílalo (F7) "
        "y pruébalo en el probador de estrategias.");
}

// The marks are replaced one after another over the whole text. HISTORIA comes after BIBLIOTECA,
// so a mark brought in by the library is still filled; NOMBRE has had its turn by then and stays
// as it is.
TEST_F(Ensamblado, UnValorQueTraeUnaMarcaPosteriorSeRellena) {
    usar_recursos("{{BIBLIOTECA}}", "{{HISTORIA}} {{NOMBRE}}");
    EXPECT_EQ(_exportar_uno(entrada_g12())["codigo"], "1650 {{NOMBRE}}\n");
}

TEST_F(Ensamblado, ExportarDeNuevoReemplazaYUnFalloNoToca) {
    // With a template of a single mark, the file is just the byte order mark and the fraction, so
    // its bytes show which export wrote it last.
    usar_recursos("{{FRACCION}}");
    const Json ea = _exportar_uno(entrada_g12(), 0.25);
    const std::string ruta = ea["ruta"];
    // The literal is split because a hexadecimal escape takes in every hex digit that follows:
    // written together, the 0 of 0.25 would become part of \xBF.
    EXPECT_EQ(leer(ruta),
              "\xEF\xBB\xBF"
              "0.25");
    _exportar_uno(entrada_g12(), 0.5);
    EXPECT_EQ(leer(ruta),
              "\xEF\xBB\xBF"
              "0.5");

    // Without the library the third export has to fail, and it must do so before touching the file
    // of the second.
    std::filesystem::remove(recursos_ / "biblioteca.mqh");
    EXPECT_THROW(_exportar_uno(entrada_g12(), 0.75), forjador::ErrorForjador);
    EXPECT_EQ(leer(ruta),
              "\xEF\xBB\xBF"
              "0.5");
    // A single entry in the folder also shows that neither the replacement nor the failed export
    // left another file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(forjador::EXPORTADAS()), {}), 1);
}

TEST_F(Ensamblado, EntradasQueNoSeEnsamblan) {
    usar_sonda();
    struct Caso {
        const char* nombre;
        const char* cambio;
    };
    // A null in the patch deletes the key, so the first cases are entries that lack a required
    // field. The others are complete but ask for something that has no chart, exit or piece.
    const Caso casos[] = {
        {"sin id", R"({"id": null})"},
        {"sin gen", R"({"gen": null})"},
        {"sin clase", R"({"clase": null})"},
        {"temporalidad sin gráfico", R"({"tf": "2h"})"},
        {"salida desconocida", R"({"gen": {"salida": "nunca"}})"},
        {"genoma sin stop", R"({"gen": {"stop": null}})"},
        {"señal sin pieza", R"({"gen": {"fam": "xyz"}})"},
        {"filtro en 5m", R"({"gen": {"filtros": [{"t": "vela_previa", "tf": "5m"}]}})"},
        {"filtro sin pieza", R"({"gen": {"filtros": [{"t": "otro"}]}})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json x = entrada_g12();
        x.merge_patch(Json::parse(c.cambio));
        // EXPECT_THROW also accepts classes derived from the one it names, so the case does not
        // depend on which module raises the error.
        EXPECT_THROW(_exportar_uno(x), comun::Error);
    }
    // The last argument is the basket, and the entry's own market, EURUSD, is not in it.
    EXPECT_THROW(_exportar_uno(entrada_g12(), 1.0, "", Json::array({"GBPUSD"})), forjador::ErrorForjador);
    // Checked after all the refusals, so that a single one that had written its file would show
    // here.
    EXPECT_FALSE(std::filesystem::exists(forjador::EXPORTADAS() / "Orvanta_G00012.mq5"));

    std::filesystem::remove(recursos_ / "plantilla.mq5");
    EXPECT_THROW(_exportar_uno(entrada_g12()), forjador::ErrorForjador);
    // The byte C3 opens a two-byte UTF-8 sequence and the parenthesis cannot continue it, so this
    // template exists but is not valid text.
    prueba_forjador::escribir(recursos_ / "plantilla.mq5", "\xC3(");
    EXPECT_THROW(_exportar_uno(entrada_g12()), forjador::ErrorForjador);
}

// Letters, digits and the signs = ^ . _ are kept, and other characters become one underscore each.
// The replacement goes by character and not by byte: ñ takes two bytes in UTF-8, yet "1:ñ" gives
// "1__". Dots may stay, because without a separator "_.._x" cannot climb out of the folder.
TEST(NombreArchivo, SoloCaracteresSegurosDentroDeLaCarpeta) {
    struct Caso {
        const char *id, *sufijo, *nombre;
    };
    const Caso casos[] = {
        {"G00012", "", "Orvanta_G00012.mq5"},
        {"G00012", "_EURUSD=X", "Orvanta_G00012_EURUSD=X.mq5"},
        {"G00012", "_^GSPC", "Orvanta_G00012_^GSPC.mq5"},
        {"G00012", "_BRK.B", "Orvanta_G00012_BRK.B.mq5"},
        {"G00012", "_../x", "Orvanta_G00012_.._x.mq5"},
        {"a/b\\c", "", "Orvanta_a_b_c.mq5"},
        {"G 1:ñ", "", "Orvanta_G_1__.mq5"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(forjador::nombre_archivo(c.id, c.sufijo), c.nombre) << c.id << c.sufijo;
}

}  // namespace
