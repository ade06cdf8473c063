#pragma once
// Shared by the workflow tests: a fresh data folder per test, a clock that advances on each
// sleep, and a generator task whose life a test scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "paths/rutas.hpp"
#include "workflows/flujo.hpp"

namespace prueba {

namespace fs = std::filesystem;
using comun::Json;

class RelojFalso : public flujo::Reloj {
public:
    double t = 1'800'000'000.0;
    std::vector<double> siestas;
    double ahora() override { return t; }
    void dormir(double s) override {
        siestas.push_back(s);
        t += s;
    }
};

// A task table whose liveness a test decides; `al_lanzar` runs in place of the process.
class TareasFalsas : public flujo::Tareas {
public:
    std::function<bool(const std::string&)> vive = [](const std::string&) { return false; };
    std::function<void()> al_lanzar = [] {};
    std::vector<std::string> lanzadas;
    bool viva(const std::string& clave) override { return vive(clave); }
    void lanzar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args) override {
        lanzadas.push_back(clave + "/" + nombre + "/" + std::to_string(args.size()));
        al_lanzar();
    }
};

class Datos : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        raiz_ = fs::temp_directory_path() / ("flujo_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::remove_all(raiz_);
        comun::fijar_entorno("ORVANTA_DATOS", raiz_.string());
        rutas::reiniciar();
        generador::reiniciar_archivos();
        fs::create_directories(generador::BASE());
        fs::create_directories(flujo::CARPETA());
        reloj_ = std::make_shared<RelojFalso>();
        tareas_ = std::make_shared<TareasFalsas>();
        flujo::fijar_reloj(reloj_);
        flujo::fijar_tareas(tareas_);
    }
    void TearDown() override {
        flujo::fijar_reloj(nullptr);
        flujo::fijar_tareas(nullptr);
        fs::remove_all(raiz_);
    }
    static void escribir_texto(const fs::path& ruta, const std::string& texto) {
        std::ofstream(ruta, std::ios::binary) << texto;
    }
    static void anexar_entrada(const fs::path& ruta, const Json& entrada) {
        comun::anexar(ruta, comun::escribir_json(entrada) + "\n");
    }
    static Json entrada(const std::string& id, Json resto = Json::object()) {
        Json e = Json::object();
        e["id"] = id;
        for (auto& [k, v] : resto.items()) e[k] = v;
        return e;
    }
    static fs::path suspendidas() { return generador::_arch().first; }
    static fs::path probadas() { return generador::archivo_probadas(); }

    fs::path raiz_;
    std::shared_ptr<RelojFalso> reloj_;
    std::shared_ptr<TareasFalsas> tareas_;
};

}  // namespace prueba
