/*
 * Checks where the bank's files are looked for: by default in `banco` under the data folder, or in
 * another folder once `fijar_archivos` has set it. The chosen set is shared state that lasts until
 * `reiniciar_archivos` puts the default back.
 */
#include "generator/banco/archivos_gen.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/plataforma.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace fs = std::filesystem;

namespace {

TEST(ArchivosGen, EnLaCarpetaDelBanco) {
    // Has to exist before the reset below, since the expected default paths hang from this folder.
    const prueba::CarpetaTemporal carpeta("archivos_gen_test");
    const fs::path& datos = carpeta.raiz();
    generador::reiniciar_archivos();

    EXPECT_EQ(generador::BASE(), datos / "banco");
    EXPECT_EQ(generador::CONFIG(), datos / "banco" / "config.json");
    EXPECT_EQ(generador::ESTADO(), datos / "banco" / "estado.json");
    EXPECT_EQ(generador::BANCO(), datos / "banco" / "banco.json");
    EXPECT_EQ(generador::PARAR(), datos / "banco" / "PARAR");

    // A workflow's folder moves all four; moving only the base would move none.
    const auto otra = generador::archivos_en(datos / "flujos" / "f1");
    generador::fijar_archivos(otra);
    EXPECT_EQ(generador::BANCO(), datos / "flujos" / "f1" / "banco.json");
    EXPECT_EQ(generador::PARAR(), datos / "flujos" / "f1" / "PARAR");

    generador::reiniciar_archivos();
    EXPECT_EQ(generador::BANCO(), datos / "banco" / "banco.json");
}

}  // namespace
