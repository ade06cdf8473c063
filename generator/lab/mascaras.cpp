#include "generator/lab/mascaras.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/senales.hpp"
#include "generator/lab/caches.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/senal.hpp"

namespace generador {

namespace {

// Bytes each of the signal and filter tables may hold on one data object before it is emptied.
constexpr std::size_t PRESUPUESTO_TABLA = std::size_t{16} << 20;

std::size_t tope_tabla(const motor::Datos& D) {
    const std::size_t bytes = std::max<std::size_t>(64, static_cast<std::size_t>((D.n + 63) / 64) * 8 + 64);
    return std::max<std::size_t>(16, PRESUPUESTO_TABLA / bytes);
}

template <class Tabla, class Clave, class F>
std::shared_ptr<const motor::Mascara> guardada(CachesGen& c, Tabla& tabla, std::size_t tope, Clave&& q, F&& calcular) {
    if (auto r = hallar(c, tabla, q)) return *r;
    return guardar(c, tabla, std::forward<Clave>(q), std::make_shared<const motor::Mascara>(calcular()), tope);
}

std::shared_ptr<const motor::Mascara> senal_guardada(const motor::Datos& D, const std::string& fam,
                                                     const std::vector<double>& p, int lado) {
    ClaveMemo q{fam + (lado > 0 ? "|1" : "|-1"), p};
    auto& c = caches(D);
    return guardada(c, c.sen, tope_tabla(D), std::move(q), [&] { return senal(D, fam, p, lado); });
}

std::shared_ptr<const motor::Mascara> filtro_guardado(const motor::Datos& D, const comun::Json& f) {
    comun::EstiloJson ordenado;
    ordenado.ordenar = true;
    std::string q = comun::escribir_json(f, ordenado);
    auto& c = caches(D);
    return guardada(c, c.fil, tope_tabla(D), std::move(q), [&] { return filtro(D, f); });
}

}  // namespace

std::shared_ptr<const motor::Mascara> mascaras(const motor::Clave& k, const motor::Datos& D,
                                               const comun::Json& x, int lado) {
    ClaveMascara q{k, clave(x), lado};
    auto& c = caches(D);
    if (auto r = hallar(c, c.masc, q)) return *r;

    const std::vector<double> p = motor::parametros(comun::en(x, "p"));
    // A copy of its own: nothing the signal code keeps can change the stored mask.
    auto m = std::make_shared<motor::Mascara>(*senal_guardada(D, comun::texto(comun::en(x, "fam"), "fam"), p, lado));
    for (const comun::Json& f : comun::en(x, "filtros")) {
        const auto tf = f.find("tf");
        const bool superior = tf != f.end() && comun::verdad(*tf);
        // Every gene is evaluated, also once the mask is all false, so a bad gene always fails.
        if (superior)
            *m &= *filtro_sup(D, f);
        else
            *m &= *filtro_guardado(D, f);
    }
    return guardar(c, c.masc, std::move(q), std::shared_ptr<const motor::Mascara>(std::move(m)), TOPE_MASCARAS + 1);
}

}  // namespace generador
