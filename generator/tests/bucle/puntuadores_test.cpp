// The generation's workers: how many a CPU share gets, the spread of the work, failures that
// reach the loop's thread, and the threads a run starts and leaves (the writer's included).
#include "generator/bucle/puntuadores.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/banco_corrida.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/bucle/escribano.hpp"
#include "generator/bucle/modulo.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace fs = std::filesystem;
using comun::Json;
using namespace generador;

namespace {

std::vector<std::shared_ptr<LabGen>> labs(std::size_t n) {
    std::vector<std::shared_ptr<LabGen>> r;
    for (std::size_t i = 0; i < n; ++i) r.push_back(std::make_shared<LabGen>(motor::Mercados{}));
    return r;
}

// Threads of this process now.
std::size_t hilos_del_proceso() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Threads of this process once every joined one is gone: the system can still list a thread
// for a moment after join() returned. Waits up to 2 s for at most `esperados`.
std::size_t hilos_al_acabar(std::size_t esperados) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t n = hilos_del_proceso();
    while (n > esperados && std::chrono::steady_clock::now() < fin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = hilos_del_proceso();
    }
    return n;
}

TEST(Puntuadores, HilosDeUnaParteDeCpu) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Caso {
        double tope;
        unsigned hardware;
        std::size_t hilos;
    } casos[] = {{0.2, 8, 1}, {0.5, 8, 1}, {0.99, 8, 1}, {1.0, 8, 1}, {1.9, 8, 1}, {3.0, 8, 3}, {3.7, 8, 3},
                 {8.0, 8, 8}, {64.0, 8, 8}, {64.0, 0, 64}, {5.0, 2, 2}, {0.0, 8, 1}, {-3.0, 8, 1}, {nan, 8, 1},
                 {std::numeric_limits<double>::infinity(), 8, 1}};
    for (const Caso& c : casos) EXPECT_EQ(hilos_de(c.tope, c.hardware), c.hilos) << c.tope << " en " << c.hardware;
}

