#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "engine/lab.hpp"
#include "engine/mercados.hpp"
#include "engine/tests/guion.hpp"
#include "paths/rutas.hpp"
#include "testing/velas.hpp"
#include "testing/carpeta.hpp"

namespace {

using comun::Json;
using guion::DIA;
using guion::HORA;
using guion::T2010;
using motor::Barra;
using motor::Clave;
using motor::Lab;
using motor::Mercados;
using motor::Operacion;
using motor::Simulada;

Mercados mapa(std::initializer_list<std::pair<Clave, motor::TablaVelas>> entradas) {
    Mercados ms;
    for (const auto& [k, t] : entradas) ms.poner(k, t);
    return ms;
}

const Clave EURUSD{"forex", "EURUSD"}, GBPUSD{"forex", "GBPUSD"}, USDJPY{"forex", "USDJPY"},
    AUDUSD{"forex", "AUDUSD"};

// ---- market data and the signal memo ----

TEST(LabDatos, MismoObjetoYReemplazoVaciaLaMemo) {
    guion::sin_minutos();
    Lab lab(mapa({{EURUSD, guion::planas(400, T2010, HORA)}}));
    const auto D = lab.datos(EURUSD, "1h");
    EXPECT_EQ(lab.datos(EURUSD, "1h"), D);
    EXPECT_EQ(D->n, 400);
    const auto D4 = lab.datos(EURUSD, "4h");
    EXPECT_EQ(D4->n, 100);
    EXPECT_EQ(D4->ts[1] - D4->ts[0], 4 * HORA);
    EXPECT_THROW(lab.datos(GBPUSD, "1h"), std::exception);
    EXPECT_THROW(lab.datos(EURUSD, "5m"), std::exception);  // no minute data

    const Json c = guion::estrategia("forex", "EURUSD");
    const auto s = lab.sen(EURUSD, c, *D);
    EXPECT_EQ(lab.sen(EURUSD, c, *D), s);
    // Altered candles replace the object; masks of the old one must go, while a caller that
    // still holds the old object and masks keeps them alive.
    lab.poner_datos(EURUSD, "1h", std::make_shared<const motor::Datos>(*guion::planas(300, T2010, HORA)));
    EXPECT_EQ(lab.tam_memo(), 0u);
    EXPECT_EQ(lab.datos(EURUSD, "1h")->n, 300);
    EXPECT_EQ(D->n, 400);
    EXPECT_EQ(s->compra.size(), 400);
}

TEST(LabDatos, LaMemoSeVaciaAlPasarSuLimite) {
    Lab lab(mapa({{EURUSD, guion::planas(300, T2010, HORA)}}));
    Json c = guion::estrategia("forex", "EURUSD");
    c["fam"] = "donchian";
    const auto D = lab.datos(EURUSD, "1h");
    for (int n = 1; n <= 601; ++n) {
        c["p"] = {n};
        lab.sen(EURUSD, c, *D);
    }
    EXPECT_EQ(lab.tam_memo(), 601u);
    c["p"] = {1};
    lab.sen(EURUSD, c, *D);  // already held: no store, no emptying
    EXPECT_EQ(lab.tam_memo(), 601u);
    c["p"] = {602};
    lab.sen(EURUSD, c, *D);
    EXPECT_EQ(lab.tam_memo(), 1u);
}

// Minute data comes from the market scan of a data folder.
class LabMinutos : public testing::Test {
protected:
    void SetUp() override {
        prueba::escribir_velas(rutas::MINUTOS() / "forex_EURUSD_5m.csv",
                               prueba::paseo(2400, 1, true, 1262304000LL * prueba::SEGUNDO_NS, 5 * prueba::MINUTO_NS));
    }
    void TearDown() override {
        motor::fijar_CLASE(std::nullopt);
        std::filesystem::remove_all(rutas::MINUTOS());
        motor::mercados();  // a scan of no files empties the engine-wide minute map again
    }
    prueba::CarpetaTemporal carpeta_{"lab_test"};
};

TEST_F(LabMinutos, ConstruyeConLaClaseYAgregaMinutos) {
    motor::fijar_CLASE("accion");
    EXPECT_TRUE(Lab().ms().empty());
    motor::fijar_CLASE("forex");
    Lab lab;
    ASSERT_TRUE(lab.ms().contiene(EURUSD));
    EXPECT_EQ(lab.datos(EURUSD, "5m")->n, 2400);
    const auto D15 = lab.datos(EURUSD, "15m");
    EXPECT_EQ(D15->n, 800);
    EXPECT_EQ(D15->ts[1] - D15->ts[0], 15 * 60 * 1000000000LL);

    // On a minute frame the memo holds at most 121 entries.
    Json c = guion::estrategia("forex", "EURUSD", "5m");
    c["fam"] = "donchian";
    const auto D = lab.datos(EURUSD, "5m");
    for (int n = 1; n <= 121; ++n) {
        c["p"] = {n};
        lab.sen(EURUSD, c, *D);
    }
    EXPECT_EQ(lab.tam_memo(), 121u);
    c["p"] = {122};
    lab.sen(EURUSD, c, *D);
    EXPECT_EQ(lab.tam_memo(), 1u);
}

// ---- members and segments ----

TEST(LabMiembros, UnMercadoOLaCesta) {
    guion::sin_minutos();
    Lab lab(mapa({{EURUSD, guion::planas(500, T2010, HORA)},
                  {{"accion", "SAN"}, guion::planas(500, T2010, HORA)},
                  {{"forex", "Y-GBPUSD"}, guion::planas(500, T2010, DIA)},
                  {GBPUSD, guion::planas(500, T2010, HORA)}}));
    Json c = guion::estrategia("forex", "EURUSD");
    EXPECT_EQ(lab.miembros(c), std::vector<Clave>{EURUSD});
    c["sim"] = "USDJPY";
    EXPECT_TRUE(lab.miembros(c).empty());
    c["cartera"] = true;  // usable forex markets in "1h", in the order of the map
    EXPECT_EQ(lab.miembros(c), (std::vector<Clave>{EURUSD, GBPUSD}));
    c["tf"] = "1d";  // the daily twin covers the longer span
    EXPECT_EQ(lab.miembros(c), (std::vector<Clave>{EURUSD, {"forex", "Y-GBPUSD"}}));
    c["cartera"] = false;
    c.erase("sim");
    EXPECT_THROW(lab.miembros(c), comun::ErrorClave);
}

TEST(LabTiempos, DiezAnosYDosMercados) {
    // Ten years of daily bars (stored as "1h": the table is used as it stands).
    Lab lab(mapa({{EURUSD, guion::planas(3653)}, {GBPUSD, guion::planas(2000, T2010 + 2000 * DIA)},
                  {USDJPY, guion::planas(150, T2010 + 100 * DIA)}}));
    const Json c = guion::estrategia("forex", "EURUSD");
    const auto D = lab.datos(EURUSD, "1h");
    const auto s = lab.tiempos(c, {EURUSD});
    EXPECT_EQ(s.t0, D->ts[210]);
    EXPECT_EQ(s.tr, D->ts.back() - 91 * DIA);
    EXPECT_EQ(s.corte, s.t0 + static_cast<std::int64_t>(static_cast<double>(s.tr - s.t0) * 0.7));
    EXPECT_EQ(s.tb, D->ts.back() + 1);

    // GBPUSD starts later and ends later: t0 from EURUSD, t1 from GBPUSD.
    const auto s2 = lab.tiempos(c, {GBPUSD, EURUSD});
    EXPECT_EQ(s2.t0, D->ts[210]);
    EXPECT_EQ(s2.tb, T2010 + 3999 * DIA + 1);
    EXPECT_EQ(s2.tr, T2010 + (3999 - 91) * DIA);
    // A member shorter than 211 bars gives the time of its last bar.
    EXPECT_EQ(lab.tiempos(c, {USDJPY}).t0, T2010 + 249 * DIA);
}

// ---- the multi-market run ----

class LabCorrer : public testing::Test {
protected:
    guion::Instalados instalados_;
};

TEST_F(LabCorrer, CuatroMiembrosTresPlazasYLaCuartaSeDescarta) {
    Lab lab(mapa({{EURUSD, guion::planas(600)}, {GBPUSD, guion::planas(600)}, {USDJPY, guion::planas(600)},
                  {AUDUSD, guion::planas(600)}}));
    const Json c = guion::estrategia("forex", "EURUSD");
    std::map<const motor::Datos*, std::vector<Simulada>> guiones;
    guiones[lab.datos(EURUSD, "1h").get()] = {{300, 1, 0.02, 310}, {330, 1, 0.02, 340}};
    guiones[lab.datos(GBPUSD, "1h").get()] = {{301, 1, 0.02, 305}};
    guiones[lab.datos(USDJPY, "1h").get()] = {{302, -1, 0.02, 320}};
    // Starts while three are open and would find a slot one bar later: dropped, not delayed.
    // The next one starts exactly when GBPUSD's position exits: that slot is free again.
    guiones[lab.datos(AUDUSD, "1h").get()] = {{304, 1, 0.02, 306}, {305, 1, 0.03, 307}};
    guion::simular = [&](const motor::Datos& D, const motor::Mascara&, const motor::Mascara&, Barra, Barra) {
        return guiones[&D];
    };
    const auto ops = lab.correr(c, {EURUSD, GBPUSD, USDJPY, AUDUSD}, T2010, T2010 + 600 * DIA);
    std::vector<std::pair<Clave, Barra>> vistas;
    for (const auto& o : ops) vistas.emplace_back(o.mercado, o.vela);
    EXPECT_EQ(vistas, (std::vector<std::pair<Clave, Barra>>{
                          {EURUSD, 300}, {GBPUSD, 301}, {USDJPY, 302}, {AUDUSD, 305}, {EURUSD, 330}}));
    const double cs = motor::coste("forex", motor::CAP() / 3);
    EXPECT_DOUBLE_EQ(ops[3].neto, (0.03 - cs) / 3);
    EXPECT_EQ(ops[3].entrada, T2010 + 305 * DIA);
    EXPECT_EQ(ops[3].salida, T2010 + 307 * DIA);
    EXPECT_EQ(ops[2].lado, -1);
    EXPECT_EQ(ops[2].bruto, 0.02);
}

TEST_F(LabCorrer, EjemploForexYCostes) {
    // Three forex members: cost 0.0001 + 4 / (10000 / 3) = 0.0013; gross 0.0113 nets 0.01 / 3.
    Lab lab(mapa({{EURUSD, guion::planas(600)}, {GBPUSD, guion::planas(600)}, {USDJPY, guion::planas(600)}}));
    const Json c = guion::estrategia("forex", "EURUSD");
    const auto* eur = lab.datos(EURUSD, "1h").get();
    std::vector<std::pair<Barra, Barra>> tramos;
    guion::simular = [&](const motor::Datos& D, const motor::Mascara&, const motor::Mascara&, Barra ini, Barra fin) {
        tramos.emplace_back(ini, fin);
        return &D == eur ? std::vector<Simulada>{{400, 1, 0.0113, 401}} : std::vector<Simulada>{};
    };
    const std::vector<Clave> mb = {EURUSD, GBPUSD, USDJPY};
    auto ops = lab.correr(c, mb, T2010, T2010 + 500 * DIA);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_NEAR(ops[0].neto, 0.01 / 3, 1e-15);
    // The first signal bar is never inside the warm-up; the end is the first bar at tb.
    EXPECT_EQ(tramos.front(), std::make_pair(Barra{210}, Barra{500}));
    ops = lab.correr(c, mb, T2010, T2010 + 500 * DIA, 3.0);
    EXPECT_NEAR(ops[0].neto, (0.0113 - 3 * 0.0013) / 3, 1e-15);

    // A member with 49 bars in the span trades nothing yet still counts in M.
    Lab corto(mapa({{GBPUSD, guion::planas(429)}, {EURUSD, guion::planas(600)}}));
    eur = corto.datos(EURUSD, "1h").get();
    tramos.clear();
    ops = corto.correr(c, {GBPUSD, EURUSD}, T2010 + 380 * DIA, T2010 + 500 * DIA);
    ASSERT_EQ(tramos.size(), 1u);  // GBPUSD has bars 380..428 only: skipped before its walk
    EXPECT_EQ(tramos[0], std::make_pair(Barra{380}, Barra{500}));
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_NEAR(ops[0].neto, (0.0113 - motor::coste("forex", motor::CAP() / 2)) / 2, 1e-15);
    EXPECT_TRUE(lab.correr(c, {}, T2010, T2010 + 500 * DIA).empty());
}

TEST_F(LabCorrer, RetrasoMueveLasMascarasUnaBarra) {
    Lab lab(mapa({{EURUSD, guion::planas(600)}}));
    const Json c = guion::estrategia("forex", "EURUSD");
    const auto D = lab.datos(EURUSD, "1h");
    const auto s = lab.sen(EURUSD, c, *D);
    ASSERT_GT(s->compra.contar(), 0);
    std::vector<motor::Mascara> vistas;
    guion::simular = [&](const motor::Datos&, const motor::Mascara& compra, const motor::Mascara& venta, Barra,
                         Barra) {
        vistas.push_back(compra);
        vistas.push_back(venta);
        return std::vector<Simulada>{};
    };
    lab.correr(c, {EURUSD}, T2010, T2010 + 600 * DIA, 1.0, true);
    ASSERT_EQ(vistas.size(), 2u);
    for (int lado = 0; lado < 2; ++lado) {
        const auto& antes = lado == 0 ? s->compra : s->venta;
        const auto& despues = vistas[lado];
        ASSERT_EQ(despues.size(), antes.size());
        EXPECT_FALSE(despues[0]);
        for (Barra i = 1; i < antes.size(); ++i) ASSERT_EQ(despues[i], antes[i - 1]) << i;
    }
    EXPECT_EQ(lab.sen(EURUSD, c, *D), s);  // the memo keeps the masks unshifted
}

TEST_F(LabCorrer, ElSimuladorDelMotorSigueDisponible) {
    Lab lab(mapa({{EURUSD, guion::velas(900, T2010, HORA, [](std::int64_t i) {
                       return 100 + 10 * std::sin(static_cast<double>(i) / 15);
                   })}}));
    const Json c = guion::estrategia("forex", "EURUSD");
    guion::simular = [](const motor::Datos&, const motor::Mascara&, const motor::Mascara&, Barra ini, Barra fin) {
        return guion::cada(ini, fin, 100, [](int) { return 0.5; });
    };
    const auto guionadas = lab.correr(c, {EURUSD}, T2010, T2010 + 900 * HORA);
    ASSERT_FALSE(guionadas.empty());
    for (const auto& o : guionadas) EXPECT_EQ(o.bruto, 0.5);
    // The engine's own walk and trade function, installed back, give their own trades.
    motor::instalar_simular(nullptr);
    motor::instalar_operar(nullptr);
    const auto propias = lab.correr(c, {EURUSD}, T2010, T2010 + 900 * HORA);
    ASSERT_FALSE(propias.empty());
    for (const auto& o : propias) EXPECT_NE(o.bruto, 0.5);
    const auto D = lab.datos(EURUSD, "1h");
    const auto s = lab.sen(EURUSD, c, *D);
    const auto directas = motor::simular_motor(*D, s->compra, s->venta, c, 210, D->n);
    ASSERT_FALSE(directas.empty());
    EXPECT_EQ(directas.front().barra, propias.front().vela);
}

// ---- buy-and-hold ----

TEST(LabComprarYMantener, AcumuladoAnual) {
    // Bars every 12 hours: 1461 of them span 730.5 days, two years of ANO exactly.
    const auto dobla = guion::velas(1462, T2010, 12 * HORA, [](std::int64_t i) { return i == 1461 ? 200.0 : 100.0; });
    Lab lab(mapa({{{"accion", "SAN"}, dobla},
                  {{"forex", "EURUSD"}, dobla},
                  {{"etf", "SPY"}, guion::planas(60)}}));
    Json c = guion::estrategia("accion", "SAN");
    const std::int64_t fin = T2010 + 1461 * 12 * HORA + 1;
    EXPECT_EQ(lab.comprar_y_mantener(c, {{"accion", "SAN"}}, T2010, fin), 41.42);
    EXPECT_EQ(lab.comprar_y_mantener(c, {EURUSD}, T2010, fin), std::nullopt);
    // j - i = 50 is too short; with 51 it counts.
    EXPECT_EQ(lab.comprar_y_mantener(c, {{"etf", "SPY"}}, T2010, T2010 + 51 * DIA), std::nullopt);
    EXPECT_NE(lab.comprar_y_mantener(c, {{"etf", "SPY"}}, T2010, T2010 + 52 * DIA), std::nullopt);
    // The mean over the members that qualify.
    const auto a = lab.comprar_y_mantener(c, {EURUSD, {"accion", "SAN"}}, T2010, fin);
    EXPECT_EQ(a, 41.42);
}

// ---- the test against chance through the laboratory ----

class LabAzar : public testing::Test {
protected:
    LabAzar()
        : lab_(mapa({{EURUSD, guion::planas(800)}, {{"accion", "SAN"}, guion::planas(800)}})),
          c_(guion::estrategia("forex", "EURUSD")) {}
    Operacion op(Clave k, double neto, int lado = 1) const {
        Operacion o;
        o.mercado = std::move(k);
        o.neto = neto;
        o.lado = lado;
        return o;
    }
    guion::Instalados instalados_;
    Lab lab_;
    Json c_;
    const std::int64_t ta_ = T2010 + 300 * DIA, tb_ = T2010 + 700 * DIA;
};

TEST_F(LabAzar, SinOperacionesYNuncaSuperada) {
    EXPECT_EQ(lab_.azar(c_, {EURUSD}, {}, ta_, tb_, 0.01), 1.0);
    guion::operar = [](const motor::Datos&, Barra i, int) {
        return std::optional<motor::Resultado>({-0.01, i + 1});
    };
    const std::vector<Operacion> ops = {op(EURUSD, 0.02), op(EURUSD, 0.01, -1)};
    EXPECT_EQ(lab_.azar(c_, {EURUSD}, ops, ta_, tb_, 0.01), 1.0 / 2001);
    EXPECT_EQ(lab_.azar(c_, {EURUSD}, ops, ta_, tb_, 0.004, 20000), 1.0 / 20001);
}

TEST_F(LabAzar, SorteaDentroDelTramoYCobraElCosteDeUnaPlaza) {
    std::set<Barra> sorteadas;
    std::set<int> lados;
    const double cs = motor::coste("forex", motor::CAP() / 2);
    double bruto = cs;  // net exactly 0: every round ties the real 0 and counts
    guion::operar = [&](const motor::Datos&, Barra i, int lado) {
        sorteadas.insert(i);
        lados.insert(lado);
        return std::optional<motor::Resultado>({bruto, i + 1});
    };
    const std::vector<Operacion> ops = {op(EURUSD, 0.0), op(EURUSD, 0.0, -1)};
    EXPECT_EQ(lab_.azar(c_, {EURUSD, {"accion", "SAN"}}, ops, ta_, tb_, 1.0, 3000), 1.0);
    EXPECT_EQ(lados, (std::set<int>{-1, 1}));
    EXPECT_EQ(*sorteadas.begin(), 300);  // the first bar at or after ta
    EXPECT_EQ(*sorteadas.rbegin(), 697);  // never the two bars before the one at tb
    // A hair less gross and no round reaches the real result.
    bruto = cs - 1e-9;
    EXPECT_EQ(lab_.azar(c_, {EURUSD, {"accion", "SAN"}}, ops, ta_, tb_, 0.01), 1.0 / 2001);
    // The warm-up is never drawn.
    sorteadas.clear();
    bruto = cs;
    lab_.azar(c_, {EURUSD}, {op(EURUSD, 0.0)}, T2010, T2010 + 260 * DIA, 1.0, 500);
    EXPECT_GE(*sorteadas.begin(), 210);
    EXPECT_THROW(lab_.azar(c_, {EURUSD}, {op(EURUSD, 0.0)}, T2010, T2010 + 212 * DIA, 1.0), motor::ErrorMotor);
}

TEST_F(LabAzar, UnaPerdidaMayorQueElCapitalNoPasa) {
    guion::operar = [](const motor::Datos&, Barra i, int) {
        return std::optional<motor::Resultado>({-0.005, i + 1});
    };
    const std::vector<Operacion> ops = {op(EURUSD, 0.03), op(EURUSD, -1.2, -1), op(EURUSD, 0.03)};
    EXPECT_GT(lab_.azar(c_, {EURUSD}, ops, ta_, tb_, 0.01), 0.01);
}

TEST_F(LabAzar, LaFuncionDeOperarInstaladaCambiaElAzar) {
    const std::vector<Operacion> ops = {op(EURUSD, 0.001)};
    guion::operar = [](const motor::Datos&, Barra i, int) {
        return std::optional<motor::Resultado>({0.5, i + 1});
    };
    EXPECT_EQ(lab_.azar(c_, {EURUSD}, ops, ta_, tb_, 0.01), 1.0);  // always beaten: early stop
    guion::operar = [](const motor::Datos&, Barra, int) { return std::optional<motor::Resultado>(); };
    EXPECT_EQ(lab_.azar(c_, {EURUSD}, ops, ta_, tb_, 0.01), 1.0 / 2001);  // every re-entry refused
    // The engine's own trade function stays callable beside the replacement.
    const auto D = lab_.datos(EURUSD, "1h");
    const motor::Operativa o = motor::Operativa::de(c_);
    EXPECT_TRUE(motor::operar_motor(*D, 400, 1, o, motor::Mascara(D->n)).has_value());
    EXPECT_FALSE(motor::operar(*D, 400, 1, o, motor::Mascara(D->n)).has_value());
}

}  // namespace
