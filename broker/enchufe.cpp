/*
 * A TCP socket to HOST whose waits all end at a deadline, on Winsock and on POSIX systems. The
 * first part gives both platforms the same small set of functions, so the Enchufe methods below
 * are written once. The socket is non-blocking: each operation is attempted, and esperar polls
 * until the socket is ready or `hasta` passes. An Enchufe is the only owner of its handle, with -1
 * meaning closed. abrir must come first, since enviar and leer throw on a closed one.
 */
#include "broker/enchufe.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "broker/mensajes.hpp"
#include "broker/modulo.hpp"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace corredor {

namespace {

#if defined(_WIN32)
using Nativo = SOCKET;
constexpr Nativo NINGUNO = INVALID_SOCKET;
int ultimo_error() { return WSAGetLastError(); }
bool en_curso(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
bool rechazada(int e) { return e == WSAECONNREFUSED; }
// These errors mean "not now" or "interrupted", not that the connection is broken, so the callers
// try again.
bool reintentar(int e) { return e == WSAEWOULDBLOCK || e == WSAEINTR; }
void cerrar_nativo(Nativo s) { ::closesocket(s); }
int esperar_nativo(WSAPOLLFD* p, int ms) { return ::WSAPoll(p, 1, ms); }
using Sondeo = WSAPOLLFD;
std::string texto_error(int e) { return "error " + std::to_string(e); }
void arrancar_red() {
    // Winsock needs one start per process before any socket.
    static const bool listo = [] {
        WSADATA datos;
        return ::WSAStartup(MAKEWORD(2, 2), &datos) == 0;
    }();
    if (!listo) throw ErrorCorredor(mensajes::fallo_de_red("WSAStartup"));
}
bool sin_bloqueo(Nativo s) {
    u_long si = 1;
    return ::ioctlsocket(s, FIONBIO, &si) == 0;
}
int enviar_nativo(Nativo s, const char* p, std::size_t n) {
    return ::send(s, p, static_cast<int>(n), 0);
}
#else
using Nativo = int;
constexpr Nativo NINGUNO = -1;
int ultimo_error() { return errno; }
bool en_curso(int e) { return e == EINPROGRESS; }
bool rechazada(int e) { return e == ECONNREFUSED; }
bool reintentar(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }
void cerrar_nativo(Nativo s) { ::close(s); }
int esperar_nativo(pollfd* p, int ms) { return ::poll(p, 1, ms); }
using Sondeo = pollfd;
std::string texto_error(int e) { return std::strerror(e); }
void arrancar_red() {}
bool sin_bloqueo(Nativo s) {
    // The flags are read first so that setting O_NONBLOCK keeps the others.
    const int f = ::fcntl(s, F_GETFL, 0);
    return f >= 0 && ::fcntl(s, F_SETFL, f | O_NONBLOCK) == 0;
}
ssize_t enviar_nativo(Nativo s, const char* p, std::size_t n) {
#if defined(MSG_NOSIGNAL)
    // A peer that closed must give an error here, not a SIGPIPE that ends the task.
    return ::send(s, p, n, MSG_NOSIGNAL);
#else
    return ::send(s, p, n, 0);
#endif
}
#endif

Nativo nativo(std::intptr_t s) { return static_cast<Nativo>(s); }

// Milliseconds left until `hasta`, at least 0, rounded up so a wait never ends early.
int restante_ms(Instante hasta) {
    const auto falta = std::chrono::ceil<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now());
    if (falta.count() <= 0) return 0;
    return falta.count() > 1000000 ? 1000000 : static_cast<int>(falta.count());
}

// Waits for `eventos` on s until `hasta`: true when they came.
bool esperar(Nativo s, short eventos, Instante hasta) {
    for (;;) {
        Sondeo p{};
        p.fd = s;
        p.events = eventos;
        // The time left is worked out again on each turn, so an interrupted wait does not extend
        // the deadline. Once `hasta` has passed the wait is 0 ms, which still reports what is
        // ready at that moment.
        const int r = esperar_nativo(&p, restante_ms(hasta));
        // Poll also returns a positive count for an error or a hang-up, so true means only that
        // the next socket call has something to tell.
        if (r > 0) return true;
        if (r == 0) return false;
        const int e = ultimo_error();
        if (!reintentar(e)) throw ErrorCorredor(mensajes::fallo_de_red(texto_error(e)));
    }
}

}  // namespace

Enchufe::~Enchufe() { cerrar(); }

