/*
 * Picks at compile time the Windows or POSIX call that answers each question about the host, and
 * gives both the same result type and units. The functions share no variables and need no order of
 * calls. Two lean on others here: the home folder is read through entorno, and carpeta_de falls
 * back on ruta_ejecutable.
 */
#include "common/plataforma.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <dlfcn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pwd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace comun {

namespace fs = std::filesystem;

Sistema sistema_actual() {
#if defined(_WIN32)
    return Sistema::windows;
#elif defined(__APPLE__)
    return Sistema::macos;
#else
    return Sistema::linux;
#endif
}

std::optional<std::string> entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    // A variable set to empty text still counts as present, so carpeta_personal tests for
    // emptiness itself.
    if (!v) return std::nullopt;
    return std::string(v);
}

void fijar_entorno(const char* nombre, const std::string& valor) {
#ifdef _WIN32
    _putenv_s(nombre, valor.c_str());
#else
    ::setenv(nombre, valor.c_str(), 1);
#endif
}

fs::path carpeta_personal() {
#ifdef _WIN32
    if (auto p = entorno("USERPROFILE"); p && !p->empty()) return *p;
    auto d = entorno("HOMEDRIVE"), h = entorno("HOMEPATH");
    // Each variable holds only part of the path, such as "C:" and "\Users\ana", so both must
    // exist.
    if (d && h) return *d + *h;
    return ".";
#else
    if (auto h = entorno("HOME"); h && !h->empty()) return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
#endif
}

fs::path ruta_ejecutable() {
#ifdef _WIN32
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return fs::path(std::wstring(buf, n));
#else
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return p;
    return fs::path();
#endif
}

fs::path carpeta_de(const void* direccion) {
#ifdef _WIN32
    HMODULE modulo = nullptr;
    // The first flag makes the call read the pointer as an address instead of a module name; the
    // second leaves the reference count alone, so no FreeLibrary is owed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(direccion), &modulo);
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(modulo, buf, MAX_PATH);
    return fs::path(std::wstring(buf, n)).parent_path();
#else
    Dl_info info{};
    if (::dladdr(direccion, &info) && info.dli_fname) {
        std::error_code ec;
        // Resolves links and relative names, giving the folder of the real file.
        auto p = fs::canonical(info.dli_fname, ec);
        if (!ec) return p.parent_path();
    }
    return ruta_ejecutable().parent_path();
#endif
}

int pid_actual() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

void paginas_grandes(const void* datos, std::size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t PAGINA = 2 << 20;
    const auto ini = reinterpret_cast<std::uintptr_t>(datos);
    // Rounds the start up and the end down to 2 MiB: a buffer from 3 to 9 MiB gives 4 to 8, while
    // one from 3 to 4.5 MiB gives 4 to 4 and is skipped.
    const auto a = (ini + PAGINA - 1) & ~(PAGINA - 1), b = (ini + bytes) & ~(PAGINA - 1);
    if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
#else
    (void)datos;
    (void)bytes;
#endif
}

std::string hora_local_texto(std::time_t segundos, const char* formato) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &segundos);
#else
    localtime_r(&segundos, &local);
#endif
    char texto[64];
    // Text that does not fit in the 64 bytes makes strftime return 0, so the result is empty.
    std::size_t n = std::strftime(texto, sizeof texto, formato, &local);
    return std::string(texto, n);
}

double reloj_pared() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double reloj_monotono() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double tiempo_cpu() {
#ifdef _WIN32
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    // Joins the two 32-bit halves into one count of 100 ns steps; 15,000,000 of them divided by
    // 1e7 give 1.5 seconds.
    auto a = [](FILETIME f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return static_cast<double>(a(k) + a(u)) / 1e7;
#else
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
#endif
}

void retener_memoria_liberada() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Free memory at the top of the heap stays mapped for reuse until it exceeds 512 MiB.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

}  // namespace comun
