#pragma once
// What the server's socket tests share: the test frame (routes, token, recorded actions and
// uploads) and plain socket helpers on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "server/http.hpp"

namespace servidor::prueba_http {

inline constexpr int P = 8710;
inline const std::string TOK = "0123456789abcdef0123456789abcdef";

inline Respuesta eco(const Peticion& p) { return {200, "text/plain", p.camino + "|" + p.param("id", "defecto") + "|" + p.param("q")}; }

inline const std::array<Ruta, 3> RUTAS_PRUEBA{{
    {"/", false, eco},
    {"/api/estado", false, eco},
    {"/api/detalle", true, eco},
}};

struct Prueba : ::testing::Test {
    Marco m;
    std::vector<Json> acciones;
    std::vector<std::string> importados;
    bool leido = false;
    const std::filesystem::path subidas =
        std::filesystem::temp_directory_path() / ("orvanta-subidas-" + std::to_string(::getpid()));
    ~Prueba() override { std::filesystem::remove_all(subidas); }
    // Whether no upload is left in the uploads folder.
    bool sin_subidas() const {
        std::error_code ec;
        return std::filesystem::is_empty(subidas, ec) || !std::filesystem::exists(subidas);
    }
    Prueba() {
        std::filesystem::remove_all(subidas);
        m.carpeta_subidas = subidas;
        m.puerto = P;
        m.token = TOK;
        m.rutas = RUTAS_PRUEBA;
        m.accion = [this](const Json& d) {
            acciones.push_back(d);
            return Resultado{false, "Acción desconocida."};
        };
        m.importar = [this](std::string_view t, const std::string& c, const std::string& s, const std::string& v,
                            const std::string& z) {
            importados = {std::string(t), c, s, v, z};
            if (t == "lanza") throw comun::ErrorValor(std::string(300, 'x'));
            return Resultado{true, "ok"};
        };
    }
    Respuesta pedir(std::string metodo, std::string objetivo, std::optional<std::string> host,
                    std::optional<std::string> token = std::nullopt, std::string cuerpo = {},
                    std::optional<std::string> longitud = std::nullopt) {
        if (!longitud && metodo == "POST") longitud = std::to_string(cuerpo.size());
        Entrada e{metodo, objetivo, host, token, longitud};
        return atender(e, m, [&, cuerpo](std::size_t n) {
            leido = true;
            return cuerpo.substr(0, n + 1);
        });
    }
};

inline const std::string HOST = "127.0.0.1:8710";

// Sends `peticion` as it stands and returns everything the server answers before closing.
inline std::string crudo_http(int puerto, const std::string& peticion) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    timeval t{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    // The write side stays open, as a browser's does: the library takes a client's end of
    // stream before the answer for the client giving up.
    (void)::write(fd, peticion.data(), peticion.size());
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

// A socket to 127.0.0.1:puerto. `espera`: how long the handshake may take before the call
// returns anyway (it goes on by itself), so a server whose listen queue is full does not hold
// the test up. `desde`: the local address to connect from (any of 127.0.0.0/8).
inline int conectar(int puerto, std::chrono::milliseconds espera = std::chrono::seconds(3),
                    in_addr_t desde = INADDR_ANY) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval t{static_cast<time_t>(espera.count() / 1000), static_cast<suseconds_t>(espera.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (desde != INADDR_ANY) {
        a.sin_addr.s_addr = htonl(desde);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Whether the server ends the connection on `fd` (end of stream or reset) within `limite`.
inline bool cerrada_antes(int fd, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    for (;;) {
        auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        if (queda.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(queda.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
    }
}

// How much longer than on an idle machine a timed step may take: the load per core, read
// before the test's own work starts (it would count otherwise), 1 to 4, as the browser walks
// read it.
inline double carga_de_la_maquina() {
    double uno = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &uno) != 1) uno = 0;
        std::fclose(f);
    }
    const double nucleos = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(uno / nucleos, 1.0, 4.0);
}

// `segundos` on an idle machine, grown by the load read before the test started.
inline std::chrono::milliseconds con_carga(double segundos, double carga) {
    return std::chrono::milliseconds(static_cast<long long>(segundos * carga * 1000));
}

template <class F>
bool hasta(F&& condicion, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The test's frame served on a free port (replies check the Host of port P, as HOST gives).
struct EnMarcha {
    Servidor s;
    int puerto;
    std::thread hilo;
    explicit EnMarcha(const Marco& m) : s(m), puerto(s.enlazar(0)), hilo([this] { s.servir(); }) {}
    ~EnMarcha() {
        s.parar();
        hilo.join();
    }
};

// Everything the server answers on `fd` until it closes, at most `limite`.
inline std::string respuesta(int fd, std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    std::string out;
    char buf[4096];
    for (;;) {
        auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (queda.count() <= 0 || ::poll(&p, 1, static_cast<int>(queda.count())) <= 0) return out;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

inline bool enviar_todo(int fd, std::string_view datos) {
    while (!datos.empty()) {
        ssize_t n = ::send(fd, datos.data(), datos.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        datos.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Resident memory of this process, in bytes.
inline std::size_t residente() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long total = 0, res = 0;
    if (f) {
        if (std::fscanf(f, "%lu %lu", &total, &res) != 2) res = 0;
        std::fclose(f);
    }
    return res * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace servidor::prueba_http
