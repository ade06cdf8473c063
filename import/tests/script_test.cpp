// Our export script and the reader agree: the header and column lines the script writes are the
// ones cabecera() and exportados() read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carpeta.hpp"
#include "import/exportados.hpp"
#include "import/instalaciones.hpp"

namespace {

namespace fs = std::filesystem;

class Script : public prueba::Carpetas {
protected:
    // Reads the source of the real script, so a change to its header or columns shows up in these
    // tests.
    std::string fuente() { return leer(pasavelas::CARPETA_SCRIPT() / (std::string(pasavelas::SCRIPT) + ".mq5")); }
    // Creates a terminal folder under the test's home before installing the script. canonical()
    // needs a path that exists, and the resolved form is what the listing's "ruta" is compared
    // with below.
    fs::path exportaciones() {
        const fs::path m = casa_ / ".wine" / "drive_c" / "Program Files" / "MetaTrader 5" / "MQL5";
        fs::create_directories(m / "Scripts");
        pasavelas::instalar_script();
        return fs::canonical(m) / "Files" / "Orvanta";
    }
};

TEST_F(Script, CabeceraYColumnasComoLasLeeElLector) {
    const std::string mq5 = fuente();
    // The pieces of the header line, in the order the script joins them.
    const auto inicio = mq5.find("\"#OV1 simbolo=\"");
    ASSERT_NE(inicio, std::string::npos);
    // The expression runs from its first literal to the next ';', so no literal in it may contain
    // that character.
    const std::string cuerpo = mq5.substr(inicio, mq5.find(';', inicio) - inicio);
    // The string literals of the expression, from "#OV1 simbolo=" on; those ending in "=" name keys.
    std::vector<std::string> piezas;
    // Here a is an opening quote and b its closing one; going on from b makes the next quote found
    // an opening one again. This relies on literals without escaped quotes.
    for (std::size_t a = cuerpo.find('"'); a != std::string::npos; a = cuerpo.find('"', a + 1)) {
        const std::size_t b = cuerpo.find('"', a + 1);
        ASSERT_NE(b, std::string::npos);
        const std::string literal = cuerpo.substr(a + 1, b - a - 1);
        if (literal.ends_with("=")) piezas.push_back(literal);
        a = b;
    }
    EXPECT_EQ(piezas, (std::vector<std::string>{"#OV1 simbolo=", " tf=", " servidor=", " descripcion=", " ruta="}));
    const std::string definicion = "#define COLUMNAS \"";
    const std::size_t c = mq5.find(definicion);
    ASSERT_NE(c, std::string::npos);
    // The text between the quote that ends definicion and the next quote; the length is the
    // position of that quote minus the start.
    const std::string columnas = mq5.substr(c + definicion.size(), mq5.find('"', c + definicion.size()) - c - definicion.size());
    EXPECT_EQ(columnas, "time,open,high,low,close,volume");

    // The description contains spaces on purpose: the reader must end a value at the next key, not
    // at the first space.
    const std::vector<std::string> valores = {"EURUSD", "H1", "Broker-Demo", "Euro vs US Dollar", "Forex\\Majors\\EURUSD"};
    std::string linea;
    for (std::size_t k = 0; k < piezas.size(); ++k) linea += piezas[k] + valores[k];
    escribir(exportaciones() / "EURUSD_H1.csv", linea + "\n" + columnas + "\n1704160800,1.1,1.2,1.0,1.1,5\n");
    const auto lista = pasavelas::exportados();
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["simbolo"], "EURUSD");
    // The script writes the terminal's name, "H1", and the listing gives the program's own, "1h".
    EXPECT_EQ(lista[0]["tf"], "1h");
    EXPECT_EQ(lista[0]["servidor"], "Broker-Demo");
    EXPECT_EQ(lista[0]["descripcion"], "Euro vs US Dollar");
    EXPECT_EQ(lista[0]["clase"], "forex");
    // Only the data row counts as a bar, not the header or the column line.
    EXPECT_EQ(lista[0]["velas"], 1);
}

TEST_F(Script, ArchivoDeReferenciaDelFormato) {
    const fs::path destino = exportaciones() / "EURUSD_H1.csv";
    fs::copy_file(fs::path(ORVANTA_IMPORT_DATOS) / "EURUSD_H1.csv", destino);
    // The header keeps values as written, so the timeframe is still "H1" here and the backslashes
    // of the route survive.
    const auto c = pasavelas::cabecera(destino);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (pasavelas::Cabecera{{"simbolo", "EURUSD"},
                                       {"tf", "H1"},
                                       {"servidor", "Orvanta-Demo"},
                                       {"descripcion", "Euro vs US Dollar"},
                                       {"ruta", "Forex\\Majors\\EURUSD"}}));
    const auto lista = pasavelas::exportados();
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["velas"], 24);
    EXPECT_EQ(lista[0]["ruta"], destino.string());
    // The reference export of the same broker is never listed.
    fs::copy_file(destino, destino.parent_path() / "_ref_EURUSD_H1.csv");
    // The folder now holds two files with identical content, so the name alone keeps the second
    // out.
    EXPECT_EQ(pasavelas::exportados().size(), 1u);
}

}  // namespace
