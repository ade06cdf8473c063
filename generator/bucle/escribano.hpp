#pragma once
// The generation loop's writer: one job at a time on a thread of its own. The loop hands a
// generation's status and bank write over and waits for it only when it next needs the bank,
// so the write overlaps the next generation's scoring and breeding. Without a thread (a run on
// one worker) the job runs at once; either way its failure reaches whoever waits for it.
//
// The writer keeps what it writes (`T`: the run's bank), and that belongs to one thread at a
// time: to the thread that made the writer, except from a job's hand-over to the wait for it,
// while the job holds it. `en_mano` checks this in every build.
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/obreros.hpp"

namespace generador {

template <class T>
class Escribano {
public:
    // `hilo`: whether the jobs run on a thread of their own.
    Escribano(bool hilo, T objeto) : objeto_(std::move(objeto)), dueno_(std::this_thread::get_id()) {
        if (hilo) hilo_.emplace(1);
    }
    // Waits for the job in flight (its failure is dropped); the thread goes before the object.
    ~Escribano() {
        if (hecho_.valid()) hecho_.wait();
    }
    Escribano(const Escribano&) = delete;
    Escribano& operator=(const Escribano&) = delete;

    // The object, for its owner while no job holds it. Reaching for it from another thread, or
    // while a job handed is not waited for, is a fault of the caller: std::logic_error.
    T& en_mano() {
        del_dueno();
        if (hecho_.valid()) throw std::logic_error("Escribano: lo tiene un trabajo sin esperar");
        return objeto_;
    }

    // Hands the object to trabajo(objeto), on the thread or at once; the job before must have
    // been waited for.
    void encargar(std::function<void(T&)> trabajo) {
        en_mano();
        if (!hilo_) {
            std::packaged_task<void()> aqui([&] { trabajo(objeto_); });
            hecho_ = aqui.get_future();
            aqui();
            return;
        }
        hecho_ = hilo_->enviar_futuro([this, trabajo = std::move(trabajo)]() mutable {
            // What the job captured goes before the owner hears it is done.
            const auto propio = std::move(trabajo);
            propio(objeto_);
        });
    }
    // Whether a job was handed and not yet waited for.
    bool pendiente() const { return hecho_.valid(); }
    // Waits for the job handed, if any, and takes the object back; the job's failure reaches
    // the caller.
    void esperar() {
        del_dueno();
        if (hecho_.valid()) hecho_.get();
    }

private:
    void del_dueno() const {
        if (std::this_thread::get_id() != dueno_) throw std::logic_error("Escribano: no es del hilo que lo creó");
    }

    T objeto_;  // first, so it goes last
    const std::thread::id dueno_;
    std::optional<comun::Obreros> hilo_;  // none: the job runs at once
    std::future<void> hecho_;             // valid from a job's hand-over to the wait for it
};

}  // namespace generador
