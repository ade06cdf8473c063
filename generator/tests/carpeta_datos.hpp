#pragma once
// A test whose data folder (ORVANTA_DATOS) is a fresh temporary folder, with the bank folder
// made and the generator's files bound onto it; removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/plataforma.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "paths/rutas.hpp"

namespace prueba {

class CarpetaDatos : public ::testing::Test {
   protected:
    void SetUp() override {
        raiz_ = std::filesystem::temp_directory_path() /
                (std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(raiz_);
        comun::fijar_entorno("ORVANTA_DATOS", raiz_.string());
        rutas::reiniciar();
        generador::reiniciar_archivos();
        std::filesystem::create_directories(generador::BASE());
    }
    void TearDown() override { std::filesystem::remove_all(raiz_); }

    std::filesystem::path raiz_;
};

}  // namespace prueba
