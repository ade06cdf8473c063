/*
 * Hands out one shared, mutable Ajustes, built on the first call.
 */
#include "broker/modulo.hpp"

namespace corredor {

Ajustes& AJUSTES() {
    static Ajustes a;
    return a;
}

}  // namespace corredor
