// Entry masks of genomes and the hand-over to the engine: the stored masks, the bound of the
// table, every family on both sides over a fixture, and a genome run through the engine.
#include "generator/lab/mascaras.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/azar.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "engine/lab.hpp"
#include "engine/mercados.hpp"
#include "generator/lab/caches.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/senal.hpp"
#include "generator/tests/fixtura_lab.hpp"
#include "testing/velas.hpp"

namespace {

using comun::Json;
using motor::Barra;
using motor::Clave;
using motor::Mascara;

const Clave EURUSD{"forex", "EURUSD"};

Json genoma(const char* fam, Json p, Json filtros = Json::array()) {
    return {{"fam", fam},       {"p", std::move(p)}, {"filtros", std::move(filtros)},
            {"salida", "fija"}, {"stop", 2.0},       {"tp", 2.0},
            {"barras", 20}};
}

TEST(Mascaras, SinFiltrosEsUnaCopiaGuardada) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(1000));
    const Json x = genoma("ema", {12, 26});
    const auto m = generador::mascaras(EURUSD, *D, x, 1);
    EXPECT_EQ(*m, generador::senal(*D, "ema", std::vector<double>{12, 26}, 1));
    EXPECT_GT(m->contar(), 0);
    EXPECT_EQ(generador::mascaras(EURUSD, *D, x, 1), m);  // the stored mask itself
    // Another exit is another genome: its own entry, with equal contents.
    Json y = x;
    y["barras"] = 30;
    const auto my = generador::mascaras(EURUSD, *D, y, 1);
    EXPECT_NE(my, m);
    EXPECT_EQ(*my, *m);
    EXPECT_EQ(generador::caches(*D).masc.size(), 2u);
    // The other side and another market are entries of their own.
    EXPECT_NE(*generador::mascaras(EURUSD, *D, x, -1), *m);
    EXPECT_EQ(generador::mascaras(Clave{"forex", "GBPUSD"}, *D, x, 1)->contar(), m->contar());
    EXPECT_EQ(generador::caches(*D).masc.size(), 4u);
}

TEST(Mascaras, FiltrosUnidosConLaSenal) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(1500));
    const Json propio = {{"t", "rsi_zona"}, {"n", 14}, {"lim", 50}, {"sobre", true}};
    const Json vacio = {{"t", "tendencia"}, {"n", 50}, {"tf", ""}};
    const Json superior = {{"t", "supertrend_dir"}, {"tf", "4h"}};
    const Json x = genoma("precio_media", {20}, {propio, vacio, superior});
    Mascara esperada = generador::senal(*D, "precio_media", std::vector<double>{20}, 1);
    esperada &= generador::filtro(*D, propio);
    esperada &= generador::filtro(*D, vacio);  // an empty frame is the strategy's own
    esperada &= *generador::filtro_sup(*D, superior);
    EXPECT_EQ(*generador::mascaras(EURUSD, *D, x, 1), esperada);
    EXPECT_GT(esperada.contar(), 0);
}

TEST(Mascaras, UnFalloNoGuardaNada) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(300));
    // The first filter already empties the mask; the bad second one still fails.
    const Json x =
        genoma("ema", {12, 26}, {{{"t", "hora"}, {"desde", 2}, {"hasta", 2}}, {{"t", "rsi_zona"}}});
    EXPECT_THROW(generador::mascaras(EURUSD, *D, x, 1), comun::ErrorClave);
    EXPECT_TRUE(generador::caches(*D).masc.empty());
    EXPECT_THROW(generador::mascaras(EURUSD, *D, genoma("nada", {1}), 1), comun::ErrorValor);
    Json sin_filtros = genoma("ema", {12, 26});
    sin_filtros.erase("filtros");
    EXPECT_THROW(generador::mascaras(EURUSD, *D, sin_filtros, 1), comun::ErrorClave);
    EXPECT_TRUE(generador::caches(*D).masc.empty());
}

