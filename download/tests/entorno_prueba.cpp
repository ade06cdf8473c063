/*
 * Gives tests a module freshly reset on an empty data folder and a clock that records waits
 * instead of sleeping.
 */
#include "download/tests/entorno_prueba.hpp"

#include <atomic>
#include <mutex>

#include "common/plataforma.hpp"
#include "download/modulo.hpp"
#include "paths/rutas.hpp"

namespace descargar::prueba {

namespace fs = std::filesystem;

// carpeta_ is built before this body runs, so the reset already finds the new folder.
CarpetaDatos::CarpetaDatos() { descargar::reiniciar(); }

struct RelojPrueba::Estado {
    mutable std::mutex m;
    std::vector<double> esperas;
};

RelojPrueba::RelojPrueba(std::chrono::year_month_day hoy)
    : RelojPrueba(hoy, static_cast<double>(std::chrono::sys_days{hoy}.time_since_epoch().count()) * 86400 + 43200) {}

RelojPrueba::RelojPrueba(std::chrono::year_month_day hoy, double ahora) : e_(std::make_shared<Estado>()) {
    Reloj r;
    r.hoy = [hoy] { return hoy; };
    r.ahora = [ahora] { return ahora; };
    // Holds its own reference to the state, so a late wait can still be recorded after this object
    // is gone; the lock lets several threads wait at once.
    r.dormir = [e = e_](double s) {
        std::lock_guard lock(e->m);
        e->esperas.push_back(s);
    };
    instalar_reloj(std::move(r));
}

RelojPrueba::~RelojPrueba() { instalar_reloj(reloj_sistema()); }

std::vector<double> RelojPrueba::esperas() const {
    std::lock_guard lock(e_->m);
    return e_->esperas;
}

}  // namespace descargar::prueba
