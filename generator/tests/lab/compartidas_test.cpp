// Series and masks shared between genomes must give what a fresh computation gives: the
// window extremes by spans against the queue, and every family and filter on a data object
// whose caches are already full of other genomes' results against a fresh data object.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/constantes.hpp"
#include "engine/lab.hpp"
#include "engine/simulador.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/lab/caches.hpp"
#include "generator/lab/compartidas.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/mascaras.hpp"
#include "generator/lab/senal.hpp"
#include "generator/lab/series.hpp"
#include "generator/tests/fixtura_lab.hpp"
#include "testing/velas.hpp"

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
    motor::Velas v = prueba::paseo_con_eventos(1500, 3);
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
    const motor::Velas v = prueba::paseo_con_eventos(2500, 5);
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

// Nothing at a bar reads a later bar: every family and filter gene on the first bars alone
// gives the first bars of its mask on the whole history. The selection run leans on this.
TEST(Compartidas, CadaFamiliaYFiltroSobreLasPrimerasBarrasIgualQueSobreTodas) {
    const motor::Velas v = prueba::paseo_con_eventos(3000, 9);
    const auto todo = fixtura::datos(v);
    comun::Azar g(23);
    const Json cfg = {{"tf", "1h"}};
    auto comparar = [&](const Json& x, int lado, const std::string& traza) {
        SCOPED_TRACE(traza);
        const auto entera = generador::mascaras({"forex", "X"}, *todo, x, lado);
        for (motor::Barra m : {1999, 2000, 2417}) {
            const auto corta = generador::mascaras({"forex", "X"}, *generador::prefijo(*todo, m), x, lado);
            ASSERT_EQ(corta->size(), m);
            for (motor::Barra i = 0; i < m; ++i) ASSERT_EQ((*corta)[i], (*entera)[i]) << "barra " << i << " de " << m;
        }
    };
    for (int ronda = 0; ronda < 2; ++ronda) {
        for (const auto& s : generador::SENALES) {
            const Json p = generador::p_al_azar(s.clave, g);
            for (int lado : {1, -1}) {
                try {
                    comparar(genoma(s.clave, p), lado, std::string(s.clave) + " " + p.dump());
                } catch (const comun::Error&) {
                    // A parameter the family refuses.
                }
            }
        }
        for (const auto& f : generador::FILTROS) {
            Json gen = generador::filtro_al_azar(f.clave, g, cfg);
            if (gen.is_null()) continue;
            // Also on a higher frame: its last bin is still open at the end of the first bars.
            for (const char* tf : {"", "4h", "1d"}) {
                Json h = gen;
                h.erase("tf");
                if (*tf) h["tf"] = tf;
                comparar(genoma("hueco", Json::array({0}), Json::array({h})), 1, h.dump());
            }
        }
    }
}

// The laboratory's run over a segment that ends early equals the walk over masks made on the
// whole history, for each exit kind.
TEST(Compartidas, CorridaHastaUnCorteIgualQueConMascarasEnteras) {
    motor::Mercados ms;
    const motor::Clave k{"forex", "EURUSD"};
    ms.poner(k, std::make_shared<const motor::Velas>(prueba::paseo_con_eventos(5000, 4)));
    generador::LabGen lab{std::move(ms)};
    const auto D = lab.datos(k, "1h");
    const std::int64_t ta = D->ts[300], tb = D->ts[3100];
    for (const char* salida : {"fija", "arrastre", "contraria"}) {
        for (int lado : {1, -1}) {
            SCOPED_TRACE(std::string(salida) + " " + std::to_string(lado));
            Json x = genoma("cci", Json::array({14, 100}));
            x["salida"] = salida;
            const Json c = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"lado", lado},   {"filtro", 0},
                            {"stop", 1.5},      {"barras", 30},    {"salida", salida}, {"tp", 2.0}, {"gen", x}};
            const auto ops = lab.correr(c, {k}, ta, tb);
            ASSERT_FALSE(ops.empty());
            // The same walk by hand over masks of the whole history.
            const auto propia = generador::mascaras(k, *D, x, lado);
            const motor::Mascara otra = std::string(salida) == "contraria" ? *generador::mascaras(k, *D, x, -lado)
                                                                           : motor::Mascara(D->n);
            const motor::Mascara& compra = lado > 0 ? *propia : otra;
            const motor::Mascara& venta = lado > 0 ? otra : *propia;
            const auto xs = motor::simular(*D, compra, venta, c, std::max<motor::Barra>(motor::primera_barra(*D, ta), motor::CALENTAR),
                                           motor::primera_barra(*D, tb));
            ASSERT_EQ(ops.size(), xs.size());
            for (std::size_t i = 0; i < xs.size(); ++i) {
                EXPECT_EQ(ops[i].vela, xs[i].barra);
                EXPECT_EQ(ops[i].bruto, xs[i].bruto);
            }
        }
    }
}

