#pragma once
// Files the program owns in the data folder, kept from being steered elsewhere: a symbolic link
// planted where the program writes is never written through (anexar follows the same rule),
// and temporary files that a killed writer left behind are cleared away. Implemented beside
// the atomic writes, whose temporary names they know.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace comun {

// The whole file as bytes, or nothing when it cannot be read or a symbolic link stands at
// `ruta`: for files whose content must not come from elsewhere.
std::optional<std::string> leer_propio(const std::filesystem::path& ruta);

// Opens `ruta` for appending (created when missing, closed on exec), refusing a symbolic link
// standing there. The descriptor, the caller's to close; ErrorArchivo on failure.
int abrir_para_anexar(const std::filesystem::path& ruta);

// Opens `ruta` for writing as a file made now ("wb"): one already there, a symbolic link
// included, is refused and left alone. Closed on exec. Nothing, with errno set, on failure.
std::FILE* crear_nuevo(const std::filesystem::path& ruta);

// A file made afresh for a writer that fills it while readers may look at it (a report, the
// output of a task): created under a temporary name, so never through a link, and put in place
// by `colocar`, which replaces whatever stood at the destination, a symbolic link included.
// Left unplaced, the temporary file goes with the object. ErrorArchivo on failure.
class ArchivoNuevo {
public:
    explicit ArchivoNuevo(std::filesystem::path destino);
    ~ArchivoNuevo();
    ArchivoNuevo(const ArchivoNuevo&) = delete;
    ArchivoNuevo& operator=(const ArchivoNuevo&) = delete;

    // Open for writing until the object ends.
    int descriptor() const { return fd_; }
    // Whether the disk takes `bytes` more; the file stays empty either way. A file system that
    // cannot tell is taken to have room.
    bool cabe(std::uintmax_t bytes);
    void colocar();

private:
    std::filesystem::path destino_, tmp_;
    int fd_ = -1;
    bool colocado_ = false;
};

// Removes, in each of `carpetas` (the folders themselves, not below them), the temporary files
// of atomic writes whose writing process is gone, killed in the middle of a write; those of a live
// process may be writes in progress and stay. Only names exactly as nombre_temporal makes them
// count, and only regular files with a single name: links are neither followed nor removed. The
// number of files removed; never fails.
std::size_t borrar_temporales_huerfanos(const std::vector<std::filesystem::path>& carpetas);

}  // namespace comun
