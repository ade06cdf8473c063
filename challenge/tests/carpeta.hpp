/*
 * Gives each test its own folder under the temporary directory, named from process id and test
 * name, and removes it afterwards.
 */
#pragma once
// A fresh data folder per test, so the rule file starts absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/plataforma.hpp"
#include "paths/rutas.hpp"

class CarpetaDatos : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* prueba = ::testing::UnitTest::GetInstance()->current_test_info();
        raiz_ = std::filesystem::temp_directory_path() /
                ("fondeo_" + std::to_string(::getpid()) + "_" + prueba->name());
        // Clears what an earlier run with the same process id may have left.
        std::filesystem::remove_all(raiz_);
        comun::fijar_entorno("ORVANTA_DATOS", raiz_.string());
        rutas::reiniciar();
    }
    void TearDown() override { std::filesystem::remove_all(raiz_); }
    std::filesystem::path raiz_;
};