// The source is left at -1, so its destructor does not close the handle that moved here.
Enchufe::Enchufe(Enchufe&& otro) noexcept : s_(std::exchange(otro.s_, -1)) {}

Enchufe& Enchufe::operator=(Enchufe&& otro) noexcept {
    // Without this test, assigning an object to itself would close its own socket.
    if (this != &otro) {
        cerrar();
        s_ = std::exchange(otro.s_, -1);
    }
    return *this;
}

bool Enchufe::abierto() const noexcept { return s_ != -1; }

void Enchufe::cerrar() noexcept {
    if (s_ == -1) return;
    cerrar_nativo(nativo(s_));
    s_ = -1;
}

Enchufe Enchufe::abrir(int puerto, Instante hasta, std::int64_t limite_ms) {
    arrancar_red();
    const Nativo s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == NINGUNO) throw ErrorCorredor(mensajes::no_conecta(puerto, texto_error(ultimo_error())));
    // From here `e` owns the socket, so each throw below closes it through the destructor.
    Enchufe e;
    e.s_ = static_cast<std::intptr_t>(s);
    if (!sin_bloqueo(s)) throw ErrorCorredor(mensajes::no_conecta(puerto, texto_error(ultimo_error())));
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(static_cast<std::uint16_t>(puerto));
    ::inet_pton(AF_INET, HOST, &d.sin_addr);
    // On a non-blocking socket connect normally fails at once with an "in progress" error; the
    // attempt goes on and its result is collected below.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&d), sizeof d) != 0) {
        const int error = ultimo_error();
        if (rechazada(error)) throw ErrorCorredor(mensajes::nadie_escucha(puerto));
        if (!en_curso(error)) throw ErrorCorredor(mensajes::no_conecta(puerto, texto_error(error)));
        // `hasta` alone bounds the wait; `limite_ms` only goes into the message.
        if (!esperar(s, POLLOUT, hasta))
            throw ErrorCorredor(mensajes::sin_respuesta_conexion(puerto, limite_ms));
        // A socket becomes writable when the attempt ends, whether it succeeded or failed;
        // SO_ERROR tells which, with 0 for success.
        int fallo = 0;
        socklen_t largo = sizeof fallo;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&fallo), &largo);
        if (rechazada(fallo)) throw ErrorCorredor(mensajes::nadie_escucha(puerto));
        if (fallo != 0) throw ErrorCorredor(mensajes::no_conecta(puerto, texto_error(fallo)));
    }
#if defined(SO_NOSIGPIPE)
    const int si = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &si, sizeof si);
#endif
    // Requests are small and each waits for its answer: send them at once.
    const int uno = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&uno), sizeof uno);
    return e;
}

void Enchufe::enviar(std::string_view bytes, Instante hasta) {
    if (!abierto()) throw ErrorCorredor(mensajes::sin_conexion());
    while (!bytes.empty()) {
        // send may take only part of the bytes: if it takes 5 of 12, the next turn sends the other
        // 7.
        const auto n = enviar_nativo(nativo(s_), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        const int e = ultimo_error();
        if (n < 0 && reintentar(e)) {
            if (esperar(nativo(s_), POLLOUT, hasta)) continue;
            // Part of the message may already have left, and anything sent later would be read as
            // its continuation, so the connection cannot be used again.
            cerrar();
            throw ErrorCorredor(mensajes::fallo_de_red("el terminal no recibe"));
        }
        cerrar();
        throw ErrorCorredor(mensajes::fallo_de_red(texto_error(e)));
    }
}

// Appends what one recv returns, at most 16384 bytes, and keeps what `destino` already held. TCP
// keeps no message limits, so the caller must find the frames itself. Neither the end of the
// stream nor an error closes the socket here.
Enchufe::Lectura Enchufe::leer(std::string& destino, Instante hasta) {
    if (!abierto()) throw ErrorCorredor(mensajes::sin_conexion());
    for (;;) {
        if (!esperar(nativo(s_), POLLIN, hasta)) return Lectura::tiempo;
        char bloque[16384];
        const auto n = ::recv(nativo(s_), bloque, sizeof bloque, 0);
        if (n > 0) {
            destino.append(bloque, static_cast<std::size_t>(n));
            return Lectura::datos;
        }
        if (n == 0) return Lectura::fin;
        const int e = ultimo_error();
        // The socket can turn out to have nothing to read after all; the wait then resumes with
        // the same deadline.
        if (reintentar(e)) continue;
        throw ErrorCorredor(mensajes::fallo_de_red(texto_error(e)));
    }
}

}  // namespace corredor
