#include "robustness/optimizador.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <set>
#include <string>

#include "common/archivos.hpp"
#include "generator/examen/parametros.hpp"
#include "generator/genoma/genoma.hpp"
#include "robustness/tests/fixtura.hpp"
#include "testing/carpeta.hpp"

extern char** environ;

namespace {

using comun::Json;
using namespace fixtura_robustez;
using robustez::Busqueda;
using robustez::Evaluador;
using robustez::Optimo;

// Genomes with three movable numbers and with fifteen.
const Json TRES = genoma("rsi", Json::array({14}));
const Json QUINCE = genoma("rsi", Json::array({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

// A fake evaluation that counts its runs and the distinct genomes it saw.
struct Contador {
    int corridas = 0;
    std::set<std::string> claves;
    Evaluador ev(std::function<double(const Json&)> anual) {
        return [this, anual](const Json& y) {
            ++corridas;
            claves.insert(generador::clave(y));
            return std::optional(medidas(40, anual(y)));
        };
    }
};

TEST(Mutar, CasosSinMovimiento) {
    comun::Azar azar(5);
    const std::uint64_t siguiente = comun::Azar(5).bits();
    // No movable numbers: nothing, and the generator did not move.
    EXPECT_FALSE(robustez::mutar(TRES, std::nullopt, azar, NADA_SE_MUEVE));
    EXPECT_EQ(azar.bits(), siguiente);
    // Every move refused gives nothing, even after several moves.
    for (int n : {1, 2, 5}) EXPECT_FALSE(robustez::mutar(TRES, n, azar, TODO_SE_RECHAZA)) << n;
}

TEST(Mutar, CeroCambiosSorteaComoAusente) {
    comun::Azar a(9), b(9);
    const auto con_cero = robustez::mutar(TRES, 0, a);
    const auto ausente = robustez::mutar(TRES, std::nullopt, b);
    ASSERT_TRUE(con_cero && ausente);
    EXPECT_EQ(*con_cero, *ausente);
    EXPECT_EQ(a.bits(), b.bits());  // the same draws were made
}

TEST(Mutar, NoCambiaElOriginalYCambiaAlgunNumero) {
    comun::Azar azar(3);
    const Json copia = QUINCE;
    for (int i = 0; i < 50; ++i) {
        const auto y = robustez::mutar(QUINCE, 3, azar);
        ASSERT_TRUE(y);
        EXPECT_EQ(y->at("fam"), "rsi");
        EXPECT_EQ(y->at("salida"), "arrastre");
    }
    EXPECT_EQ(QUINCE, copia);
}

TEST(Optimizar, Presupuestos) {
    struct Caso {
        const char* nombre;
        Json x;
        std::size_t presupuesto;
        bool rejilla;
        std::size_t evaluadas;  // exact count expected
        const robustez::Movimientos* mov = &robustez::movimientos_generador();
    };
    const Caso casos[] = {
        {"sin números, genético", TRES, 40, false, 1, &NADA_SE_MUEVE},
        {"sin números, rejilla", TRES, 40, true, 1, &NADA_SE_MUEVE},
        {"todo rechazado, rejilla", TRES, 40, true, 1, &TODO_SE_RECHAZA},
        {"presupuesto 1, genético", TRES, 1, false, 1},
        {"presupuesto 1, rejilla", TRES, 1, true, 1},
        {"quince números, rejilla", QUINCE, 40, true, 40},
        {"quince números, genético", QUINCE, 40, false, 40},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Contador c;
        comun::Azar azar(1);
        const Optimo o = robustez::optimizar(c.ev(suma), caso.x, {caso.presupuesto, caso.rejilla, 30}, azar, *caso.mov);
        EXPECT_EQ(o.evaluadas, caso.evaluadas);
        EXPECT_EQ(static_cast<std::size_t>(c.corridas), caso.evaluadas);  // each genome run once
        EXPECT_EQ(c.claves.size(), caso.evaluadas);
        if (caso.evaluadas == 1) {
            EXPECT_EQ(o.x, caso.x);
        }
    }
}

TEST(Optimizar, RejillaConTresNumerosHaceDoceMovimientos) {
    Contador c;
    comun::Azar azar(1);
    const Optimo o = robustez::optimizar(c.ev(suma), TRES, {40, true, 30}, azar);
    // 3 numbers × 4 factors: at most 12 moves, at most 13 distinct runs with the original.
    EXPECT_LE(o.evaluadas, 13u);
    EXPECT_GE(o.evaluadas, 10u);
    // Greedy towards larger numbers: the best moved the parameter and the stop up.
    EXPECT_GT(o.x.at("p")[0].get<double>(), 14);
    EXPECT_GT(o.x.at("stop").get<double>(), 2.0);
    EXPECT_EQ(o.nota, robustez::nota(medidas(40, suma(o.x)), 30));
}

TEST(Optimizar, UnEmpateNoDesplazaAlMejor) {
    for (bool rejilla : {false, true}) {
        SCOPED_TRACE(rejilla ? "rejilla" : "genético");
        Contador c;
        comun::Azar azar(2);
        const Optimo o = robustez::optimizar(c.ev([](const Json&) { return 12.0; }), QUINCE, {20, rejilla, 30}, azar);
        EXPECT_EQ(o.x, QUINCE);
        EXPECT_EQ(o.evaluadas, 20u);
    }
}

TEST(Optimizar, FallosPuntuanComoFallidos) {
    const Evaluador falla = [](const Json&) { return std::optional<generador::Estadisticas>(); };
    comun::Azar azar(4);
    const Optimo o = robustez::optimizar(falla, TRES, {10, false, 30}, azar);
    EXPECT_EQ(o.x, TRES);
    EXPECT_FALSE(o.m);
    EXPECT_EQ(o.nota, -99.0);
}

TEST(Optimizar, TerminaSiNingunMovimientoDaGenomasNuevos) {
    // One whole number that the score pulls down: the population keeps the smallest values,
    // whose moves reach only a handful of genomes, never the budget.
    const Json x = genoma("pivote", Json::array({1}), 0.0, 1);  // only "barras" = 1 moves
    Contador c;
    comun::Azar azar(8);
    const Optimo o = robustez::optimizar(c.ev([](const Json& y) { return -y.at("barras").get<double>(); }), x,
                                         {1000, false, 30}, azar);
    // The budget of 1000 cannot be reached by one integer number that the score pulls down;
    // the search still returns, with the count of distinct genomes.
    EXPECT_LT(o.evaluadas, 1000u);
    EXPECT_EQ(o.evaluadas, c.claves.size());
    EXPECT_EQ(o.x, x);
}

// Runs the helper program and returns what it printed.
std::string salida_de_hijo(const std::filesystem::path& archivo) {
    const std::string exe = ORVANTA_BIN_DIR "/robustez_hijo";
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, archivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, exe.c_str(), &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return "<no arranca>";
    int estado = 0;
    waitpid(pid, &estado, 0);
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) return "<falló>";
    return comun::leer_texto(archivo).value_or("<sin salida>");
}

TEST(Optimizar, DosProcesosNuevosDanLoMismo) {
    prueba::CarpetaTemporal carpeta("robustez_hijo");
    const std::string uno = salida_de_hijo(carpeta.raiz() / "uno.txt");
    const std::string dos = salida_de_hijo(carpeta.raiz() / "dos.txt");
    EXPECT_NE(uno.find("rsi"), std::string::npos) << uno;
    EXPECT_EQ(uno, dos);
}

}  // namespace
