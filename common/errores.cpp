#include "common/errores.hpp"

namespace comun {

ErrorClave::ErrorClave(const std::string& clave) : Error("falta la clave '" + clave + "'"), clave_(clave) {}

ErrorIndice::ErrorIndice(std::size_t indice, std::size_t largo)
    : Error("índice " + std::to_string(indice) + " fuera de rango (largo " + std::to_string(largo) + ")") {}

}  // namespace comun
