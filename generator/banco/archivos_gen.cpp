/*
 * Keeps one mutex-guarded set of bank paths for the process, bound on first use and replaceable as
 * a whole. The path readers copy the set under the lock, so two separate calls may see different
 * folders if a rebinding falls between them.
 */
#include "generator/banco/archivos_gen.hpp"

#include <mutex>
#include <optional>

#include "paths/rutas.hpp"

namespace generador {

namespace {

std::mutex cerrojo;
std::optional<ArchivosGen> actuales;

// The caller must hold `cerrojo`, which is not recursive; the reference is only protected while
// that lock lasts.
ArchivosGen& enlazados() {
    if (!actuales) actuales = archivos_en(rutas::BANCO());
    return *actuales;
}

}  // namespace

ArchivosGen archivos_en(const std::filesystem::path& base) {
    return {base, base / "config.json", base / "estado.json", base / "banco.json", base / "PARAR",
            base / "resultados.json"};
}

void iniciar_archivos() {
    std::lock_guard bloqueo(cerrojo);
    enlazados();
}

void reiniciar_archivos() {
    std::lock_guard bloqueo(cerrojo);
    actuales = archivos_en(rutas::BANCO());
}

void fijar_archivos(const ArchivosGen& archivos) {
    std::lock_guard bloqueo(cerrojo);
    actuales = archivos;
}

ArchivosGen archivos_gen() {
    std::lock_guard bloqueo(cerrojo);
    return enlazados();
}

std::filesystem::path BASE() {
    return archivos_gen().base;
}
std::filesystem::path CONFIG() {
    return archivos_gen().config;
}
std::filesystem::path ESTADO() {
    return archivos_gen().estado;
}
std::filesystem::path BANCO() {
    return archivos_gen().banco;
}
std::filesystem::path PARAR() {
    return archivos_gen().parar;
}
std::filesystem::path RESULTADOS() {
    return archivos_gen().resultados;
}

}  // namespace generador
