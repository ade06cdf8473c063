#include "generator/mascaras.hpp"

#include <string>
#include <vector>

#include "engine/senales.hpp"
#include "generator/caches.hpp"
#include "generator/filtros.hpp"
#include "generator/genoma.hpp"
#include "generator/senal.hpp"

namespace generador {

std::shared_ptr<const motor::Mascara> mascaras(const motor::Clave& k, const motor::Datos& D,
                                               const comun::Json& x, int lado) {
    ClaveMascara q{k, clave(x), lado};
    if (auto& tabla = caches(D).masc; tabla.count(q)) return tabla.at(q);

    const std::vector<double> p = motor::parametros(comun::en(x, "p"));
    // A copy of its own: nothing the signal code keeps can change the stored mask.
    auto m = std::make_shared<motor::Mascara>(senal(D, comun::texto(comun::en(x, "fam"), "fam"), p, lado));
    for (const comun::Json& f : comun::en(x, "filtros")) {
        const auto tf = f.find("tf");
        const bool superior = tf != f.end() && comun::verdad(*tf);
        // Every gene is evaluated, also once the mask is all false, so a bad gene always fails.
        if (superior)
            *m &= *filtro_sup(D, f);
        else
            *m &= filtro(D, f);
    }
    // Caches may have been refilled meanwhile by the filters; look the table up again.
    auto& tabla = caches(D).masc;
    if (tabla.size() > TOPE_MASCARAS) tabla.clear();
    std::shared_ptr<const motor::Mascara> r = std::move(m);
    tabla.emplace(std::move(q), r);
    return r;
}

}  // namespace generador
