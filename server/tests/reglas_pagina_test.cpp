// The rules the page keeps for what no reply tells it (web/comun/reglas.js, the JSON block between
// its two marks) checked against the program's own: each limit at its bound and just past it, the
// segments of a strategy, the exam's criteria and the funding sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "challenge/plantillas.hpp"
#include "common/archivos.hpp"
#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "engine/segmentos.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/examen/examen.hpp"
#include "paths/rutas.hpp"
#include "server/acciones_gen.hpp"
#include "server/sanear.hpp"
#include "server/servidor.hpp"
#include "tasks/tareas.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads and parses the block once, on the first call; later calls share the same object. A missing
// file, a missing mark or marks in the wrong order give a null Json, on which the `.at()` lookups
// of the other tests throw, so SeLee is the test that tells that cause plainly.
const Json& REGLAS() {
    static const Json r = [] {
        const std::string js = comun::leer_texto(fs::path(ORVANTA_FUENTES) / "web" / "comun" / "reglas.js").value_or("");
        const std::string abre = "/* reglas del programa */", cierra = "/* fin de las reglas */";
        const auto a = js.find(abre), z = js.find(cierra);
        // The order check matters because the positions are unsigned: with the closing mark first,
        // `z - a` would wrap round to a huge length.
        if (a == std::string::npos || z == std::string::npos || z < a) return Json();
        // The opening mark is 25 characters long, so with marks at 100 and 400 this takes 275
        // characters from 125, which ends just before the closing mark.
        return comun::leer_json(js.substr(a + abre.size(), z - a - abre.size()));
    }();
    return r;
}
const Json& limite(const char* clave) { return REGLAS().at("limites").at(clave); }
double numero(const Json& limites, const char* k) { return limites.at(k).get<double>(); }

// Stops the task and polls for up to 300 × 20 ms, 6 seconds, until it is gone. It returns either
// way and fails nothing, so a task that outlives the wait shows up only in what follows.
void esperar_fin(const std::string& clave) {
    tareas::parar(clave);
    for (int i = 0; i < 300 && tareas::viva(clave); ++i) std::this_thread::sleep_for(20ms);
}

// For tests whose actions start real tasks and write the program's settings, workflows and
// portfolios.
class ReglasPagina : public ::testing::Test {
protected:
    void TearDown() override {
        // The tasks end before the files go; a task still running could write into a folder that
        // is being removed.
        for (const char* k : {"generar", "cartera"}) esperar_fin(k);
        std::error_code ec;
        for (const auto& p : {generador::CONFIG(), rutas::AJUSTES()}) fs::remove(p, ec);
        for (const auto& p : {rutas::FLUJOS(), rutas::CARTERAS()}) fs::remove_all(p, ec);
        // LimitesDeLosAjustes swaps this function and leaves it at its last count, so a fixed 4 is
        // put back after each test.
        PROCESADORES() = [] { return 4u; };
    }
};

TEST(ReglasPaginaBloque, SeLee) {
    ASSERT_TRUE(REGLAS().is_object()) << "web/comun/reglas.js sin su bloque de reglas";
}

