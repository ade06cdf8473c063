#pragma once
// Test support (tests and benchmarks only): a certificate authority made at run time with
// OpenSSL, and server certificates it signs, so that HTTPS tests need no committed key.
#include <filesystem>
#include <memory>
#include <string>

namespace descargar::prueba {

// A server certificate and its private key, both PEM.
struct ParPem {
    std::string certificado, clave;
};

class AutoridadPrueba {
public:
    // A fresh P-256 key and a self-signed CA certificate valid from yesterday to tomorrow.
    AutoridadPrueba();
    ~AutoridadPrueba();
    AutoridadPrueba(const AutoridadPrueba&) = delete;
    AutoridadPrueba& operator=(const AutoridadPrueba&) = delete;

    // The CA certificate, PEM: a bundle that trusts this authority alone.
    std::string pem() const;
    void escribir_pem(const std::filesystem::path& ruta) const;
    // A server certificate for `nombre` (an IPv4 address such as "127.0.0.1", or a host
    // name), signed by this authority.
    ParPem certificado(const std::string& nombre) const;

private:
    struct Estado;
    std::unique_ptr<Estado> e_;
};

}  // namespace descargar::prueba
