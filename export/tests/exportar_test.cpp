/*
 * Tests the two entry points of the export: the question whether an entry can be exported, with
 * its reason, and the export itself, for one market or for a basket. The first test only asks; the
 * rest work on the folder fixture and check both the JSON answer and what is on disk. Together
 * they hold the two to one promise: what the question accepts is exported even with optional keys
 * missing, and what it refuses leaves no file.
 */
#include "export/exportar.hpp"

#include <gtest/gtest.h>

#include "export/errores.hpp"
#include "export/tests/fixtura.hpp"

namespace {

using comun::Json;
using forjador::exportable;
using forjador::exportar;
using prueba_forjador::CarpetaExport;
using prueba_forjador::entrada_g12;
using prueba_forjador::leer;

// Replaces gen whole instead of merging it, so a key that a case leaves out is really absent and
// does not come from the base entry.
Json con_gen(const char* gen) {
    Json x = entrada_g12();
    x["gen"] = Json::parse(gen);
    return x;
}

// The checks run in a fixed order and the first failure gives the reason: the signal, then the
// filters in list order, and for each filter its timeframe before its type.
TEST(Exportable, PrimerFalloDecide) {
    struct Caso {
        const char* nombre;
        const char* gen;
        bool si;
        const char* razon;
    };
    // In the case with two failing filters, the reason names "a" although "b" has a bad timeframe,
    // because "a" comes first in the list. An empty or null tf counts as no timeframe at all.
    const Caso casos[] = {
        {"sin filtros", R"({"fam": "kama", "p": [30]})", true, ""},
        {"lista vacía", R"({"fam": "rsi", "p": [14, 30], "filtros": []})", true, ""},
        {"señal antigua", R"({"fam": "patron", "p": [1], "filtros": null})", true, ""},
        {"señal desconocida", R"({"fam": "xyz", "p": []})", false, "la señal «xyz» llega en la fase 2"},
        {"temporalidad no admitida aunque el tipo tenga pieza",
         R"({"fam": "kama", "p": [30], "filtros": [{"t": "tendencia", "n": 50, "tf": "15m"}]})", false,
         "temporalidad superior «15m» no admitida"},
        {"tipo sin pieza", R"({"fam": "kama", "p": [30], "filtros": [{"t": "t"}]})", false,
         "el filtro «t» todavía no se exporta"},
        {"el primero de dos filtros que fallan",
         R"({"fam": "kama", "p": [30], "filtros": [{"t": "vela_previa"}, {"t": "a"}, {"t": "b", "tf": "5m"}]})",
         false, "el filtro «a» todavía no se exporta"},
        {"la temporalidad antes que la pieza",
         R"({"fam": "kama", "p": [30], "filtros": [{"t": "a", "tf": "2h"}]})", false,
         "temporalidad superior «2h» no admitida"},
        {"la señal antes que los filtros", R"({"fam": "xyz", "p": [], "filtros": [{"t": "a", "tf": "5m"}]})",
         false, "la señal «xyz» llega en la fase 2"},
        {"temporalidades superiores admitidas",
         R"({"fam": "kama", "p": [30], "filtros": [{"t": "vela_previa", "tf": "1h"}, {"t": "adx", "tf": "4h"},
                                                    {"t": "roc", "tf": "1d"}, {"t": "roc", "tf": ""},
                                                    {"t": "roc", "tf": null}]})",
         true, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto e = exportable(con_gen(c.gen));
        EXPECT_EQ(e.si, c.si);
        EXPECT_EQ(e.razon, c.razon);
    }
    // An entry without gen, fam or p is malformed, so it throws. A refusal with a reason is kept
    // for entries that can be read.
    EXPECT_THROW(exportable(Json::object()), comun::Error);
    EXPECT_THROW(exportable(con_gen(R"({"p": [1]})")), comun::Error);
    EXPECT_THROW(exportable(con_gen(R"({"fam": "kama"})")), comun::Error);
}

// The same folder fixture under another suite name.
class Exportar : public CarpetaExport {};

