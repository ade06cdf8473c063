/*
 * Checks the lock that tareas::candado and tareas::candado_libre take on a path: between
 * processes, between threads, after an exception and after a kill. The lock lives in a neighbour
 * file, the path plus ".lock", which the fixture probes from outside with its own open and flock.
 * Child processes come from tareas::lanzar and run the entries "anexar" and "sostener"; their exit
 * code or log tells the test when it may go on.
 */
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "tasks/tests/prueba.hpp"

namespace {

namespace fs = std::filesystem;

class Candado : public prueba::CarpetaDatos {
protected:
    // Whether another open of the lock file could take the lock right now.
    static bool libre(const fs::path& ruta) {
        fs::path archivo = ruta;
        archivo += ".lock";
        // Without O_CREAT a missing lock file also gives false, so ask only after a candado on the
        // path has created it.
        int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        // flock belongs to the open file, not to the process, so this second open is refused even
        // when the holder is this same process. The close below drops a lock won here.
        bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return ok;
    }
};

TEST_F(Candado, DosProcesosNuncaSeMezclan) {
    fs::path ruta = rutas::BANCO() / "resultados.json";
    const int veces = 40;
    auto a = tareas::lanzar("a", "anexar", {ruta.string(), "A", veces});
    auto b = tareas::lanzar("b", "anexar", {ruta.string(), "B", veces});
    EXPECT_EQ(a.esperar(), 0);
    EXPECT_EQ(b.esperar(), 0);

    std::istringstream f(comun::leer_texto(ruta).value_or(""));
    std::vector<std::string> lineas;
    for (std::string l; std::getline(f, l);) lineas.push_back(l);
    // Two processes, 40 rounds each, two lines a round: 160 lines.
    ASSERT_EQ(lineas.size(), 4u * veces);
    int de_a = 0;
    for (std::size_t i = 0; i + 1 < lineas.size(); i += 2) {
        SCOPED_TRACE(i);
        // The mark is one letter, so substr(2) skips "A ". The child sleeps between its two
        // appends, so without the lock an "A abre" could be followed by a line of B.
        ASSERT_EQ(lineas[i].substr(2), "abre");
        ASSERT_EQ(lineas[i + 1], lineas[i].substr(0, 2) + "cierra");
        de_a += lineas[i][0] == 'A';
    }
    EXPECT_EQ(de_a, veces);

    fs::path archivo = ruta;
    archivo += ".lock";
    ASSERT_TRUE(fs::exists(archivo));
    EXPECT_EQ(fs::file_size(archivo), 0u);
}

TEST_F(Candado, UnFalloDentroLoSuelta) {
    fs::path ruta = dir_ / "guardado.json";
    try {
        // The guard lives inside the try block, so unwinding releases it before the catch is
        // reached.
        auto cerrojo = tareas::candado(ruta);
        EXPECT_FALSE(libre(ruta));
        throw std::runtime_error("fallo");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(libre(ruta));
    fs::path archivo = ruta;
    archivo += ".lock";
    EXPECT_EQ(fs::file_size(archivo), 0u);
    EXPECT_FALSE(fs::exists(ruta));  // the guarded file itself is not touched
    EXPECT_THROW((void)tareas::candado(dir_ / "no" / "existe.json"), comun::ErrorArchivo);
}

TEST_F(Candado, LibreNoEsperaYUnMuertoNoLoRetiene) {
    const fs::path ruta = dir_ / "generador";
    {
        auto propio = tareas::candado_libre(ruta);
        ASSERT_TRUE(propio);
        EXPECT_FALSE(libre(ruta));
        EXPECT_FALSE(tareas::candado_libre(ruta));  // another open of the file, even in this process
    }
    EXPECT_TRUE(libre(ruta));

    // Held by another process: refused at once; once that process is killed, granted at once.
    auto otro = tareas::lanzar("sostener", "sostener", {ruta.string()});
    // "dentro" is printed once the child has the lock; going on earlier could let this process
    // take it first.
    ASSERT_TRUE(prueba::hasta([&] { return comun::leer_texto(rutas::REGISTROS() / "sostener.log").value_or("") == "dentro\n"; }));
    const auto antes = std::chrono::steady_clock::now();
    EXPECT_FALSE(tareas::candado_libre(ruta));
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::milliseconds(500));
    ::kill(otro.pid(), SIGKILL);
    // Waiting for the end first makes sure the dead process's descriptors, and the lock with them,
    // are gone.
    EXPECT_EQ(otro.esperar(), 128 + SIGKILL);
    EXPECT_TRUE(tareas::candado_libre(ruta));
    fs::path archivo = ruta;
    archivo += ".lock";
    EXPECT_EQ(fs::file_size(archivo), 0u);
}

TEST_F(Candado, DosHilosSeExcluyen) {
    fs::path ruta = dir_ / "compartido.json";
    std::atomic<int> dentro{0};
    std::atomic<int> choques{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < 4; ++h)
        hilos.emplace_back([&] {
            for (int k = 0; k < 25; ++k) {
                auto cerrojo = tareas::candado(ruta);
                // fetch_add gives the count before the addition, so anything but 0 means another
                // thread was inside.
                if (dentro.fetch_add(1) != 0) ++choques;
                std::this_thread::yield();
                dentro.fetch_sub(1);
            }
        });
    for (auto& t : hilos) t.join();
    EXPECT_EQ(choques.load(), 0);
}

}  // namespace
