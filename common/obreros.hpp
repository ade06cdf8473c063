#pragma once
// A small pool of worker threads: the downloads' fetches and the generation loop's writer.
// Workers only run the jobs they are given; results go back to the calling thread, which does
// all other work.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace comun {

// Jobs run in the order given, at most `hilos` at a time.
class Obreros {
public:
    explicit Obreros(int hilos);
    // Drops the jobs not started yet and waits for the running ones.
    ~Obreros();
    Obreros(const Obreros&) = delete;
    Obreros& operator=(const Obreros&) = delete;

    // A job must not throw (a throw is swallowed: no exception leaves a worker).
    void enviar(std::function<void()> trabajo);
    // The job's result in a future: taken in the order the caller chooses. A job dropped
    // by the destructor leaves its future broken.
    template <class F>
    auto enviar_futuro(F f) -> std::future<decltype(f())> {
        auto tarea = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto futuro = tarea->get_future();
        enviar([tarea] { (*tarea)(); });
        return futuro;
    }

private:
    void trabajar();

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> cola_;
    bool fin_ = false;
    std::vector<std::thread> hilos_;
};

// Jobs on a pool whose results the calling thread takes in the order they finish.
template <class R>
class Cosecha {
public:
    explicit Cosecha(int hilos) : pool_(std::make_unique<Obreros>(hilos)) {}
    // Stops the jobs not started and waits for the running ones before the results go.
    ~Cosecha() { pool_.reset(); }

    void enviar(std::function<R()> f) {
        ++pendientes_;
        pool_->enviar([this, f = std::move(f)] {
            Listo l;
            try {
                l.valor.emplace(f());
            } catch (...) {
                l.error = std::current_exception();
            }
            {
                std::lock_guard lock(m_);
                listos_.push_back(std::move(l));
            }
            cv_.notify_one();
        });
    }
    // Jobs given whose result was not taken yet.
    std::size_t pendientes() const { return pendientes_; }
    // The next result to finish; the job's failure is thrown here, on the calling thread.
    R siguiente() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !listos_.empty(); });
        Listo l = std::move(listos_.front());
        listos_.pop_front();
        --pendientes_;
        lock.unlock();
        if (l.error) std::rethrow_exception(l.error);
        return std::move(*l.valor);
    }

private:
    struct Listo {
        std::optional<R> valor;
        std::exception_ptr error;
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Listo> listos_;
    std::size_t pendientes_ = 0;
    std::unique_ptr<Obreros> pool_;
};

}  // namespace comun