// The one test here that installs neither the probe template nor its own resources.
TEST_F(Exportar, UnMercadoConLaPlantillaDeVerdad) {
    // The shipped resources, as the build puts them beside the modules.
    const Json r = exportar(entrada_g12());
    // Fatal, because the checks that follow read keys that a refusal does not have; the dump shows
    // the reason it gave.
    ASSERT_EQ(r["ok"], true) << r.dump();
    std::vector<std::string> claves;
    for (const auto& [k, _] : r.items()) claves.push_back(k);
    // The keys of a single export come first and archivos is added at the end, so code that reads
    // one file still finds its fields at the top level.
    EXPECT_EQ(claves, (std::vector<std::string>{"ok", "ruta", "nombre", "codigo", "texto", "archivos"}));
    ASSERT_EQ(r["archivos"].size(), 1u);
    EXPECT_EQ(r["archivos"][0]["nombre"], "Orvanta_G00012.mq5");
    EXPECT_EQ(r["archivos"][0]["codigo"], r["codigo"]);
    EXPECT_EQ(r["texto"], r["archivos"][0]["texto"]);

    const std::string codigo = r["codigo"];
    EXPECT_EQ(codigo.find('\r'), std::string::npos);
    // No mark may survive in the real template, whatever its name.
    EXPECT_EQ(codigo.find("{{"), std::string::npos);
    EXPECT_NE(codigo.find("Orvanta · G00012 · EURUSD 1h · compras"), std::string::npos);
    // The semicolon ties the number to the end of a statement, so a longer number that merely
    // starts with these digits would not match.
    EXPECT_NE(codigo.find("7700012;"), std::string::npos);

    const std::string archivo = leer(forjador::EXPORTADAS() / "Orvanta_G00012.mq5");
    ASSERT_TRUE(archivo.starts_with("\xEF\xBB\xBF"));
    // Collects the file without its CRs, to be compared with the code in the answer.
    std::string sin_cr;
    // Starts after the three bytes of the byte order mark, which also keeps k - 1 inside the
    // string.
    for (std::size_t k = 3; k < archivo.size(); ++k) {
        // The two conditions check the pair from both ends: no LF without a CR before it, and no
        // CR without an LF after it.
        if (archivo[k] == '\n') {
            EXPECT_EQ(archivo[k - 1], '\r') << "salto sin CR en el byte " << k;
        }
        if (archivo[k] == '\r') {
            // Fatal: a CR as the last byte has no partner to compare with.
            ASSERT_LT(k + 1, archivo.size());
            EXPECT_EQ(archivo[k + 1], '\n') << "CR suelto en el byte " << k;
            // Leaves the CR out of sin_cr; its LF is added on the next turn.
            continue;
        }
        sin_cr += archivo[k];
    }
    EXPECT_EQ(sin_cr, codigo);
}

// Each market gets its own file, its own magic number and an equal share of the capital.
TEST_F(Exportar, CarteraUnEaPorMercado) {
    usar_sonda();
    Json x = entrada_g12();
    x["cartera"] = {"EURUSD", "GBPUSD", "Y-SPY"};
    const Json r = exportar(x);
    ASSERT_EQ(r["archivos"].size(), 3u);
    const char* nombres[] = {"Orvanta_G00012_EURUSD.mq5", "Orvanta_G00012_GBPUSD.mq5",
                             "Orvanta_G00012_SPY.mq5"};
    // Each following market adds 1000000 to the base number, 7700012, 8700012, 9700012, so the
    // positions of the members can be told apart by their number.
    const char* magicos[] = {"7700012", "8700012", "9700012"};
    // Y-SPY loses its prefix in the file name, in the title and in the rules.
    const char* mercados[] = {"EURUSD", "GBPUSD", "SPY"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(nombres[k]);
        const Json& a = r["archivos"][k];
        EXPECT_EQ(a["nombre"], nombres[k]);
        EXPECT_TRUE(std::filesystem::exists(forjador::EXPORTADAS() / nombres[k]));
        const auto v = valores(a);
        EXPECT_EQ(v.at("MAGIC"), magicos[k]);
        // One third with the digits that a double needs to be read back exactly.
        EXPECT_EQ(v.at("FRACCION"), "0.3333333333333333");
        EXPECT_EQ(v.at("NOMBRE"), std::string("Orvanta · G00012 · ") + mercados[k] + " 1h · compras");
        // ends_with fixes the basket sentence as the last line of the block, straight after the
        // market line.
        EXPECT_TRUE(v.at("REGLAS").ends_with(std::string("\n//| Mercado del backtest: ") + mercados[k] +
                                             " · velas de 1h\n//| Cartera: la misma regla en EURUSD, GBPUSD, "
                                             "SPY a la vez; este Expert Advisor es el de " +
                                             mercados[k] + " y usa 1/3 del capital."));
    }
    // The top-level fields repeat the first file, while the text speaks of the whole basket.
    EXPECT_EQ(r["nombre"], nombres[0]);
    EXPECT_EQ(r["ruta"], r["archivos"][0]["ruta"]);
    EXPECT_EQ(r["codigo"], r["archivos"][0]["codigo"]);
    EXPECT_EQ(
        r["texto"],
        "Cartera exportada: 3 Expert Advisors (Orvanta_G00012_EURUSD.mq5, Orvanta_G00012_GBPUSD.mq5, "
        "Orvanta_G00012_SPY.mq5). Pon cada uno en el gráfico de su mercado: cada uno usa 1/3 del capital, "
        "como en el backtest.");
}

