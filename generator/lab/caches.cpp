#include "generator/lab/caches.hpp"

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

#include <algorithm>
#include <iterator>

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
    std::lock_guard guarda(c.cerrojo);
    const auto it = c.ser.find(clave);
    if (it == c.ser.end()) return std::nullopt;
    c.uso_ser.splice(c.uso_ser.end(), c.uso_ser, it->second.uso);
    return it->second.valor;
}

CachesGen::Valor guardar_compartida(CachesGen& c, const ClaveMemo& clave, CachesGen::Valor v, std::size_t bytes,
                                    std::size_t presupuesto) {
    std::lock_guard guarda(c.cerrojo);
    // Another worker may have stored the same value meanwhile: the first one stays.
    if (const auto it = c.ser.find(clave); it != c.ser.end()) return it->second.valor;
    while (!c.uso_ser.empty() && c.bytes_ser + bytes > presupuesto) {
        const auto viejo = c.ser.find(c.uso_ser.front());
        c.bytes_ser -= viejo->second.bytes;
        c.ser.erase(viejo);
        c.uso_ser.pop_front();
    }
    c.uso_ser.push_back(clave);
    c.ser.emplace(clave, CachesGen::Compartida{v, bytes, std::prev(c.uso_ser.end())});
    c.bytes_ser += bytes;
    return v;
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
