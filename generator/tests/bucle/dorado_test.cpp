// Golden whole-run guard: a seeded generation run, the statistics of a fixed trade list and the
// entry masks of seeded genomes, compared with files checked in beside this test. A speed change
// must leave all three equal; a result changed on purpose regenerates them
// (ORVANTA_REGENERAR_DORADO=1) in the same commit, with the reason in its message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <utility>
#include <regex>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/azar.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/mascaras.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/tests/fixtura_lab.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"
#include "paths/rutas.hpp"

namespace fs = std::filesystem;
using comun::Json;

namespace {

const fs::path CARPETA = fs::path(ORVANTA_FUENTES) / "generator" / "tests" / "bucle" / "dorado";

// Compares `texto` with the golden file, or rewrites the file when asked to.
void comparar(const std::string& nombre, const std::string& texto) {
    const fs::path ruta = CARPETA / nombre;
    if (comun::entorno("ORVANTA_REGENERAR_DORADO").value_or("") == "1") {
        comun::escribir_atomico(ruta, texto);
        return;
    }
    ASSERT_TRUE(fs::exists(ruta)) << "falta el archivo dorado " << ruta;
    EXPECT_EQ(comun::leer_texto(ruta).value_or(""), texto) << "cambió " << nombre;
}

// Times and wall-clock readings are the only parts of a run that may differ.
std::string sin_horas(const std::string& texto) {
    static const std::regex horas(R"re("(hora|inicio|fin)": ("[^"]*"|[-0-9.eE+]+))re");
    return std::regex_replace(texto, horas, "\"$1\": \"*\"");
}

class Dorado : public ::testing::Test {
protected:
    void SetUp() override {
        prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv",
                               prueba::mercado_horario({.barras = 2 * 365 * 24,
                                                        .deriva = 0.00001,
                                                        .sube = 1.0006,
                                                        .baja = 0.9994,
                                                        .volumen = [](std::size_t i) { return 500.0 + (i % 7) * 40; }}));
        motor::iniciar();
        generador::iniciar();
        generador::reiniciar_archivos();
    }
    prueba::CarpetaTemporal carpeta_{"dorado_test"};
};

const Json CFG_DORADA = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"},       {"generaciones", 4},
                         {"poblacion", 40},  {"semilla", 7},    {"min_ops", 10},    {"min_anual", 0.0},
                         {"min_pf", 1.0},    {"max_caida", -60.0}};

// The seeded run's bank and status, times masked.
std::pair<std::string, std::string> corrida_dorada(const generador::OpcionesCorrida& opciones) {
    std::filesystem::remove(generador::BANCO());
    std::filesystem::remove(generador::ESTADO());
    generador::escribir(generador::CONFIG(), CFG_DORADA);
    generador::generar({}, opciones);
    return {sin_horas(comun::leer_texto(generador::BANCO()).value_or("")),
            sin_horas(comun::leer_texto(generador::ESTADO()).value_or(""))};
}

// Whatever the number of workers, the run is the one-thread run to the byte.
TEST_F(Dorado, CorridaSembradaDejaElMismoBancoYEstado) {
    for (std::size_t hilos : {1, 2, 8}) {
        SCOPED_TRACE("hilos = " + std::to_string(hilos));
        generador::OpcionesCorrida opciones;
        opciones.hilos = hilos;
        const auto [banco, estado] = corrida_dorada(opciones);
        ASSERT_NE(banco, "[]") << "la corrida no guardó ninguna estrategia: el guardián no guarda nada";
        comparar("banco.json", banco);
        comparar("estado.json", estado);
        if (::testing::Test::HasFailure()) break;
    }
}

// Results gathered out of order (each new genome given its neighbour's score) must not pass.
TEST_F(Dorado, UnCambioDeOrdenEntreHilosNoPasa) {
    if (comun::entorno("ORVANTA_REGENERAR_DORADO").value_or("") == "1") GTEST_SKIP();
    const auto [banco, estado] = corrida_dorada({.hilos = 2, .recogida = [](std::vector<std::size_t>& orden) {
                                                     if (orden.size() > 1) std::rotate(orden.begin(), orden.begin() + 1, orden.end());
                                                 }});
    const fs::path ruta = CARPETA / "estado.json";
    EXPECT_NE(comun::leer_texto(CARPETA / "banco.json").value_or("") + comun::leer_texto(ruta).value_or(""), banco + estado);
}

