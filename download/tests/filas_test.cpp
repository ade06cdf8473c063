/*
 * Pins how candle rows go from a CSV file to Filas and back, along with the sidecar list of empty
 * chunks. The storage tests write raw text, load it with leer, sometimes change it with poner,
 * store it with guardar and compare the bytes, so line endings, quoting and row order all show.
 * The Almacen fixture gives each test its own empty folder. Failures must leave the previous file
 * as it was, which is checked after bad input, a write cut short and a blocked temporary name.
 */
#include "download/filas.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "common/archivos.hpp"
#include "download/modulo.hpp"
#include "download/tests/entorno_prueba.hpp"

namespace descargar {
namespace {

namespace fs = std::filesystem;

void escribir(const fs::path& p, const std::string& texto) { std::ofstream(p, std::ios::binary) << texto; }
// The marker differs from an empty text, so a missing file cannot pass for an empty one.
std::string contenido(const fs::path& p) { return comun::leer_texto(p).value_or("<no existe>"); }

std::vector<std::string> nombres(const fs::path& carpeta) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

// datos comes before ruta because members are built in that order and ruta needs the folder.
class Almacen : public ::testing::Test {
protected:
    prueba::CarpetaDatos datos;
    fs::path ruta = datos.ruta() / "forex_EURUSD.csv";
};

// Second 3 appears twice and its later line wins; rows come out in time order whatever their order
// in the file. 2.50 keeps its zero because the line's text is kept, not a parsed price.
TEST_F(Almacen, LaLineaPosteriorDelMismoSegundoGanaYSeEscribeConCrLf) {
    escribir(ruta, "3,1,1,1,1,0\n1,2.50,2,2,2,5\n3,9,9,9,9,9\n");
    const Filas f = leer(ruta);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f.en(1), "1,2.50,2,2,2,5");
    EXPECT_EQ(f.en(3), "3,9,9,9,9,9");
    guardar(ruta, f);
    EXPECT_EQ(contenido(ruta), "1,2.50,2,2,2,5\r\n3,9,9,9,9,9\r\n");
}

TEST_F(Almacen, FinalesDeLineaYClavesQueSonNumeros) {
    struct Caso {
        const char* nombre;
        std::string texto;
        std::string guardado;
    };
    // The time is read as a number for ordering but written back as it stood: 1e1 sorts as 10,
    // after 7.9, and stays 1e1. A lone CR also ends a line, and a last line without an ending gets
    // one. Quotes survive where a cell needs them, as for a comma or an inner quote.
    const Caso casos[] = {
        {"vacío", "", ""},
        {"LF", "1,a\n2,b\n", "1,a\r\n2,b\r\n"},
        {"CR LF", "1,a\r\n2,b\r\n", "1,a\r\n2,b\r\n"},
        {"CR", "1,a\r2,b\r", "1,a\r\n2,b\r\n"},
        {"sin fin en la última", "1,a\n2,b", "1,a\r\n2,b\r\n"},
        {"tiempo decimal y con exponente", "7.9,a\n1e1,b\n-2.5,c\n", "-2.5,c\r\n7.9,a\r\n1e1,b\r\n"},
        {"tiempo con signo y blancos", "+5,a\n 6 ,b\n", "+5,a\r\n 6 ,b\r\n"},
        {"una sola columna", "5\n", "5\r\n"},
        {"campos citados", "\"4\",\"x,y\",\"di \"\"hola\"\"\"\n", "4,\"x,y\",\"di \"\"hola\"\"\"\r\n"},
        {"citas innecesarias se quitan", "\"4\",\"5\"\n", "4,5\r\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        escribir(ruta, c.texto);
        guardar(ruta, leer(ruta));
        EXPECT_EQ(contenido(ruta), c.guardado);
    }
}

TEST_F(Almacen, ArchivosQueNoSePuedenLeerFallanSinTocarNada) {
    // One bad row rejects the whole file. A blank line has no time, even at the end or made of
    // spaces, and 1e30 is far past what a 64-bit count of seconds can hold.
    const char* malos[] = {"1,a\n\n2,b\n", "1,a\nx,b\n", "nan,a\n", "inf,a\n", "1e30,a\n", ",a\n",
                           "1,a\n \n"};
    for (const char* m : malos) {
        SCOPED_TRACE(m);
        escribir(ruta, m);
        EXPECT_THROW(leer(ruta), ErrorDescarga);
        EXPECT_EQ(contenido(ruta), m);
    }
    // A folder under the file's name is an error, unlike a missing file, which reads as empty.
    fs::create_directory(datos.ruta() / "carpeta.csv");
    EXPECT_THROW(leer(datos.ruta() / "carpeta.csv"), ErrorDescarga);
}

TEST_F(Almacen, UnArchivoQueNoExisteSeLeeVacio) {
    EXPECT_TRUE(leer(datos.ruta() / "no.csv").empty());
    EXPECT_EQ(leer(datos.ruta() / "no" / "tampoco.csv").size(), 0u);
}

TEST_F(Almacen, GuardarUnMapaVacioDejaUnArchivoVacio) {
    escribir(ruta, "1,a\n");
    guardar(ruta, Filas{});
    EXPECT_EQ(contenido(ruta), "");
}

// 20 replaces a loaded row, 40 is put twice and keeps the last text, and 5 goes ahead of the first
// row. Three loaded rows plus 5, 25 and 40 make 6.
TEST_F(Almacen, LasFilasNuevasSeMezclanPorTiempo) {
    escribir(ruta, "10,a\n20,b\n30,c\n");
    Filas f = leer(ruta);
    f.poner(25, "25,nueva");
    f.poner(20, "20,reemplazo");
    f.poner(5, "5,primera");
    f.poner(40, "40,x");
    f.poner(40, "40,ultima");
    guardar(ruta, f);
    EXPECT_EQ(contenido(ruta), "5,primera\r\n10,a\r\n20,reemplazo\r\n25,nueva\r\n30,c\r\n40,ultima\r\n");
    EXPECT_EQ(f.size(), 6u);
}

// 40 rounds over the same 20000 keys are 800000 puts but only 20000 rows, and memory must end
// below 16 MiB.
TEST_F(Almacen, MuchasSustitucionesConservanLasUltimas) {
    Filas f;
    for (int vuelta = 0; vuelta < 40; ++vuelta) {
        for (int t = 0; t < 20000; ++t) f.poner(t, std::to_string(t) + ",vuelta " + std::to_string(vuelta));
        EXPECT_EQ(f.size(), 20000u);  // merges, and compacts the replaced text now and then
    }
    EXPECT_EQ(f.en(0), "0,vuelta 39");
    EXPECT_EQ(f.en(19999), "19999,vuelta 39");
    EXPECT_LT(f.memoria(), 16u << 20);
}

TEST_F(Almacen, UnaEscrituraFallidaDejaElArchivoAnteriorYNingunTemporal) {
    escribir(ruta, "1,a\r\n");
    Filas f;
    // At about 35 bytes a line this makes some 3.5 MB, well over the 1 MiB limit set below, so the
    // write has to stop part-way.
    for (int t = 0; t < 100000; ++t) f.poner(t, std::to_string(t) + ",una línea larga de relleno");
    // The size limit makes the write fail half-way, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit antes{};
    ::getrlimit(RLIMIT_FSIZE, &antes);
    rlimit tope = antes;
    // Only the soft limit drops, because a process can raise that one back by itself. SIGXFSZ is
    // ignored first since its default action ends the process; once ignored, the write returns an
    // error that guardar can report.
    tope.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tope), 0);
    EXPECT_THROW(guardar(ruta, f), ErrorDescarga);
    ::setrlimit(RLIMIT_FSIZE, &antes);
    EXPECT_EQ(contenido(ruta), "1,a\r\n");
    for (const auto& n : nombres(datos.ruta())) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    // A folder that does not exist.
    EXPECT_THROW(guardar(datos.ruta() / "no" / "x.csv", f), ErrorDescarga);
}

