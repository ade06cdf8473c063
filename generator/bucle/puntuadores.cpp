#include "generator/bucle/puntuadores.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace generador {

std::size_t hilos_de(double tope, unsigned hardware) {
    if (!(std::isfinite(tope) && tope >= 1)) return 1;
    const double tope_hardware = hardware > 0 ? static_cast<double>(hardware) : tope;
    return static_cast<std::size_t>(std::floor(std::min(tope, tope_hardware)));
}

Puntuadores::Puntuadores(std::vector<std::shared_ptr<LabGen>> labs) : labs_(std::move(labs)) {
    hilos_.reserve(labs_.size() > 0 ? labs_.size() - 1 : 0);
    try {
        for (std::size_t t = 1; t < labs_.size(); ++t) hilos_.emplace_back([this, t] { trabajar(t); });
    } catch (...) {
        // A thread that could not start: the ones already running must not outlive this.
        {
            std::lock_guard guarda(m_);
            parar_ = true;
        }
        inicio_.notify_all();
        for (auto& h : hilos_) h.join();
        throw;
    }
}

Puntuadores::~Puntuadores() {
    {
        std::lock_guard guarda(m_);
        parar_ = true;
    }
    inicio_.notify_all();
    for (auto& h : hilos_) h.join();
}

void Puntuadores::consumir(LabGen& lab) {
    for (std::size_t i; (i = siguiente_.fetch_add(1, std::memory_order_relaxed)) < n_;) {
        try {
            (*trabajo_)(lab, i);
        } catch (...) {
            // Nothing escapes a worker: the loop's thread rethrows it.
            fallos_[i] = std::current_exception();
        }
    }
}

void Puntuadores::trabajar(std::size_t t) {
    std::uint64_t vista = 0;
    std::unique_lock candado(m_);
    for (;;) {
        inicio_.wait(candado, [&] { return parar_ || ronda_ != vista; });
        if (parar_) return;
        vista = ronda_;
        candado.unlock();
        consumir(*labs_[t]);
        candado.lock();
        if (--activos_ == 0) fin_.notify_one();
    }
}

void Puntuadores::repartir(std::size_t n, const std::function<void(LabGen&, std::size_t)>& trabajo,
                           const std::function<void()>& mientras) {
    if (n == 0) {
        if (mientras) mientras();
        return;
    }
    {
        std::lock_guard guarda(m_);
        trabajo_ = &trabajo;
        n_ = n;
        fallos_.assign(n, nullptr);
        siguiente_.store(0, std::memory_order_relaxed);
        activos_ = hilos_.size();
        ++ronda_;
    }
    inicio_.notify_all();
    std::exception_ptr fallo_propio;
    if (mientras) {
        try {
            mientras();
        } catch (...) {
            // The workers are running: they are waited for before this reaches the caller.
            fallo_propio = std::current_exception();
        }
    }
    consumir(*labs_.front());
    {
        std::unique_lock candado(m_);
        fin_.wait(candado, [&] { return activos_ == 0; });
        trabajo_ = nullptr;
    }
    if (fallo_propio) std::rethrow_exception(fallo_propio);
    for (auto& f : fallos_)
        if (f) std::rethrow_exception(std::exchange(f, nullptr));
}

}  // namespace generador