// A basket of one, an empty one and a null one give the same result as no basket: no market suffix
// in the name, the whole capital and no basket line in the rules.
TEST_F(Exportar, CarteraDeUnMercadoOVaciaEsUnSoloEa) {
    usar_sonda();
    for (const Json& cartera : {Json::array({"EURUSD"}), Json::array(), Json(nullptr)}) {
        SCOPED_TRACE(cartera.dump());
        Json x = entrada_g12();
        x["cartera"] = cartera;
        const Json r = exportar(x);
        EXPECT_EQ(r["nombre"], "Orvanta_G00012.mq5");
        EXPECT_EQ(r["archivos"].size(), 1u);
        const auto v = valores(r);
        EXPECT_EQ(v.at("FRACCION"), "1.0");
        EXPECT_EQ(v.at("MAGIC"), "7700012");
        EXPECT_EQ(v.at("REGLAS").find("Cartera"), std::string::npos);
    }
}

TEST_F(Exportar, ClavesQueElGenomaPuedeOmitir) {
    // Exportable, and then exported with what the pieces take for the missing keys.
    usar_sonda();
    struct Caso {
        const char* nombre;
        const char* gen;
        const char* clave;
        const char* valor;
    };
    // A missing number reads as zero and a missing sobre as the upper side: tendencia without n or
    // sobre gives EMA(C, 0, e) and Mayor. The streak without n still checks two bars, i-0 and i-1.
    // The last case needs only its call in FILTROS, since the body of a higher-timeframe filter is
    // a separate function.
    const Caso casos[] = {
        {"sin lista de filtros", R"({"fam": "kama", "p": [30], "stop": 2, "tp": 1.5, "salida": "fija",
            "barras": 50})",
         "FILTROS", ""},
        {"lista de filtros nula", R"({"fam": "kama", "p": [30], "filtros": null, "stop": 2, "tp": 1.5,
            "salida": "fija", "barras": 50})",
         "FILTROS", ""},
        {"sin objetivo", R"({"fam": "kama", "p": [30], "filtros": [], "stop": 2, "salida": "fija",
            "barras": 50})",
         "TP", "0.0"},
        {"objetivo nulo", R"({"fam": "kama", "p": [30], "filtros": [], "stop": 2, "tp": null,
            "salida": "arrastre", "barras": 50})",
         "TP", "0.0"},
        {"filtro sin n", R"({"fam": "kama", "p": [30], "filtros": [{"t": "tendencia"}], "stop": 2, "tp": 1,
            "salida": "fija", "barras": 50})",
         "FILTROS", "   { double e[]; EMA(C, 0, e); if(!(Mayor(C[i], e[i]))) return false; }"},
        {"racha sin n", R"({"fam": "kama", "p": [30], "filtros": [{"t": "racha", "sobre": false}], "stop": 2,
            "tp": 1, "salida": "fija", "barras": 50})",
         "FILTROS", "   if(!((i >= 0 && C[i-0] < O[i-0]) && (i >= 1 && C[i-1] < O[i-1]))) return false;"},
        {"filtro sin nivel ni n", R"({"fam": "kama", "p": [30], "filtros": [{"t": "rsi_zona"}], "stop": 2,
            "tp": 1, "salida": "fija", "barras": 50})",
         "FILTROS", "   { double x[]; RSI(C, 0, x); if(!(Mayor(x[i], 0.0))) return false; }"},
        {"filtro superior sin n y sin objetivo", R"({"fam": "kama", "p": [30], "stop": 2, "salida": "contraria",
            "barras": 50, "filtros": [{"t": "cerca_maximo", "tf": "4h"}]})",
         "FILTROS", "   if(!FiltroSup0(i)) return false;"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json x = entrada_g12();
        x["gen"] = Json::parse(c.gen);
        // Both answers are asked of the same entry, because the point is that they agree.
        EXPECT_TRUE(exportable(x).si);
        Json r;
        // Turns an exception into a failure of this case alone; uncaught, it would end the test
        // and hide the cases after it.
        try {
            r = exportar(x);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_EQ(r["ok"], true) << r.dump();
        const auto v = valores(r);
        EXPECT_EQ(v.at(c.clave), c.valor);
        // The rules text is built from the same genome, so it too has to cope with the missing
        // keys.
        EXPECT_NE(v.at("REGLAS").find("//| Entrada: COMPRAR"), std::string::npos) << v.at("REGLAS");
    }
}

