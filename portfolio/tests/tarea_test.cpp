/*
 * Runs the command-line task end to end: a request file goes in, and a result file, an exit code
 * and a line on stdout come out. The fixture registers two strategies and prepares the folder;
 * each test writes a request with pedir, calls correr and reads the result with leido. A request
 * that parses yields exit code 0 and a result even when the build fails, while bad paths or broken
 * JSON yield a nonzero code and no result.
 */
#include <gtest/gtest.h>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "common/texto.hpp"
#include "portfolio/tests/fixtura.hpp"

namespace {

using namespace prueba_cartera;
namespace fs = std::filesystem;

struct Salida {
    int codigo;
    std::string texto;
};

// Capture lasts from just before the task until GetCapturedStdout ends it. Only one capture can be
// open at a time, so calls must not nest.
Salida correr(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    const int codigo = cartera::tarea(args);
    return {codigo, testing::internal::GetCapturedStdout()};
}

// Members are initialised in declaration order, so e must come first: it binds the temporary
// folder from which both paths are built.
struct Tarea : testing::Test {
    Entorno e;
    fs::path peticion = cartera::CARPETA() / "x.peticion.json";
    fs::path resultado = cartera::CARPETA() / "x.json";
    Tarea() {
        e.poner("G00001", {op(ns("2020-02-04", 9), 0.01), op(ns("2020-03-04", 9), -0.004)});
        e.poner("G00002", {op(ns("2020-02-05", 9), 0.02), op(ns("2020-04-06", 9), 0.003)});
        fs::create_directories(cartera::CARPETA());
    }
    void pedir(const std::string& texto) { comun::escribir_atomico(peticion, texto); }
    Json leido() { return comun::leer_json(*comun::leer_texto(resultado)); }
};

// The request is echoed whole as the last member, including nombre_en_pagina.
TEST_F(Tarea, EscribeElRegistroConLaPeticionAlFinal) {
    pedir(R"({"ids": ["G00001", "G00002"], "max_n": 2, "nombre_en_pagina": "mía"})");
    const auto s = correr({peticion.string(), resultado.string()});
    EXPECT_EQ(s.codigo, 0);
    const Json r = leido();
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r.size(), 23u);
    EXPECT_EQ(std::prev(r.end()).key(), "peticion");
    EXPECT_EQ(r["peticion"]["nombre_en_pagina"], "mía");
    EXPECT_EQ(s.texto, r["texto"].get<std::string>() + "\n");
}

// The error text is cut to 300 characters although max_n alone has 400, while the echoed request
// keeps its full length.
TEST_F(Tarea, FallosYRechazosSonResultados) {
    const std::string largo(400, 'x');
    pedir(R"({"ids": ["G00001", "G00002"], "max_n": ")" + largo + R"("})");
    auto s = correr({peticion.string(), resultado.string()});
    EXPECT_EQ(s.codigo, 0);
    Json r = leido();
    EXPECT_EQ(r.size(), 3u);
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_TRUE(r["texto"].get<std::string>().starts_with("Error: ErrorCartera: ")) << r["texto"];
    EXPECT_EQ(comun::largo(r["texto"].get<std::string>()), 300u);
    EXPECT_EQ(r["peticion"]["max_n"], largo);

    // Only one of the two ids has data, so this is a rejection: it carries errores and its text
    // has no error prefix.
    pedir(R"({"ids": ["G00001", "G00007"]})");
    s = correr({peticion.string(), resultado.string()});
    r = leido();
    EXPECT_EQ(comun::escribir_json(r, comun::EstiloJson::respuesta()),
              R"({"ok": false, "texto": "Hacen falta al menos dos estrategias con datos.", )"
              R"("errores": {"G00007": "Parada: No encuentro G00007"}, "peticion": {"ids": ["G00001", "G00007"]}})");
    EXPECT_EQ(s.texto, "Hacen falta al menos dos estrategias con datos.\n");
}

TEST_F(Tarea, SinPeticionORutaAjenaNoEscribeNada) {
    const fs::path fuera = e.carpeta.raiz() / "x.json";
    pedir(R"({"ids": ["G00001", "G00002"]})");
    // This request really exists, so its case fails for its place and not for a missing file.
    comun::escribir_atomico(e.carpeta.raiz() / "x.peticion.json", R"({"ids": ["G00001", "G00002"]})");
    struct Caso {
        const char* nombre;
        std::vector<std::string> args;
        fs::path no_existe;
    };
    const Caso casos[] = {
        {"petición que no existe", {(cartera::CARPETA() / "y.peticion.json").string(), (cartera::CARPETA() / "y.json").string()},
         cartera::CARPETA() / "y.json"},
        {"resultado fuera", {peticion.string(), fuera.string()}, fuera},
        {"resultado que sube", {peticion.string(), (cartera::CARPETA() / ".." / "z.json").string()}, e.carpeta.raiz() / "z.json"},
        {"petición fuera", {(e.carpeta.raiz() / "x.peticion.json").string(), resultado.string()}, resultado},
        {"final de petición", {(cartera::CARPETA() / "x.json").string(), (cartera::CARPETA() / "w.json").string()},
         cartera::CARPETA() / "w.json"},
        {"final de resultado", {peticion.string(), (cartera::CARPETA() / "w.txt").string()}, cartera::CARPETA() / "w.txt"},
        {"falta un argumento", {peticion.string()}, resultado},
    };
    // Each case names the file its call would have created; none may appear, even through a path
    // that climbs out with "..".
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_NE(correr(c.args).codigo, 0);
        EXPECT_FALSE(fs::exists(c.no_existe));
    }
    pedir("{roto");
    EXPECT_NE(correr({peticion.string(), resultado.string()}).codigo, 0);
    EXPECT_FALSE(fs::exists(resultado));
}

}  // namespace