TEST(ReglasPaginaBloque, TramosExamenYTamanos) {
    EXPECT_EQ(REGLAS().at("reserva_dias"), motor::RESERVA_DIAS);
    // The selection share: where the program cuts a span of 1000 days.
    constexpr std::int64_t DIA = 86400LL * 1000000000LL;
    // A span that starts at 0 makes the results plain lengths: `tr` is what stays once the reserve
    // is taken off the 1000 days, and `corte` is the page's share of that.
    const motor::Tramo tramo{0, 1000 * DIA};
    const auto s = motor::cortar_segmentos(std::span(&tramo, 1));
    const double eleccion = REGLAS().at("eleccion").get<double>();
    // Same product and same truncation to whole nanoseconds, compared exactly: a share that
    // differs even slightly from the program's moves the cut and fails.
    EXPECT_EQ(s.corte, static_cast<std::int64_t>(static_cast<double>(s.tr) * eleccion));
    EXPECT_EQ(s.tr, 1000 * DIA - motor::RESERVA_DIAS * DIA);
    // The criteria's texts as the exam writes them, in its order.
    Json criterios = Json::array();
    // The text at index 8 stops before its figure, so the search threshold and the closing bracket
    // are added here; the other texts are complete.
    for (std::size_t i = 0; i < generador::textos::CRITERIOS.size(); ++i)
        criterios.push_back(std::string(generador::textos::CRITERIOS[i]) +
                            (i == 8 ? comun::repr(motor::LISTON_BUSQUEDA) + ")" : std::string()));
    EXPECT_EQ(REGLAS().at("criterios_examen"), criterios);
    Json tamanos = Json::array();
    for (double m : fondeo::MULTIPLICADORES) tamanos.push_back(m);
    EXPECT_EQ(limite("tamano_fondeo").at("valores"), tamanos);
}

// The generator's cleaning clamps: at a bound a value stays, past it the bound is stored.
TEST(ReglasPaginaBloque, LimitesDelGenerador) {
    // Passes one value through `sanear` and returns what is left in its place. A weight sits one
    // level down, under `pesos`, and `sharpe` stands for them all. The result must be false even
    // for a value out of range, since here such a value is corrected and not refused.
    const auto limpio = [](const char* clave, double v) {
        Json cfg = Json::object();
        if (std::string(clave) == "peso") cfg["pesos"] = Json{{"sharpe", v}};
        else cfg[clave] = v;
        EXPECT_FALSE(sanear(cfg)) << clave;
        return std::string(clave) == "peso" ? cfg["pesos"]["sharpe"].get<double>() : cfg[clave].get<double>();
    };
    for (const char* clave : {"poblacion", "min_ops", "peso"}) {
        SCOPED_TRACE(clave);
        const Json& l = limite(clave);
        // The smallest step that matters for the limit: a whole unit where the page marks it as an
        // integer, 0.01 elsewhere.
        const double paso = l.value("entero", false) ? 1 : 0.01;
        EXPECT_EQ(limpio(clave, numero(l, "min")), numero(l, "min"));
        EXPECT_EQ(limpio(clave, numero(l, "min") - paso), numero(l, "min"));
        if (l.contains("max")) {
            EXPECT_EQ(limpio(clave, numero(l, "max")), numero(l, "max"));
            EXPECT_EQ(limpio(clave, numero(l, "max") + paso), numero(l, "max"));
        } else {
            // Without a `max` on the page the program must have no ceiling either, so a very large
            // value has to come back untouched.
            EXPECT_EQ(limpio(clave, 1e9), 1e9);
        }
    }
}