TEST(Puntuadores, CadaTrabajoUnaVezRondaTrasRonda) {
    Puntuadores p(labs(4));
    EXPECT_EQ(p.hilos(), 4u);
    for (std::size_t n : {0, 1, 3, 200, 57}) {
        std::vector<std::atomic<int>> veces(n);
        std::mutex m;
        std::set<std::thread::id> quienes;
        p.repartir(n, [&](LabGen&, std::size_t i) {
            veces[i].fetch_add(1);
            std::lock_guard guarda(m);
            quienes.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(veces[i].load(), 1) << n << " " << i;
        EXPECT_LE(quienes.size(), 4u);
    }
}

TEST(Puntuadores, UnFalloLlegaAlHiloDelBucleYNadieQuedaFuera) {
    const std::size_t antes = hilos_del_proceso();
    {
        Puntuadores p(labs(3));
        EXPECT_EQ(hilos_del_proceso(), antes + 2);
        std::atomic<int> hechos{0};
        // The first failure in the order of the work is the one that comes out, whatever its type.
        try {
            p.repartir(40, [&](LabGen&, std::size_t i) {
                ++hechos;
                if (i == 31) throw std::runtime_error("tarde");
                if (i == 7) throw 7;
            });
            ADD_FAILURE() << "no salió el fallo";
        } catch (int i) {
            EXPECT_EQ(i, 7);
        }
        EXPECT_EQ(hechos.load(), 40);  // the others were still done
        // And the workers serve the next round.
        std::atomic<int> otra{0};
        p.repartir(10, [&](LabGen&, std::size_t) { ++otra; });
        EXPECT_EQ(otra.load(), 10);
    }
    EXPECT_EQ(hilos_al_acabar(antes), antes);
}

TEST(Puntuadores, ElHiloDelBucleHaceLoSuyoMientrasLosDemasEmpiezan) {
    Puntuadores p(labs(3));
    for (std::size_t n : {0, 1, 40}) {
        std::vector<std::atomic<int>> veces(n);
        int propias = 0;
        std::thread::id quien;
        p.repartir(
            n, [&](LabGen&, std::size_t i) { veces[i].fetch_add(1); },
            [&] {
                ++propias;
                quien = std::this_thread::get_id();
            });
        EXPECT_EQ(propias, 1) << n;
        EXPECT_EQ(quien, std::this_thread::get_id()) << n;
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(veces[i].load(), 1) << n << " " << i;
    }
    // Its failure comes out once every job is done, ahead of a job's own failure.
    std::atomic<int> hechos{0};
    try {
        p.repartir(
            30,
            [&](LabGen&, std::size_t i) {
                ++hechos;
                if (i == 2) throw 2;
            },
            [] { throw std::runtime_error("escritura"); });
        ADD_FAILURE() << "no salió el fallo";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "escritura");
    }
    EXPECT_EQ(hechos.load(), 30);
    EXPECT_THROW(p.repartir(
                     0, [](LabGen&, std::size_t) {}, [] { throw std::runtime_error("sin trabajos"); }),
                 std::runtime_error);
    std::atomic<int> otra{0};
    p.repartir(10, [&](LabGen&, std::size_t) { ++otra; });
    EXPECT_EQ(otra.load(), 10);
}

// Whether job 0 started within a minute (a worker took it).
bool empezado(const std::atomic<int>& veces) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (veces.load() == 0 && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
    return veces.load() == 1;
}

// Jobs handed one by one, after the first ones handed as the round opens: each is done once,
// and with helpers the first job starts while the loop's thread is still making the next ones
// (the maker waits for job 0 before it hands another).
TEST(Puntuadores, AlVueloCadaTrabajoEmpiezaAlDarlo) {
    for (std::size_t hilos : {1, 2, 4}) {
        Puntuadores p(labs(hilos));
        for (std::size_t primeros : {0, 3}) {
            for (std::size_t n : {0, 1, 5, 150}) {
                SCOPED_TRACE("hilos = " + std::to_string(hilos) + ", primeros = " + std::to_string(primeros) +
                             ", n = " + std::to_string(n));
                const std::size_t tope = primeros + n;
                std::vector<std::atomic<int>> veces(tope);
                std::vector<int> dados(tope, 0);  // written before each job is handed, read by it
                std::fill(dados.begin(), dados.begin() + static_cast<std::ptrdiff_t>(primeros), 1);
                bool antes_del_cierre = false;
                int propias = 0;
                p.repartir_al_vuelo(
                    tope, primeros, [&](LabGen&, std::size_t i) { veces[i].fetch_add(dados[i]); },
                    [&](const Puntuadores::Dar& dar) {
                        if (primeros > 0 && hilos > 1) antes_del_cierre = empezado(veces[0]);
                        for (std::size_t i = primeros; i < tope; ++i) {
                            dados[i] = 1;
                            dar();
                            if (i == 0 && hilos > 1) antes_del_cierre = empezado(veces[0]);
                        }
                    },
                    [&] { ++propias; });
                EXPECT_EQ(propias, 1);
                for (std::size_t i = 0; i < tope; ++i) EXPECT_EQ(veces[i].load(), 1) << i;
                if (tope > 0 && hilos > 1) {
                    EXPECT_TRUE(antes_del_cierre);
                }
            }
        }
    }
}

// A failure while jobs are being made: the jobs handed are still done and `mientras` still
// runs; its own failure comes first, then the maker's, then a job's.
TEST(Puntuadores, AlVueloUnFalloAlProducirNoDejaTrabajosAMedias) {
    Puntuadores p(labs(3));
    struct Caso {
        bool falla_mientras;
        bool falla_trabajo;
        std::string sale;
    } casos[] = {{false, false, "productor"}, {true, false, "mientras"}, {true, true, "mientras"},
                 {false, true, "productor"}};
    for (const Caso& c : casos) {
        std::atomic<int> hechos{0};
        int mientras = 0;
        std::string salio;
        try {
            p.repartir_al_vuelo(
                20, 0,
                [&](LabGen&, std::size_t i) {
                    ++hechos;
                    if (c.falla_trabajo && i == 3) throw std::runtime_error("trabajo");
                },
                [&](const Puntuadores::Dar& dar) {
                    for (int i = 0; i < 7; ++i) dar();
                    throw std::runtime_error("productor");
                },
                [&] {
                    ++mientras;
                    if (c.falla_mientras) throw std::runtime_error("mientras");
                });
        } catch (const std::runtime_error& e) {
            salio = e.what();
        }
        EXPECT_EQ(salio, c.sale);
        EXPECT_EQ(hechos.load(), 7);
        EXPECT_EQ(mientras, 1);
    }
    // More jobs than the round's limit is a fault of the caller; the round still ends whole.
    std::atomic<int> hechos{0};
    EXPECT_THROW(p.repartir_al_vuelo(
                     2, 0, [&](LabGen&, std::size_t) { ++hechos; },
                     [](const Puntuadores::Dar& dar) {
                         for (int i = 0; i < 3; ++i) dar();
                     }),
                 std::logic_error);
    EXPECT_EQ(hechos.load(), 2);
    EXPECT_THROW(p.repartir_al_vuelo(
                     2, 3, [&](LabGen&, std::size_t) { ++hechos; }, [](const Puntuadores::Dar&) {}),
                 std::logic_error);
    EXPECT_EQ(hechos.load(), 2);
    std::atomic<int> otra{0};
    p.repartir(10, [&](LabGen&, std::size_t) { ++otra; });
    EXPECT_EQ(otra.load(), 10);
}

// The writer runs each job once, on its thread or in place, on what it keeps; a failure
// reaches whoever waits, and the writer goes only once the job in flight is done.
TEST(Escribano, UnTrabajoCadaVezSuFalloYSuCierre) {
    for (bool hilo : {false, true}) {
        SCOPED_TRACE(hilo ? "con hilo" : "sin hilo");
        std::atomic<int> hechos{0};
        {
            Escribano<std::vector<int>> e(hilo, {});
            e.encargar([&](std::vector<int>& v) {
                v.push_back(1);
                ++hechos;
            });
            EXPECT_TRUE(e.pendiente());
            EXPECT_THROW(e.encargar([](std::vector<int>&) {}), std::logic_error);
            e.esperar();
            EXPECT_FALSE(e.pendiente());
            EXPECT_EQ(hechos.load(), 1);
            EXPECT_EQ(e.en_mano(), std::vector<int>{1});
            e.encargar([](std::vector<int>& v) {
                v.push_back(2);
                throw std::runtime_error("disco lleno");
            });
            try {
                e.esperar();
                ADD_FAILURE() << "el fallo no llegó";
            } catch (const std::runtime_error& f) {
                EXPECT_STREQ(f.what(), "disco lleno");
            }
            // A failed job gives it back all the same.
            EXPECT_EQ(e.en_mano(), (std::vector<int>{1, 2}));
            e.esperar();
            e.encargar([&](std::vector<int>&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++hechos;
            });
        }
        EXPECT_EQ(hechos.load(), 2);
    }
}

class HilosDeLaCorrida : public ::testing::Test {
protected:
    void SetUp() override {
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::mercado_horario({.semilla = 5}));
        motor::iniciar();
        iniciar();
        reiniciar_archivos();
        escribir(CONFIG(), Json{{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"generaciones", 2},
                                {"poblacion", 20}, {"semilla", 7}});
    }
    void TearDown() override { fijar_TOPE_CPU(tope_); }

    // Helper threads seen during each generation of a run under a CPU share (the loop's thread
    // is the first worker, so n workers show n - 1, and several have the writer besides), and
    // the threads left after it.
    std::pair<std::vector<std::size_t>, std::size_t> correr_con(double tope, const AvisoGeneracion& mas = {}) {
        fijar_TOPE_CPU(tope);
        const std::size_t antes = hilos_del_proceso();
        std::vector<std::size_t> vistos;
        generar([&](const Json& est) {
            vistos.push_back(hilos_del_proceso() - antes);
            if (mas) mas(est);
        });
        return {vistos, hilos_al_acabar(antes) - antes};
    }

    const double tope_ = TOPE_CPU();
    prueba::CarpetaTemporal carpeta_{"puntuadores_test"};
};

