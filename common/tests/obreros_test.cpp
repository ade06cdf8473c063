/*
 * Checks the worker pool and the result collector with real threads and short sleeps. Captured
 * counters are declared before the pool, so they outlive the jobs that touch them. The sleeps
 * arrange which job is still running or finishes first, and the assertions rest on that timing.
 */
#include "common/obreros.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace comun {
namespace {

using namespace std::chrono_literals;

TEST(Obreros, NuncaMasTrabajosALaVezQueHilos) {
    for (int hilos : {1, 2, 4}) {
        SCOPED_TRACE(hilos);
        std::atomic<int> ahora{0}, maximo{0}, hechos{0};
        {
            Obreros pool(hilos);
            for (int i = 0; i < 24; ++i)
                pool.enviar([&] {
                    const int n = ++ahora;
                    int m = maximo.load();
                    // Raises the maximum without a lock: a failed exchange reloads m, and the loop
                    // ends once m is at least n or the write succeeds.
                    while (n > m && !maximo.compare_exchange_weak(m, n)) {
                    }
                    std::this_thread::sleep_for(10ms);
                    // Lowered before hechos rises, so a count of 24 means that no job is still
                    // counted as running.
                    --ahora;
                    ++hechos;
                });
            while (hechos < 24) std::this_thread::sleep_for(1ms);
        }
        EXPECT_LE(maximo.load(), hilos);
        // With four threads only an overlap of two is required, since the scheduler need not run
        // all four at once.
        EXPECT_GE(maximo.load(), std::min(hilos, 2));
    }
}

TEST(Obreros, AlCerrarSeDescartanLosTrabajosSinEmpezar) {
    std::atomic<int> hechos{0};
    std::future<int> descartado;
    {
        Obreros pool(1);
        // Keeps the only worker busy, so the jobs sent after it are still queued when the pool
        // closes.
        pool.enviar([] { std::this_thread::sleep_for(100ms); });
        for (int i = 0; i < 10; ++i) pool.enviar([&] { ++hechos; });
        descartado = pool.enviar_futuro([] { return 7; });
    }
    EXPECT_EQ(hechos.load(), 0);
    // The discarded job destroys its promise unfulfilled, so get() throws instead of blocking
    // forever.
    EXPECT_THROW(descartado.get(), std::future_error);
}

TEST(Obreros, FuturosEnElOrdenQueElijaElLlamante) {
    Obreros pool(3);
    std::vector<std::future<int>> fs;
    for (int i = 0; i < 6; ++i)
        fs.push_back(pool.enviar_futuro([i] {
            // Later jobs sleep less, from 12 ms down to 2 ms, so finishing order tends to differ
            // from reading order.
            std::this_thread::sleep_for(std::chrono::milliseconds(12 - 2 * i));
            return i * i;
        }));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fs[static_cast<std::size_t>(i)].get(), i * i);
}

TEST(Cosecha, ResultadosEnOrdenDeLlegadaYFallosEnElHiloQueLlama) {
    Cosecha<int> c(2);
    c.enviar([] {
        std::this_thread::sleep_for(60ms);
        return 1;
    });
    c.enviar([] { return 2; });
    c.enviar([]() -> int { throw std::runtime_error("roto"); });
    EXPECT_EQ(c.pendientes(), 3u);
    std::vector<int> vistos;
    int fallos = 0;
    // A siguiente() that throws must also use up its pending result, or this loop would not end.
    while (c.pendientes() > 0) {
        try {
            vistos.push_back(c.siguiente());
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "roto");
            ++fallos;
        }
    }
    EXPECT_EQ(fallos, 1);
    EXPECT_EQ(vistos, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace comun
