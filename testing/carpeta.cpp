#include "testing/carpeta.hpp"

#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "paths/rutas.hpp"

namespace prueba {

namespace {

std::atomic<int> creadas{0};

}  // namespace

CarpetaTemporal::CarpetaTemporal(std::string_view nombre, std::string_view datos)
    : raiz_(std::filesystem::temp_directory_path() / (std::string(nombre) + "_" +
                                                      std::to_string(comun::pid_actual()) + "_" +
                                                      std::to_string(creadas++))),
      datos_(datos.empty() ? raiz_ : raiz_ / datos) {
    if (const char* antes = std::getenv("ORVANTA_DATOS")) anterior_ = antes;
    std::filesystem::remove_all(raiz_);
    std::filesystem::create_directories(datos_);
    comun::fijar_entorno("ORVANTA_DATOS", datos_.string());
    rutas::reiniciar();
}

CarpetaTemporal::~CarpetaTemporal() {
    // Never throws: a file a child process still holds open is left for the system to clear.
    std::error_code error;
    std::filesystem::remove_all(raiz_, error);
    // Later tests of the same process find the data folder they had before.
    if (anterior_) {
        comun::fijar_entorno("ORVANTA_DATOS", *anterior_);
        try {
            rutas::reiniciar();
        } catch (...) {
        }
    }
}

std::filesystem::path siguiente_temporal(const std::filesystem::path& destino) {
    // "<name>.~orvanta.<pid>.<salt>.<n>.tmp": the counter goes up by one each time.
    std::string nombre = comun::nombre_temporal(destino).string();
    nombre.resize(nombre.size() - 4);
    const auto punto = nombre.rfind('.');
    return nombre.substr(0, punto + 1) + std::to_string(std::stoull(nombre.substr(punto + 1)) + 1) + ".tmp";
}

}  // namespace prueba
