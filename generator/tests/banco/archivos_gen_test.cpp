#include "generator/banco/archivos_gen.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/plataforma.hpp"
#include "paths/rutas.hpp"

namespace fs = std::filesystem;

namespace {

TEST(ArchivosGen, EnLaCarpetaDelBanco) {
    const fs::path datos = fs::temp_directory_path() / ("orvanta_gen_" + std::to_string(comun::pid_actual()));
    comun::fijar_entorno("ORVANTA_DATOS", datos.string());
    rutas::reiniciar();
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
    fs::remove_all(datos);
}

}  // namespace
