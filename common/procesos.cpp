#include "common/procesos.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "common/archivos_propios.hpp"
#include "common/errores.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/locking.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/sysctl.h>
#else
#include <fstream>
#include <sstream>
#endif
extern char** environ;

namespace {

// The caller's environment for a task. Tasks build and drop whole-series buffers by the
// thousand: on glibc their allocator is asked to back its heap with large pages, which saves
// most of the page faults of that churn. A setting the user made is left alone.
// `padre`, when not empty, is the "ORVANTA_PADRE=<pid>" entry of a tied child; an inherited
// one is dropped either way.
std::vector<char*> entorno_de_tarea(std::string& padre) {
    std::vector<char*> r;
    bool hay = false;
    const std::string clave = std::string(comun::ENTORNO_PADRE) + "=";
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) == 0) hay = true;
        if (std::strncmp(*e, clave.c_str(), clave.size()) == 0) continue;
        r.push_back(*e);
    }
#if defined(__GLIBC__)
    static char paginas[] = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
    if (!hay) r.push_back(paginas);
#endif
    if (!padre.empty()) r.push_back(padre.data());
    r.push_back(nullptr);
    return r;
}

}  // namespace
#endif

namespace comun {

namespace fs = std::filesystem;

namespace {

// The parent number a tied child was given, taken out of the environment.
std::optional<long long> padre_pedido() {
    const char* valor = std::getenv(ENTORNO_PADRE);
    if (!valor) return std::nullopt;
    const std::string texto = valor;
#ifdef _WIN32
    _putenv_s(ENTORNO_PADRE, "");
#else
    ::unsetenv(ENTORNO_PADRE);
#endif
    long long n = 0;
    auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    if (texto.empty() || error != std::errc() || fin != texto.data() + texto.size() || n <= 1) return std::nullopt;
    return n;
}

}  // namespace

Proceso::Proceso(Proceso&& otro) noexcept
    : pid_(std::exchange(otro.pid_, 0)), manejador_(std::exchange(otro.manejador_, nullptr)) {}

Proceso& Proceso::operator=(Proceso&& otro) noexcept {
    // What this object held goes with the temporary, whose destructor releases it; this one
    // stays alive throughout (a self-move gives its own values back).
    Proceso previo(std::move(otro));
    std::swap(pid_, previo.pid_);
    std::swap(manejador_, previo.manejador_);
    return *this;
}

#ifdef _WIN32

namespace {

std::wstring ancho(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Quotes one argument so that the child's C runtime splits it back unchanged.
std::wstring citar(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring r = L"\"";
    for (auto it = arg.begin();; ++it) {
        std::size_t barras = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++barras;
        }
        if (it == arg.end()) {
            r.append(barras * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            r.append(barras * 2 + 1, L'\\');
        } else {
            r.append(barras, L'\\');
        }
        r.push_back(*it);
    }
    r.push_back(L'"');
    return r;
}

HANDLE abrir_nulo() {
    SECURITY_ATTRIBUTES sa{static_cast<DWORD>(sizeof(sa)), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts `linea` with exactly the given handles inherited; returns the process information.
PROCESS_INFORMATION crear_proceso(const std::wstring& programa, std::wstring linea, const wchar_t* carpeta,
                                  HANDLE entrada, HANDLE salida, DWORD banderas, wchar_t* entorno = nullptr) {
    HANDLE heredados[2] = {entrada, salida};
    DWORD cuantos = entrada == salida ? 1 : 2;
    SIZE_T largo = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &largo);
    std::vector<unsigned char> memoria(largo);
    auto* lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());
    if (!InitializeProcThreadAttributeList(lista, 1, 0, &largo))
        throw Error("no se puede preparar el proceso: error " + std::to_string(GetLastError()));
    UpdateProcThreadAttribute(lista, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heredados, cuantos * sizeof(HANDLE),
                              nullptr, nullptr);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = entrada;
    si.StartupInfo.hStdOutput = salida;
    si.StartupInfo.hStdError = salida;
    si.lpAttributeList = lista;
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, TRUE,
                             banderas | EXTENDED_STARTUPINFO_PRESENT | (entorno ? CREATE_UNICODE_ENVIRONMENT : 0),
                             entorno, carpeta, &si.StartupInfo, &pi);
    DWORD error = GetLastError();
    DeleteProcThreadAttributeList(lista);
    if (!ok) throw Error("no se puede iniciar el proceso: error " + std::to_string(error));
    CloseHandle(pi.hThread);
    return pi;
}

// This process's environment as a block for a task, an inherited tie to a parent dropped and
// this process's own added when `ligado`.
std::wstring entorno_de_tarea(bool ligado) {
    const std::wstring clave = ancho(std::string(ENTORNO_PADRE) + "=");
    std::wstring r;
    wchar_t* todo = GetEnvironmentStringsW();
    for (const wchar_t* e = todo; e && *e; e += wcslen(e) + 1) {
        if (_wcsnicmp(e, clave.c_str(), clave.size()) == 0) continue;
        r.append(e);
        r.push_back(L'\0');
    }
    if (todo) FreeEnvironmentStringsW(todo);
    if (ligado) {
        r += clave + std::to_wstring(GetCurrentProcessId());
        r.push_back(L'\0');
    }
    r.push_back(L'\0');
    return r;
}

}  // namespace

Proceso::~Proceso() {
    if (manejador_) CloseHandle(static_cast<HANDLE>(manejador_));
    manejador_ = nullptr;
}

int Proceso::esperar() {
    if (!manejador_) return -1;
    HANDLE h = static_cast<HANDLE>(manejador_);
    WaitForSingleObject(h, INFINITE);
    DWORD codigo = 0;
    GetExitCodeProcess(h, &codigo);
    return static_cast<int>(codigo);
}

Proceso lanzar_separado(const std::vector<std::string>& argumentos, const fs::path& carpeta,
                        const SalidaProceso& salida, bool ligado) {
    if (argumentos.empty()) throw ErrorValor("falta el programa que iniciar");
    SECURITY_ATTRIBUTES sa{static_cast<DWORD>(sizeof(sa)), nullptr, TRUE};
    HANDLE destino = INVALID_HANDLE_VALUE;
    if (!salida.registro.empty()) {
        destino = CreateFileW(salida.registro.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (destino == INVALID_HANDLE_VALUE)
            throw ErrorArchivo("no se puede abrir " + salida.registro.string() + ": error " +
                               std::to_string(GetLastError()));
    } else {
        HANDLE suyo = reinterpret_cast<HANDLE>(_get_osfhandle(salida.descriptor));
        if (suyo == INVALID_HANDLE_VALUE ||
            !DuplicateHandle(GetCurrentProcess(), suyo, GetCurrentProcess(), &destino, 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            throw ErrorArchivo("salida no válida para el proceso");
    }
    HANDLE nulo = abrir_nulo();
    std::wstring linea;
    for (const auto& a : argumentos) {
        if (!linea.empty()) linea += L' ';
        linea += citar(ancho(a));
    }
    PROCESS_INFORMATION pi{};
    try {
        std::wstring entorno = entorno_de_tarea(ligado);
        pi = crear_proceso(ancho(argumentos[0]), linea, carpeta.c_str(), nulo, destino,
                           CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, entorno.data());
    } catch (...) {
        CloseHandle(nulo);
        CloseHandle(destino);
        throw;
    }
    CloseHandle(nulo);
    CloseHandle(destino);
    return Proceso(static_cast<int>(pi.dwProcessId), pi.hProcess);
}

bool proceso_vivo(int pid) {
    if (pid <= 0) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    DWORD codigo = 0;
    GetExitCodeProcess(h, &codigo);
    CloseHandle(h);
    return codigo == STILL_ACTIVE;
}

std::optional<double> inicio_proceso(int pid) {
    if (pid <= 0) return std::nullopt;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return std::nullopt;
    FILETIME creacion, fin, nucleo, usuario;
    BOOL ok = GetProcessTimes(h, &creacion, &fin, &nucleo, &usuario);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    unsigned long long v =
        (static_cast<unsigned long long>(creacion.dwHighDateTime) << 32) | creacion.dwLowDateTime;
    // FILETIME counts 100 ns steps from 1601-01-01.
    return (static_cast<double>(v) - 116444736000000000.0) / 1e7;
}

bool lidera_grupo(int pid) { return pid > 0; }

// A folder in use cannot be deleted here: only the parent is watched.
void vigilar_tarea() {
    auto padre = padre_pedido();
    if (!padre) return;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(*padre));
    if (!h) TerminateProcess(GetCurrentProcess(), 1);
    std::thread([h] {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
        TerminateProcess(GetCurrentProcess(), 1);
    }).detach();
}

// Ended processes leave nothing behind here.
void recoger_hijos() {}

bool terminar_tarea(int pid) {
    if (pid <= 4 || static_cast<DWORD>(pid) == GetCurrentProcessId()) return false;
    wchar_t sistema[MAX_PATH];
    UINT n = GetSystemDirectoryW(sistema, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return true;
    std::wstring programa = std::wstring(sistema, n) + L"\\taskkill.exe";
    std::wstring linea = L"taskkill.exe /PID " + std::to_wstring(pid) + L" /T /F";
    HANDLE nulo = abrir_nulo();
    try {
        PROCESS_INFORMATION pi = crear_proceso(programa, linea, nullptr, nulo, nulo, CREATE_NO_WINDOW);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
    } catch (const Error&) {
        // Failures of the stop itself are ignored, as on other systems.
    }
    CloseHandle(nulo);
    return true;
}

void bajar_prioridad() { SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS); }

CerrojoArchivo::CerrojoArchivo(const fs::path& archivo, bool esperar) {
    if (_wsopen_s(&fd_, archivo.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0)
        throw ErrorArchivo("no se puede abrir " + archivo.string() + ": " + std::strerror(errno));
    _lseek(fd_, 0, SEEK_SET);
    if (!esperar) {
        if (_locking(fd_, _LK_NBLCK, 1) == 0) return;
        _close(fd_);
        fd_ = -1;
        return;
    }
    // _LK_LOCK itself retries for a while; a failure is never final.
    for (;;) {
        _lseek(fd_, 0, SEEK_SET);
        if (_locking(fd_, _LK_LOCK, 1) == 0) return;
        Sleep(50);
    }
}

CerrojoArchivo::~CerrojoArchivo() {
    if (fd_ < 0) return;
    _lseek(fd_, 0, SEEK_SET);
    _locking(fd_, _LK_UNLCK, 1);
    _close(fd_);
}

#else  // POSIX

namespace {

struct Estado {
    char letra = '?';
    unsigned long long inicio_ticks = 0;
};

#ifndef __APPLE__
// /proc/<pid>/stat: the name may hold spaces and parentheses, so fields are counted after
// its last ')'.
std::optional<Estado> leer_estado(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    if (!f) return std::nullopt;
    std::string linea;
    std::getline(f, linea);
    auto cierre = linea.rfind(')');
    if (cierre == std::string::npos) return std::nullopt;
    std::istringstream campos(linea.substr(cierre + 1));
    Estado e;
    std::string campo;
    // Field 3 is the state, field 22 the start time in clock ticks since boot.
    for (int n = 3; n <= 22 && (campos >> campo); ++n) {
        if (n == 3) e.letra = campo.empty() ? '?' : campo[0];
        if (n == 22) {
            e.inicio_ticks = std::stoull(campo);
            return e;
        }
    }
    return std::nullopt;
}
#else
std::optional<kinfo_proc> leer_kinfo(int pid) {
    int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
    kinfo_proc info{};
    size_t largo = sizeof(info);
    if (sysctl(mib, 4, &info, &largo, nullptr, 0) != 0 || largo == 0) return std::nullopt;
    return info;
}
#endif

bool es_zombi(int pid) {
#ifdef __APPLE__
    auto info = leer_kinfo(pid);
    return info && info->kp_proc.p_stat == SZOMB;
#else
    auto e = leer_estado(pid);
    return e && (e->letra == 'Z' || e->letra == 'X');
#endif
}

// A descriptor that is none of 0, 1, 2 and closes on exec in this process.
int descriptor_alto(int fd) {
    int alto = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    if (alto < 0) throw ErrorArchivo(std::string("salida no válida para el proceso: ") + std::strerror(error));
    return alto;
}

}  // namespace

Proceso::~Proceso() = default;

int Proceso::esperar() {
    if (pid_ <= 0) return -1;
    int estado = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &estado, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return -1;
    if (WIFEXITED(estado)) return WEXITSTATUS(estado);
    if (WIFSIGNALED(estado)) return 128 + WTERMSIG(estado);
    return -1;
}

Proceso lanzar_separado(const std::vector<std::string>& argumentos, const fs::path& carpeta,
                        const SalidaProceso& salida, bool ligado) {
    if (argumentos.empty()) throw ErrorValor("falta el programa que iniciar");
    int fd;
    if (!salida.registro.empty()) {
        const int abierto = abrir_para_anexar(salida.registro);
        // dup2 onto the same number would keep close-on-exec set, so stay above 2.
        try {
            fd = descriptor_alto(abierto);
        } catch (...) {
            ::close(abierto);
            throw;
        }
        ::close(abierto);
    } else {
        fd = descriptor_alto(salida.descriptor);
    }

    std::vector<char*> argv;
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acciones;
    posix_spawnattr_t atributos;
    posix_spawn_file_actions_init(&acciones);
    posix_spawnattr_init(&atributos);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, fd, 1);
    posix_spawn_file_actions_adddup2(&acciones, fd, 2);
    // A detached task must not keep the caller's sockets or files open.
#ifdef __APPLE__
    short banderas = POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    short banderas = 0;
#endif
    posix_spawn_file_actions_addchdir_np(&acciones, carpeta.c_str());
    // Signals ignored or blocked here (a server may block some) must not reach the task.
    sigset_t por_defecto, mascara;
    sigfillset(&por_defecto);
    sigdelset(&por_defecto, SIGKILL);
    sigdelset(&por_defecto, SIGSTOP);
    sigemptyset(&mascara);
    posix_spawnattr_setsigdefault(&atributos, &por_defecto);
    posix_spawnattr_setsigmask(&atributos, &mascara);
    posix_spawnattr_setflags(&atributos, banderas | POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                             POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    std::string padre = ligado ? std::string(ENTORNO_PADRE) + "=" + std::to_string(::getpid()) : std::string();
    const std::vector<char*> envp = entorno_de_tarea(padre);
    int r = ::posix_spawn(&pid, argv[0], &acciones, &atributos, argv.data(), const_cast<char* const*>(envp.data()));
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&atributos);
    ::close(fd);
    if (r != 0) throw Error("no se puede iniciar " + argumentos[0] + ": " + std::strerror(r));
    return Proceso(static_cast<int>(pid), nullptr);
}

namespace {

// Whether this process's working folder has been deleted: a removed folder keeps no links.
// A folder this process may no longer look into is not taken for gone.
bool carpeta_borrada() {
    struct stat st {};
    if (::stat(".", &st) != 0) return errno == ENOENT || errno == ESTALE;
    return st.st_nlink == 0;
}

}  // namespace

void vigilar_tarea() {
    const auto padre = padre_pedido();
    const bool carpeta = ::getsid(0) == ::getpid();
    if (!padre && !carpeta) return;
    std::thread([padre, carpeta] {
        // A parent that died before this check already left this process to another one.
        while ((!padre || ::getppid() == *padre) && !(carpeta && carpeta_borrada()))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (lidera_grupo(::getpid()))
            ::killpg(::getpid(), SIGTERM);
        else
            ::kill(::getpid(), SIGTERM);
    }).detach();
}

void recoger_hijos() {
    int estado = 0;
    pid_t r;
    do r = ::waitpid(-1, &estado, WNOHANG);
    while (r > 0 || (r < 0 && errno == EINTR));
}

bool proceso_vivo(int pid) {
    if (pid <= 0) return false;
    int estado = 0;
    // An ended child of ours stays a zombie until reaped; reap it and call it ended.
    if (::waitpid(pid, &estado, WNOHANG) == pid) return false;
    if (::kill(pid, 0) != 0) {
        if (errno == ESRCH) return false;
        if (errno != EPERM) throw Error(std::string("no se puede consultar el proceso: ") + std::strerror(errno));
    }
    return !es_zombi(pid);
}

std::optional<double> inicio_proceso(int pid) {
    if (pid <= 0) return std::nullopt;
#ifdef __APPLE__
    auto info = leer_kinfo(pid);
    if (!info) return std::nullopt;
    const timeval& t = info->kp_proc.p_starttime;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
#else
    auto e = leer_estado(pid);
    if (!e) return std::nullopt;
    long hz = ::sysconf(_SC_CLK_TCK);
    timespec pared{}, arranque{};
    ::clock_gettime(CLOCK_REALTIME, &pared);
    ::clock_gettime(CLOCK_BOOTTIME, &arranque);
    double encendido = (static_cast<double>(pared.tv_sec) + static_cast<double>(pared.tv_nsec) / 1e9) -
                       (static_cast<double>(arranque.tv_sec) + static_cast<double>(arranque.tv_nsec) / 1e9);
    return encendido + static_cast<double>(e->inicio_ticks) / static_cast<double>(hz);
#endif
}

bool lidera_grupo(int pid) { return pid > 0 && ::getpgid(pid) == pid; }

bool terminar_tarea(int pid) {
    if (pid <= 1 || pid == ::getpid()) return false;
    if (lidera_grupo(pid)) {
        if (pid == ::getpgrp()) return false;
        ::killpg(pid, SIGTERM);
        return true;
    }
    // Not a group leader (a process that registered itself): its group belongs to someone
    // else, possibly to us, so only the process itself is signalled.
    ::kill(pid, SIGTERM);
    return true;
}

void bajar_prioridad() {
    // Without the right to change it the task just runs at the priority it has.
    [[maybe_unused]] int r = ::nice(10);
}

CerrojoArchivo::CerrojoArchivo(const fs::path& archivo, bool esperar) {
    fd_ = ::open(archivo.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) throw ErrorArchivo("no se puede abrir " + archivo.string() + ": " + std::strerror(errno));
    int r;
    do {
        r = ::flock(fd_, esperar ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (!esperar && error == EWOULDBLOCK) return;
        throw ErrorArchivo("no se puede bloquear " + archivo.string() + ": " + std::strerror(error));
    }
}

CerrojoArchivo::~CerrojoArchivo() {
    if (fd_ < 0) return;
    // Closing frees the lock too, so a failed release cannot leave it held.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

#endif

CerrojoArchivo::CerrojoArchivo(CerrojoArchivo&& otro) noexcept : fd_(std::exchange(otro.fd_, -1)) {}

std::optional<CerrojoArchivo> CerrojoArchivo::intentar(const fs::path& archivo) {
    CerrojoArchivo c(archivo, false);
    if (c.fd_ < 0) return std::nullopt;
    return c;
}

}  // namespace comun
