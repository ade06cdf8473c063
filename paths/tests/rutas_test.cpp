/*
 * Checks the data-folder rule, the folders it creates and the settings file. The rule is tested as
 * a pure function over a table of systems and environments. The other tests share a fixture that
 * points ORVANTA_DATOS at a temporary folder and calls reiniciar, so that the process-wide paths
 * move there. They change process state (environment, working directory, folder permissions), so
 * they rely on running one after another within a process.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "paths/rutas.hpp"

namespace fs = std::filesystem;
using comun::Json;
using comun::Sistema;

namespace {

// The system, environment and home folder are passed in, so the macOS and Windows rows run on
// whatever system builds the test.
TEST(Rutas, CarpetaDeDatosSegunSistema) {
    struct Caso {
        const char* nombre;
        Sistema sistema;
        std::map<std::string, std::string> entorno;
        const char* esperado;
    };
    const Caso casos[] = {
        {"linux", Sistema::linux, {}, "/home/ana/.orvanta"},
        {"macos", Sistema::macos, {}, "/home/ana/Library/Application Support/Orvanta"},
        {"windows con APPDATA", Sistema::windows, {{"APPDATA", "/ad"}}, "/ad/Orvanta"},
        {"windows sin APPDATA", Sistema::windows, {}, "/home/ana/Orvanta"},
        {"windows APPDATA vacío", Sistema::windows, {{"APPDATA", ""}}, "/home/ana/Orvanta"},
        {"variable gana en macos", Sistema::macos, {{"ORVANTA_DATOS", "~/x"}}, "~/x"},
        {"variable gana en windows", Sistema::windows, {{"ORVANTA_DATOS", "d"}, {"APPDATA", "/ad"}}, "d"},
        {"variable vacía no cuenta", Sistema::linux, {{"ORVANTA_DATOS", ""}}, "/home/ana/.orvanta"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Keeps an absent variable (nullopt) apart from an empty one; the table expects both to
        // fall through to the next rule.
        auto leer = [&](const char* n) -> std::optional<std::string> {
            auto it = c.entorno.find(n);
            if (it == c.entorno.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(rutas::base_usuario(c.sistema, leer, "/home/ana"), fs::path(c.esperado));
    }
}

// Gives each test an empty data folder. The process id keeps parallel processes apart, and a/b/c
// makes reiniciar create missing parents too. The variable must be set before reiniciar reads it.
// TearDown deletes the folder but leaves the variable set; the next SetUp overwrites it.
class RutasEnCarpeta : public ::testing::Test {
protected:
    void SetUp() override {
        raiz_ = fs::temp_directory_path() / ("rutas_test_" + std::to_string(::getpid()));
        fs::remove_all(raiz_);
        comun::fijar_entorno("ORVANTA_DATOS", (raiz_ / "a" / "b" / "c").string());
        rutas::reiniciar();
    }
    void TearDown() override { fs::remove_all(raiz_); }
    fs::path raiz_;
};

TEST_F(RutasEnCarpeta, CreaLasOchoCarpetasYNingunArchivo) {
    auto c = raiz_ / "a" / "b" / "c";
    EXPECT_EQ(rutas::USUARIO(), c);
    std::set<std::string> nombres;
    for (auto& e : fs::directory_iterator(c)) {
        EXPECT_TRUE(e.is_directory());
        nombres.insert(e.path().filename().string());
    }
    EXPECT_EQ(nombres, (std::set<std::string>{"mercados", "minutos", "banco", "robustez", "flujos", "carteras",
                                              "tareas", "registros"}));
    struct stat st {};
    ASSERT_EQ(::stat(c.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Creating or removing an entry would change the folder's modification time, so an equal time
    // shows that a second run over existing folders adds nothing.
    auto antes = fs::last_write_time(c);
    rutas::reiniciar();
    EXPECT_EQ(fs::last_write_time(c), antes);
    EXPECT_EQ(rutas::AJUSTES(), c / "ajustes.json");
    EXPECT_EQ(rutas::RECURSOS().filename(), "web");
}

TEST_F(RutasEnCarpeta, VariableRelativaSeHaceAbsolutaYSeExporta) {
    auto previo = fs::current_path();
    fs::create_directories(raiz_);
    fs::current_path(raiz_);
    comun::fijar_entorno("ORVANTA_DATOS", "rel");
    rutas::reiniciar();
    // Restored before the checks: the stored path must stay right after the working directory has
    // changed.
    fs::current_path(previo);
    EXPECT_EQ(rutas::USUARIO(), raiz_ / "rel");
    EXPECT_EQ(*comun::entorno("ORVANTA_DATOS"), (raiz_ / "rel").string());
}

TEST_F(RutasEnCarpeta, GuardarLosValoresPorDefecto) {
    auto escrito = rutas::guardar_ajustes(Json::object());
    EXPECT_EQ(*comun::leer_texto(rutas::AJUSTES()),
              "{\n \"capital\": 10000.0,\n \"cpu_generador\": 1.0,\n \"cpu_examinador\": 0.6\n}");
    EXPECT_EQ(escrito, rutas::AJUSTES_INICIALES());
}

TEST_F(RutasEnCarpeta, GuardarConservaClasesYClavesAjenasDelArchivo) {
    comun::escribir_atomico(rutas::AJUSTES(), "{\"capital\": 2.5, \"tema\": \"ñ\"}");
    auto leidos = rutas::ajustes();
    EXPECT_EQ(comun::escribir_json(leidos),
              R"({"capital": 2.5, "cpu_generador": 1.0, "cpu_examinador": 0.6, "tema": "\u00f1"})");
    // capital is a known key and replaces 2.5, staying an integer; otra is neither a default nor
    // in the file, so it is dropped; tema is kept because the file already had it.
    Json d = {{"capital", 5000}, {"otra", 1}};
    auto escrito = rutas::guardar_ajustes(d);
    EXPECT_EQ(*comun::leer_texto(rutas::AJUSTES()),
              "{\n \"capital\": 5000,\n \"cpu_generador\": 1.0,\n \"cpu_examinador\": 0.6,\n \"tema\": \"ñ\"\n}");
    EXPECT_EQ(escrito, rutas::ajustes());
    EXPECT_TRUE(rutas::ajustes()["capital"].is_number_integer());
}

TEST_F(RutasEnCarpeta, ArchivosDanadosSeLeenComoDefecto) {
    // The first three are valid JSON but not objects, the last two do not parse; both kinds must
    // give the plain defaults.
    for (const char* texto : {"[1, 2]", "3", "null", "{roto", ""}) {
        SCOPED_TRACE(texto);
        comun::escribir_atomico(rutas::AJUSTES(), texto);
        EXPECT_EQ(rutas::ajustes(), rutas::AJUSTES_INICIALES());
    }
    fs::remove(rutas::AJUSTES());
    EXPECT_EQ(rutas::ajustes(), rutas::AJUSTES_INICIALES());
    comun::escribir_atomico(rutas::AJUSTES(), "{\"capital\": 777.0}");
    EXPECT_EQ(rutas::ajustes()["capital"], Json(777.0));
    EXPECT_EQ(rutas::ajustes()["cpu_examinador"], Json(0.6));
}

TEST_F(RutasEnCarpeta, GuardadoFallidoDejaElArchivoAnterior) {
    rutas::guardar_ajustes(Json{{"capital", 1234.0}});
    auto previo = *comun::leer_texto(rutas::AJUSTES());
    // A folder that refuses new files makes the save fail.
    fs::permissions(rutas::USUARIO(), fs::perms::owner_read | fs::perms::owner_exec);
    bool fallo = false;
    try {
        rutas::guardar_ajustes(Json{{"capital", 1.0}});
    } catch (const comun::ErrorArchivo&) {
        fallo = true;
    }
    // Write permission returns before any check, so that TearDown can delete the folder even when
    // a check fails.
    fs::permissions(rutas::USUARIO(), fs::perms::owner_all);
    // Root ignores permission bits, so the save may succeed there; failure is demanded only of
    // other users.
    if (::geteuid() != 0) {
        EXPECT_TRUE(fallo);
    }
    if (fallo) {
        EXPECT_EQ(*comun::leer_texto(rutas::AJUSTES()), previo);
    }
}

}  // namespace