// The entry masks are counted in bytes, a bit a bar; a mask held is not stored again, and a
// caller's mask outlives its leaving the table.
TEST(Mascaras, LaTablaCuentaSusBytes) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(300));
    auto& c = generador::caches(*D);
    const std::size_t una = generador::bytes_compartida<Mascara>(*D);
    const auto primera = generador::mascaras(EURUSD, *D, genoma("donchian", {1}), 1);
    for (int k = 2; k <= 40; ++k) generador::mascaras(EURUSD, *D, genoma("donchian", {k}), 1);
    EXPECT_EQ(c.masc.size(), 40u);
    EXPECT_EQ(c.masc.bytes(), 40 * una);
    EXPECT_EQ(generador::mascaras(EURUSD, *D, genoma("donchian", {1}), 1), primera);  // held: no store
    EXPECT_EQ(c.masc.bytes(), 40 * una);
    // A budget of ten masks keeps the ten used last; the first, just used, is among them.
    const auto sigue = c.masc.guardar({EURUSD, "otra", 1}, primera, una, 10 * una);
    EXPECT_EQ(sigue, primera);
    EXPECT_EQ(c.masc.size(), 10u);
    EXPECT_TRUE(c.masc.hallar({EURUSD, generador::clave(genoma("donchian", {1})), 1}).has_value());
    EXPECT_FALSE(c.masc.hallar({EURUSD, generador::clave(genoma("donchian", {2})), 1}).has_value());
    EXPECT_EQ(primera->size(), 300);
}

class ConLab : public testing::Test {
   protected:
    static motor::Mercados mercados() {
        motor::Mercados ms;
        ms.poner(EURUSD, std::make_shared<const motor::Velas>(prueba::paseo_con_eventos(4000)));
        return ms;
    }
    static Json estrategia(const char* fam, Json p, const char* salida = "fija", int lado = 1) {
        return {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"},     {"fam", fam},   {"p", p},
                {"lado", lado},     {"filtro", 0},     {"stop", 2.0},    {"barras", 20}, {"salida", salida},
                {"tp", 2.0},        {"be", 0},         {"sesion", false}};
    }
    static Json con_genoma(Json c) {
        Json x = genoma(c["fam"].get<std::string>().c_str(), c["p"]);
        x["salida"] = c["salida"];
        c["gen"] = x;
        return c;
    }
    generador::LabGen lab{mercados()};
};

TEST_F(ConLab, SenEntregaLasMascarasDelLado) {
    const auto D = lab.datos(EURUSD, "1h");
    struct Caso {
        const char* salida;
        int lado;
    } casos[] = {{"fija", 1}, {"arrastre", -1}, {"contraria", 1}, {"contraria", -1}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.salida) + " " + std::to_string(caso.lado));
        const Json c = con_genoma(estrategia("macd", {12, 26}, caso.salida, caso.lado));
        const auto s = lab.sen(EURUSD, c, *D);
        const Mascara propia = *lab.mascaras(EURUSD, *D, c["gen"], caso.lado);
        const Mascara otra = std::string(caso.salida) == "contraria"
                                 ? *lab.mascaras(EURUSD, *D, c["gen"], -caso.lado)
                                 : Mascara(D->n);
        EXPECT_EQ(caso.lado > 0 ? s->compra : s->venta, propia);
        EXPECT_EQ(caso.lado > 0 ? s->venta : s->compra, otra);
        EXPECT_GT(propia.contar(), 0);
    }
    // Without a genome the engine's own families answer.
    const Json motor_c = estrategia("donchian", {20});
    const auto s = lab.sen(EURUSD, motor_c, *D);
    const motor::Senales propias = motor::senales(*D, "donchian", std::vector<double>{20});
    EXPECT_EQ(s->compra, propias.compra);
    EXPECT_EQ(s->venta, propias.venta);
    Json sin_lado = con_genoma(estrategia("macd", {12, 26}));
    sin_lado.erase("lado");
    EXPECT_THROW(lab.sen(EURUSD, sin_lado, *D), comun::ErrorClave);
}

TEST_F(ConLab, UnGenomaEmaOperaComoLaFamiliaDelMotor) {
    for (const char* salida : {"fija", "arrastre", "contraria"})
        for (int lado : {1, -1}) {
            SCOPED_TRACE(std::string(salida) + " " + std::to_string(lado));
            const Json c = estrategia("ema", {12, 50}, salida, lado);
            const auto mb = lab.miembros(c);
            ASSERT_EQ(mb.size(), 1u);
            const motor::Segmentos seg = lab.tiempos(c, mb);
            const auto propias = lab.correr(c, mb, seg.t0, seg.tb);
            const auto genoma_ops = lab.correr(con_genoma(c), mb, seg.t0, seg.tb);
            ASSERT_GT(propias.size(), 10u);
            ASSERT_EQ(genoma_ops.size(), propias.size());
            for (std::size_t k = 0; k < propias.size(); ++k) {
                EXPECT_EQ(genoma_ops[k].entrada, propias[k].entrada);
                EXPECT_EQ(genoma_ops[k].salida, propias[k].salida);
                EXPECT_EQ(genoma_ops[k].neto, propias[k].neto);
                EXPECT_EQ(genoma_ops[k].lado, propias[k].lado);
                EXPECT_EQ(genoma_ops[k].bruto, propias[k].bruto);
            }
        }
}

