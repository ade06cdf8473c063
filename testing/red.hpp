#pragma once
// Ports for test servers of our own, and one where nobody answers.
#include <string>

namespace prueba {

// A port on 127.0.0.1 that the system just handed out and nobody holds: tests that start the
// program on a port of their own take it from here, so two tests running at once never meet.
int puerto_libre();

// A port on 127.0.0.1 held for the object's life where nobody listens: every connection is
// refused at once, as with a server that is down. A port merely found free, or freed by a test
// server just stopped, could meanwhile be taken by another process that would answer; this one
// no other socket can take while it is held.
class PuertoCerrado {
public:
    PuertoCerrado();
    ~PuertoCerrado();
    PuertoCerrado(const PuertoCerrado&) = delete;
    PuertoCerrado& operator=(const PuertoCerrado&) = delete;

    int puerto() const { return puerto_; }
    // "http://127.0.0.1:<puerto>", without a trailing slash.
    std::string base() const;

private:
    int fd_ = -1;
    int puerto_ = 0;
};

}  // namespace prueba
