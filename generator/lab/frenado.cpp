/*
 * Keeps the hook in one atomic pointer, loaded once per call so test and call agree.
 */
#include "generator/lab/frenado.hpp"

#include <atomic>

namespace generador {

namespace {
std::atomic<Frenado> paso{nullptr};
}  // namespace

void instalar_frenado(Frenado f) { paso.store(f, std::memory_order_release); }

void frenar() {
    if (Frenado f = paso.load(std::memory_order_acquire)) f();
}

}  // namespace generador