TEST_F(ConLab, UnGenomaConFiltrosPasaPorElBancoRobusto) {
    Json c = con_genoma(estrategia("hull", {20}));
    c["gen"]["filtros"] =
        Json::array({{{"t", "dia"}, {"dias", {0, 1, 2, 3}}}, {{"t", "adx"}, {"lim", 20}, {"tf", "4h"}}});
    const auto mb = lab.miembros(c);
    const motor::Segmentos seg = lab.tiempos(c, mb);
    const auto ops = lab.correr(c, mb, seg.t0, seg.tb);
    ASSERT_FALSE(ops.empty());
    // Every trade was signalled on a New-York Monday to Thursday.
    const auto D = lab.datos(EURUSD, "1h");
    const generador::RelojNY reloj = generador::reloj_ny(D->ts);
    for (const auto& o : ops) EXPECT_LE(reloj.dia_semana[o.vela], 3) << o.vela;
    Json r;
    ASSERT_NO_THROW(r = lab.robusto(c, mb, ops, seg.t0, seg.corte, seg.tb));
    EXPECT_TRUE(r.is_object());
    EXPECT_GE(lab.azar(c, mb, ops, seg.t0, seg.tb, motor::LISTON_FINAL, 200), 0.0);

    // The reserve attempt asks the laboratory for members, trades and chance.
    const auto registro = std::filesystem::temp_directory_path() /
                          ("mascaras_test_" + std::to_string(comun::pid_actual()) + ".jsonl");
    std::filesystem::remove(registro);
    motor::fijar_REGISTRO(registro);
    const Json fila = lab.confirmar(Json{{"c", c}});
    EXPECT_TRUE(fila["aprobada"].is_boolean());
    EXPECT_TRUE(std::filesystem::exists(registro));
    std::filesystem::remove(registro);
}

}  // namespace

// Generation workers share one data object: masks made on it from several threads at once
// equal the ones a lone thread makes on a fresh object. Built with ThreadSanitizer, this is
// also the race check of the caches (see the README).
TEST(Mascaras, VariosHilosSobreUnosMismosDatosDanLasMismasMascaras) {
    const Json cfg = generador::con_defectos(Json::object());
    std::vector<Json> genomas;
    comun::Azar g(23);
    for (int i = 0; i < 48; ++i) genomas.push_back(generador::al_azar(cfg, g));
    std::vector<Mascara> solas;
    {
        const auto D = fixtura::datos(prueba::paseo_con_eventos(2000, 5));
        for (const Json& x : genomas) {
            try {
                solas.push_back(*generador::mascaras(EURUSD, *D, x, 1));
            } catch (...) {
                solas.emplace_back(0);
            }
        }
    }
    const auto D = fixtura::datos(prueba::paseo_con_eventos(2000, 5));
    constexpr int HILOS = 4;
    std::vector<std::vector<Mascara>> hechas(HILOS);
    std::vector<std::thread> hilos;
    for (int t = 0; t < HILOS; ++t) {
        hilos.emplace_back([&, t] {
            // Each thread walks the genomes from its own start, so they meet on shared series.
            for (std::size_t j = 0; j < genomas.size(); ++j) {
                const std::size_t i = (j + static_cast<std::size_t>(t) * 12) % genomas.size();
                try {
                    hechas[t].push_back(*generador::mascaras(EURUSD, *D, genomas[i], 1));
                } catch (...) {
                    hechas[t].emplace_back(0);
                }
            }
        });
    }
    for (auto& h : hilos) h.join();
    for (int t = 0; t < HILOS; ++t)
        for (std::size_t j = 0; j < genomas.size(); ++j)
            EXPECT_EQ(hechas[t][j], solas[(j + static_cast<std::size_t>(t) * 12) % genomas.size()]) << t << " " << j;
}
