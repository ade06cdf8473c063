#pragma once
// Helpers shared by the module's sources.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/archivos.hpp"
#include "common/json.hpp"

namespace flujo {

// The template with its "%s" replaced by `valor`.
std::string con_valor(std::string_view plantilla, const std::string& valor);
// A stored value as text: texts as they are, numbers in their stored kind (60 and 60.0 differ).
std::string texto_valor(const comun::Json& v);

// What `leer` makes of one file, kept while the file's fingerprint stays the same: a poll of a
// big file costs one look at it until a writer replaces it. Writers of the files read this way
// replace them whole (a new file each time), so an unchanged fingerprint is unchanged content.
template <class T>
class Recuerdo {
public:
    template <class Leer>
    std::shared_ptr<const T> valor(const std::filesystem::path& ruta, Leer&& leer) {
        auto antes = comun::huella(ruta);
        {
            std::lock_guard<std::mutex> l(cerrojo_);
            if (antes && valor_ && ruta_ == ruta && huella_ == *antes) return valor_;
        }
        auto nuevo = std::make_shared<const T>(leer(ruta));
        // Kept only when the file did not change while it was read.
        auto despues = comun::huella(ruta);
        std::lock_guard<std::mutex> l(cerrojo_);
        if (antes && despues && *antes == *despues) {
            ruta_ = ruta;
            huella_ = *antes;
            valor_ = nuevo;
        } else {
            valor_.reset();
        }
        return nuevo;
    }

private:
    std::mutex cerrojo_;
    std::filesystem::path ruta_;
    comun::Huella huella_;
    std::shared_ptr<const T> valor_;
};

}  // namespace flujo
