/*
 * Gives two typed errors their message texts and turns system error numbers into short Spanish
 * reasons. The error-code overload passes its number to the int overload only when the code's
 * category shows that it is an errno value; any other code keeps the message of its own category.
 */
#include "common/errores.hpp"

#include <cerrno>
#include <cstring>

namespace comun {

// The key is kept apart from the message too, so a handler can read it through clave() without
// parsing the text.
ErrorClave::ErrorClave(const std::string& clave) : Error("falta la clave '" + clave + "'"), clave_(clave) {}

ErrorIndice::ErrorIndice(std::size_t indice, std::size_t largo)
    : Error("índice " + std::to_string(indice) + " fuera de rango (largo " + std::to_string(largo) + ")") {}

std::string motivo(int error) {
    switch (error) {
        case ENOSPC: return "no queda sitio en el disco";
#ifdef EDQUOT
        case EDQUOT: return "se ha acabado el espacio de disco de tu usuario";
#endif
        case EACCES:
        case EPERM: return "no hay permiso";
        case EROFS: return "el disco solo se puede leer";
        case ENOENT: return "la carpeta o el archivo no existe";
        case ENOTDIR: return "parte del camino no es una carpeta";
        case EISDIR: return "es una carpeta";
        case EEXIST: return "ya hay algo con ese nombre";
#ifdef ELOOP
        case ELOOP: return "es un enlace simbólico";
#endif
        case EMFILE:
        case ENFILE: return "hay demasiados archivos abiertos";
        case EIO: return "el disco dio un error de lectura o escritura";
        case EFBIG: return "el archivo sería demasiado grande";
        case ENAMETOOLONG: return "el nombre es demasiado largo";
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            return "otro programa lo está usando";
        case EXDEV: return "está en otro disco";
        // The text is copied into the returned string at once, since a later strerror call may
        // overwrite the buffer behind the pointer.
        default: return std::strerror(error);
    }
}

std::string motivo(const std::error_code& error) {
#ifdef _WIN32
    // There the system's category holds the system's own numbers, not these.
    if (error.category() == std::generic_category()) return motivo(error.value());
#else
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return motivo(error.value());
#endif
    return error.message();
}

}  // namespace comun
