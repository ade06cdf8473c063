#pragma once
// Fuzz corpora kept as regression tests: every input of a corpus folder and every prefix of
// it (a cut file is the commonest damage) go through one check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/archivos.hpp"

namespace prueba {

// Calls `probar` with every prefix of every input under `carpeta` (its README.md aside), in
// name order, and stops at the first fatal failure; the number of inputs.
template <class F>
std::size_t cada_prefijo(const std::filesystem::path& carpeta, F&& probar) {
    std::vector<std::filesystem::path> archivos;
    for (const auto& e : std::filesystem::directory_iterator(carpeta))
        if (e.path().extension() != ".md") archivos.push_back(e.path());
    std::sort(archivos.begin(), archivos.end());
    for (const auto& ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        const std::string texto = comun::leer_texto(ruta).value();
        for (std::size_t largo = 0; largo <= texto.size(); ++largo) {
            SCOPED_TRACE("prefijo de " + std::to_string(largo) + " bytes");
            probar(std::string_view(texto).substr(0, largo));
            if (::testing::Test::HasFatalFailure()) return archivos.size();
        }
    }
    return archivos.size();
}

}  // namespace prueba
