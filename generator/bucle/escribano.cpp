/*
 * Runs one job at a time, on a second thread when asked for, otherwise inside encargar on the
 * caller's thread. encargar leaves the job in trabajo_, correr takes it, and esperar blocks until
 * hecho_ and rethrows what the job threw. m_ guards that exchange, but pendiente_ is read and
 * written without it, so encargar and esperar must be called from one thread.
 */
#include "generator/bucle/escribano.hpp"

#include <stdexcept>
#include <utility>

namespace generador {

Escribano::Escribano(bool hilo) {
    if (hilo) hilo_.emplace([this] { correr(); });
}

Escribano::~Escribano() {
    if (!hilo_) return;
    {
        std::unique_lock candado(m_);
        // correr tests parar_ before trabajo_, so stopping without this wait could drop a job
        // handed but not yet taken.
        cv_.wait(candado, [&] { return hecho_; });
        parar_ = true;
    }
    cv_.notify_all();
    hilo_->join();
}

void Escribano::correr() {
    std::unique_lock candado(m_);
    for (;;) {
        cv_.wait(candado, [&] { return parar_ || trabajo_; });
        if (parar_) return;
        std::function<void()> trabajo = std::move(trabajo_);
        // A moved-from std::function is left unspecified; without the reset the wait could see a
        // job again.
        trabajo_ = nullptr;
        candado.unlock();
        std::exception_ptr fallo;
        try {
            trabajo();
        } catch (...) {
            fallo = std::current_exception();
        }
        // What the job captured goes before the loop hears it is done.
        trabajo = nullptr;
        candado.lock();
        fallo_ = fallo;
        hecho_ = true;
        cv_.notify_all();
    }
}

void Escribano::encargar(std::function<void()> trabajo) {
    if (pendiente_) throw std::logic_error("Escribano: un trabajo sin esperar");
    pendiente_ = true;
    if (!hilo_) {
        try {
            trabajo();
        } catch (...) {
            fallo_ = std::current_exception();
        }
        return;
    }
    {
        std::lock_guard guarda(m_);
        trabajo_ = std::move(trabajo);
        hecho_ = false;
    }
    cv_.notify_all();
}

void Escribano::esperar() {
    if (!pendiente_) return;
    pendiente_ = false;
    std::exception_ptr fallo;
    {
        std::unique_lock candado(m_);
        cv_.wait(candado, [&] { return hecho_; });
        // Emptied as it is read, so a later successful job does not rethrow an old failure.
        fallo = std::exchange(fallo_, nullptr);
    }
    if (fallo) std::rethrow_exception(fallo);
}

}  // namespace generador
