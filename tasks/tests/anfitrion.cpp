// main of the task tests: started as "--tarea <nombre> ..." it runs one of the test entries
// below, the way the host program runs a module's entry; otherwise it runs the tests.
#include <gtest/gtest.h>
#include <sys/resource.h>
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
#include "tasks/tareas.hpp"
#include "testing/tareas.hpp"

namespace {

using Args = std::vector<std::string>;

// Long enough for any test, short enough that a leftover ends by itself.
void dormir_largo() { std::this_thread::sleep_for(std::chrono::seconds(60)); }

void decir(const std::string& linea) {
    std::fputs((linea + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void registrar_entradas() {
    comun::registrar_entrada("dormir", [](const Args&) {
        dormir_largo();
        return 0;
    });
    comun::registrar_entrada("salir", [](const Args& a) { return a.empty() ? 0 : std::atoi(a[0].c_str()); });
    // What the child sees of its start: folder, session, group, standard input, arguments.
    comun::registrar_entrada("ver", [](const Args& a) {
        std::string entrada;
        char buf[256];
        ssize_t n;
        while ((n = ::read(0, buf, sizeof buf)) > 0) entrada.append(buf, static_cast<std::size_t>(n));
        comun::Json v = comun::Json::object();
        v["carpeta"] = std::filesystem::current_path().string();
        v["pid"] = ::getpid();
        v["sesion"] = ::getsid(0);
        v["grupo"] = ::getpgrp();
        v["entrada"] = entrada;
        v["lectura"] = n;
        v["args"] = a;
        comun::Json abiertos = comun::Json::array();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec))
            if (std::stoi(e.path().filename().string()) > 2) abiertos.push_back(std::filesystem::read_symlink(e.path(), ec).string());
        v["abiertos"] = abiertos;
        decir(comun::escribir_json(v));
        return 0;
    });
    // A grandchild in the task's group, to show that a stop reaches it.
    comun::registrar_entrada("nieto", [](const Args&) {
        pid_t nieto = ::fork();
        if (nieto == 0) {
            ::sleep(60);
            ::_exit(0);
        }
        decir("nieto " + std::to_string(nieto));
        dormir_largo();
        return 0;
    });
    // anexar <ruta> <marca> <veces>: each time, two lines under the lock with a pause between.
    comun::registrar_entrada("anexar", [](const Args& a) {
        std::filesystem::path ruta = a.at(0);
        int veces = std::atoi(a.at(2).c_str());
        for (int i = 0; i < veces; ++i) {
            auto cerrojo = tareas::candado(ruta);
            comun::anexar(ruta, a[1] + " abre\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            comun::anexar(ruta, a[1] + " cierra\n");
        }
        return 0;
    });
    // sostener <ruta>: holds the lock of <ruta> until it is killed.
    comun::registrar_entrada("sostener", [](const Args& a) {
        auto cerrojo = tareas::candado(a.at(0));
        decir("dentro");
        dormir_largo();
        return 0;
    });
    comun::registrar_entrada("prioridad", [](const Args&) {
        int antes = ::getpriority(PRIO_PROCESS, 0);
        tareas::prioridad_baja();
        int despues = ::getpriority(PRIO_PROCESS, 0);
        for (int i = 0; i < 3; ++i) tareas::prioridad_baja();
        int tope = ::getpriority(PRIO_PROCESS, 0);
        decir(std::to_string(antes) + " " + std::to_string(despues) + " " + std::to_string(tope));
        return 0;
    });
}

}  // namespace

int main(int argc, char** argv) { return prueba::principal_con_tareas(argc, argv, registrar_entradas); }