// Filters almost any genome passes: every generation sends most of its new genomes blind
// and fills the bank, so the blind runs and admissions of many candidates are in the files.
const Json CFG_SUELTA = {{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"},     {"generaciones", 3},
                         {"poblacion", 40},  {"semilla", 11},   {"min_ops", 3},   {"min_anual", -10.0},
                         {"min_pf", 0.9},    {"max_caida", -100.0}};

// The bank as one line per entry: id, an FNV-1a digest of the entry's text and its bank key
// (the whole bank of this run is megabytes of equity curves).
std::string resumen_banco(const std::string& banco) {
    std::string texto;
    for (const Json& e : comun::leer_json(banco)) {
        std::uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : comun::escribir_json(e)) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        char linea[40];
        std::snprintf(linea, sizeof linea, " %016llx ", static_cast<unsigned long long>(h));
        texto += e["id"].get<std::string>() + linea + e["clave"].get<std::string>() + "\n";
    }
    return texto;
}

// Many candidates a generation: at 1, 2 and 8 workers the bank and status are the one-worker
// run's to the byte, and that run is the checked-in one.
TEST_F(Dorado, MuchasCandidatasDejanElMismoBancoYEstado) {
    std::string banco_1, estado_1;
    for (std::size_t hilos : {1, 2, 8}) {
        SCOPED_TRACE("hilos = " + std::to_string(hilos));
        std::filesystem::remove(generador::BANCO());
        std::filesystem::remove(generador::ESTADO());
        generador::escribir(generador::CONFIG(), CFG_SUELTA);
        generador::OpcionesCorrida opciones;
        opciones.hilos = hilos;
        generador::generar({}, opciones);
        const std::string banco = sin_horas(comun::leer_texto(generador::BANCO()).value_or(""));
        const std::string estado = sin_horas(comun::leer_texto(generador::ESTADO()).value_or(""));
        if (hilos == 1) {
            ASSERT_GE(comun::leer_json(banco).size(), 20u) << "pocas candidatas: la prueba no prueba nada";
            banco_1 = banco;
            estado_1 = estado;
            comparar("banco_suelta.txt", resumen_banco(banco));
            comparar("estado_suelta.json", estado);
        } else {
            EXPECT_TRUE(banco == banco_1) << "el banco difiere del de un hilo";
            EXPECT_EQ(estado, estado_1);
        }
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(DoradoEstadisticas, ListaFijaDeOperaciones) {
    comun::Azar g(3);
    const std::int64_t a = fixtura::T2024;
    std::vector<generador::OpMedida> ops;
    std::int64_t t = a + fixtura::HORA;
    for (int i = 0; i < 400; ++i) {
        const std::int64_t dura = fixtura::HORA * (1 + static_cast<std::int64_t>(g.uniforme() * 60));
        ops.push_back({t, t + dura, g.normal(0.001, 0.02)});
        t += dura + fixtura::HORA * static_cast<std::int64_t>(g.uniforme() * 30);
    }
    std::vector<double> rs;
    for (const auto& o : ops) rs.push_back(o.neto / 0.01);
    std::string texto = comun::escribir_json(generador::estadisticas(ops, a, t)) + "\n";
    texto += comun::escribir_json(generador::estadisticas(ops, a, t, std::span<const double>(rs))) + "\n";
    const std::vector<generador::OpMedida> pocas(ops.begin(), ops.begin() + 3);
    texto += comun::escribir_json(generador::estadisticas(pocas, a, t)) + "\n";
    comparar("estadisticas.txt", texto);
}

TEST(DoradoMascaras, GenomasSembrados) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(3000, 5));
    const motor::Clave k{"forex", "EURUSD"};
    const Json cfg = generador::con_defectos(Json::object());
    comun::Azar g(19);
    std::string texto;
    for (int i = 0; i < 60; ++i) {
        const Json x = generador::al_azar(cfg, g);
        for (int lado : {1, -1}) {
            const auto m = generador::mascaras(k, *D, x, lado);
            std::uint64_t h = 1469598103934665603ULL;  // FNV-1a over the mask's words
            for (std::uint64_t w : m->palabras()) {
                for (int b = 0; b < 8; ++b) {
                    h ^= (w >> (8 * b)) & 0xff;
                    h *= 1099511628211ULL;
                }
            }
            char linea[200];
            std::snprintf(linea, sizeof linea, "%d %s %+d %lld %016llx\n", i,
                          x.value("fam", std::string("?")).c_str(), lado, static_cast<long long>(m->contar()),
                          static_cast<unsigned long long>(h));
            texto += linea;
        }
    }
    comparar("mascaras.txt", texto);
}

}  // namespace
