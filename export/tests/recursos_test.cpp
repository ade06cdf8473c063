// Static checks of the shipped template and library: nothing compiles MQL5 here, so these
// guard what a compiler would refuse first.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "common/archivos.hpp"
#include "export/filtros.hpp"
#include "export/senales.hpp"
#include "export/tests/fixtura.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/genoma.hpp"

namespace {

using comun::Json;

const std::filesystem::path MQL5 = ORVANTA_MQL5_DIR;

std::string recurso(const char* nombre) {
    auto t = comun::leer_texto(MQL5 / nombre);
    EXPECT_TRUE(t) << nombre;
    return t.value_or("");
}

// Every call "name(...)" in MQL5 text with its number of arguments.
std::multimap<std::string, int> llamadas(const std::string& con_comentarios) {
    const std::string texto = std::regex_replace(con_comentarios, std::regex("//[^\n]*"), "");
    static const std::set<std::string> propios = {"if",      "for",     "while",   "return",   "switch",
                                                  "MathMax", "MathMin", "MathAbs", "MathSqrt", "MathFloor"};
    std::multimap<std::string, int> out;
    static const std::regex nombre(R"(\b([A-Za-z_]\w*)\s*\()");
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), nombre); it != std::sregex_iterator();
         ++it) {
        const std::string n = (*it)[1];
        if (propios.count(n)) continue;
        std::size_t k = static_cast<std::size_t>(it->position(0) + it->length(0));
        int nivel = 0, comas = 0;
        bool vacio = true;
        for (; k < texto.size(); ++k) {
            const char c = texto[k];
            if (c == '(')
                ++nivel;
            else if (c == ')' && nivel-- == 0)
                break;
            else if (c == ',' && nivel == 0)
                ++comas;
            if (c != ' ' && c != ')') vacio = false;
        }
        out.emplace(n, vacio ? 0 : comas + 1);
    }
    return out;
}

// Functions defined at file scope, with their number of parameters.
std::map<std::string, int> definiciones(const std::string& texto) {
    std::map<std::string, int> out;
    static const std::regex def(R"((?:^|\n)(?:bool|int|double|void|long|string)\s+(\w+)\s*\(([^)]*)\))");
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), def); it != std::sregex_iterator();
         ++it) {
        const std::string params = (*it)[2];
        out[(*it)[1]] = params.find_first_not_of(' ') == std::string::npos
                            ? 0
                            : static_cast<int>(std::count(params.begin(), params.end(), ',')) + 1;
    }
    return out;
}

// Every piece of code the export can write: each signal family, each filter on its own frame
// and on a higher one.
std::string todas_las_piezas() {
    std::string t;
    for (const auto& fam : forjador::SOPORTADAS()) t += *forjador::senal(fam, {3, 1, 30}) + "\n";
    for (const auto& tipo : generador::FILTROS)
        for (const char* tf : {"", "4h"}) {
            Json z = {{"t", std::string(tipo.clave)},
                      {"n", 14},
                      {"desde", 0},
                      {"hasta", 3},
                      {"dias", {1}},
                      {"meses", {2}},
                      {"tf", tf}};
            const auto c = forjador::filtro_completo(z, 0);
            t += c->sentencia + "\n" + c->funcion.value_or("") + "\n";
        }
    return t;
}

TEST(Recursos, PlantillaConSusMarcas) {
    const std::string p = recurso("plantilla.mq5");
    std::set<std::string> marcas;
    static const std::regex marca(R"(\{\{(\w+)\}\})");
    for (auto it = std::sregex_iterator(p.begin(), p.end(), marca); it != std::sregex_iterator(); ++it)
        marcas.insert((*it)[1]);
    EXPECT_EQ(marcas, std::set<std::string>(prueba_forjador::CLAVES.begin(), prueba_forjador::CLAVES.end()));

    // REGLAS fills whole lines inside the header comment.
    EXPECT_TRUE(std::regex_search(p, std::regex(R"(\n//[^\n]*\n\{\{REGLAS\}\}\n//)")));
    // The version goes in a string constant: #property version takes only "x.yy".
    EXPECT_TRUE(std::regex_search(p, std::regex(R"(const string\s+\w+\s*=\s*"\{\{VERSION\}\}";)")));
    EXPECT_EQ(p.find("#property version"), std::string::npos);
    for (const char* k :
         {"MODO",   "RIESGO",  "APAL",     "RTH",     "MAGIC",   "LADO",      "STOP",          "TP",
          "SALIDA", "BE",      "BARRAS",   "SESION",  "ENTRADA", "ENTRADA_K", "ENTRADA_VENCE", "TFBASE",
          "MINTF",  "AGRUPAR", "HISTORIA", "FRACCION"})
        EXPECT_TRUE(std::regex_search(
            p, std::regex(std::string(R"(\nconst (int|double|bool|ulong|ENUM_TIMEFRAMES)\s+\w+\s*=\s*\{\{)") +
                          k + R"(\}\};)")))
            << k;

    // The library and the higher-frame functions stand at file scope, before the functions that call them.
    const auto biblioteca = p.find("\n{{BIBLIOTECA}}\n");
    const auto senal = p.find("\nbool Senal(int i, int lado)\n  {\n{{SENAL}}\n  }");
    const auto filtros = p.find("\nbool Filtros(int i)\n  {\n{{FILTROS}}\n   return true;\n  }");
    ASSERT_NE(biblioteca, std::string::npos);
    ASSERT_NE(senal, std::string::npos);
    ASSERT_NE(filtros, std::string::npos);
    EXPECT_LT(biblioteca, senal);
    EXPECT_LT(biblioteca, filtros);
    EXPECT_EQ(std::count(p.begin(), p.begin() + static_cast<long>(biblioteca), '{'),
              std::count(p.begin(), p.begin() + static_cast<long>(biblioteca), '}'));
}

