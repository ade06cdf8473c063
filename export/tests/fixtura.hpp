#pragma once
// What the export's tests share: a fresh data folder per test, a bank entry to export, and a
// resource folder of our own whose template shows every placeholder's value on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
#include "export/ensamblado.hpp"
#include "paths/rutas.hpp"

namespace prueba_forjador {

using comun::Json;

// The 28 placeholder keys in the order they are filled.
inline const std::vector<std::string> CLAVES = {
    "NOMBRE", "NOMBRE_CORTO", "VERSION",   "FECHA",         "REGLAS", "MODO",   "RIESGO",  "APAL",
    "RTH",    "MAGIC",        "LADO",      "STOP",          "TP",     "SALIDA", "BE",      "BARRAS",
    "SESION", "ENTRADA",      "ENTRADA_K", "ENTRADA_VENCE", "TFBASE", "MINTF",  "AGRUPAR", "BIBLIOTECA",
    "SENAL",  "FILTROS",      "HISTORIA",  "FRACCION"};

// G00012 on EURUSD hourly, buying, a KAMA crossing without filters, sized by capital.
inline Json entrada_g12() {
    return Json::parse(R"({"id": "G00012", "mercado": "EURUSD", "cartera": null, "clase": "forex", "tf": "1h",
        "lado": 1, "gen": {"fam": "kama", "p": [30], "filtros": [], "stop": 2.0, "tp": 0, "salida": "arrastre",
        "be": 0, "barras": 50, "sesion": false, "entrada": null}})");
}

inline void escribir(const std::filesystem::path& ruta, const std::string& bytes) {
    std::filesystem::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << bytes;
}

inline std::string leer(const std::filesystem::path& ruta) {
    return comun::leer_texto(ruta).value_or("<sin archivo>");
}

// A fresh data folder, and the export reading a resource folder the test writes.
class CarpetaExport : public ::testing::Test {
   protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        raiz_ = std::filesystem::temp_directory_path() / ("forjador_" + std::to_string(::getpid()) + "_" +
                                                          info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(raiz_);
        comun::fijar_entorno("ORVANTA_DATOS", (raiz_ / "datos").string());
        rutas::reiniciar();
        recursos_ = raiz_ / "mql5";
    }
    void TearDown() override {
        forjador::fijar_aqui({});
        std::filesystem::remove_all(raiz_);
    }

    // Our own template and library in place of the shipped ones.
    void usar_recursos(const std::string& plantilla, const std::string& biblioteca = "// biblioteca\n") {
        escribir(recursos_ / "plantilla.mq5", plantilla);
        escribir(recursos_ / "biblioteca.mqh", biblioteca);
        forjador::fijar_aqui(recursos_);
    }

    // A template that shows each key between markers, and what an export put there.
    void usar_sonda() {
        std::string t;
        for (const auto& k : CLAVES) t += "@@" + k + "@@\n{{" + k + "}}\n";
        usar_recursos(t + "@@OTRA@@\n{{OTRA}}\n@@FIN@@");
    }
    static std::map<std::string, std::string> valores(const Json& ea) {
        const std::string codigo = ea.at("codigo").get<std::string>();
        std::map<std::string, std::string> v;
        std::size_t pos = 0;
        while ((pos = codigo.find("@@", pos)) != std::string::npos) {
            const std::size_t fin_clave = codigo.find("@@\n", pos + 2);
            if (fin_clave == std::string::npos) break;
            const std::string clave = codigo.substr(pos + 2, fin_clave - pos - 2);
            const std::size_t ini = fin_clave + 3;
            const std::size_t fin = codigo.find("\n@@", ini);
            v[clave] = codigo.substr(ini, fin - ini);
            pos = fin + 1;
        }
        return v;
    }

    std::filesystem::path raiz_, recursos_;
};

}  // namespace prueba_forjador
