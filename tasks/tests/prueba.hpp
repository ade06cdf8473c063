#pragma once
// Shared by the task tests: a fresh data folder per test and polling with a deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/plataforma.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"

namespace prueba {

namespace fs = std::filesystem;

// Polls `condicion` until it holds or `segundos` pass; true when it held.
template <class F>
bool hasta(F&& condicion, double segundos = 20.0) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CarpetaDatos : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        dir_ = fs::temp_directory_path() / ("tareas_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::remove_all(dir_);
        comun::fijar_entorno("ORVANTA_DATOS", dir_.string());
        rutas::reiniciar();
    }
    void TearDown() override {
        tareas::parar_todas();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

}  // namespace prueba