// A link planted at the temporary name is refused, not written through.
TEST_F(Almacen, EnlaceEnElTemporalNoSeSigue) {
    const fs::path ajeno = datos.ruta() / "ajeno";
    escribir(ruta, "1,a\r\n");
    escribir(ajeno, "ajeno");
    Filas f;
    f.poner(2, "2,b");
    // This has to be the name guardar takes next; otherwise the save never meets the link and
    // succeeds.
    fs::create_symlink(ajeno, ::prueba::siguiente_temporal(ruta));
    EXPECT_THROW(guardar(ruta, f), ErrorDescarga);
    EXPECT_EQ(contenido(ajeno), "ajeno");
    EXPECT_EQ(contenido(ruta), "1,a\r\n");
}

// An integer cell has no decimal point, while a whole double shows one: 105 against 1.0. Small
// doubles switch to an exponent between 0.0001 and 1e-05, large ones between 1e15 and 1e16. Text
// cells go in as given, with quotes added for a comma.
TEST(Celdas, NumerosComoLosGuardaElArchivo) {
    EXPECT_EQ(linea_csv({std::int64_t{105}, 1.0, 1e-05, 0.0001, 1e16, 1e15}),
              "105,1.0,1e-05,0.0001,1e+16,1000000000000000.0");
    EXPECT_EQ(linea_csv({std::int64_t{-3}, 12.5, std::string_view("2.50"), std::string_view("a,b")}),
              "-3,12.5,2.50,\"a,b\"");
}

// Both ends are included and the year rolls over after December; a start later than the end gives
// an empty list.
TEST(Meses, DeNoviembreAFebrero) {
    EXPECT_EQ(meses({2019, 11}, {2020, 2}), (std::vector<Mes>{{2019, 11}, {2019, 12}, {2020, 1}, {2020, 2}}));
    EXPECT_EQ(meses({2020, 2}, {2020, 2}), (std::vector<Mes>{{2020, 2}}));
    EXPECT_TRUE(meses({2020, 3}, {2020, 2}).empty());
    EXPECT_TRUE(meses({2021, 1}, {2020, 12}).empty());
}

// An unreadable list counts as empty instead of stopping the download. Valid JSON of the wrong
// type, such as 3 or an object, is treated like broken text.
TEST_F(Almacen, VaciosDeUnaListaQueFaltaOEstaDanada) {
    EXPECT_TRUE(vacios(ruta).empty());
    const char* danados[] = {"", "[\"2016-01\"", "{\"a\": 1}", "3", "no es json"};
    for (const char* d : danados) {
        SCOPED_TRACE(d);
        escribir(ruta_vacios(ruta), d);
        EXPECT_TRUE(vacios(ruta).empty());
    }
    escribir_vacios(ruta, {"2016-02", "2016-01"});
    EXPECT_EQ(contenido(datos.ruta() / "forex_EURUSD.csv.vacios"), "[\"2016-01\", \"2016-02\"]");
    EXPECT_EQ(vacios(ruta), (std::set<std::string>{"2016-01", "2016-02"}));
    // An empty set still writes the file, as [], so the earlier keys do not stay behind.
    escribir_vacios(ruta, {});
    EXPECT_EQ(contenido(ruta_vacios(ruta)), "[]");
}

}  // namespace
}  // namespace descargar
