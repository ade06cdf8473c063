/*
 * Loads strategies through a replaceable function, falling back to the robustness loader while
 * none is installed, and words caught failures.
 */
#include "portfolio/cargador.hpp"

#include "common/fallos.hpp"

namespace cartera {

namespace {

Cargador& instalado() {
    static Cargador c;
    return c;
}

}  // namespace

std::string texto_fallo(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const Parada& p) {
        return "Parada: " + p.texto();
    } catch (...) {
        return comun::texto_fallo(std::current_exception());
    }
    // Reached only with a null pointer; a non-null one is rethrown into a catch.
    return comun::texto_fallo(e);
}

Cargada cargar(const std::string& ident) {
    const auto& c = instalado();
    return c ? c(ident) : robustez::cargar(ident);
}

void fijar_cargador(Cargador cargador) { instalado() = std::move(cargador); }

}  // namespace cartera
