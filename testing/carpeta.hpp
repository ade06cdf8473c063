#pragma once
// A temporary data folder for one test or benchmark.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace prueba {

// Makes an empty folder under the system's temporary folder, named after `nombre`, this
// process and a counter, points ORVANTA_DATOS at it (or at its subfolder `datos`, made too,
// when given, for tests that keep other folders beside the data folder) and has the paths
// module read it again.
// The folder and all it holds are removed at the end of the object's scope, and ORVANTA_DATOS
// points again where it pointed before, when it was set. Callers that keep paths of their own
// (the generator's bank files) bind them again after construction.
class CarpetaTemporal {
public:
    explicit CarpetaTemporal(std::string_view nombre, std::string_view datos = {});
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

    const std::filesystem::path& raiz() const { return raiz_; }
    // The folder ORVANTA_DATOS names.
    const std::filesystem::path& datos() const { return datos_; }

private:
    std::filesystem::path raiz_, datos_;
    std::optional<std::string> anterior_;
};

// The temporary name the next write of this process to `destino` takes (no other write may come
// between): for tests that plant something there first.
std::filesystem::path siguiente_temporal(const std::filesystem::path& destino);

}  // namespace prueba