// A refusal is an answer and not an exception: ok is false and the text gives the id and the
// reason.
TEST_F(Exportar, NegativaSinArchivo) {
    usar_sonda();
    Json x = entrada_g12();
    x["gen"]["filtros"] = Json::parse(R"([{"t": "vela_previa", "tf": "5m"}])");
    const Json r = exportar(x);
    // Compares the serialized answer, which also fixes the key order, the spacing and that
    // accented letters are written unescaped.
    EXPECT_EQ(
        comun::escribir_json(r, comun::EstiloJson::respuesta()),
        R"({"ok": false, "texto": "G00012 todavía no se puede exportar a MetaTrader 5: temporalidad superior «5m» no admitida."})");
    // Not even the folder is created, so the decision is taken before anything touches the disk.
    EXPECT_FALSE(std::filesystem::exists(forjador::EXPORTADAS()));
}

// A basket wider than the slots drops trades the members' Expert Advisors would each take:
// refused with the reason, nothing written; three markets fit.
TEST_F(Exportar, CarteraMayorQueLasPlazasSeNiega) {
    usar_sonda();
    Json x = entrada_g12();
    // Four markets, one more than the limit of three.
    x["cartera"] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD"};
    const Json r = exportar(x);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["texto"],
              "G00012 todavía no se puede exportar a MetaTrader 5: la cartera tiene 4 mercados y el backtest no tiene "
              "más de 3 posiciones abiertas a la vez (descarta la operación que llega con todas ocupadas), algo que un "
              "Expert Advisor por mercado no puede repetir.");
    EXPECT_FALSE(std::filesystem::exists(forjador::EXPORTADAS()));
    // Exactly at the limit, which shows that the bound itself is allowed.
    x["cartera"] = {"EURUSD", "GBPUSD", "USDJPY"};
    EXPECT_EQ(exportar(x)["archivos"].size(), 3u);
    // The signal's reason comes first.
    x["cartera"] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD"};
    // Now the entry fails twice, by its signal and by its basket.
    x["gen"]["fam"] = "xyz";
    EXPECT_EQ(exportable(x).razon, "la señal «xyz» llega en la fase 2");
}

// Puts path parts into basket markets, the entry's market and the id, and then looks at everything
// that was created.
TEST_F(Exportar, MercadosEIdsNoSalenDeLaCarpeta) {
    usar_sonda();
    Json x = entrada_g12();
    x["cartera"] = {"EURUSD", "../x", "/tmp/y"};
    exportar(x);
    // A basket of one goes by the id alone, so this market does not reach the file name and the
    // file is the plain Orvanta_G00012.mq5.
    x["cartera"] = {"..\\..\\z"};
    x["mercado"] = "..\\..\\z";
    exportar(x);
    x = entrada_g12();
    x["id"] = "../G/00012";
    exportar(x);

    std::vector<std::string> dentro;
    for (const auto& e : std::filesystem::recursive_directory_iterator(rutas::USUARIO() / "exportadas"))
        dentro.push_back(std::filesystem::relative(e.path(), rutas::USUARIO() / "exportadas").string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. By
    // character code the dot comes before the capitals and these before the underscore, which
    // explains the order of the expected list.
    std::sort(dentro.begin(), dentro.end());
    // The separators became underscores: "../x" ends as "_.._x" and "/tmp/y" as "__tmp_y". The
    // list is exact, so a subfolder or an extra file under exportadas would fail too.
    EXPECT_EQ(dentro,
              (std::vector<std::string>{"mt5", "mt5/Orvanta_.._G_00012.mq5", "mt5/Orvanta_G00012.mq5",
                                        "mt5/Orvanta_G00012_.._x.mq5", "mt5/Orvanta_G00012_EURUSD.mq5",
                                        "mt5/Orvanta_G00012__tmp_y.mq5"}));
    // The places that the absolute and the relative market would have reached as real paths.
    EXPECT_FALSE(std::filesystem::exists("/tmp/y.mq5"));
    EXPECT_FALSE(std::filesystem::exists(rutas::USUARIO() / "exportadas" / "x"));
}

}  // namespace
