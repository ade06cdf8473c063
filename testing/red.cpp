#include "testing/red.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace prueba {

namespace {

// A socket bound to a port the system picks on 127.0.0.1, never listening; -1 when none.
int enlazado(int& puerto) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = 0;
    socklen_t largo = sizeof d;
    if (::bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&d), &largo) != 0) {
        ::close(s);
        return -1;
    }
    puerto = ntohs(d.sin_port);
    return s;
}

}  // namespace

int puerto_libre() {
    int puerto = 0;
    const int s = enlazado(puerto);
    if (s < 0) throw std::runtime_error("no free port");
    ::close(s);
    return puerto;
}

// Bound without SO_REUSEADDR and never listening: the system refuses every connection to it,
// and no other socket may bind the port, whatever options that one sets.
PuertoCerrado::PuertoCerrado() {
    fd_ = enlazado(puerto_);
    if (fd_ < 0) throw std::runtime_error("no free port");
}

PuertoCerrado::~PuertoCerrado() { ::close(fd_); }

std::string PuertoCerrado::base() const { return "http://127.0.0.1:" + std::to_string(puerto_); }

}  // namespace prueba
