#include "generator/lab/caches.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace generador {

namespace {

// The attachment is made under a lock picked by the object's address: workers of one run
// meet on the same few objects, other objects rarely share a lock.
std::mutex& cerrojo_de(const motor::Datos& D) {
    static std::array<std::mutex, 64> cerrojos;
    return cerrojos[(reinterpret_cast<std::uintptr_t>(&D) >> 6) % cerrojos.size()];
}

}  // namespace

CachesGen& caches(const motor::Datos& D) {
    motor::Anexo* anexo = nullptr;
    {
        std::lock_guard guarda(cerrojo_de(D));
        if (!D.anexo) D.anexo = std::make_unique<CachesGen>();
        anexo = D.anexo.get();
    }
    auto* propias = dynamic_cast<CachesGen*>(anexo);
    // The generator is the one module that keeps caches on data objects.
    if (!propias) throw std::logic_error("Invariant: the data object's caches belong to the generator");
    return *propias;
}

}  // namespace generador
