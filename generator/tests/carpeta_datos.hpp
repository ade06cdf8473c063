#pragma once
// A test whose data folder (ORVANTA_DATOS) is a fresh temporary folder, with the bank folder
// made and the generator's files bound onto it; removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/plataforma.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace prueba {

class CarpetaDatos : public ::testing::Test {
   protected:
    void SetUp() override {
        carpeta_.emplace(::testing::UnitTest::GetInstance()->current_test_suite()->name());
        raiz_ = carpeta_->raiz();
        generador::reiniciar_archivos();
        std::filesystem::create_directories(generador::BASE());
    }
    void TearDown() override { carpeta_.reset(); }

    std::optional<CarpetaTemporal> carpeta_;
    std::filesystem::path raiz_;
};

}  // namespace prueba
