// main of the workflow tests: started as "--tarea <nombre> ..." it runs the real "flujo" entry on
// a clock a hundred times faster, or a stand-in for the generator, the examiner or the
// robustness study that follows the plan file "plan.json" of the data folder; otherwise it runs
// the tests.
//
// Plan: {"generar": {"banco": [entries], "segundos": s, "arranque": s},
//        "examinador": {"resultados": {id: {key: record}}},
//        "robustez": {id: {"imprimir": text, "resumen": record}}}
// The generator first does nothing for `arranque` seconds (a slow start), then replaces the bank
// with "banco" and lives `segundos` (without it, until the stop file, at most a minute); each
// stand-in notes what it did in "eventos.txt".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/archivos.hpp"
#include "common/entradas.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "paths/rutas.hpp"
#include "workflows/flujo.hpp"
#include "testing/tareas.hpp"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using comun::Json;

constexpr double RAPIDEZ = 100;

class RelojRapido : public flujo::Reloj {
public:
    double ahora() override { return inicio_ + (comun::reloj_monotono() - monotono_) * RAPIDEZ; }
    void dormir(double segundos) override { flujo::dormir_atento(segundos / RAPIDEZ); }

private:
    double inicio_ = comun::reloj_pared();
    double monotono_ = comun::reloj_monotono();
};

Json plan(const char* parte) {
    Json p = comun::leer_json_o(rutas::USUARIO() / "plan.json", Json::object());
    return comun::valor_o(p, parte, Json::object());
}

void evento(const std::string& texto) { comun::anexar(rutas::USUARIO() / "eventos.txt", texto + "\n"); }

void pausa(double segundos) { std::this_thread::sleep_for(std::chrono::duration<double>(segundos)); }

int generar() {
    Json p = plan("generar");
    pausa(p.value("arranque", 0.0));
    evento("generar inicio");
    generador::escribir(generador::ESTADO(), Json{{"generacion", 3}});
    if (p.contains("banco")) generador::escribir(generador::BANCO(), p["banco"]);
    const double vida = p.contains("segundos") ? p["segundos"].get<double>() : 60.0;
    for (double t = 0; t < vida; t += 0.02) {
        if (fs::exists(generador::PARAR())) {
            fs::remove(generador::PARAR());
            evento("generar PARAR");
            return 0;
        }
        pausa(0.02);
    }
    evento("generar fin");
    return 0;
}

int examinar() {
    evento("examinador inicio");
    const Json resultados = plan("examinador").value("resultados", Json::object());
    for (const auto& [id, registros] : resultados.items())
        for (const auto& [clave, registro] : registros.items()) generador::guardar_resultado(id, clave, registro);
    pausa(60);  // endless like the real one; the tests stop it
    return 0;
}

int estudiar(const Args& a) {
    const std::string id = a.at(0);
    const bool rapido = a.size() > 1 && a[1] == "rapido";
    evento("robustez " + id + (rapido ? " rapido" : ""));
    Json p = plan("robustez").value(id, Json::object());
    std::fputs(p.value("imprimir", "").c_str(), stdout);
    std::fflush(stdout);
    if (p.contains("resumen")) generador::guardar_resultado(id, rapido ? "pro_rapida" : "pro", p["resumen"]);
    return 0;
}

void registrar_entradas() {
    comun::registrar_entrada("generador", [](const Args& a) { return a.empty() ? generar() : examinar(); });
    comun::registrar_entrada("robustez", estudiar);
    comun::registrar_entrada("flujo", [](const Args& a) {
        flujo::fijar_reloj(std::make_shared<RelojRapido>());
        return flujo::tarea(a);
    });
}

}  // namespace

int main(int argc, char** argv) { return prueba::principal_con_tareas(argc, argv, registrar_entradas); }
