// main of the server tests: started as "--tarea <nombre> ..." it runs a test entry standing in
// for the generator or the broker task; otherwise it gives the server its test neighbours and
// runs the tests in a fresh data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/archivos.hpp"
#include "common/entradas.hpp"
#include "common/json.hpp"
#include "paths/rutas.hpp"
#include "server/origenes.hpp"
#include "server/tests/vecinos.hpp"
#include "testing/tareas.hpp"

namespace {

using Args = std::vector<std::string>;

void registrar_entradas() {
    comun::registrar_entrada("generador", [](const Args&) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    });
    comun::registrar_entrada("robustez", [](const Args&) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    });
    // descargar <ids> <anos>: with "descarga_prueba.json" {"series": n, "pausa_ms": t} in the
    // data folder it finishes a series every t ms, raising "hechos", and ends t ms after the
    // last; without it, it runs for a minute.
    comun::registrar_entrada("descargar", [](const Args&) {
        auto guion = comun::leer_json_o(rutas::USUARIO() / "descarga_prueba.json", comun::Json());
        if (!guion.is_object()) {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            return 0;
        }
        const auto pausa = std::chrono::milliseconds(guion["pausa_ms"].get<int>());
        for (int i = 1; i <= guion["series"].get<int>(); ++i) {
            std::this_thread::sleep_for(pausa);
            comun::escribir_archivo_json(rutas::USUARIO() / "descarga.json", comun::Json{{"hechos", i}});
        }
        std::this_thread::sleep_for(pausa);
        return 0;
    });
    // corredor <orden> <modo>: the order "descargar" runs for a minute; otherwise "dormir" never
    // answers, "nada" ends without an answer, anything else writes it as the answer.
    comun::registrar_entrada("corredor", [](const Args& a) {
        if (!a.empty() && a[0] == "descargar") {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            return 0;
        }
        const std::string modo = a.size() > 1 ? a[1] : "";
        if (modo == "dormir") std::this_thread::sleep_for(std::chrono::seconds(60));
        if (modo == "nada" || modo == "dormir") return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        comun::escribir_atomico(rutas::USUARIO() / "corredor_resultado.json", modo);
        return 0;
    });
    // flujo <nombre>: says which run it is on its output and ends.
    comun::registrar_entrada("flujo", [](const Args& a) {
        std::printf("corrida de %s\n", a.empty() ? "" : a[0].c_str());
        return 0;
    });
    comun::registrar_entrada("cartera", [](const Args&) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    });
}

}  // namespace

void prueba::poner_vecinos() {
    auto& v = servidor::VECINOS();
    v.catalogo = [] { return comun::Json::object(); };
    v.importar = [](std::string_view, const std::string&, const std::string&, const std::string&,
                    const std::string&) { return servidor::Resultado{false, "importación de prueba"}; };
    v.candidatas = [] { return comun::Json::array(); };
    v.listado = [] { return comun::Json::array(); };
    v.exportar_ea = [](const comun::Json&) { return comun::Json{{"ok", false}, {"texto", "exportación de prueba"}}; };
    v.negativa_ea = [](const comun::Json&) { return std::string(); };
    auto& o = servidor::ORIGENES();
    o.describir = [](const comun::Json&) { return std::string("reloj de prueba"); };
    o.importar = [](const std::vector<std::string>&, const comun::Json&) {
        return servidor::ImportacionMt5{false, "importación de prueba", comun::Json::array()};
    };
}

int main(int argc, char** argv) {
    if (int codigo = 0; prueba::correr_tarea(argc, argv, registrar_entradas, codigo)) return codigo;
    auto datos = std::filesystem::temp_directory_path() / ("servidor_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(datos);
    ::setenv("ORVANTA_DATOS", datos.c_str(), 1);
    rutas::iniciar();
    prueba::poner_vecinos();
    testing::InitGoogleTest(&argc, argv);
    int r = RUN_ALL_TESTS();
    std::filesystem::remove_all(datos);
    return r;
}