TEST_F(HilosDeLaCorrida, LaParteDeCpuDaLosHilos) {
    const unsigned hardware = std::thread::hardware_concurrency();
    struct Caso {
        double tope;
        std::size_t ayudantes;
    };
    const auto ayudantes = [](std::size_t hilos) { return hilos > 1 ? hilos : 0; };
    const Caso casos[] = {
        {0.5, 0}, {1.0, 0}, {3.0, ayudantes(hilos_de(3.0, hardware))}, {1000.0, ayudantes(hilos_de(1000.0, hardware))}};
    for (const Caso& c : casos) {
        const auto [vistos, despues] = correr_con(c.tope);
        EXPECT_EQ(vistos, std::vector<std::size_t>(2, c.ayudantes)) << c.tope;
        EXPECT_EQ(despues, 0u) << c.tope;
    }
    if (hardware >= 3) {
        EXPECT_EQ(hilos_de(3.0, hardware), 3u);
    }
    if (hardware > 0) {
        EXPECT_EQ(hilos_de(1000.0, hardware), hardware);
    }
}

TEST_F(HilosDeLaCorrida, ParadaEnMarchaTerminaConLosHilosRecogidos) {
    escribir(CONFIG(), Json{{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"generaciones", 0},
                            {"poblacion", 20}, {"semilla", 7}});
    // The first generation's write asks for the stop while the next one may already be under
    // way on the loop's thread: that one still ends, and no other starts.
    const auto [vistos, despues] = correr_con(4.0, [](const Json&) { pedir_parada(); });
    ASSERT_GE(vistos.size(), 1u);
    EXPECT_LE(vistos.size(), 2u);
    EXPECT_EQ(despues, 0u);
    const Json est = leer(ESTADO(), nullptr);
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_EQ(est["generacion"], vistos.size());
    EXPECT_FALSE(parada_pedida());
}

