/*
 * Binds the engine's laboratory to the generator's own indicators and signals. The indicator
 * methods and the signal method forward to free functions of the namespace, the latter after
 * turning the gene's JSON parameters into numbers. Only basket selection holds logic here, and it
 * hands strategies without a list of symbols back to the engine.
 */
#include "generator/labgen.hpp"

#include <algorithm>

#include "engine/mercados.hpp"
#include "engine/senales.hpp"
#include "generator/senal.hpp"

namespace generador {

LabGen::LabGen() = default;

LabGen::LabGen(motor::Mercados ms) : motor::Lab(std::move(ms)) {}

std::shared_ptr<const Serie> LabGen::supertrend(const motor::Datos& D, int n, double mult) {
    // The qualified name is needed: a bare call would find this method again and recurse without
    // end.
    return generador::supertrend(D, n, mult);
}

std::shared_ptr<const Ichimoku> LabGen::ichimoku(const motor::Datos& D) {
    return generador::ichimoku(D);
}

std::shared_ptr<const Diario> LabGen::diario(const motor::Datos& D) {
    return generador::diario(D);
}

std::shared_ptr<const Serie> LabGen::vwap(const motor::Datos& D) {
    return generador::vwap(D);
}

motor::Mascara LabGen::senal(const motor::Datos& D, std::string_view fam, const comun::Json& p, double lado) const {
    const std::vector<double> numeros = motor::parametros(p);
    return generador::senal(D, fam, numeros, lado);
}

std::vector<motor::Clave> LabGen::miembros(const comun::Json& c) {
    const auto cartera = c.find("cartera");
    if (cartera == c.end() || !cartera->is_array()) return motor::Lab::miembros(c);
    std::vector<motor::Clave> mb;
    for (const auto& [k, tabla] : ms()) {
        // Class, symbol, then usable: each key is read only once the test before holds.
        if (k.clase != comun::texto(comun::en(c, "clase"), "clase")) continue;
        // Entries that are not strings are skipped, and an empty list gives an empty basket, not
        // the engine's rule.
        const bool nombrado = std::ranges::any_of(
            *cartera, [&](const comun::Json& s) { return s.is_string() && s.get_ref<const std::string&>() == k.simbolo; });
        if (!nombrado) continue;
        if (motor::usable(k, comun::texto(comun::en(c, "tf"), "tf"), ms())) mb.push_back(k);
    }
    return mb;
}

}  // namespace generador
