#include "common/archivos.hpp"
#include "common/archivos_propios.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "common/procesos.hpp"

namespace comun {

namespace fs = std::filesystem;

namespace {

// The rest of an open file, closed on the way; nothing on a read error.
std::optional<std::string> leer_abierto(std::FILE* f, const fs::path& ruta) {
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

std::string texto_error(const fs::path& ruta, int error) {
    std::error_code ec;
    if (error == ELOOP || fs::is_symlink(ruta, ec))
        return ruta.string() + " es un enlace simbólico: Orvanta no escribe a través de él";
    return "no se puede abrir " + ruta.string() + ": " + motivo(error);
}

}  // namespace

std::optional<std::string> leer_texto(const fs::path& ruta) {
    std::FILE* f = std::fopen(ruta.c_str(), "rb");
    if (!f) return std::nullopt;
    return leer_abierto(f, ruta);
}

std::optional<std::string> leer_propio(const fs::path& ruta) {
#ifdef _WIN32
    std::error_code ec;
    if (fs::is_symlink(ruta, ec)) return std::nullopt;
    return leer_texto(ruta);
#else
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return std::nullopt;
    }
    return leer_abierto(f, ruta);
#endif
}

namespace {

// What the program's temporary names carry after the destination's name, so the start-up
// clean-up can tell them from any file a user named: "<name>.~orvanta.<pid>.<salt>.<n>.tmp", the
// salt eight lowercase hexadecimal digits, the numbers in decimal without leading zeros.
constexpr std::string_view MARCA_TEMPORAL = ".~orvanta.";
constexpr std::string_view FIN_TEMPORAL = ".tmp";
constexpr std::size_t CIFRAS_SAL = 8;

std::string sal_del_proceso() {
    static const char* hex = "0123456789abcdef";
    std::uint32_t v = std::random_device{}();
    std::string s(CIFRAS_SAL, '0');
    for (std::size_t i = CIFRAS_SAL; i-- > 0; v >>= 4) s[i] = hex[v & 15];
    return s;
}

// A descriptor for writing a file made now: exclusive, so never through a link; -1 and errno
// on failure.
int abrir_nuevo(const fs::path& ruta) {
#ifdef _WIN32
    int fd = -1;
    if (_wsopen_s(&fd, ruta.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0)
        return -1;
    return fd;
#else
    return ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
}

}  // namespace

fs::path nombre_temporal(const fs::path& destino) {
    static std::atomic<unsigned long> contador{0};
    static const std::string sal = sal_del_proceso();
    auto n = contador.fetch_add(1);
    fs::path tmp = destino;
    tmp += std::string(MARCA_TEMPORAL) + std::to_string(pid_actual()) + "." + sal + "." + std::to_string(n) +
           std::string(FIN_TEMPORAL);
    return tmp;
}

std::FILE* crear_nuevo(const fs::path& ruta) {
    const int fd = abrir_nuevo(ruta);
    if (fd < 0) return nullptr;
#ifdef _WIN32
    std::FILE* f = _fdopen(fd, "wb");
    const int error = errno;
    if (!f) _close(fd);
#else
    std::FILE* f = ::fdopen(fd, "wb");
    const int error = errno;
    if (!f) ::close(fd);
#endif
    errno = error;
    return f;
}

void escribir_atomico(const fs::path& destino, std::string_view contenido) {
    fs::path tmp = nombre_temporal(destino);
    std::FILE* f = crear_nuevo(tmp);
    // Named by the file the user knows: the temporary name means nothing to anyone.
    if (!f) throw ErrorArchivo("no se puede escribir " + destino.string() + ": " + motivo(errno));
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
        throw ErrorArchivo("no se pudo reemplazar " + destino.string() + ": " + motivo(ec));
    }
}

int abrir_para_anexar(const fs::path& ruta) {
#ifdef _WIN32
    std::error_code ec;
    if (fs::is_symlink(ruta, ec)) throw ErrorArchivo(texto_error(ruta, ELOOP));
    int fd = -1;
    if (_wsopen_s(&fd, ruta.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0)
        throw ErrorArchivo(texto_error(ruta, errno));
    return fd;
#else
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw ErrorArchivo(texto_error(ruta, errno));
    return fd;
#endif
}

void anexar(const fs::path& ruta, std::string_view contenido) {
    const int fd = abrir_para_anexar(ruta);
    bool ok = true;
    while (ok && !contenido.empty()) {
#ifdef _WIN32
        const auto n = _write(fd, contenido.data(), static_cast<unsigned>(std::min<std::size_t>(contenido.size(), INT_MAX)));
#else
        const auto n = ::write(fd, contenido.data(), contenido.size());
        if (n < 0 && errno == EINTR) continue;
#endif
        ok = n > 0;
        if (ok) contenido.remove_prefix(static_cast<std::size_t>(n));
    }
#ifdef _WIN32
    ok = (_close(fd) == 0) && ok;
#else
    ok = (::close(fd) == 0) && ok;
#endif
    if (!ok) throw ErrorArchivo("no se pudo escribir en " + ruta.string());
}

ArchivoNuevo::ArchivoNuevo(fs::path destino) : destino_(std::move(destino)), tmp_(nombre_temporal(destino_)) {
    fd_ = abrir_nuevo(tmp_);
    const int error = errno;
    if (fd_ < 0) throw ErrorArchivo("no se puede escribir " + destino_.string() + ": " + motivo(error));
}

ArchivoNuevo::~ArchivoNuevo() {
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
    if (!colocado_) {
        std::error_code ec;
        fs::remove(tmp_, ec);
    }
}

bool ArchivoNuevo::cabe(std::uintmax_t bytes) {
    if (bytes == 0) return true;
#ifdef _WIN32
    const bool ok = _chsize_s(fd_, static_cast<long long>(bytes)) == 0;
    const int error = errno;
    _chsize_s(fd_, 0);
    return ok || (error != ENOSPC && error != EFBIG);
#elif defined(__APPLE__)
    // No posix_fallocate there: the system cannot tell, so the room is taken to be there.
    return true;
#else
    int r;
    do {
        r = ::posix_fallocate(fd_, 0, static_cast<off_t>(bytes));
    } while (r == EINTR);
    // The room was only borrowed: the file is handed on empty.
    [[maybe_unused]] const int vacio = ::ftruncate(fd_, 0);
    return r != ENOSPC && r != EDQUOT && r != EFBIG;
#endif
}

void ArchivoNuevo::colocar() {
    std::error_code ec;
    fs::rename(tmp_, destino_, ec);
    if (ec) throw ErrorArchivo("no se pudo reemplazar " + destino_.string() + ": " + motivo(ec));
    colocado_ = true;
}

namespace {

// Slack between a process's start as the system reports it and a file's modification time:
// clock ticks and wall-clock corrections.
constexpr double HOLGURA_INICIO_S = 5.0;

// A decimal number as std::to_string writes it: digits, no leading zero.
std::optional<unsigned long long> decimal(std::string_view cifras) {
    if (cifras.empty() || cifras.size() > 19 || cifras.find_first_not_of("0123456789") != std::string_view::npos ||
        (cifras.size() > 1 && cifras[0] == '0'))
        return std::nullopt;
    return std::stoull(std::string(cifras));
}

// The process number in a name exactly as nombre_temporal makes it; nothing for any other name.
std::optional<int> pid_de_temporal(std::string_view nombre) {
    if (!nombre.ends_with(FIN_TEMPORAL)) return std::nullopt;
    nombre.remove_suffix(FIN_TEMPORAL.size());
    const auto marca = nombre.rfind(MARCA_TEMPORAL);
    if (marca == std::string_view::npos || marca == 0) return std::nullopt;
    std::string_view campos = nombre.substr(marca + MARCA_TEMPORAL.size());
    const auto p1 = campos.find('.');
    const auto p2 = p1 == std::string_view::npos ? p1 : campos.find('.', p1 + 1);
    if (p2 == std::string_view::npos) return std::nullopt;
    const auto pid = decimal(campos.substr(0, p1));
    const std::string_view sal = campos.substr(p1 + 1, p2 - p1 - 1);
    if (!pid || *pid == 0 || *pid > INT_MAX || !decimal(campos.substr(p2 + 1))) return std::nullopt;
    if (sal.size() != CIFRAS_SAL || sal.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return std::nullopt;
    return static_cast<int>(*pid);
}

// Last modification in seconds since 1970 of a file a writer made, without following a link:
// nothing for anything but a regular file with one name (a hard link is someone else's doing).
std::optional<double> modificado_s(const fs::path& ruta) {
#ifdef _WIN32
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(ruta, ec)) || fs::hard_link_count(ruta, ec) != 1 || ec)
        return std::nullopt;
    const auto t = fs::last_write_time(ruta, ec);
    if (ec) return std::nullopt;
    const auto s = std::chrono::clock_cast<std::chrono::system_clock>(t);
    return std::chrono::duration<double>(s.time_since_epoch()).count();
#else
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
#endif
}

// Whether the process of that number may still be the one that wrote a file last modified at
// `modificado`: alive, and started no later than that (a number taken again by a later process
// is not the writer).
bool escritor_vivo(int pid, double modificado) {
    try {
        if (!proceso_vivo(pid)) return false;
    } catch (const std::exception&) {
        return true;
    }
    const auto inicio = inicio_proceso(pid);
    return !inicio || *inicio <= modificado + HOLGURA_INICIO_S;
}

}  // namespace

std::size_t borrar_temporales_huerfanos(const std::vector<fs::path>& carpetas) {
    std::size_t borrados = 0;
    for (const auto& carpeta : carpetas) {
        std::error_code ec;
        fs::directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& ruta = it->path();
            const auto pid = pid_de_temporal(ruta.filename().string());
            if (!pid) continue;
            const auto modificado = modificado_s(ruta);
            if (!modificado || escritor_vivo(*pid, *modificado)) continue;
            std::error_code e;
            if (fs::remove(ruta, e)) ++borrados;
        }
    }
    return borrados;
}

std::optional<Huella> huella(const std::filesystem::path& ruta) {
#ifdef _WIN32
    std::error_code e;
    const auto tam = std::filesystem::file_size(ruta, e);
    if (e) return std::nullopt;
    const auto t = std::filesystem::last_write_time(ruta, e);
    if (e) return std::nullopt;
    return Huella{tam, static_cast<std::int64_t>(t.time_since_epoch().count()), 0, 0};
#else
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
    return Huella{static_cast<std::uintmax_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
#endif
}

}  // namespace comun
