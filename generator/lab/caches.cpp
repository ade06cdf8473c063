#include "generator/lab/caches.hpp"

#include <stdexcept>

namespace generador {

CachesGen& caches(const motor::Datos& D) {
    if (!D.anexo) D.anexo = std::make_unique<CachesGen>();
    auto* propias = dynamic_cast<CachesGen*>(D.anexo.get());
    // The generator is the one module that keeps caches on data objects.
    if (!propias) throw std::logic_error("Invariant: the data object's caches belong to the generator");
    return *propias;
}

}  // namespace generador
