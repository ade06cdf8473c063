#pragma once
// Shared by the workflow tests: a fresh data folder per test, a clock that advances on each
// sleep, and a generator task whose life a test scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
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
    std::function<void()> al_dormir = [] {};  // runs after the clock moved on
    double ahora() override { return t; }
    void dormir(double s) override {
        siestas.push_back(s);
        t += s;
        al_dormir();
    }
};

// A task table whose liveness a test decides; `al_lanzar` runs in place of a detached
// process, `al_esperar` in place of one that is waited for (it may print into `salida`),
// `al_arrancar` as that one starts (a throw is a start that failed).
class TareasFalsas : public flujo::Tareas {
public:
    std::function<bool(const std::string&)> vive = [](const std::string&) { return false; };
    std::function<void()> al_lanzar = [] {};
    std::function<void(const std::vector<Json>& args, int salida)> al_esperar = [](const std::vector<Json>&, int) {};
    std::function<void()> al_arrancar = [] {};
    std::vector<std::string> lanzadas;           // "clave/nombre/number of arguments"
    std::vector<std::vector<Json>> argumentos;   // the arguments of each start
    std::map<std::string, Json> fichas;          // a live key's record; {"pid": 1, "inicio": 0.0} when absent
    bool viva(const std::string& clave) override { return vive(clave); }
    void lanzar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args) override {
        lanzadas.push_back(clave + "/" + nombre + "/" + std::to_string(args.size()));
        argumentos.push_back(args);
        al_lanzar();
    }
    void lanzar_y_esperar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args,
                          int salida, const std::function<void()>& arrancada) override {
        lanzadas.push_back(clave + "/" + nombre + "/" + std::to_string(args.size()));
        argumentos.push_back(args);
        al_arrancar();
        arrancada();
        al_esperar(args, salida);
    }
    std::optional<Json> ficha(const std::string& clave) override {
        if (!vive(clave)) return std::nullopt;
        auto it = fichas.find(clave);
        return it != fichas.end() ? it->second : Json{{"pid", 1}, {"inicio", 0.0}};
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
    // The texts of the state's log lines, without their time.
    static std::vector<std::string> lineas(const Json& e) {
        std::vector<std::string> r;
        for (const auto& l : e.value("registro", Json::array())) {
            std::string t = l;
            r.push_back(t.substr(t.find(" · ") + 4));
        }
        return r;
    }
    // Replaces the results file whole, as its writers do.
    static void poner_resultados(const Json& r) { generador::escribir(generador::RESULTADOS(), r); }
    static void poner_banco(const std::vector<std::string>& ids) {
        Json b = Json::array();
        for (const auto& id : ids) b.push_back(entrada(id));
        generador::escribir(generador::BANCO(), b);
    }
    static fs::path suspendidas() { return generador::_arch().first; }
    static fs::path probadas() { return generador::archivo_probadas(); }

    fs::path raiz_;
    std::shared_ptr<RelojFalso> reloj_;
    std::shared_ptr<TareasFalsas> tareas_;
};

}  // namespace prueba
