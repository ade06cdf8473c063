#pragma once
// Typed errors shared by every module. Texts name the key or value that is wrong.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>

namespace comun {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record lacks a key the computation needs.
class ErrorClave : public Error {
public:
    explicit ErrorClave(const std::string& clave);
    const std::string& clave() const noexcept { return clave_; }

private:
    std::string clave_;
};

// A position outside a list.
class ErrorIndice : public Error {
public:
    ErrorIndice(std::size_t indice, std::size_t largo);
};

// A value of the wrong kind or outside its range.
class ErrorValor : public Error {
public:
    using Error::Error;
};

// Text that is not valid JSON.
class ErrorJson : public Error {
public:
    using Error::Error;
};

// A file that cannot be read, written or replaced.
class ErrorArchivo : public Error {
public:
    using Error::Error;
};

// Why a file operation failed, in Spanish, from the system's error number (the system's own
// text, in its language, for the rare ones); from an error code, its message when it carries no
// system error number.
std::string motivo(int error);
std::string motivo(const std::error_code& error);

}  // namespace comun
