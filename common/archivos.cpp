#include "common/archivos.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/errores.hpp"
#include "common/plataforma.hpp"

namespace comun {

namespace fs = std::filesystem;

std::optional<std::string> leer_texto(const fs::path& ruta) {
    std::FILE* f = std::fopen(ruta.c_str(), "rb");
    if (!f) return std::nullopt;
    // Read in one piece at the size the file has now: growing the text chunk by chunk costs
    // a hundred times more on files of tens of megabytes (the results file). A file that
    // grows meanwhile is read on to its end.
    std::string out;
    std::error_code ec;
    const auto tam = fs::file_size(ruta, ec);
    if (!ec && tam > 0) {
        out.resize(static_cast<std::size_t>(tam));
        out.resize(std::fread(out.data(), 1, out.size(), f));
    }
    char buf[1 << 16];
    std::size_t n;
    while (!std::ferror(f) && (n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error) return std::nullopt;
    return out;
}

fs::path nombre_temporal(const fs::path& destino) {
    static std::atomic<unsigned long> contador{0};
    static const unsigned long sal = std::random_device{}();
    auto n = contador.fetch_add(1);
    fs::path tmp = destino;
    tmp += "." + std::to_string(pid_actual()) + "." + std::to_string(sal % 100000) + "." + std::to_string(n) +
           ".tmp";
    return tmp;
}

void escribir_atomico(const fs::path& destino, std::string_view contenido) {
    fs::path tmp = nombre_temporal(destino);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw ErrorArchivo("no se puede escribir " + tmp.string() + ": " + std::strerror(errno));
    bool ok = std::fwrite(contenido.data(), 1, contenido.size(), f) == contenido.size();
    ok = (std::fflush(f) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw ErrorArchivo("no se pudo escribir " + destino.string());
    }
    std::error_code ec;
    fs::rename(tmp, destino, ec);
    if (ec) {
        std::error_code ec2;
        fs::remove(tmp, ec2);
        throw ErrorArchivo("no se pudo reemplazar " + destino.string() + ": " + ec.message());
    }
}

void anexar(const fs::path& ruta, std::string_view contenido) {
    std::FILE* f = std::fopen(ruta.c_str(), "ab");
    if (!f) throw ErrorArchivo("no se puede abrir " + ruta.string() + ": " + std::strerror(errno));
    bool ok = std::fwrite(contenido.data(), 1, contenido.size(), f) == contenido.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) throw ErrorArchivo("no se pudo escribir en " + ruta.string());
}

std::optional<Huella> huella(const std::filesystem::path& ruta) {
#ifdef _WIN32
    std::error_code e;
    const auto tam = std::filesystem::file_size(ruta, e);
    if (e) return std::nullopt;
    const auto t = std::filesystem::last_write_time(ruta, e);
    if (e) return std::nullopt;
    return Huella{tam, static_cast<std::int64_t>(t.time_since_epoch().count()), 0};
#else
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
    return Huella{static_cast<std::uintmax_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  static_cast<std::uint64_t>(st.st_ino)};
#endif
}

}  // namespace comun
