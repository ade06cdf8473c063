/*
 * Checks how exported CSV files are read and listed. The header tests write one text at a time to
 * a file and read back its pairs or its number of lines. The listing test builds two installations
 * under the home folder and follows their files through to the JSON list, where header values,
 * line counts and class come together. The last tests give the class and index rules plain symbols
 * and paths, with no files involved.
 */
#include "import/exportados.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "carpeta.hpp"

namespace {

namespace fs = std::filesystem;

using pasavelas::Cabecera;

class Exportados : public prueba::Carpetas {
protected:
    // Every call writes to the same path, so the result depends only on the text just given.
    std::optional<Cabecera> de(const std::string& texto) {
        const fs::path p = raiz_ / "cabecera.csv";
        escribir(p, texto);
        return pasavelas::cabecera(p);
    }
    // An installation under the home folder with its export folder.
    fs::path exportaciones(const std::string& programa) {
        const fs::path m = casa_ / ".wine" / "drive_c" / "Program Files" / programa / "MQL5";
        fs::create_directories(m / "Scripts");
        fs::create_directories(m / "Files" / "Orvanta");
        // canonical needs a path that exists, so the folders are created first. The listing's
        // "ruta" is compared as a string with paths built from this one, so both must be in
        // resolved form.
        return fs::canonical(m) / "Files" / "Orvanta";
    }
};

TEST_F(Exportados, TablaDeCabeceras) {
    struct Caso {
        const char* nombre;
        std::string texto;
        // No value means the file has no valid header, while an empty table means the mark is
        // there without pairs.
        std::optional<Cabecera> tabla;
    };
    // A key starts after a blank and ends at its "="; its value runs to the next such key, with
    // outer blanks trimmed. So "ruta=a=b c ruta_2=x" keeps "a=b c" as one value, but
    // "descripcion=x a=b" yields two pairs. A repeated key keeps its last value, and Latin-1 bytes
    // come back as UTF-8. Leading blanks before the mark are accepted, a byte order mark is not.
    const Caso casos[] = {
        {"tres claves", "#OV1 simbolo=EURUSD tf=H1 descripcion=Euro vs US Dollar\ntime,open\n",
         Cabecera{{"simbolo", "EURUSD"}, {"tf", "H1"}, {"descripcion", "Euro vs US Dollar"}}},
        {"solo la marca", "#OV1\r\n", Cabecera{}},
        {"a=b dentro de un valor", "#OV1 descripcion=x a=b c=d", Cabecera{{"descripcion", "x"}, {"a", "b"}, {"c", "d"}}},
        {"clave repetida", "#OV1 tf=H1 tf=M5\r", Cabecera{{"tf", "M5"}}},
        {"blancos alrededor", "  #OV1 simbolo=  EURUSD   tf=H1  \t\n", Cabecera{{"simbolo", "EURUSD"}, {"tf", "H1"}}},
        {"igual dentro del valor", "#OV1 ruta=a=b c ruta_2=x", Cabecera{{"ruta", "a=b c"}, {"ruta_2", "x"}}},
        {"latin-1", "#OV1 descripcion=D\xF3lar \xB7 Euro cl\xE9=s\xED", Cabecera{{"descripcion", "Dólar · Euro"}, {"clé", "sí"}}},
        {"texto antes del primer par", "#OV1 hola simbolo=X", Cabecera{{"simbolo", "X"}}},
        {"marca de orden de bytes", "\xEF\xBB\xBF#OV1 simbolo=EURUSD\n", std::nullopt},
        {"otra marca", "#OV2 simbolo=EURUSD\n", std::nullopt},
        {"vacío", "", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(de(c.texto), c.tabla);
    }
    EXPECT_FALSE(pasavelas::cabecera(raiz_ / "no.csv"));
    // The first line is looked for in the first 64 KiB only.
    EXPECT_FALSE(de("#OV1 simbolo=X descripcion=" + std::string(70000, 'a') + "\n"));
    // About 60027 bytes, under the 65536 limit, and accepted although no line end follows.
    EXPECT_TRUE(de("#OV1 simbolo=X descripcion=" + std::string(60000, 'a')));
}

TEST_F(Exportados, CuentaDeLineas) {
    struct Caso {
        std::string texto;
        std::size_t lineas;
    };
    // "\n", "\r" and "\r\n" each end one line, and a last line without an end still counts. In the
    // final case the "\r" is byte 1048575 and the "\n" byte 1048576, so the pair straddles a 1 MiB
    // boundary and must still count once.
    const Caso casos[] = {{"", 0},           {"a", 1},         {"a\n", 1},       {"a\r\nb", 2},
                          {"a\rb\r", 2},     {"\n\n", 2},      {"a\r\n\r\n", 2}, {"a\r", 1},
                          {std::string(1 << 20, 'x') + "\r\n" + "y", 2}, {std::string((1 << 20) - 1, 'x') + "\r\ny\r", 2}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.substr(0, 8));
        const fs::path p = raiz_ / "lineas.csv";
        escribir(p, c.texto);
        EXPECT_EQ(pasavelas::contar_lineas(p), c.lineas);
    }
    // A missing file gives no value, unlike an empty one, which gives 0.
    EXPECT_FALSE(pasavelas::contar_lineas(raiz_ / "no.csv"));
}

TEST_F(Exportados, ListaPorInstalacionYRuta) {
    EXPECT_EQ(pasavelas::exportados(), comun::Json::array());
    // B is created before A, so finding A's files first shows that the order comes from sorting.
    const fs::path b = exportaciones("B"), a = exportaciones("A");
    const std::string cab = "#OV1 simbolo=EURUSD tf=H1 servidor=Demo descripcion=Euro vs US Dollar ruta=Forex\\Majors\n"
                            "time,open,high,low,close,volume\n";
    escribir(b / "EURUSD_H1.csv", cab + "1,1,1,1,1,1\n");
    escribir(a / "Z_M1.csv", "#OV1 simbolo=Z tf=M1\r\ntime,open,high,low,close,volume\r\n");
    escribir(a / "XAUUSD_D1.csv", "#OV1 simbolo=XAUUSD tf=D1 ruta=Metals\ntime,open,high,low,close,volume\n1,1,1,1,1,1\n2,2,2,2,2,2");
    escribir(a / "SIN_M5.csv", "#OV1 tf=M5 ruta=Crypto\\X\ntime\n");
    escribir(a / "EURUSD_H4.csv", "#OV1 simbolo=EURUSD tf=H4\ntime\n");
    // From here on, the files in A must stay out of the list: a "_ref_" name, a byte order mark, a
    // mark without pairs, a hidden name and another extension. The H4 file above is left out too,
    // although its header is well formed.
    escribir(a / "_ref_EURUSD_H1.csv", cab);
    escribir(a / "BOM_H1.csv", "\xEF\xBB\xBF" + cab);
    escribir(a / "VACIA_H1.csv", "#OV1\ntime\n");
    escribir(a / ".oculto.csv", cab);
    escribir(a / "otro.txt", cab);
    const auto lista = pasavelas::exportados();
    // Stops the test here on a wrong size, because the lines below index up to 3.
    ASSERT_EQ(lista.size(), 4u);
    auto nombre = [](const comun::Json& e) { return fs::path(e["ruta"].get<std::string>()).filename().string(); };
    EXPECT_EQ(nombre(lista[0]), "SIN_M5.csv");
    EXPECT_EQ(nombre(lista[1]), "XAUUSD_D1.csv");
    EXPECT_EQ(nombre(lista[2]), "Z_M1.csv");
    EXPECT_EQ(lista[3]["ruta"], (b / "EURUSD_H1.csv").string());

    const auto& e = lista[3];
    // Collected in iteration order and compared as a vector, so the order of the keys is checked
    // as well as their names.
    std::vector<std::string> claves;
    for (auto it = e.begin(); it != e.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"ruta", "simbolo", "tf", "servidor", "clase", "descripcion", "velas", "fecha"}));
    EXPECT_EQ(e["simbolo"], "EURUSD");
    EXPECT_EQ(e["tf"], "1h");
    EXPECT_EQ(e["servidor"], "Demo");
    EXPECT_EQ(e["clase"], "forex");
    EXPECT_EQ(e["descripcion"], "Euro vs US Dollar");
    // The header and column lines are not bars: three lines give 1 here, and two lines give 0 for
    // SIN_M5.
    EXPECT_EQ(e["velas"], 1);
    const double ahora = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(e["fecha"].get<double>(), ahora, 60.0);

    // A missing symbol becomes null, whereas a missing server becomes an empty string.
    EXPECT_TRUE(lista[0]["simbolo"].is_null());
    EXPECT_EQ(lista[0]["clase"], "cripto");
    EXPECT_EQ(lista[0]["servidor"], "");
    EXPECT_EQ(lista[0]["velas"], 0);
    // Four lines less two, the last one counted without its line end.
    EXPECT_EQ(lista[1]["velas"], 2);
    EXPECT_EQ(lista[1]["clase"], "materia");
    EXPECT_EQ(lista[2]["velas"], 0);

    // A count follows the file as it grows, also within the same second.
    escribir(a / "Z_M1.csv", "#OV1 simbolo=Z tf=M1\r\ntime,open,high,low,close,volume\r\n1,1,1,1,1,1\r\n");
    EXPECT_EQ(pasavelas::exportados()[2]["velas"], 1);
}

