#pragma once
// The workers that score a generation's new genomes. Each works on a laboratory of its own;
// the laboratories share the run's data objects, whose caches are safe between threads. The
// loop's thread is the first worker, so one worker means no thread at all. Why this is not
// the plain pool of common/obreros.hpp: see this folder's README.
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
    using Trabajo = std::function<void(LabGen&, std::size_t)>;
    // Hands the workers one more job.
    using Dar = std::function<void()>;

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
    void repartir(std::size_t n, const Trabajo& trabajo, const std::function<void()>& mientras = {});

    // The same for jobs made one by one: jobs 0 to `primeros` - 1 are handed as the round
    // opens; then the calling thread runs `producir`, whose every call of `dar` hands the
    // workers the next job (at most `tope` in all) to start at once, then `mientras`, then it
    // takes jobs too. Whatever a job reads must be in place before it is handed. A failure of
    // `producir` still lets `mientras` run and the jobs handed be done; it reaches the caller
    // after a failure of `mientras`, ahead of any job's.
    void repartir_al_vuelo(std::size_t tope, std::size_t primeros, const Trabajo& trabajo,
                           const std::function<void(const Dar&)>& producir, const std::function<void()>& mientras = {});

private:
    void trabajar(std::size_t t);
    void consumir(LabGen& lab);
    // Job i for a worker, or nothing once the round is closed and every job taken.
    bool tomar(std::size_t& i);
    // Spins a moment for a job to be handed or the round to close: true when either happened.
    bool girar() const;
    // Starts a round of at most `tope` jobs with `n` of them handed (closed when `cerrada`).
    void abrir(std::size_t tope, const Trabajo& trabajo, std::size_t n, bool cerrada);
    void dar_uno();
    void cerrar();
    // The calling thread's share of the round, the wait for the workers, and its failures.
    void acabar(std::exception_ptr propio);

    // A round: the calling thread opens it under m_ (the job, the failures by job, the counts,
    // a new round number) and wakes the workers on `inicio_`. Jobs are numbered in the order
    // handed: `dados_` counts those handed (raised under m_ with release, so what a job reads
    // is in place before it is taken) and `siguiente_` those taken (a compare-exchange, so each
    // is taken once). A worker with nothing to take spins a moment for the next hand-over (the
    // loop hands one every few microseconds while it breeds, and waking a sleeper costs far
    // more), then sleeps on `hay_`: hand-overs happen under m_, so it cannot miss one, and
    // `esperando_` spares the wake-up when nobody sleeps. `cerrada_` says that no more will
    // come: a worker that finds the round closed and nothing left leaves it, and the last to
    // leave wakes the caller on `fin_`. The workers see the counts and the close without m_
    // while they spin, hence the atomics; the rest is set under m_ as the round opens, except
    // `fallos_`: each job's failure is written there by the thread that ran it, and read once
    // every worker has left the round.
    std::vector<std::shared_ptr<LabGen>> labs_;
    std::vector<std::thread> hilos_;
    std::mutex m_;
    std::condition_variable inicio_, fin_, hay_;
    std::uint64_t ronda_ = 0;
    std::size_t activos_ = 0;  // workers still in the round
    bool parar_ = false;
    const Trabajo* trabajo_ = nullptr;
    std::atomic<std::size_t> dados_{0};
    std::atomic<std::size_t> siguiente_{0};
    std::atomic<bool> cerrada_{true};
    std::size_t esperando_ = 0;  // workers asleep on `hay_`
    std::vector<std::exception_ptr> fallos_;  // by job; each written by the one that ran it
};

}  // namespace generador
