/*
 * Builds an entry mask by copying the mask of the signal family and narrowing it with the mask of
 * each filter gene. Finished masks, signal masks and filter masks have separate tables in the
 * caches of the data object, so two genomes that differ in one filter still share the signal and
 * the other filters. Filters with a higher time frame go to filtro_sup instead of the filter table
 * used here.
 */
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

template <class Tabla, class F>
std::shared_ptr<const motor::Mascara> guardada(const motor::Datos& D, CachesGen& c, Tabla& tabla,
                                               const typename Tabla::key_type& q, F&& calcular) {
    // The calculation runs only on a miss, and an exception from it leaves before guardar is
    // reached.
    if (auto r = hallar(c, tabla, q)) return *r;
    return guardar(c, tabla, q,
                   std::shared_ptr<const motor::Mascara>(std::make_shared<const motor::Mascara>(calcular())),
                   bytes_compartida<motor::Mascara>(D), PRESUPUESTO_MASCARAS);
}

std::shared_ptr<const motor::Mascara> senal_guardada(const motor::Datos& D, const std::string& fam,
                                                     const std::vector<double>& p, int lado) {
    // The key keeps only the sign, the same split senal makes: side 1 with "rsi" gives "rsi|1",
    // while zero or a negative side gives "rsi|-1".
    ClaveMemo q{fam + (lado > 0 ? "|1" : "|-1"), p};
    auto& c = caches(D);
    return guardada(D, c, c.sen, q, [&] { return senal(D, fam, p, lado); });
}

std::shared_ptr<const motor::Mascara> filtro_guardado(const motor::Datos& D, const comun::Json& f) {
    // Sorted keys give genes that differ only in key order the same text, hence one stored mask.
    comun::EstiloJson ordenado;
    ordenado.ordenar = true;
    std::string q = comun::escribir_json(f, ordenado);
    auto& c = caches(D);
    return guardada(D, c, c.fil, q, [&] { return filtro(D, f); });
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
        // A "tf" that is present but false as a truth value counts as the strategy's own time
        // frame.
        const auto tf = f.find("tf");
        const bool superior = tf != f.end() && comun::verdad(*tf);
        // Every gene is evaluated, also once the mask is all false, so a bad gene always fails.
        if (superior)
            *m &= *filtro_sup(D, f);
        else
            *m &= *filtro_guardado(D, f);
    }
    return guardar(c, c.masc, q, std::shared_ptr<const motor::Mascara>(std::move(m)),
                   bytes_compartida<motor::Mascara>(D), PRESUPUESTO_MASCARAS);
}

}  // namespace generador
