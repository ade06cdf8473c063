#include "generator/lab/caches.hpp"

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

#include <algorithm>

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

std::size_t presupuesto_series() {
    static const std::size_t bytes = [] {
        std::size_t fisica = 0;  // unknown: the least budget
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
        const long paginas = sysconf(_SC_PHYS_PAGES), pagina = sysconf(_SC_PAGE_SIZE);
        if (paginas > 0 && pagina > 0) fisica = static_cast<std::size_t>(paginas) * static_cast<std::size_t>(pagina);
#endif
        return std::clamp(fisica / 64, PRESUPUESTO_SERIES_MINIMO, PRESUPUESTO_SERIES_MAXIMO);
    }();
    return bytes;
}

std::optional<CachesGen::Valor> hallar_compartida(CachesGen& c, const ClaveMemo& clave) {
    return hallar(c, c.ser, clave);
}

CachesGen::Valor guardar_compartida(CachesGen& c, const ClaveMemo& clave, CachesGen::Valor v, std::size_t bytes,
                                    std::size_t presupuesto) {
    // Another worker may have stored the same value meanwhile: the first one stays.
    return guardar(c, c.ser, clave, std::move(v), bytes, presupuesto);
}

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
