#pragma once
// The workers that score a generation's new genomes. Each works on a laboratory of its own;
// the laboratories share the run's data objects, whose caches are safe between threads. The
// loop's thread is the first worker, so one worker means no thread at all.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "generator/lab/labgen.hpp"

namespace generador {

// Workers for a CPU share of `tope` cores on a machine of `hardware` threads: the whole cores
// of the share, at least one, at most the hardware threads (0 hardware: unknown, no cap). A
// share below one core, or not a number, gets one worker under the throttle.
std::size_t hilos_de(double tope, unsigned hardware);

class Puntuadores {
public:
    // One worker per laboratory (at least one); labs[0] is the loop's own.
    explicit Puntuadores(std::vector<std::shared_ptr<LabGen>> labs);
    // Every worker is stopped and joined.
    ~Puntuadores();
    Puntuadores(const Puntuadores&) = delete;
    Puntuadores& operator=(const Puntuadores&) = delete;

    std::size_t hilos() const { return labs_.size(); }

    // trabajo(lab, i) for every i in [0, n), spread over the workers; returns once all are
    // done. The first failure that escaped trabajo (in the order of i) reaches the caller then.
    // While the other workers start, the calling thread runs `mientras` (when given) before it
    // takes jobs too; a failure of `mientras` reaches the caller once all jobs are done, ahead
    // of any job's failure.
    void repartir(std::size_t n, const std::function<void(LabGen&, std::size_t)>& trabajo,
                  const std::function<void()>& mientras = {});

private:
    void trabajar(std::size_t t);
    void consumir(LabGen& lab);

    std::vector<std::shared_ptr<LabGen>> labs_;
    std::vector<std::thread> hilos_;
    std::mutex m_;
    std::condition_variable inicio_, fin_;
    std::uint64_t ronda_ = 0;
    std::size_t activos_ = 0;
    bool parar_ = false;
    const std::function<void(LabGen&, std::size_t)>* trabajo_ = nullptr;
    std::size_t n_ = 0;
    std::atomic<std::size_t> siguiente_{0};
    std::vector<std::exception_ptr> fallos_;  // by i
};

}  // namespace generador
