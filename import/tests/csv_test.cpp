/*
 * Checks the CSV record reader, the choice of separator and the number parser. Tables of small
 * inputs fix the expected results, and two wider sweeps try damaged text and random decimals. The
 * reader tests drain a `LectorCsv` by calling `siguiente` until it reports the end or a fault,
 * most of them through `leer_todo`.
 */
#include "import/csv.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "import/mensajes.hpp"

namespace {

using importar::LectorCsv;
using Filas = std::vector<std::vector<std::string>>;

// Every record of the text, or the fault text as the only cell of the last row.
Filas leer_todo(std::string_view texto, char sep = ',') {
    LectorCsv lector(texto, sep);
    std::vector<std::string_view> campos;
    Filas r;
    for (;;) {
        const auto paso = lector.siguiente(campos);
        if (paso == LectorCsv::Paso::fin) return r;
        if (paso == LectorCsv::Paso::fallo) {
            // Records read before the fault stay in the result, so a test can check both with one
            // comparison.
            r.push_back({"FALLO: " + lector.fallo()});
            return r;
        }
        // The cells are views, so they are copied into strings before the next call refills
        // `campos`.
        r.emplace_back(campos.begin(), campos.end());
    }
}

TEST(LectorCsv, CamposComillasYFinesDeLinea) {
    struct Caso {
        const char* nombre;
        std::string texto;
        Filas filas;
    };
    // A blank line yields no record, yet a line holding just a separator yields two empty cells.
    // Quotes are special only at the start of a cell; later ones are plain text.
    const Caso casos[] = {
        {"LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"CR LF y sin fin", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"CR solo", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"líneas en blanco", "\n\na,b\n\r\n\n1,2\n\n", {{"a", "b"}, {"1", "2"}}},
        {"marca de orden de bytes", "\xEF\xBB\xBF" "a,b\n", {{"a", "b"}}},
        {"campos vacíos", ",\n,x,\n", {{"", ""}, {"", "x", ""}}},
        {"comillas", "\"a,b\",\"c\"\"d\",\"\"\n", {{"a,b", "c\"d", ""}}},
        {"salto dentro de comillas", "\"x\ny\",2\n3,4", {{"x\ny", "2"}, {"3", "4"}}},
        {"texto tras la comilla", "\"ab\"cd,e\n", {{"abcd", "e"}}},
        {"comilla en medio es literal", "a\"b,c\n", {{"a\"b", "c"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(leer_todo(c.texto), c.filas);
    }
}

TEST(LectorCsv, ComillaSinCerrarEsUnFalloConSuLinea) {
    const auto filas = leer_todo("a,b\n1,2\n3,\"abierta\n4,5\n");
    ASSERT_EQ(filas.size(), 3u);
    EXPECT_EQ(filas.back().front(), "FALLO: " + importar::mensajes::csv_comilla_abierta(3));
}

TEST(LectorCsv, LineaDelRegistro) {
    LectorCsv lector("a\n\n\"x\ny\"\nz\n", ',');
    std::vector<std::string_view> campos;
    std::vector<std::size_t> lineas;
    while (lector.siguiente(campos) == LectorCsv::Paso::registro) lineas.push_back(lector.linea());
    EXPECT_EQ(lineas, (std::vector<std::size_t>{1, 3, 5}));
}

TEST(LectorCsv, TextoCortadoOAlteradoNoRompeNada) {
    const std::string base = "\"fecha\";\"o\"\"x\";h\r\n\"2024-01-02 00:00\";1,5;\"2\"\n;\"\n\"x\"y;\r\n";
    // Tries each prefix of the text with each single byte replaced by a quote, a line feed, a
    // separator or a carriage return.
    for (std::size_t corte = 0; corte <= base.size(); ++corte)
        for (std::size_t cambio = 0; cambio < base.size(); ++cambio) {
            std::string t = base.substr(0, corte);
            // When `cambio` lies past the cut, the prefix is read unaltered.
            if (cambio < t.size()) t[cambio] = "\"\n;\r"[cambio % 4];
            LectorCsv lector(t, ';');
            std::vector<std::string_view> campos;
            // The loop must come to an end, and no cell may be longer than the text it was cut
            // from.
            while (lector.siguiente(campos) == LectorCsv::Paso::registro)
                for (auto campo : campos) ASSERT_LE(campo.size(), t.size());
        }
}

TEST(Separador, ElMasFrecuenteYLosEmpates) {
    struct Caso {
        std::string muestra;
        char separador;
    };
    // The highest count wins; on a tie ";" beats "," and the tab beats ",". In the last case 1990
    // + 6 letters, three ";" and one "," make 2000 characters. Counted in bytes, the letters alone
    // would take 2002 and no separator would be seen.
    const Caso casos[] = {
        {"a;b,c\n", ';'},      // as many ";" as ","
        {"a b c\n", '\t'},     // none of the three
        {"a\tb;c;d\n", ';'},
        {"a\tb\tc,d,e\n", '\t'},  // a tie with the tab
        {"a,b,c;d\n", ','},
        // Only the first 2000 characters count (not bytes): three ";" and one "," fall inside.
        {std::string(1990, 'x') + "ññññññ;;;" + std::string(50, ','), ';'},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.muestra.substr(0, 20));
        EXPECT_EQ(importar::elegir_separador(c.muestra), c.separador);
    }
}

TEST(Numero, SoloNumerosFinitosYSencillos) {
    struct Caso {
        const char* celda;
        bool valido;
        double valor;
        bool entera;
    };
    // `entera` depends on how the cell is written as well as on its value: "1." equals 1 but is
    // not whole. 9007199254740993 is beyond 2^53 and reads as the double just below, so it is not
    // marked whole either.
    const Caso casos[] = {
        {"15000", true, 15000, true},        {"-7", true, -7, true},
        {"+12", true, 12, true},             {" 42 ", true, 42, true},
        {"1.08450", true, 1.0845, false},    {"0.00001", true, 1e-05, false},
        {"1e-05", true, 1e-05, false},       {"1.", true, 1, false},
        {".5", true, 0.5, false},            {"9007199254740993", true, 9007199254740992.0, false},
        {"0.1", true, 0.1, false},           {"123456789.123456789", true, 123456789.123456789, false},
        {"", false, 0, false},               {"  ", false, 0, false},
        {"1,0845", false, 0, false},         {"inf", false, 0, false},
        {"-inf", false, 0, false},           {"nan", false, 0, false},
        {"NaN", false, 0, false},            {"1e999", false, 0, false},
        {"--1", false, 0, false},            {"+-1", false, 0, false},
        {"0x10", false, 0, false},           {"12a", false, 0, false},
        {".", false, 0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.celda);
        const auto n = importar::leer_numero(c.celda);
        EXPECT_EQ(n.valido, c.valido);
        // For a refused cell the other members are not checked.
        if (!c.valido) continue;
        EXPECT_EQ(n.valor, c.valor);
        EXPECT_EQ(n.entera, c.entera);
    }
}

TEST(Numero, IgualQueLaLecturaDeLaBibliotecaEstandar) {
    // Random plain decimals of every length, followed by a separator or not, against from_chars.
    std::mt19937_64 azar(11);
    // The fixed seed repeats the same cells on every run.
    for (int k = 0; k < 200000; ++k) {
        std::string s = azar() % 4 == 0 ? "-" : "";
        // Each side gets 0 to 20 digits, so empty text, a lone "-" and a lone "." also turn up and
        // must be refused by both parsers.
        const int enteras = static_cast<int>(azar() % 21), decimales = static_cast<int>(azar() % 21);
        for (int i = 0; i < enteras; ++i) s += static_cast<char>('0' + azar() % 10);
        if (azar() % 2) {
            s += '.';
            for (int i = 0; i < decimales; ++i) s += static_cast<char>('0' + azar() % 10);
        }
        SCOPED_TRACE(s);
        const auto n = importar::leer_numero(s);
        double x = 0;
        const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
        // `from_chars` may stop early, so the cell counts as readable only if all of it was
        // consumed.
        const bool legible = ec == std::errc() && fin == s.data() + s.size();
        ASSERT_EQ(n.valido, legible);
        if (!legible) continue;
        ASSERT_EQ(n.valor, x);
        // Whole means no point, a magnitude up to 2^53 and at most 17 digits written. Leading
        // zeros count toward the 17, so a small value padded to 18 digits is not marked whole.
        ASSERT_EQ(n.entera, n.valido && s.find('.') == std::string::npos && std::fabs(x) <= 9007199254740992.0 &&
                                enteras <= 17);
        importar::Numero m;
        const std::string con_separador = s + ",1234567";
        const char* q = importar::leer_decimal(con_separador.data(), con_separador.data() + con_separador.size(), m);
        // A null return is accepted here. When `leer_decimal` does give a pointer, it must rest on
        // the comma with the same value read.
        if (q) {
            ASSERT_EQ(q, con_separador.data() + s.size());
            ASSERT_EQ(m.valor, x);
        }
    }
}

}  // namespace
