/*
 * Turns exceptions into one-line failure texts and cuts UTF-8 text by characters. The
 * exception_ptr overload rethrows to recover a std::exception and hands it to the reference
 * overload, which looks up the dynamic class name only for the Error family.
 */
#include "common/fallos.hpp"

#include <cstdlib>
#include <memory>
#include <typeinfo>

#if !defined(_MSC_VER)
#include <cxxabi.h>
#endif

#include "common/errores.hpp"

namespace comun {

namespace {

// The class name of an object's dynamic type, with its namespaces.
std::string nombre_tipo(const std::type_info& tipo) {
#if defined(_MSC_VER)
    // MSVC gives "class comun::ErrorClave".
    std::string_view n = tipo.name();
    for (std::string_view previo : {"class ", "struct "})
        if (n.starts_with(previo)) n.remove_prefix(previo.size());
    return std::string(n);
#else
    int estado = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. If it fails, the
    // raw type name is returned.
    std::unique_ptr<char, void (*)(void*)> legible(abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &estado),
                                                  std::free);
    if (estado == 0 && legible) return legible.get();
    return tipo.name();
#endif
}

// The name after the last "::" outside template arguments.
std::string sin_espacio(const std::string& nombre) {
    // Depth keeps a "::" inside brackets from counting: "a::T<b::U>" gives "T<b::U>", not "U>".
    int hondo = 0;
    std::size_t desde = 0;
    for (std::size_t i = 0; i < nombre.size(); ++i) {
        const char c = nombre[i];
        if (c == '<' || c == '(') ++hondo;
        else if (c == '>' || c == ')') --hondo;
        else if (hondo == 0 && c == ':' && i + 1 < nombre.size() && nombre[i + 1] == ':') desde = i + 2;
    }
    return nombre.substr(desde);
}

std::string una_linea(std::string texto) {
    for (char& c : texto)
        if (c == '\n' || c == '\r') c = ' ';
    return texto;
}

}  // namespace

std::string texto_fallo(const std::exception& e) {
    const std::string tipo =
        dynamic_cast<const Error*>(&e) ? sin_espacio(nombre_tipo(typeid(e))) : std::string(FALLO_AJENO);
    return tipo + ": " + una_linea(e.what());
}

std::string texto_fallo(std::exception_ptr e) {
    try {
        // A null pointer skips the rethrow and falls through to the fixed text below, as does a
        // thrown value that is not a std::exception.
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return texto_fallo(x);
    } catch (...) {
    }
    return std::string(FALLO_AJENO) + ": excepción desconocida";
}

std::string cortar_utf8(std::string_view texto, std::size_t n) {
    if (n == 0) return {};
    std::size_t vistos = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) continue;
        // The cut waits for the first byte of character n + 1, so the last kept character has all
        // its bytes: "añb" with n = 2 cuts at byte 3.
        if (vistos == n) return std::string(texto.substr(0, i));
        ++vistos;
    }
    return std::string(texto);
}

}  // namespace comun