TEST(Recursos, LaBibliotecaDefineTodoLoQueLlamanLasPiezas) {
    const std::string b = recurso("biblioteca.mqh");
    const auto definidas = definiciones(b);
    const std::string piezas = todas_las_piezas();
    std::set<std::string> vistas;
    for (const auto& [nombre, argumentos] : llamadas(piezas)) {
        if (nombre.starts_with("FiltroSup")) continue;  // written with the pieces themselves
        vistas.insert(nombre);
        const auto it = definidas.find(nombre);
        ASSERT_NE(it, definidas.end()) << nombre << " no está en la biblioteca";
        EXPECT_EQ(it->second, argumentos) << nombre;
    }
    // Every name of the library's contract is called by some piece, so none is left unchecked.
    for (const char* n :
         {"EMA",    "SMA",    "WMA",        "KAMA",      "RSI",        "ROC",         "PENDIENTE",
          "STOCHK", "ATR",    "ADX",        "CCI",       "MFI",        "WILLR",       "DMI",
          "AROON",  "SAR",    "SUPERTREND", "BBANDS",    "ICHIMOKU",   "OBV",         "ULTOSC",
          "VWAP",   "ADOSC",  "DIARIO",     "Cruza",     "CruzaNivel", "SubeSobre",   "BajaBajo",
          "Mayor",  "Menor",  "MaxPrevio",  "MinPrevio", "MaxV",       "MinV",        "Mediana",
          "Dim",    "Restar", "PorK",       "PosEnDia",  "PATRON",     "PrepararSup", "RestaurarBase",
          "ok"})
        EXPECT_TRUE(vistas.count(n)) << n;

    // The bar series and the missing value are declared at file scope.
    for (const char* serie : {"O", "H", "L", "C", "V", "NYDOW", "NYMES", "NYMIN"})
        EXPECT_TRUE(
            std::regex_search(b, std::regex(std::string(R"(\n(double|int)\s[^\n;]*\b)") + serie + R"(\[\])")))
            << serie;
    EXPECT_TRUE(std::regex_search(b, std::regex(R"(\nint\s+N\b)")));
    EXPECT_TRUE(std::regex_search(b, std::regex(R"(\nconst double\s+NV\b)")));
    // The library brings no placeholder of its own into the template.
    EXPECT_EQ(b.find("{{"), std::string::npos);
}

// The first bracket kind whose pairs do not balance in code, or 0 when all do.
char desequilibrado(const std::string& codigo) {
    for (auto [abre, cierra] : {std::pair{'{', '}'}, std::pair{'(', ')'}, std::pair{'[', ']'}}) {
        int nivel = 0;
        for (char ch : codigo) {
            nivel += ch == abre ? 1 : ch == cierra ? -1 : 0;
            if (nivel < 0) return abre;
        }
        if (nivel != 0) return abre;
    }
    return 0;
}

class RecursosRellenos : public prueba_forjador::CarpetaExport {};

TEST_F(RecursosRellenos, PlantillaRellenaEquilibrada) {
    forjador::fijar_aqui(MQL5);
    Json x = prueba_forjador::entrada_g12();
    x["gen"]["fam"] = "fib_rebote";
    x["gen"]["p"] = {50, 2};
    x["gen"]["filtros"] = Json::parse(R"([{"t": "hora", "desde": 0, "hasta": 2}, {"t": "nube", "tf": "1d"},
                                          {"t": "racha", "n": 3, "tf": "4h"}])");
    const std::string c = forjador::_exportar_uno(x)["codigo"];
    EXPECT_EQ(c.find("{{"), std::string::npos);
    // Comments hold free text (the rules), so only the code is counted.
    EXPECT_EQ(desequilibrado(std::regex_replace(c, std::regex("//[^\n]*"), "")), 0);
    const auto definidas = definiciones(c);
    EXPECT_TRUE(definidas.count("FiltroSup1") && definidas.count("FiltroSup2") &&
                !definidas.count("FiltroSup0"));
}

