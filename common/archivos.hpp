#pragma once
// Whole-file reads and atomic writes. Several processes share the data folder, so every
// write goes to a unique temporary name in the same folder and is renamed into place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace comun {

// The whole file as bytes, or nothing when it cannot be read.
std::optional<std::string> leer_texto(const std::filesystem::path& ruta);

// A temporary name beside `destino`, unique across processes and threads.
std::filesystem::path nombre_temporal(const std::filesystem::path& destino);

// Writes `contenido` to `destino` atomically: a reader sees the old or the new file, never
// a half-written one. On failure the old file stays and ErrorArchivo is thrown.
void escribir_atomico(const std::filesystem::path& destino, std::string_view contenido);

// Appends bytes to a file (created when missing); ErrorArchivo on failure.
void anexar(const std::filesystem::path& ruta, std::string_view contenido);

// What tells one version of a file from another without reading it: size, modification
// time and file identity, device and inode (an atomic write always makes a new file). Two
// writes of one size within one tick of a coarse clock may still look alike: an atomic rewrite
// takes the inode number the write before it freed.
struct Huella {
    std::uintmax_t tam = 0;
    std::int64_t modificado_ns = 0;
    std::uint64_t ident = 0;
    std::uint64_t dispositivo = 0;
    bool operator==(const Huella&) const = default;
};
// Nothing when the file cannot be looked at.
std::optional<Huella> huella(const std::filesystem::path& ruta);

}  // namespace comun