TEST(Compartidas, SaleLaMenosUsadaAlPasarElPresupuesto) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(300));
    auto& c = generador::caches(*D);
    auto valor = [](int x) { return generador::CachesGen::Valor{typeid(int), std::make_shared<const int>(x)}; };
    auto guardar = [&](const char* nombre, int x, std::size_t bytes) {
        return *std::static_pointer_cast<const int>(
            generador::guardar_compartida(c, {nombre, {}}, valor(x), bytes, 30).dato);
    };
    auto tiene = [&](const char* nombre) { return generador::hallar_compartida(c, {nombre, {}}).has_value(); };
    guardar("a", 1, 10);
    guardar("b", 2, 10);
    guardar("c", 3, 10);
    EXPECT_EQ(c.ser.bytes(), 30u);
    EXPECT_TRUE(tiene("a"));  // now the most recently used: "b" goes first
    guardar("d", 4, 10);
    EXPECT_FALSE(tiene("b"));
    EXPECT_TRUE(tiene("a") && tiene("c") && tiene("d"));
    // A key already held keeps its first value and its bytes.
    EXPECT_EQ(guardar("c", 30, 10), 3);
    EXPECT_EQ(c.ser.bytes(), 30u);
    // A value larger than the whole budget empties the table and still stays.
    guardar("grande", 5, 45);
    EXPECT_EQ(c.ser.size(), 1u);
    EXPECT_TRUE(tiene("grande"));
    guardar("e", 6, 10);
    EXPECT_EQ(c.ser.size(), 1u);
    EXPECT_EQ(c.ser.bytes(), 10u);
    // A series counts 8 bytes a bar, a mask a bit a bar.
    EXPECT_EQ(generador::bytes_compartida<std::vector<double>>(*D), 300u * 8);
    EXPECT_EQ(generador::bytes_compartida<motor::Mascara>(*D), 300u / 8 + 64);
    // The budget follows the machine within its bounds.
    EXPECT_GE(generador::presupuesto_series(), generador::PRESUPUESTO_SERIES_MINIMO);
    EXPECT_LE(generador::presupuesto_series(), generador::PRESUPUESTO_SERIES_MAXIMO);
}

// Generation workers share one data object's series table. Under a budget that keeps evicting,
// threads storing and looking up the same keys at once always get that key's value, and the
// table's byte count stays that of what it holds. Built with ThreadSanitizer, this is also the
// race check of the table.
TEST(Compartidas, VariosHilosGuardanYSacanBajoUnPresupuestoCorto) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(300));
    auto& c = generador::caches(*D);
    constexpr int HILOS = 4, CLAVES = 40, VUELTAS = 500;
    constexpr std::size_t BYTES = 10, PRESUPUESTO = 12 * BYTES;
    std::atomic<int> ajenos{0};
    std::vector<std::thread> hilos;
    for (int t = 0; t < HILOS; ++t) {
        hilos.emplace_back([&, t] {
            for (int i = 0; i < VUELTAS; ++i) {
                const int k = (i * 7 + t * 13) % CLAVES;
                const generador::ClaveMemo clave{"k", {static_cast<double>(k)}};
                auto v = generador::hallar_compartida(c, clave);
                if (!v) {
                    // Each thread offers its own value: whichever was stored first comes back.
                    generador::CachesGen::Valor propio{typeid(int), std::make_shared<const int>(k * 100 + t)};
                    v = generador::guardar_compartida(c, clave, std::move(propio), BYTES, PRESUPUESTO);
                }
                if (*std::static_pointer_cast<const int>(v->dato) / 100 != k) ++ajenos;
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(ajenos, 0);
    EXPECT_LE(c.ser.bytes(), PRESUPUESTO);
    EXPECT_EQ(c.ser.bytes(), c.ser.size() * BYTES);
}

// The window extremes asked for from several threads at once, each walking the windows from its
// own start, equal the queue's.
TEST(Compartidas, ExtremosDesdeVariosHilosIgualQueLaCola) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(1500, 3));
    const std::vector<double> ventanas{2.0, 3.0, 7.9, 64.0, 255.0, 256.0, 257.0, 600.0};
    std::vector<Serie> altas, bajas;
    for (double w : ventanas) {
        altas.push_back(generador::rmax(D->h, w));
        bajas.push_back(generador::rmin(D->l, w));
    }
    constexpr std::size_t HILOS = 4;
    std::atomic<int> distintas{0};
    std::vector<std::thread> hilos;
    for (std::size_t t = 0; t < HILOS; ++t) {
        hilos.emplace_back([&, t] {
            for (std::size_t j = 0; j < ventanas.size(); ++j) {
                const std::size_t i = (j + 2 * t) % ventanas.size();
                const auto alta = generador::comp::alto_max(*D, ventanas[i]);
                const auto baja = generador::comp::bajo_min(*D, ventanas[i]);
                for (motor::Barra b = 0; b < D->n; ++b) {
                    const auto igual = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
                    if (!igual(alta[b], altas[i][b]) || !igual(baja[b], bajas[i][b])) {
                        ++distintas;
                        break;
                    }
                }
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(distintas, 0);
}

}  // namespace
