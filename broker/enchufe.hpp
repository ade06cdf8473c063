#pragma once
// A TCP connection to a port of this computer (127.0.0.1 only), every wait bounded. POSIX
// sockets here; Windows sockets beside them behind _WIN32.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corredor {

using Instante = std::chrono::steady_clock::time_point;

// The only host the client ever reaches; it never comes from input.
inline constexpr const char* HOST = "127.0.0.1";

class Enchufe {
public:
    Enchufe() = default;
    ~Enchufe();
    Enchufe(Enchufe&& otro) noexcept;
    Enchufe& operator=(Enchufe&& otro) noexcept;
    Enchufe(const Enchufe&) = delete;
    Enchufe& operator=(const Enchufe&) = delete;

    // Connects to HOST:puerto before `hasta`. ErrorCorredor when nothing listens, the wait
    // runs out (its text names `limite_ms`) or the system refuses.
    static Enchufe abrir(int puerto, Instante hasta, std::int64_t limite_ms);

    bool abierto() const noexcept;
    // Sends every byte before `hasta`; ErrorCorredor otherwise (the connection is closed then).
    void enviar(std::string_view bytes, Instante hasta);

    enum class Lectura { datos, fin, tiempo };
    // Appends what arrives to `destino`, waiting until `hasta` at most: datos (something was
    // read), fin (the peer closed its end), tiempo (nothing came in time). ErrorCorredor on a
    // failure of the connection.
    Lectura leer(std::string& destino, Instante hasta);

    void cerrar() noexcept;

private:
    std::intptr_t s_ = -1;
};

}  // namespace corredor