// MQL5 text without its comments and the contents of its string literals.
std::string sin_textos(const std::string& mql5) {
    std::string r;
    for (std::size_t k = 0; k < mql5.size(); ++k) {
        if (mql5.compare(k, 2, "//") == 0) {
            while (k < mql5.size() && mql5[k] != '\n') ++k;
            r += '\n';
        } else if (mql5[k] == '"') {
            r += '"';
            for (++k; k < mql5.size() && mql5[k] != '"'; ++k)
                if (mql5[k] == '\\') ++k;
            r += '"';
        } else {
            r += mql5[k];
        }
    }
    return r;
}

// The terminal's own functions that the template's glue calls; every other call must be defined
// in the file.
const std::set<std::string>& del_terminal() {
    static const std::set<std::string> n = {
        "CopyRates",        "PeriodSeconds",      "MQLInfoInteger",    "TimeTradeServer",    "TimeGMT",
        "Alert",            "Print",              "ExpertRemove",      "iTime",              "iOpen",
        "PositionsTotal",   "PositionGetTicket",  "PositionGetInteger", "PositionGetString", "PositionGetDouble",
        "OrdersTotal",      "OrderGetTicket",     "OrderGetInteger",   "OrderGetString",     "OrderGetDouble",
        "NormalizeDouble",
        "SymbolInfoDouble", "SymbolInfoInteger", "AccountInfoDouble",  "MathAbs",           "MathMax",            "MathMin",
        "MathSqrt",         "MathFloor",          "MathRound",          "MathLog",           "MathPow",            "ArrayResize",
        "ArraySize",        "ArrayInitialize",    "IntegerToString",   "if",                 "for",
        "while",            "return",             "switch"};
    return n;
}

// Strategies of every entry kind, exit, sizing, class and time frame, with random signals and
// filters among those the export writes.
std::vector<Json> entradas_variadas() {
    comun::Azar g(4711);
    std::vector<Json> r;
    const char* tfs[] = {"15m", "1h", "4h", "1d", "5m"};
    Json piezas = Json::array();
    for (const auto& fam : forjador::SOPORTADAS()) piezas.push_back(fam);
    for (int k = 0; k < 60; ++k) {
        const std::string tf = tfs[k % 5];
        Json cfg = generador::con_defectos({{"tf", tf},
                                            {"entradas", {"mercado", "stop", "limite"}},
                                            {"breakeven", true},
                                            {"cierre_sesion", true}});
        cfg["piezas"] = piezas;
        const bool accion = k % 3 == 0;
        Json x = {{"id", "G" + std::to_string(100 + k)},
                  {"mercado", accion ? "SPY" : "EURUSD"},
                  {"clase", accion ? "accion" : "forex"},
                  {"tf", tf},
                  {"lado", k % 2 == 0 ? 1 : -1},
                  {"gen", generador::al_azar(cfg, g)}};
        if (k % 4 != 3) x["tamano"] = "riesgo";
        r.push_back(std::move(x));
    }
    return r;
}

TEST_F(RecursosRellenos, CadaPlantillaRellenaPasaLaComprobacionEstatica) {
    forjador::fijar_aqui(MQL5);
    std::set<std::string> visto;
    for (const Json& x : entradas_variadas()) {
        SCOPED_TRACE(comun::escribir_json(x));
        const std::string c = forjador::_exportar_uno(x)["codigo"];
        const auto& gen = x["gen"];
        visto.insert(std::string(gen["salida"]) + " " + gen.value("entrada", Json::object()).value("tipo", "mercado"));
        ASSERT_EQ(c.find("{{"), std::string::npos);
        const std::string codigo = sin_textos(c);
        ASSERT_EQ(desequilibrado(codigo), 0);
        // Every call is to a function of the file or of the terminal; methods of the trade class
        // (after a dot) are the standard library's.
        const auto definidas = definiciones(codigo);
        static const std::regex llamada(R"((\.)?\b([A-Za-z_]\w*)\s*\()");
        for (auto it = std::sregex_iterator(codigo.begin(), codigo.end(), llamada); it != std::sregex_iterator(); ++it) {
            if ((*it)[1].matched) continue;
            const std::string n = (*it)[2];
            if (n == "bool" || n == "int" || n == "double" || n == "long" || n == "string") continue;  // casts
            EXPECT_TRUE(definidas.count(n) || del_terminal().count(n)) << n << " no está definida";
        }
        // It starts: OnInit refuses only on a wrong clock.
        const auto ini = c.find("int OnInit()");
        ASSERT_NE(ini, std::string::npos);
        const std::string on_init = c.substr(ini, c.find("\n  }", ini) - ini);
        EXPECT_NE(on_init.find("return(INIT_SUCCEEDED);"), std::string::npos);
        EXPECT_NE(on_init.find("if(!RelojBien()) return(INIT_FAILED);"), std::string::npos);
        EXPECT_EQ(c.find("todavía no está terminado"), std::string::npos);
    }
    for (const char* k : {"fija mercado", "arrastre stop", "contraria limite"}) EXPECT_TRUE(visto.count(k)) << k;
}

}  // namespace
