#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

#include "common/archivos.hpp"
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
    EXPECT_THROW(comun::escribir_atomico(dir / "no" / "existe.txt", "x"), comun::ErrorArchivo);
    // Replacing a folder with a file fails and leaves the folder.
    fs::create_directories(dir / "carpeta" / "dentro");
    EXPECT_THROW(comun::escribir_atomico(dir / "carpeta", "x"), comun::ErrorArchivo);
    EXPECT_TRUE(fs::is_directory(dir / "carpeta"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    fs::remove_all(dir);
}

}  // namespace
