#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/archivos.hpp"
#include "common/archivos_propios.hpp"
#include "common/errores.hpp"

namespace fs = std::filesystem;

namespace {

TEST(Archivos, EscrituraAtomicaConcurrenteSinRestos) {
    auto dir = fs::temp_directory_path() / ("archivos_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto ruta = dir / "datos.txt";
    std::vector<std::thread> hilos;
    for (int h = 0; h < 4; ++h)
        hilos.emplace_back([&, h] {
            for (int k = 0; k < 50; ++k) comun::escribir_atomico(ruta, std::string(1000, static_cast<char>('a' + h)));
        });
    for (auto& t : hilos) t.join();
    auto texto = comun::leer_texto(ruta);
    ASSERT_TRUE(texto);
    EXPECT_EQ(texto->size(), 1000u);
    EXPECT_EQ(std::set<char>(texto->begin(), texto->end()).size(), 1u);  // never mixed
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    fs::remove_all(dir);
}

TEST(Archivos, FalloDejaElArchivoAnterior) {
    auto dir = fs::temp_directory_path() / ("archivos_fallo_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The failure names the file the user knows, not the temporary one, and says why in Spanish.
    try {
        comun::escribir_atomico(dir / "no" / "existe.txt", "x");
        ADD_FAILURE() << "written";
    } catch (const comun::ErrorArchivo& e) {
        EXPECT_EQ(std::string(e.what()),
                  "no se puede escribir " + (dir / "no" / "existe.txt").string() + ": la carpeta o el archivo no existe");
    }
    // Replacing a folder with a file fails and leaves the folder.
    fs::create_directories(dir / "carpeta" / "dentro");
    EXPECT_THROW(comun::escribir_atomico(dir / "carpeta", "x"), comun::ErrorArchivo);
    EXPECT_TRUE(fs::is_directory(dir / "carpeta"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    fs::remove_all(dir);
}

std::string leer(const fs::path& p) { return comun::leer_texto(p).value_or("<falta>"); }

// Leftovers of killed writes go; a write that may still be running stays, and so does every file
// whose name this program does not make exactly, every link, and everything below the folders
// the program writes to.
TEST(Archivos, TemporalesHuerfanos) {
    auto dir = fs::temp_directory_path() / ("archivos_restos_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "propia" / "mia");
    // A writer killed in the middle of two writes: its temporary files stay behind.
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        new comun::ArchivoNuevo(dir / "banco.json");
        new comun::ArchivoNuevo(dir / "propia" / "velas.csv");
        ::_exit(0);
    }
    ASSERT_GT(hijo, 0);
    ASSERT_EQ(::waitpid(hijo, nullptr, 0), hijo);
    const std::string muerto = std::to_string(hijo), vivo = std::to_string(::getpid());
    std::vector<fs::path> restos;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) restos.push_back(e.path());
    ASSERT_EQ(restos.size(), 2u);
    // The writer's salt, as the dead writer made it.
    const std::string nombre = restos[0].filename().string();
    const auto pos = nombre.find(".~orvanta." + muerto + ".");
    ASSERT_NE(pos, std::string::npos) << nombre;
    const std::string sal = nombre.substr(pos + 11 + muerto.size(), 8);
    const std::string suyo = "." + muerto + "." + sal + ".0.tmp";

    struct Caso {
        fs::path nombre;
        bool queda;
        bool viejo = false;  // last written a day ago, before this process started
    };
    const Caso casos[] = {
        {"ajustes.json.~orvanta." + vivo + "." + sal + ".1.tmp", true},
        // The number now belongs to a process that started after the write.
        {"estado.json.~orvanta." + vivo + "." + sal + ".2.tmp", false, true},
        // A dead writer's name below a folder the program writes to is a user's.
        {fs::path("propia") / "mia" / ("velas.csv.~orvanta" + suyo), true},
        // Names a user may choose, with numbers like a writer's.
        {"informe.2024.05.17.tmp", true},
        {"notas.999999.2.3.tmp", true},
        {"mis_notas.4000000.1.1.tmp", true},
        {"banco.json." + muerto + ".3071.0.tmp", true},
        {"notas.tmp", true},
        {"a.~orvanta." + muerto + ".3071.0.tmp", true},
        {"a.~orvanta." + muerto + "." + sal + "9.0.tmp", true},
        {"a.~orvanta." + muerto + ".ABCDEF01.0.tmp", true},
        {"a.~orvanta.0" + muerto + "." + sal + ".0.tmp", true},
        {"a.~orvanta." + muerto + "." + sal + ".00.tmp", true},
        {"a.~orvanta.0." + sal + ".0.tmp", true},
        {"a.~orvanta." + muerto + "." + sal + ".tmp", true},
        {"a.orvanta" + suyo, true},
        {".~orvanta" + suyo, true},
        {"a.~orvanta" + suyo + ".bak", true},
    };
    for (const auto& c : casos) {
        std::ofstream(dir / c.nombre) << "a medias";
        if (c.viejo) fs::last_write_time(dir / c.nombre, fs::file_time_type::clock::now() - std::chrono::hours(24));
    }
    std::ofstream(dir / "destino") << "ajeno";
    fs::create_symlink(dir / "destino", dir / ("enlace.json.~orvanta" + suyo));
    // A second name of a user's file, with a dead writer's form.
    std::ofstream(dir / "notas.txt") << "mias";
    fs::create_hard_link(dir / "notas.txt", dir / ("notas.txt.~orvanta" + suyo));

    EXPECT_EQ(comun::borrar_temporales_huerfanos({dir, dir / "propia", dir / "no_existe"}), 3u);
    for (const auto& r : restos) EXPECT_FALSE(fs::exists(r)) << r;
    for (const auto& c : casos) EXPECT_EQ(fs::exists(dir / c.nombre), c.queda) << c.nombre;
    EXPECT_TRUE(fs::is_symlink(dir / ("enlace.json.~orvanta" + suyo)));
    EXPECT_EQ(leer(dir / "destino"), "ajeno");
    EXPECT_EQ(leer(dir / ("notas.txt.~orvanta" + suyo)), "mias");
    fs::remove_all(dir);
}

// Writes meet a symbolic link planted at their place without touching the file it points at:
// appends refuse it, a new file replaces it, and a read of an owned file does not see through it.
TEST(Archivos, EnlacesNoSeSiguen) {
    auto dir = fs::temp_directory_path() / ("archivos_enlaces_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path ajeno = dir / "ajeno", enlace = dir / "registro.log";
    std::ofstream(ajeno) << "ajeno";
    fs::create_symlink(ajeno, enlace);

    try {
        comun::anexar(enlace, "linea\n");
        ADD_FAILURE() << "appended through a link";
    } catch (const comun::ErrorArchivo& e) {
        EXPECT_EQ(std::string(e.what()), enlace.string() + " es un enlace simbólico: Orvanta no escribe a través de él");
    }
    EXPECT_THROW(comun::abrir_para_anexar(enlace), comun::ErrorArchivo);
    EXPECT_EQ(comun::leer_propio(enlace), std::nullopt);
    EXPECT_EQ(comun::leer_texto(enlace), "ajeno");
    {
        comun::ArchivoNuevo nuevo(enlace);
        EXPECT_TRUE(nuevo.cabe(1 << 20));
        nuevo.colocar();
        EXPECT_EQ(::write(nuevo.descriptor(), "informe", 7), 7);
    }
    EXPECT_FALSE(fs::is_symlink(enlace));
    EXPECT_EQ(comun::leer_propio(enlace), "informe");
    EXPECT_EQ(leer(ajeno), "ajeno");
    comun::anexar(enlace, "+");
    EXPECT_EQ(leer(enlace), "informe+");

    // Left unplaced, the new file leaves nothing behind and the old one stays.
    { comun::ArchivoNuevo nuevo(enlace); }
    EXPECT_EQ(leer(enlace), "informe+");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
    fs::remove_all(dir);
}

}  // namespace
