/*
 * Checks how MetaTrader 5 folders are found, how the export script is copied into them, and how
 * small JSON files are saved and read. patrones turns a system, its environment and a home folder
 * into search patterns, buscar expands a pattern on disk, instalaciones reduces the matches to
 * real paths, and instalar_script copies the script to each of those. The first two are tested on
 * their own with given values; the rest work on folder trees built under the fixture's home.
 */
#include "import/instalaciones.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "carpeta.hpp"

namespace {

namespace fs = std::filesystem;

using pasavelas::Patron;

// System, environment and home are all passed in, so the paths of the three systems can be checked
// on one machine. The lists are compared in order, so swapping two patterns fails the test.
TEST(Patrones, PorSistema) {
    const fs::path casa = "/casa/ana";
    // The lookup keeps its own copy of the map and so outlives the argument. It returns nullopt
    // for an unset variable and an empty string for one set to nothing; patrones has to fall back
    // to the default folder for both.
    auto entorno = [](std::map<std::string, std::string> valores) {
        return [valores](const char* nombre) -> std::optional<std::string> {
            auto it = valores.find(nombre);
            if (it == valores.end()) return std::nullopt;
            return it->second;
        };
    };
    const std::vector<std::string> programa = {"*", "MQL5"};
    EXPECT_EQ(pasavelas::patrones(comun::Sistema::linux, entorno({}), casa),
              (std::vector<Patron>{{casa, {".wine*", "drive_c", "Program Files", "*", "MQL5"}},
                                   {casa, {".mt5", "drive_c", "Program Files", "*", "MQL5"}}}));
    const fs::path soporte = casa / "Library" / "Application Support";
    EXPECT_EQ(pasavelas::patrones(comun::Sistema::macos, entorno({}), casa),
              (std::vector<Patron>{
                  {soporte, {"net.metaquotes.wine.metatrader5", "drive_c", "Program Files", "*", "MQL5"}},
                  {soporte, {"*", "drive_c", "Program Files", "*MetaTrader*", "MQL5"}}}));
    EXPECT_EQ(pasavelas::patrones(comun::Sistema::windows,
                                  entorno({{"APPDATA", "D:\\Datos"}, {"ProgramFiles", "E:\\Programas"},
                                           {"ProgramFiles(x86)", "E:\\Programas86"}}),
                                  casa),
              (std::vector<Patron>{{"D:\\Datos", {"MetaQuotes", "Terminal", "*", "MQL5"}},
                                   {"E:\\Programas", programa},
                                   {"E:\\Programas86", programa}}));
    // APPDATA set but empty, program folders unset or empty.
    EXPECT_EQ(pasavelas::patrones(comun::Sistema::windows, entorno({{"APPDATA", ""}, {"ProgramFiles(x86)", ""}}), casa),
              (std::vector<Patron>{{casa / "AppData" / "Roaming", {"MetaQuotes", "Terminal", "*", "MQL5"}},
                                   {"C:\\Program Files", programa},
                                   {"C:\\Program Files (x86)", programa}}));
}

// Hidden names match only when the pattern itself begins with a dot, as ".ocu*" does. The two
// folders that differ only in case need a file system that tells case apart.
TEST(Patrones, EstrellaNuncaCogeNombresConPunto) {
    // The process id keeps two runs at the same time from sharing the folder. It is cleared first
    // as well, because a run that was cut short leaves its tree behind.
    const fs::path raiz = fs::temp_directory_path() / ("patron_test_" + std::to_string(::getpid()));
    fs::remove_all(raiz);
    for (const char* c : {"MetaTrader 5/MQL5", "metatrader 5/MQL5", ".oculto/MQL5", "Otro/MQL5", "Vacio", "archivo"})
        fs::create_directories(raiz / c);
    // A plain file at the level where "*" looks for folders; the search has to pass over it
    // without an error.
    std::ofstream(raiz / "suelto") << "x";
    // `sin` makes the match ignore case. Results go into a set, so the order in which buscar lists
    // them is not checked here.
    auto nombres = [&](const Patron& p, bool sin) {
        std::set<std::string> r;
        for (const auto& m : pasavelas::buscar(p, sin)) r.insert(fs::relative(m, raiz).string());
        return r;
    };
    EXPECT_EQ(nombres({raiz, {"*", "MQL5"}}, false),
              (std::set<std::string>{"MetaTrader 5/MQL5", "metatrader 5/MQL5", "Otro/MQL5"}));
    EXPECT_EQ(nombres({raiz, {"*Trader*", "MQL5"}}, false), (std::set<std::string>{"MetaTrader 5/MQL5"}));
    EXPECT_EQ(nombres({raiz, {"*TRADER*", "MQL5"}}, true),
              (std::set<std::string>{"MetaTrader 5/MQL5", "metatrader 5/MQL5"}));
    EXPECT_EQ(nombres({raiz, {".ocu*", "MQL5"}}, false), (std::set<std::string>{".oculto/MQL5"}));
    EXPECT_TRUE(nombres({raiz / "no", {"*", "MQL5"}}, false).empty());
    fs::remove_all(raiz);
}

class Instalaciones : public prueba::Carpetas {
protected:
    fs::path programas(const std::string& prefijo) { return casa_ / prefijo / "drive_c" / "Program Files"; }
    // An installation: its MQL5 folder with "Scripts".
    fs::path instalacion(const std::string& prefijo, const std::string& programa) {
        const fs::path m = programas(prefijo) / programa / "MQL5";
        fs::create_directories(m / "Scripts");
        return m;
    }
    // Resolves links the way the results under test do. Comparing raw paths would fail wherever
    // the temporary folder is itself reached through a link. The path must exist, since canonical
    // throws otherwise.
    static std::string real(const fs::path& p) { return fs::canonical(p).string(); }
};

TEST_F(Instalaciones, UnaSolaRutaRealPorInstalacion) {
    EXPECT_TRUE(pasavelas::instalaciones().empty());
    EXPECT_TRUE(pasavelas::instalar_script().empty());
    const fs::path m = instalacion(".wine", "MetaTrader 5");
    // The same installation through a link under .mt5; an MQL5 folder without Scripts; a hidden
    // program folder.
    fs::create_directories(programas(".mt5"));
    // Both Linux patterns now reach the same MQL5 folder, by two different paths. Only the
    // resolved one may be listed, or the script would be copied twice to one place.
    fs::create_directory_symlink(programas(".wine") / "MetaTrader 5", programas(".mt5") / "Enlace");
    fs::create_directories(programas(".wine") / "Sin Scripts" / "MQL5");
    instalacion(".wine", ".oculta");
    EXPECT_EQ(pasavelas::instalaciones(), std::vector<std::string>{real(m)});
    // Another prefix, listed in path order.
    const fs::path otra = instalacion(".wine64", "Broker MT5");
    // The prefix decides the order: .wine comes before .wine64 although "Broker MT5" sorts before
    // "MetaTrader 5".
    EXPECT_EQ(pasavelas::instalaciones(), (std::vector<std::string>{real(m), real(otra)}));
}

TEST_F(Instalaciones, InstalarCopiaConFechaYModoYNoTocaLasExportaciones) {
    const fs::path fuente = pasavelas::CARPETA_SCRIPT() / "Orvanta_Exportar.mq5";
    ASSERT_TRUE(fs::exists(fuente)) << fuente;
    const fs::path a = instalacion(".wine", "A"), b = instalacion(".wine", "B"), c = instalacion(".wine", "C");
    escribir(a / "Files" / "Orvanta" / "EURUSD_H1.csv", "mio");
    // A file named "Files" makes it impossible to create Files/Orvanta in B. The script still
    // reaches B, but B is left out of the returned list, and C, which comes after it, is completed
    // as usual.
    escribir(b / "Files", "un archivo donde iría la carpeta");
    EXPECT_EQ(pasavelas::instalar_script(), (std::vector<std::string>{real(a), real(c)}));
    for (const auto& m : {a, b, c}) {
        const fs::path copia = m / "Scripts" / "Orvanta_Exportar.mq5";
        ASSERT_TRUE(fs::exists(copia));
        EXPECT_EQ(leer(copia), leer(fuente));
        EXPECT_EQ(fs::last_write_time(copia), fs::last_write_time(fuente));
        EXPECT_EQ(fs::status(copia).permissions(), fs::status(fuente).permissions());
    }
    EXPECT_TRUE(fs::is_directory(c / "Files" / "Orvanta"));
    EXPECT_EQ(leer(a / "Files" / "Orvanta" / "EURUSD_H1.csv"), "mio");
    // Twice: the copies are replaced.
    escribir(a / "Scripts" / "Orvanta_Exportar.mq5", "viejo");
    EXPECT_EQ(pasavelas::instalar_script(), (std::vector<std::string>{real(a), real(c)}));
    EXPECT_EQ(leer(a / "Scripts" / "Orvanta_Exportar.mq5"), leer(fuente));
    EXPECT_EQ(leer(a / "Files" / "Orvanta" / "EURUSD_H1.csv"), "mio");
}

TEST_F(Instalaciones, ArchivosJson) {
    const fs::path p = raiz_ / "servidores_mt5.json";
    const comun::Json d = comun::Json::parse(R"({"Broker·Demo": {"desfase": 2, "regla": "europa"}})");
    pasavelas::_guardar(p, d);
    // Saved with one space per level, non-ASCII keys written as they are, and no newline at the
    // end.
    EXPECT_EQ(leer(p), "{\n \"Broker·Demo\": {\n  \"desfase\": 2,\n  \"regla\": \"europa\"\n }\n}");
    EXPECT_EQ(pasavelas::_leer(p, comun::Json::object()), d);
    // The three entries are the saved file and two that this test does not create itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(raiz_), {}), 3);  // no temporary left

    const comun::Json defecto = {{"x", 1}};
    EXPECT_EQ(pasavelas::_leer(raiz_ / "no.json", defecto), defecto);
    // A leading byte order mark, a cut-off object and a byte that is not UTF-8 all give the
    // default, the same as a missing file, so a caller cannot tell them apart. Valid JSON of
    // another shape, such as the list at the end, comes back as it is: _leer does not compare its
    // type with the default's.
    escribir(p, "\xEF\xBB\xBF{\"a\": 1}");
    EXPECT_EQ(pasavelas::_leer(p, defecto), defecto);
    escribir(p, "{\"a\": ");
    EXPECT_EQ(pasavelas::_leer(p, defecto), defecto);
    escribir(p, "{\"a\": \"\xFF\"}");
    EXPECT_EQ(pasavelas::_leer(p, defecto), defecto);
    escribir(p, "[1, 2]");
    EXPECT_EQ(pasavelas::_leer(p, defecto), comun::Json::parse("[1, 2]"));
}

}  // namespace
