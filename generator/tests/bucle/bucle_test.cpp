/*
 * Runs the generator loop inside the test process over a temporary data folder. Each loop test
 * writes the configuration, and in some cases a bank or a stop request, calls generar(), and then
 * reads the state and bank files it left. Two tests also pass a callback that runs between
 * generations, to watch the bank file or change it as another process would.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/archivos.hpp"
#include "common/azar.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/bucle/modulo.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace fs = std::filesystem;
using comun::Json;
using namespace generador;

namespace {

// Gives each test its own folder, one hourly EURUSD market and a small seeded configuration that
// the test may adjust before writing it.
class Bucle : public ::testing::Test {
protected:
    void SetUp() override {
        // The candles are on disk before the engine and the generator are started.
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::mercado_horario({.semilla = 5}));
        motor::iniciar();
        iniciar();
        reiniciar_archivos();
        cfg_ = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"generaciones", 3}, {"poblacion", 30},
                {"semilla", 7}, {"min_ops", 10}, {"min_anual", 0.0}, {"min_pf", 1.0}, {"max_caida", -60.0}};
    }
    // As a member it is built before SetUp runs, which already writes into the data paths.
    prueba::CarpetaTemporal carpeta_{"bucle_test"};
    Json cfg_;
};

TEST_F(Bucle, TresGeneracionesDejanEstadoYBanco) {
    escribir(CONFIG(), cfg_);
    generar();
    Json est = leer(ESTADO(), nullptr);
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_EQ(est["generacion"], 3);
    EXPECT_EQ(est["mejor"].size(), 3u);
    EXPECT_EQ(est["media"].size(), 3u);
    EXPECT_GT(est["fin"].get<double>(), est["inicio"].get<double>());
    EXPECT_TRUE(est["config"]["_vol"].get<bool>());
    Json banco = leer(BANCO(), Json::array());
    // Ids must run from G00001 without gaps. After the loop n is one above the last id, which is
    // the number the state must hold as siguiente.
    int n = 1;
    for (const Json& e : banco) {
        char id[16];
        std::snprintf(id, sizeof id, "G%05d", n++);
        EXPECT_EQ(e["id"], id);
        EXPECT_EQ(e.size(), 22u);
        EXPECT_GT(e["ciegas"]["anual"].get<double>(), 0);
    }
    EXPECT_EQ(est["siguiente"], n);
}

TEST_F(Bucle, MercadoSinDatosDaErrorYNoTocaElBanco) {
    // Only EURUSD candles exist, so the run ends before its first generation. generar() returns
    // normally and reports the problem in the state.
    cfg_["sim"] = "GBPUSD";
    escribir(CONFIG(), cfg_);
    comun::escribir_atomico(BANCO(), "[]");
    generar();
    Json est = leer(ESTADO(), nullptr);
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_EQ(est["error"], "GBPUSD no tiene datos en 1h");
    EXPECT_EQ(est["generacion"], 0);
    EXPECT_EQ(comun::leer_texto(BANCO()), "[]");
}

TEST_F(Bucle, ParadaAlEmpezarNoCorreGeneracionesYSeQuita) {
    escribir(CONFIG(), cfg_);
    // The request is made before the run starts, so generar() must obey it rather than clear it at
    // the start, and remove it on the way out so the next run is not stopped.
    pedir_parada();
    generar();
    Json est = leer(ESTADO(), nullptr);
    EXPECT_EQ(est["generacion"], 0);
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_TRUE(est.contains("fin"));
    EXPECT_FALSE(parada_pedida());
}

TEST_F(Bucle, BancoDanadoParaConErrorSinSobrescribirlo) {
    escribir(CONFIG(), cfg_);
    comun::escribir_atomico(BANCO(), "[{\"id\"");
    // Unlike missing market data, an unreadable bank makes generar() throw, but the state is
    // closed with its error and end time first.
    EXPECT_THROW(generar(), comun::Error);
    Json est = leer(ESTADO(), nullptr);
    EXPECT_FALSE(est["en_marcha"].get<bool>());
    EXPECT_TRUE(est["error"].is_string());
    EXPECT_TRUE(est.contains("fin"));
    EXPECT_EQ(comun::leer_texto(BANCO()), "[{\"id\"");
}

// The bank file is written only in generations that change the bank: one that admits nothing
// keeps the very file (same identity) the one before left.
TEST_F(Bucle, SoloSeReescribeElBancoQueCambio) {
    // Filters that admit in some generations of this market and nothing in others.
    cfg_["generaciones"] = 5;
    cfg_["min_pf"] = 1.6;
    escribir(CONFIG(), cfg_);
    std::optional<comun::Huella> huella;
    std::optional<std::string> texto;
    int quietas = 0, con_cambio = 0;
    generar([&](const Json&) {
        const auto h = comun::huella(BANCO());
        const auto t = comun::leer_texto(BANCO());
        ASSERT_TRUE(h && t);
        // The first call has nothing to compare with and only records. After that, equal text must
        // come with an equal file identity, and changed text with a new one.
        if (texto && *t == *texto) {
            EXPECT_EQ(h, huella) << "un banco igual se ha vuelto a escribir";
            ++quietas;
        } else if (texto) {
            EXPECT_NE(h, huella);
            ++con_cambio;
        }
        huella = h;
        texto = t;
    });
    // Both kinds of generation must occur, or one of the branches above would go unchecked.
    EXPECT_GT(quietas, 0);
    EXPECT_GT(con_cambio, 0);
}

// Another process rewrites the bank between two generations: the run reads it again, keeps
// the entry it added and the exam it stored, and carries both into its later writes.
TEST_F(Bucle, BancoCambiadoPorOtroSeLeeDeNuevo) {
    cfg_["generaciones"] = 4;
    escribir(CONFIG(), cfg_);
    const Json ajena = {{"id", "G90000"}, {"clave", "ajena"},  {"gen", {{"fam", "rsi"}}},
                        {"nota", 1000.0}, {"examen", nullptr}, {"reserva", nullptr}};
    const Json examen = {{"aprobado", true}};
    std::string examinada;
    int generacion = 0;
    generar([&](const Json&) {
        if (++generacion != 1) return;
        reescribir_banco([&](Json& banco) {
            // A failed assertion here leaves only this inner lambda; examinada then stays empty
            // and the check after the run stops the test.
            ASSERT_FALSE(banco.empty()) << "la primera generación no ha admitido nada";
            examinada = banco[0]["id"].get<std::string>();
            banco[0]["examen"] = examen;
            banco.push_back(ajena);
        });
    });
    ASSERT_FALSE(examinada.empty());
    const Json banco = leer(BANCO(), Json::array());
    const Json* propia = nullptr;
    bool con_ajena = false;
    for (const Json& e : banco) {
        if (e["id"] == examinada) propia = &e;
        // Compares the whole entry, so the foreign strategy must come through the later writes
        // unchanged.
        con_ajena = con_ajena || e == ajena;
    }
    ASSERT_NE(propia, nullptr);
    EXPECT_EQ((*propia)["examen"], examen);
    EXPECT_TRUE(con_ajena);
    EXPECT_GE(leer(ESTADO(), nullptr)["siguiente"].get<std::int64_t>(), 90001);
}

TEST_F(Bucle, ElNumeroSiguienteSaltaLosUsados) {
    escribir(RESULTADOS(), Json{{"G00040", Json::object()}});
    escribir(BASE() / "archivadas_ids.json", Json::array({"G00050"}));
    // The highest number in use wins: the bank has 7, the state proposes 12, the results hold 40
    // and the archive 50, so the next is 51. Reusing an archived or examined id would mix two
    // strategies.
    EXPECT_EQ(siguiente_numero(Json::array({Json{{"id", "G00007"}}}), Json{{"siguiente", 12}}), 51);
    EXPECT_EQ(numero_id("G00012"), 12);
    EXPECT_EQ(numero_id("X"), -1);
}

}  // namespace