TEST(ClaseDe, TablaDeClases) {
    struct Caso {
        const char* simbolo;
        const char* ruta;
        const char* clase;
    };
    // A telling path wins over the symbol, in upper or lower case: EURUSD under "Crypto\Majors" is
    // "cripto". With an empty or absent path the symbol decides, and what matches nothing, such as
    // "EURUSDm" with its suffix, falls to "accion".
    const Caso casos[] = {
        {"EURUSD", "Crypto\\Majors", "cripto"},
        {"AAPL", "CRYPTO CFDs", "cripto"},
        {"SPY", "Stocks\\ETF", "etf"},
        {"EURUSD", "Forex\\Majors", "forex"},
        {"XAUUSD", "", "materia"},
        {"USOIL", nullptr, "materia"},
        {"AUDUSD", "", "forex"},
        {"AUS200", "", "indice"},
        {"GER40", "", "indice"},
        {"#GER40", "", "indice"},
        {"US 30", "", "indice"},
        {"us500", "", "indice"},
        {"NAS100", "", "indice"},
        {"UK100", "", "indice"},
        {"BTCUSD", "", "cripto"},
        {"AAPL", "", "accion"},
        {"GOLD", "", "accion"},
        {"EURUSDm", "", "accion"},
        {"EURUSD.m", "", "accion"},
        {nullptr, nullptr, "accion"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.simbolo ? c.simbolo : "(sin símbolo)");
        Cabecera cab;
        if (c.simbolo) cab["simbolo"] = c.simbolo;
        // A null path leaves the key out of the table, while "" stores it empty; both must lead to
        // the symbol rules.
        if (c.ruta) cab["ruta"] = c.ruta;
        EXPECT_EQ(pasavelas::clase_de(cab), c.clase);
    }
}

TEST(IndicesEeuu, InicioSinMayusculas) {
    for (const char* s : {"US30", "us 30", "US100", "USTEC", "Nas100", "NDX", "SPX500", "SP 500", "DJ30", "DJI", "USA500",
                          "USTECH", "WS30.cash"})
        EXPECT_TRUE(pasavelas::indice_eeuu(s)) << s;
    // The name must begin the text and allows one blank before its number, so "us 30" passes, but
    // "US  30" with two blanks and "XUS30" do not.
    for (const char* s : {"US2000", "US  30", "XUS30", "SP", "US", "", "NAS 10"}) EXPECT_FALSE(pasavelas::indice_eeuu(s)) << s;
}

}  // namespace