TEST_F(ReglasPagina, LimitesDeGeneracionesFlujosYCarteras) {
    const Json& g = limite("generaciones");
    // Each pair is what is asked for and what must be stored: one below the minimum gives the
    // minimum, one above the maximum gives the maximum.
    for (const auto& [pedido, guardado] : {std::pair{numero(g, "min") - 1, numero(g, "min")}, std::pair{numero(g, "max") + 1, numero(g, "max")}}) {
        Json d = Json{{"accion", "iniciar"}, {"config", Json{{"generaciones", pedido}}}};
        ASSERT_TRUE(accion(d).ok);
        // The reply only says that the action was accepted; the clamped value is read from the
        // file it wrote.
        EXPECT_EQ(comun::leer_json_o(generador::CONFIG(), Json::object())["generaciones"].get<double>(), guardado);
        esperar_fin("generar");
    }
    // A workflow's minutes, rounds and finalists, and a portfolio's size and correlation: clamped.
    for (const auto& [clave, bajo] : {std::pair{"minutos", true}, {"minutos", false}, {"rondas", false}, {"finalistas", false}}) {
        SCOPED_TRACE(clave);
        const Json& l = limite(clave);
        // `bajo` picks the side: the minimum less 1, or the maximum plus 1. Only the far side of
        // the bound is sent, and the bound itself must be stored.
        const double borde = numero(l, bajo ? "min" : "max"), fuera = borde + (bajo ? -1 : 1);
        Json f = Json{{"nombre", "t"}, {"config", Json{{"sim", "EURUSD"}, {"piezas", Json::array({"rsi"})}}}, {"rondas", 2}};
        // Comes after the base workflow is built, so in the `rondas` pass it replaces the 2 set
        // above.
        f[clave] = fuera;
        ASSERT_TRUE(accion(Json{{"accion", "flujo_guardar"}, {"flujo", f}}).ok);
        EXPECT_EQ(comun::leer_json_o(rutas::FLUJOS() / "t.json", Json::object())[clave].get<double>(), borde);
    }
    for (const auto& [clave, bajo] : {std::pair{"max_n", true}, {"max_n", false}, {"max_corr", true}, {"max_corr", false}}) {
        SCOPED_TRACE(clave);
        const Json& l = limite(clave);
        const double borde = numero(l, bajo ? "min" : "max"), fuera = borde + (bajo ? -1 : 1);
        Json p = Json{{"ids", Json::array({"G00001", "G00002"})}};
        p[clave] = fuera;
        // The previous pass may have left its portfolio task running under this same key, so it is
        // ended before the next request.
        esperar_fin("cartera");
        ASSERT_TRUE(accion(Json{{"accion", "cartera_construir"}, {"nombre", "c"}, {"peticion", p}}).ok);
        EXPECT_EQ(comun::leer_json_o(rutas::CARTERAS() / "c.peticion.json", Json::object())[clave].get<double>(), borde);
    }
}

// Settings: accepted at a bound, refused past it; the generator's share goes up to the
// processors the program counts, never more than the page's cap.
TEST_F(ReglasPagina, LimitesDeLosAjustes) {
    // Settings are refused when out of range, not clamped, so the answer's `ok` is all there is to
    // look at.
    const auto acepta = [](const char* clave, double v) { return accion(Json{{"accion", "ajustes"}, {"ajustes", Json{{clave, v}}}}).ok; };
    for (const char* clave : {"capital", "cpu_examinador"}) {
        SCOPED_TRACE(clave);
        const Json& l = limite(clave);
        EXPECT_TRUE(acepta(clave, numero(l, "min")));
        // The step past the bound is relative, 1 %, to suit limits of very different size. It
        // needs a bound above zero: 0 × 0.99 would still be the bound.
        EXPECT_FALSE(acepta(clave, numero(l, "min") * 0.99));
        EXPECT_TRUE(acepta(clave, numero(l, "max")));
        EXPECT_FALSE(acepta(clave, numero(l, "max") * 1.01));
    }
    const Json& cpu = limite("cpu_generador");
    EXPECT_TRUE(acepta("cpu_generador", numero(cpu, "min")));
    EXPECT_FALSE(acepta("cpu_generador", numero(cpu, "min") * 0.99));
    const Json& p = REGLAS().at("procesadores");
    // Three counts, three ceilings: 64 processors stop at the page's cap, 0 (count unknown) uses
    // its `sin_dato` value, and 2 allow exactly 2.0, with 2.01 refused.
    for (const auto& [cuenta, tope] : {std::pair{64u, numero(p, "max")}, std::pair{0u, numero(p, "sin_dato")}, std::pair{2u, 2.0}}) {
        // The count is copied into the function, which stays installed after this loop variable is
        // gone.
        PROCESADORES() = [c = cuenta] { return c; };
        EXPECT_TRUE(acepta("cpu_generador", tope)) << cuenta;
        EXPECT_FALSE(acepta("cpu_generador", tope + 0.01)) << cuenta;
    }
}

}  // namespace
}  // namespace servidor
