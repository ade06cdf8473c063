#include "generator/bucle/puntuadores.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace generador {

namespace {

// How long a worker out of jobs spins before it sleeps. The loop's thread hands a new genome
// every few microseconds while it breeds, and a sleeping thread takes far longer to wake
// (most of all on a virtual machine): sleeping at each gap left the workers idle for a good
// part of every generation.
constexpr std::chrono::microseconds GIRO{500};

void pausa() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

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

bool Puntuadores::girar() const {
    const auto fin = std::chrono::steady_clock::now() + GIRO;
    for (unsigned vuelta = 1;; ++vuelta) {
        if (siguiente_.load(std::memory_order_relaxed) < dados_.load(std::memory_order_acquire) ||
            cerrada_.load(std::memory_order_acquire))
            return true;
        pausa();
        if (vuelta % 64 == 0 && std::chrono::steady_clock::now() >= fin) return false;
    }
}

bool Puntuadores::tomar(std::size_t& i) {
    for (;;) {
        i = siguiente_.load(std::memory_order_relaxed);
        while (i < dados_.load(std::memory_order_acquire))
            if (siguiente_.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) return true;
        // A job handed while spinning is taken at once; a closed round or a long gap goes on
        // to the wait.
        if (girar() && !cerrada_.load(std::memory_order_acquire)) continue;
        // Nothing handed to take: wait for a job or the close. Jobs are handed under m_, so a
        // wait that sees none handed cannot miss the next one's wake-up.
        std::unique_lock candado(m_);
        ++esperando_;
        hay_.wait(candado, [&] {
            return cerrada_ || siguiente_.load(std::memory_order_relaxed) < dados_.load(std::memory_order_relaxed);
        });
        --esperando_;
        if (cerrada_ && siguiente_.load(std::memory_order_relaxed) >= dados_.load(std::memory_order_relaxed))
            return false;
    }
}

void Puntuadores::consumir(LabGen& lab) {
    for (std::size_t i; tomar(i);) {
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

void Puntuadores::abrir(std::size_t tope, const Trabajo& trabajo, std::size_t n, bool cerrada) {
    {
        std::lock_guard guarda(m_);
        trabajo_ = &trabajo;
        fallos_.assign(tope, nullptr);
        siguiente_.store(0, std::memory_order_relaxed);
        dados_.store(n, std::memory_order_release);
        cerrada_ = cerrada;
        activos_ = hilos_.size();
        ++ronda_;
    }
    inicio_.notify_all();
}

void Puntuadores::dar_uno() {
    std::lock_guard guarda(m_);
    dados_.store(dados_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (esperando_ > 0) hay_.notify_one();
}

void Puntuadores::cerrar() {
    {
        std::lock_guard guarda(m_);
        cerrada_ = true;
    }
    hay_.notify_all();
}

void Puntuadores::acabar(std::exception_ptr propio) {
    consumir(*labs_.front());
    {
        std::unique_lock candado(m_);
        fin_.wait(candado, [&] { return activos_ == 0; });
        trabajo_ = nullptr;
    }
    if (propio) std::rethrow_exception(propio);
    for (auto& f : fallos_)
        if (f) std::rethrow_exception(std::exchange(f, nullptr));
}

void Puntuadores::repartir(std::size_t n, const Trabajo& trabajo, const std::function<void()>& mientras) {
    if (n == 0) {
        if (mientras) mientras();
        return;
    }
    abrir(n, trabajo, n, true);
    std::exception_ptr fallo_propio;
    if (mientras) {
        try {
            mientras();
        } catch (...) {
            // The workers are running: they are waited for before this reaches the caller.
            fallo_propio = std::current_exception();
        }
    }
    acabar(fallo_propio);
}

void Puntuadores::repartir_al_vuelo(std::size_t tope, std::size_t primeros, const Trabajo& trabajo,
                                   const std::function<void(const Dar&)>& producir,
                                   const std::function<void()>& mientras) {
    if (primeros > tope) throw std::logic_error("Puntuadores: más trabajos que el tope de la ronda");
    // The workers are woken with the first job, not before.
    bool abierta = primeros > 0;
    std::size_t dados = primeros;
    if (abierta) abrir(tope, trabajo, primeros, false);
    const Dar dar = [&] {
        if (dados == tope) throw std::logic_error("Puntuadores: más trabajos que el tope de la ronda");
        ++dados;
        if (abierta) {
            dar_uno();
        } else {
            abrir(tope, trabajo, 1, false);
            abierta = true;
        }
    };
    std::exception_ptr fallo_producir, fallo_mientras;
    try {
        producir(dar);
    } catch (...) {
        // The jobs handed are done all the same, and `mientras` runs.
        fallo_producir = std::current_exception();
    }
    if (abierta) cerrar();
    if (mientras) {
        try {
            mientras();
        } catch (...) {
            fallo_mientras = std::current_exception();
        }
    }
    if (abierta) {
        acabar(fallo_mientras ? fallo_mientras : fallo_producir);
    } else if (fallo_mientras || fallo_producir) {
        std::rethrow_exception(fallo_mientras ? fallo_mientras : fallo_producir);
    }
}

}  // namespace generador
