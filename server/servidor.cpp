// Module state, token, start-up and shut-down.
#include "server/servidor.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/archivos.hpp"
#include "common/archivos_propios.hpp"
#include "common/fallos.hpp"
#include "common/procesos.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/migracion.hpp"
#include "generator/banco/rellenar.hpp"
#include "common/formato.hpp"
#include "paths/rutas.hpp"
#include "server/origenes.hpp"
#include "server/textos.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace {

std::atomic<int> puerto_{rutas::PUERTO};
std::string token_;

std::mutex m_apagado;
std::condition_variable cv_apagado;
bool apagando = false;
// Set by iniciar, read by apagar (under m_apagado). A stop runs on a detached thread, which a
// process that ends normally does not wait for: the holder is never destroyed.
std::unique_ptr<Servidor>& http() {
    static auto* s = new std::unique_ptr<Servidor>;
    return *s;
}

std::string token_nuevo() {
    unsigned char b[16];
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::read(fd, b, sizeof b) != static_cast<ssize_t>(sizeof b)) {
        if (fd >= 0) ::close(fd);
        throw comun::ErrorArchivo("no se pudo leer /dev/urandom para el token");
    }
    ::close(fd);
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (auto c : b) {
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

void escribir_token(int fd, const std::string& t, const std::filesystem::path& ruta) {
    bool ok = ::write(fd, t.data(), t.size()) == static_cast<ssize_t>(t.size());
    ::close(fd);
    if (!ok) throw comun::ErrorArchivo("no se pudo escribir " + ruta.string());
}

void imprimir(const std::string& linea) {
    std::printf("%s\n", linea.c_str());
    std::fflush(stdout);
}

}  // namespace

void informar_fallo(const char* nombre) {
    std::fprintf(stderr, "%s: %s\n", nombre,
                 comun::cortar_utf8(comun::texto_fallo(std::current_exception()), 200).c_str());
    std::fflush(stderr);
}

void en_hilo(const char* nombre, std::function<void()> f) {
    std::thread([nombre, f = std::move(f)] {
        try {
            f();
        } catch (...) {
            informar_fallo(nombre);
        }
    }).detach();
}

std::string leer_o_crear_token(const std::filesystem::path& ruta) {
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        auto t = token_nuevo();
        escribir_token(fd, t, ruta);
        return t;
    }
    if (errno != EEXIST) throw comun::ErrorArchivo("no se pudo crear " + ruta.string() + ": " + std::strerror(errno));
    // Whoever planted a link here would choose the token, or have its target's mode changed.
    fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) throw comun::ErrorArchivo(comun::formato(textos::TOKEN_ENLACE, ruta.c_str()));
    if (fd < 0) throw comun::ErrorArchivo("no se pudo leer " + ruta.string());
    ::fchmod(fd, 0600);
    ::close(fd);
    const auto texto = comun::leer_propio(ruta);
    if (!texto) throw comun::ErrorArchivo("no se pudo leer " + ruta.string());
    const char* blancos = " \t\r\n\f\v";
    auto ini = texto->find_first_not_of(blancos);
    if (ini != std::string::npos) return texto->substr(ini, texto->find_last_not_of(blancos) + 1 - ini);
    fd = ::open(ruta.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw comun::ErrorArchivo("no se pudo escribir " + ruta.string());
    auto t = token_nuevo();
    escribir_token(fd, t, ruta);
    return t;
}

void preparar(int puerto) {
    {
        // Start-up begins here: a stop asked for from now on ends it, wherever it has got to.
        std::lock_guard l(m_apagado);
        apagando = false;
    }
    puerto_ = puerto;
    token_ = leer_o_crear_token(rutas::USUARIO() / ".token");
}

int PUERTO() { return puerto_; }
const std::string& TOKEN() { return token_; }

Tiempos& TIEMPOS() {
    static Tiempos t;
    return t;
}

Vecinos& VECINOS() {
    static Vecinos v;
    return v;
}

