/*
 * Test fixture that gives each test its own temporary tree and points HOME inside it, so code that
 * looks up the home folder stays within that tree.
 */
#pragma once
// A fresh data folder and home folder per test, removed at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace prueba {

namespace fs = std::filesystem;

class Carpetas : public ::testing::Test {
protected:
    void SetUp() override {
        carpeta_.emplace("import_test", "datos");
        raiz_ = carpeta_->raiz();
        casa_ = raiz_ / "casa";
        fs::create_directories(casa_);
        // The old HOME must be saved before the next line replaces it.
        casa_antes_ = comun::entorno("HOME");
        comun::fijar_entorno("HOME", casa_.string());
    }
    void TearDown() override {
        if (casa_antes_) comun::fijar_entorno("HOME", *casa_antes_);
        carpeta_.reset();
    }

    // Binary mode keeps line ends exactly as given.
    static void escribir(const fs::path& p, const std::string& texto) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << texto;
    }
    // The marker text tells a missing file from an empty one.
    static std::string leer(const fs::path& p) { return comun::leer_texto(p).value_or("<no existe>"); }

    std::optional<CarpetaTemporal> carpeta_;
    fs::path raiz_, casa_;
    std::optional<std::string> casa_antes_;
};

}  // namespace prueba
