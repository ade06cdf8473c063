#pragma once
// Test support (tests and benchmarks only): a temporary data folder and a clock whose date
// is fixed and whose waits return at once, recorded.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/carpeta.hpp"

namespace descargar::prueba {

// A fresh empty data folder (ORVANTA_DATOS) while the object lives; the paths module and the
// download settings are read again, so set ORVANTA_URL_DUKASCOPY / ORVANTA_CA before it or
// call descargar::reiniciar() after changing them.
class CarpetaDatos {
public:
    CarpetaDatos();
    const std::filesystem::path& ruta() const { return carpeta_.raiz(); }

private:
    ::prueba::CarpetaTemporal carpeta_{"orvanta_descargar"};
};

// Installs a clock whose local date is `hoy`, whose wall clock stands at `ahora` (seconds
// since 1970 UTC; by default 12:00 UTC of `hoy`) and whose waits return at once; the
// system's clock comes back when the object goes.
class RelojPrueba {
public:
    explicit RelojPrueba(std::chrono::year_month_day hoy);
    RelojPrueba(std::chrono::year_month_day hoy, double ahora);
    ~RelojPrueba();
    RelojPrueba(const RelojPrueba&) = delete;
    RelojPrueba& operator=(const RelojPrueba&) = delete;
    // The waits asked for, in the order asked (from any thread).
    std::vector<double> esperas() const;

private:
    struct Estado;
    std::shared_ptr<Estado> e_;
};

}  // namespace descargar::prueba