namespace {

// The neighbours the host has not given, by name; a host that lost a line fails at start, not
// at the first request that needs the missing piece.
std::string vecinos_ausentes() {
    const auto& v = VECINOS();
    const auto& o = ORIGENES();
    const std::pair<const char*, bool> vecinos[] = {
        {"catalogo", static_cast<bool>(v.catalogo)},      {"importar", static_cast<bool>(v.importar)},
        {"candidatas", static_cast<bool>(v.candidatas)},  {"listado", static_cast<bool>(v.listado)},
        {"exportar_ea", static_cast<bool>(v.exportar_ea)}, {"negativa_ea", static_cast<bool>(v.negativa_ea)},
        {"describir", static_cast<bool>(o.describir)},     {"importar_mt5", static_cast<bool>(o.importar)},
    };
    std::string faltan;
    for (const auto& [nombre, puesto] : vecinos)
        if (!puesto) faltan += (faltan.empty() ? "" : ", ") + std::string(nombre);
    return faltan;
}

// Every folder the program's writers put files in; a user's folders below them are not looked at.
std::vector<std::filesystem::path> carpetas_escritas() {
    // The Expert Advisor export writes into "mt5" inside the exports folder.
    return {rutas::USUARIO(),  rutas::MERCADOS(), rutas::MINUTOS(),  rutas::BANCO(),
            rutas::ROBUSTEZ(), rutas::FLUJOS(),   rutas::CARTERAS(), rutas::TAREAS(),
            rutas::REGISTROS(), generador::EXPORTADAS(), generador::EXPORTADAS() / "mt5"};
}

}  // namespace

Marco marco() {
    Marco m;
    m.puerto = PUERTO();
    m.token = TOKEN();
    m.rutas = RUTAS();
    m.accion = [](const Json& d) { return accion(d); };
    m.carpeta_subidas = rutas::MERCADOS();
    m.importar = [](std::string_view texto, const std::string& clase, const std::string& sim,
                    const std::string& velas, const std::string& zona) {
        auto r = VECINOS().importar(texto, clase, sim, velas, zona);
        if (r.ok) recargar_en_segundo_plano();
        return r;
    };
    return m;
}

void atender_senales() {
#ifndef _WIN32
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    sigaddset(&senales, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    std::thread([senales] {
        // A stop signal while one shutdown is under way waits for it; one after it shuts down
        // again, so a stop that came too early in start-up is not the last word.
        static std::atomic<bool> parando{false};
        for (;;) {
            int s = 0;
            if (::sigwait(&senales, &s) != 0) continue;
            if (s == SIGCHLD) {
                comun::recoger_hijos();
            } else if (!parando.exchange(true)) {
                en_hilo("apagar", [] {
                    apagar();
                    parando = false;
                });
            }
        }
    }).detach();
#endif
}

bool dormir(std::chrono::milliseconds tiempo) {
    std::unique_lock l(m_apagado);
    return !cv_apagado.wait_for(l, tiempo, [] { return apagando; });
}

void iniciar(int puerto) {
    if (const auto faltan = vecinos_ausentes(); !faltan.empty())
        throw ErrorServidor(comun::formato(textos::SIN_VECINOS, faltan.c_str()));
    puerto_ = puerto;
    {
        std::lock_guard l(m_apagado);
        if (apagando) return;
    }
    // Writes that a killed process left half done; those of a running task stay.
    comun::borrar_temporales_huerfanos(carpetas_escritas());
    try {
        int n = generador::migrar_banco_ciegas();
        if (n != 0) imprimir("banco: " + std::to_string(n) + " estrategias que ganaban a ciegas vuelven del archivo");
    } catch (...) {
        imprimir("migración del banco: " + comun::cortar_utf8(comun::texto_fallo(std::current_exception()), 200));
    }
    en_hilo("curvas", [] { generador::rellenar_curvas(); });
    en_hilo("mercados", [] { cargar_mercados(); });
    en_hilo("examinador", [] { examinador(); });

    auto s = std::make_unique<Servidor>(marco());
    if (s->enlazar(puerto) < 0) {
        // The background loops must not be left waiting on the shut-down signal: the process
        // ends next, and destroying a condition that a thread still waits on blocks the exit.
        {
            std::lock_guard l(m_apagado);
            apagando = true;
        }
        cv_apagado.notify_all();
        throw ErrorServidor("no se puede abrir el puerto " + std::to_string(puerto) + " en 127.0.0.1 (¿ya está en uso?)");
    }
    Servidor* activo = s.get();
    {
        std::lock_guard l(m_apagado);
        if (apagando) return;
        http() = std::move(s);
    }
    imprimir(std::string("Orvanta ") + rutas::VERSION + " en http://127.0.0.1:" + std::to_string(puerto) +
             " · datos en " + rutas::USUARIO().string());
    activo->servir();
}

void apagar() {
    std::this_thread::sleep_for(TIEMPOS().pausa_apagar);
    {
        // Loops stop first, so the examiner is not started again once the tasks are stopped.
        std::lock_guard l(m_apagado);
        apagando = true;
    }
    cv_apagado.notify_all();
    // An examiner start under way finishes, record written, before the records are read. A
    // failure here (the data folder gone, say) is reported and never keeps the server up.
    try {
        { auto examinador = cerrojo_tarea("examinador"); }
        tareas::parar_todas();
    } catch (...) {
        informar_fallo("apagar");
    }
    std::lock_guard l(m_apagado);
    if (auto& s = http()) s->parar();
}

}  // namespace servidor
