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
    static const std::regex def(R"((?:^|\n)(?:bool|int|double|void)\s+(\w+)\s*\(([^)]*)\))");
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
          "STOCHK", "STOCHRSIK", "MACD", "ATR",    "ADX",        "CCI",       "MFI",        "WILLR",       "DMI",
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
    const std::string codigo = std::regex_replace(c, std::regex("//[^\n]*"), "");
    for (auto [abre, cierra] : {std::pair{'{', '}'}, std::pair{'(', ')'}, std::pair{'[', ']'}}) {
        int nivel = 0;
        for (char ch : codigo) {
            nivel += ch == abre ? 1 : ch == cierra ? -1 : 0;
            ASSERT_GE(nivel, 0) << abre;
        }
        EXPECT_EQ(nivel, 0) << abre;
    }
    const auto definidas = definiciones(c);
    EXPECT_TRUE(definidas.count("FiltroSup1") && definidas.count("FiltroSup2") &&
                !definidas.count("FiltroSup0"));
}

}  // namespace
