// Series and masks shared between genomes must give what a fresh computation gives: the
// window extremes by spans against the queue, and every family and filter on a data object
// whose caches are already full of other genomes' results against a fresh data object.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "generator/catalogo.hpp"
#include "generator/compartidas.hpp"
#include "generator/filtros.hpp"
#include "generator/genoma.hpp"
#include "generator/mascaras.hpp"
#include "generator/senal.hpp"
#include "generator/series.hpp"
#include "generator/tests/fixtura_lab.hpp"

namespace {

using comun::Json;
using generador::Serie;

Json genoma(std::string_view fam, const Json& p, Json filtros = Json::array()) {
    return {{"fam", fam},       {"p", p},      {"filtros", std::move(filtros)},
            {"salida", "fija"}, {"stop", 2.0}, {"tp", 2.0},
            {"barras", 20}};
}

void iguales(const Serie& a, const Serie& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        ASSERT_EQ(a[i], b[i]) << "barra " << i;
    }
}

TEST(Compartidas, ExtremosPorTramosIgualQueLaCola) {
    // Prices rounded to a coarse tick, so windows hold many ties.
    motor::Velas v = fixtura::paseo(1500, 3);
    for (auto* col : {&v.open, &v.high, &v.low, &v.close})
        for (double& x : *col) x = std::round(x * 20) / 20;
    const auto D = fixtura::datos(v);
    for (double w : {1.0, 2.0, 3.0, 7.9, 64.0, 255.0, 256.0, 257.0, 600.0, 1499.0, 1500.0, 1501.0}) {
        SCOPED_TRACE(w);
        const auto alta = generador::comp::alto_max(*D, w);
        const auto baja = generador::comp::bajo_min(*D, w);
        Serie a(D->h.size()), b(D->l.size());
        for (motor::Barra i = 0; i < D->n; ++i) a[i] = alta[i], b[i] = baja[i];
        iguales(a, generador::rmax(D->h, w));
        iguales(b, generador::rmin(D->l, w));
    }
    EXPECT_THROW(generador::comp::alto_max(*D, 0.5), comun::ErrorValor);

    // An undefined high takes the queue, whose windows around it are undefined too.
    v.high[700] = std::numeric_limits<double>::quiet_NaN();
    const auto E = fixtura::datos(v);
    const auto alta = generador::comp::alto_max(*E, 20.0);
    Serie a(E->h.size());
    for (motor::Barra i = 0; i < E->n; ++i) a[i] = alta[i];
    iguales(a, generador::rmax(E->h, 20.0));
    EXPECT_TRUE(std::isnan(a[710]));
}

TEST(Compartidas, CadaFamiliaYFiltroConCachesLlenasIgualQueRecienHecho) {
    const motor::Velas v = fixtura::paseo(2500, 5);
    const auto compartido = fixtura::datos(v);
    comun::Azar g(17);
    const Json cfg = {{"tf", "1h"}};
    for (int ronda = 0; ronda < 3; ++ronda) {
        for (const auto& s : generador::SENALES) {
            const Json p = generador::p_al_azar(s.clave, g);
            std::vector<double> numeros;
            for (const Json& x : p) numeros.push_back(x.get<double>());
            for (int lado : {1, -1}) {
                SCOPED_TRACE(std::string(s.clave) + " " + p.dump() + " " + std::to_string(lado));
                const auto fresco = fixtura::datos(v);
                try {
                    const motor::Mascara esperado = generador::senal(*fresco, s.clave, numeros, lado);
                    EXPECT_EQ(*generador::mascaras({"forex", "X"}, *compartido, genoma(s.clave, p), lado), esperado);
                } catch (const comun::Error&) {
                    // A parameter the family refuses must be refused on both paths.
                    EXPECT_THROW(generador::mascaras({"forex", "X"}, *compartido, genoma(s.clave, p), lado),
                                 comun::Error);
                }
            }
        }
        for (const auto& f : generador::FILTROS) {
            const Json gen = generador::filtro_al_azar(f.clave, g, cfg);
            if (gen.is_null()) continue;
            Json base = gen;
            base.erase("tf");
            SCOPED_TRACE(base.dump());
            const auto fresco = fixtura::datos(v);
            const Json x = genoma("hueco", Json::array({0}), Json::array({base}));
            motor::Mascara esperado = generador::senal(*fresco, "hueco", std::vector<double>{0}, 1);
            esperado &= generador::filtro(*fresco, base);
            EXPECT_EQ(*generador::mascaras({"forex", "X"}, *compartido, x, 1), esperado);
        }
    }
}

}  // namespace
