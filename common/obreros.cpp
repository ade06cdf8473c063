/*
 * Feeds a locked queue of jobs to a fixed set of threads that loop in trabajar until the
 * destructor raises the end flag.
 */
#include "common/obreros.hpp"

#include <algorithm>

namespace comun {

Obreros::Obreros(int hilos) {
    // Zero or a negative count still starts one thread, since jobs would otherwise wait forever.
    for (int i = 0; i < std::max(1, hilos); ++i) hilos_.emplace_back([this] { trabajar(); });
}

Obreros::~Obreros() {
    {
        std::lock_guard lock(m_);
        fin_ = true;
        // Emptied under the same lock that sets the flag, so a woken worker finds nothing and
        // returns.
        cola_.clear();
    }
    cv_.notify_all();
    for (auto& h : hilos_) h.join();
}

void Obreros::enviar(std::function<void()> trabajo) {
    {
        std::lock_guard lock(m_);
        cola_.push_back(std::move(trabajo));
    }
    cv_.notify_one();
}

void Obreros::trabajar() {
    for (;;) {
        std::function<void()> trabajo;
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return fin_ || !cola_.empty(); });
            if (cola_.empty()) return;
            trabajo = std::move(cola_.front());
            cola_.pop_front();
        }
        try {
            trabajo();
        } catch (...) {
            // Jobs report their own failures; nothing may leave a worker thread.
        }
    }
}

}  // namespace comun
