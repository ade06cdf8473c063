/*
 * Checks how imported candles reach the disk: the cleaned symbol, the short decimal text, the row
 * format and the replacement of an existing file. The `Escritura` tests share the candles built by
 * `velas` and work in the fixture's temporary folder. After a refused write they compare the old
 * file's content, and counting the folder's entries shows whether a temporary was left behind.
 */
#include "import/escritura.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <limits>

#include "carpeta.hpp"
#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "import/fechas.hpp"

namespace {

namespace fs = std::filesystem;

using importar::Columna;
using importar::VelasImportadas;

TEST(SimboloLimpio, MayusculasYSoloCaracteresSeguros) {
    struct Caso {
        const char* escrito;
        const char* limpio;
    };
    // Upper-casing comes before filtering, so "ß" becomes "SS" and the "fi" ligature two letters,
    // while "ñ" and "_" are dropped. The result is cut to 20 characters, and with the slashes gone
    // a path such as "../../x" becomes a plain name.
    const Caso casos[] = {
        {"eur/usd", "EURUSD"},
        {"brk.b", "BRK.B"},
        {"straße", "STRASSE"},
        {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRST"},
        {"%%%", ""},
        {"  es-35 ", "ES-35"},
        {"ﬁn_x", "FINX"},
        {"año", "AO"},
        {"../../x", "....X"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.escrito);
        EXPECT_EQ(importar::simbolo_limpio(c.escrito), c.limpio);
    }
}

TEST(DecimalCorto, ElMismoTextoQueRepr) {
    // Decimals of every length and scale, and doubles of any bits: the quick text, when given, is
    // comun::repr's.
    std::mt19937_64 azar(5);
    std::size_t rapidos = 0;
    auto comprobar = [&](double x) {
        std::string rapido;
        // A refusal must leave the string untouched, because the caller still has to write the
        // number another way.
        if (!importar::anexar_decimal_corto(rapido, x)) {
            ASSERT_TRUE(rapido.empty());
            return;
        }
        ++rapidos;
        ASSERT_EQ(rapido, comun::repr(x)) << x;
    };
    for (int i = 0; i < 300000; ++i) {
        const int cifras = 1 + static_cast<int>(azar() % 17), decimales = static_cast<int>(azar() % 20);
        std::string s = azar() % 3 == 0 ? "-" : "";
        for (int k = 0; k < cifras; ++k) s += static_cast<char>('0' + azar() % 10);
        // The point is placed counting from the end, so a minus sign does not shift it: "-12345"
        // with 2 decimals becomes "-123.45".
        if (decimales > 0 && decimales < cifras) s.insert(s.size() - static_cast<std::size_t>(decimales), ".");
        comprobar(std::stod(s));
        // Random bits can also form NaN or infinity; comparing texts rather than values covers
        // those too.
        comprobar(std::bit_cast<double>(azar()));
    }
    for (double x : {1e-4, 0.0001, 1e15, 999999999999999.0, 1.5, 100.0, 0.1 + 0.2, 1.1045, 2.675, -0.5, 0.0})
        comprobar(x);
    // Without this floor, a function that refused every one of the 600011 values would pass.
    EXPECT_GT(rapidos, 100000u);
}

class Escritura : public prueba::Carpetas {
protected:
    // Mixes whole and real columns, a time before 1970 and prices whose text needs an exponent.
    VelasImportadas velas() {
        VelasImportadas v;
        v.t = {1704153600, -3600, 1704157200};
        v.open = {{15000, 15001, 15002}, true};
        v.high = {{1.0845, 0.00001, 1e16}, false};
        v.low = {{2.0, 3.5, 100.0}, false};
        v.close = {{1, 2, 3}, true};
        return v;
    }
};

TEST_F(Escritura, EnterosReprYVolumen) {
    auto v = velas();
    const fs::path p = raiz_ / "velas.csv";
    importar::escribir_velas(p, v, "\n");
    // Without a volume column the last cell is "0.0". Whole columns print bare digits, while real
    // ones keep a decimal or an exponent.
    EXPECT_EQ(leer(p),
              "1704153600,15000,1.0845,2.0,1,0.0\n"
              "-3600,15001,1e-05,3.5,2,0.0\n"
              "1704157200,15002,1e+16,100.0,3,0.0\n");
    v.volumen = Columna{{12, -3, 0}, true};
    // The index list picks both rows and order: row 2 comes first, then row 0, and row 1 with its
    // volume of -3 is left out.
    importar::escribir_velas(p, v, "\r\n", std::vector<std::uint32_t>{2, 0});
    EXPECT_EQ(leer(p), "1704157200,15002,1e+16,100.0,3,0\r\n1704153600,15000,1.0845,2.0,1,12\r\n");
    v.volumen = Columna{{12.5, 0, 7}, false};
    importar::escribir_velas(p, v, "\n", std::vector<std::uint32_t>{1});
    // A zero in a real volume column is written "0.0", where the whole column above gave "0".
    EXPECT_EQ(leer(p), "-3600,15001,1e-05,3.5,2,0.0\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(raiz_), {}), 3);  // casa, datos, velas.csv: no temporary left
}

// A link planted at the temporary name is refused, not written through: the file it points at
// keeps its bytes and the market its candles.
TEST_F(Escritura, EnlaceEnElTemporalNoSeSigue) {
    const fs::path p = raiz_ / "velas.csv", ajeno = raiz_ / "ajeno";
    escribir(p, "viejo\n");
    escribir(ajeno, "ajeno\n");
    // The link must sit at the exact name the next write will use, so it is planted just before
    // that call.
    fs::create_symlink(ajeno, prueba::siguiente_temporal(p));
    EXPECT_THROW(importar::escribir_velas(p, velas(), "\n"), comun::ErrorArchivo);
    EXPECT_EQ(leer(ajeno), "ajeno\n");
    EXPECT_EQ(leer(p), "viejo\n");
}

TEST_F(Escritura, FalloDejaElArchivoAnteriorYNingunTemporal) {
    const fs::path p = raiz_ / "velas.csv";
    escribir(p, "viejo\n");
    // The inner folder keeps the target from being empty, so a file cannot be renamed over it.
    fs::create_directories(raiz_ / "carpeta" / "dentro");
    EXPECT_THROW(importar::escribir_velas(raiz_ / "carpeta", velas(), "\n"), comun::ErrorArchivo);
    // Here the parent folder does not exist, so not even a temporary can be created.
    EXPECT_THROW(importar::escribir_velas(raiz_ / "no" / "hay.csv", velas(), "\n"), comun::ErrorArchivo);
    EXPECT_EQ(leer(p), "viejo\n");
    // The four entries are casa, datos, velas.csv and carpeta.
    EXPECT_EQ(std::distance(fs::directory_iterator(raiz_), {}), 4);
}

TEST_F(Escritura, LoQueElLectorNoTomaraNoReemplazaAlArchivo) {
    const fs::path p = raiz_ / "velas.csv";
    importar::escribir_velas(p, velas(), "\n");
    const std::string antes = leer(p);
    auto v = velas();
    v.t[1] = importar::TOPE_SEGUNDOS;  // past what the engine's nanoseconds hold
    try {
        importar::escribir_velas(p, v, "\n");
        ADD_FAILURE() << "escrito";
    } catch (const comun::ErrorArchivo& e) {
        EXPECT_NE(std::string(e.what()).find("(línea 2: «" + std::to_string(importar::TOPE_SEGUNDOS) + ",15001,"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(leer(p), antes);
    EXPECT_EQ(std::distance(fs::directory_iterator(raiz_), {}), 3);  // casa, datos, velas.csv
}

}  // namespace