TEST_F(HilosDeLaCorrida, UnFalloAlEscribirMientrasSePuntuaTerminaConLosHilosRecogidos) {
    // The next generation is being scored while the first one's files are written and heard.
    escribir(CONFIG(), Json{{"clase", "forex"},
                            {"sim", "EURUSD"},
                            {"tf", "1h"},
                            {"generaciones", 3},
                            {"poblacion", 20},
                            {"semilla", 7}});
    fijar_TOPE_CPU(4.0);
    const std::size_t antes = hilos_del_proceso();
    EXPECT_THROW(generar([](const Json&) { throw std::runtime_error("aviso"); }), std::runtime_error);
    EXPECT_EQ(hilos_al_acabar(antes), antes);
    const Json est = leer(ESTADO(), nullptr);
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_EQ(est["error"], "aviso");
    EXPECT_EQ(est["generacion"], 1);
}

// The run's bank belongs to the loop's thread but while the writer holds it, from the hand-over
// to the wait: reaching for it then, even once the write is done, or from any other thread,
// fails in every build.
TEST_F(HilosDeLaCorrida, ElBancoEsDeUnHiloALaVez) {
    for (bool hilo : {false, true}) {
        SCOPED_TRACE(hilo ? "con hilo" : "sin hilo");
        Escribano<BancoCorrida> e(hilo, BancoCorrida::leer());
        EXPECT_TRUE(e.en_mano().lista().empty());
        // In place, the job is done before the hand-over returns.
        std::atomic<bool> escribiendo{false}, suelta{!hilo}, hecho{false};
        e.encargar([&](BancoCorrida& banco) {
            escribiendo = true;
            while (!suelta) std::this_thread::yield();
            auto candado = tareas::candado(BANCO());
            banco.al_dia(Archivadas{});
            banco.guardar();
            hecho = true;
        });
        while (!escribiendo) std::this_thread::yield();
        EXPECT_THROW(e.en_mano(), std::logic_error);
        suelta = true;
        while (!hecho) std::this_thread::yield();
        EXPECT_THROW(e.en_mano(), std::logic_error);
        e.esperar();
        EXPECT_TRUE(e.en_mano().lista().empty());
        EXPECT_TRUE(fs::exists(BANCO()));
        std::thread otro([&] {
            EXPECT_THROW(e.en_mano(), std::logic_error);
            EXPECT_THROW(e.esperar(), std::logic_error);
        });
        otro.join();
        fs::remove(BANCO());
    }
}

TEST_F(HilosDeLaCorrida, BancoDanadoConVariosHilosParaSinSobrescribirlo) {
    comun::escribir_atomico(BANCO(), "[{\"id\"");
    fijar_TOPE_CPU(4.0);
    const std::size_t antes = hilos_del_proceso();
    EXPECT_THROW(generar(), comun::Error);
    EXPECT_EQ(hilos_al_acabar(antes), antes);
    EXPECT_FALSE(leer(ESTADO(), nullptr)["en_marcha"].get<bool>());
    EXPECT_EQ(comun::leer_texto(BANCO()), "[{\"id\"");
}

}  // namespace
