#include "testing/red.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace prueba {

int puerto_libre() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("socket");
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = 0;
    socklen_t largo = sizeof d;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&d), &largo) == 0;
    ::close(s);
    if (!ok) throw std::runtime_error("no free port");
    return ntohs(d.sin_port);
}

}  // namespace prueba
