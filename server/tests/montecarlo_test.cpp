/*
 * Checks the Monte Carlo route and the memory of answers behind it. Entorno swaps the clock and
 * the chart computation in the shared DIRECTO() for controllable ones, so tests move time by hand
 * and count real computations. A request goes through pedir to the handler, and a repeated body or
 * an unchanged count shows that the answer was remembered. The memory is emptied before and after
 * each test because it outlives them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "common/fallos.hpp"
#include "common/texto.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "robustness/grafico.hpp"
#include "server/directo.hpp"
#include "server/servidor.hpp"
#include "testing/carpeta.hpp"

namespace servidor {
namespace {

// A settable clock and a chart computation that counts its calls; each may take `dura` seconds.
struct Entorno {
    prueba::CarpetaTemporal carpeta{"montecarlo"};
    // Copied during member initialisation, before the constructor body replaces the callbacks, so
    // it holds the state to restore.
    Directo antes = DIRECTO();
    double ahora = 1'000'000;
    double dura = 0;
    bool fallar = false;
    std::vector<std::string> calculadas;

    Entorno() {
        generador::reiniciar_archivos();
        olvidar_mc();
        // Both callbacks capture this object. The destructor must put the old ones back, or
        // DIRECTO() would keep calling into a destroyed Entorno.
        DIRECTO().reloj = [this] { return ahora; };
        DIRECTO().montecarlo = [this](const std::string& ident) {
            calculadas.push_back(ident);
            // Time passes before the possible throw, so a failing computation also takes `dura`
            // seconds.
            ahora += dura;
            if (fallar) throw comun::ErrorValor("sin operaciones para " + ident);
            // "vez" is the running number of the computation, so a remembered answer differs from
            // a recomputed one.
            return Json{{"ok", true}, {"id", ident}, {"vez", calculadas.size()}};
        };
    }
    ~Entorno() {
        DIRECTO() = antes;
        olvidar_mc();
        generador::reiniciar_archivos();
    }
};

Respuesta pedir(std::map<std::string, std::string> consulta) {
    Peticion p;
    p.camino = "/api/montecarlo";
    p.consulta = std::move(consulta);
    return ruta_montecarlo(p);
}

Json cuerpo(const Respuesta& r) { return Json::parse(r.cuerpo); }

// The id is put in upper case before the lookup, so "g12" and "G12" share one entry. Malformed or
// absent ids get 400 and are neither computed nor stored.
TEST(RutaMontecarlo, IdValidadoYGuardado) {
    Entorno e;
    const auto a = pedir({{"id", "g12"}});
    EXPECT_EQ(a.estado, 200);
    EXPECT_EQ(a.cuerpo, R"({"ok": true, "id": "G12", "vez": 1})");
    const auto b = pedir({{"id", "G12"}});
    EXPECT_EQ(b.cuerpo, a.cuerpo);
    EXPECT_EQ(e.calculadas, std::vector<std::string>{"G12"});

    for (const char* malo : {"G", "X12", "G12a", "", "G-1", "G 12", "ñ12"}) {
        SCOPED_TRACE(malo);
        const auto r = pedir({{"id", malo}});
        EXPECT_EQ(r.estado, 400);
        EXPECT_EQ(r.cuerpo, R"({"ok": false, "texto": "ID no v\u00e1lido"})");
    }
    const auto sin_id = pedir({});
    EXPECT_EQ(sin_id.estado, 400);
    EXPECT_EQ(e.calculadas.size(), 1u);
    EXPECT_EQ(mc_guardados(), 1u);

    // The table reaches the same handler.
    const auto rutas = RUTAS();
    const auto fila = std::find_if(rutas.begin(), rutas.end(), [](const Ruta& r) { return r.camino == "/api/montecarlo"; });
    ASSERT_NE(fila, rutas.end());
    ASSERT_TRUE(fila->manejar);
    // Leading zeros are kept, so "G0012" is a different entry from "G12" and causes the second
    // computation.
    EXPECT_EQ(fila->manejar(Peticion{"/api/montecarlo", {{"id", "g0012"}}, ""}).cuerpo,
              R"({"ok": true, "id": "G0012", "vez": 2})");
}

TEST(RutaMontecarlo, VigenciaDeDiezMinutos) {
    Entorno e;
    // A success counts from before its computation, a failure from after it.
    const struct {
        bool fallar;
        double desde;  // seconds after the request at which the entry was stored
    } casos[] = {{false, 0}, {true, 100}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fallar);
        olvidar_mc();
        e.calculadas.clear();
        e.fallar = c.fallar;
        e.dura = 100;
        const double t0 = e.ahora;
        const auto primero = pedir({{"id", "G7"}});
        EXPECT_EQ(primero.estado, 200);
        // The last valid second is included: a success asked for at t0 still holds at t0 +
        // MC_VIGENCIA_S and is recomputed one second later. With a computation of 100 seconds, a
        // failure holds 100 seconds longer.
        e.ahora = t0 + c.desde + MC_VIGENCIA_S;
        EXPECT_EQ(pedir({{"id", "G7"}}).cuerpo, primero.cuerpo);
        EXPECT_EQ(e.calculadas.size(), 1u);
        e.ahora = t0 + c.desde + MC_VIGENCIA_S + 1;
        pedir({{"id", "G7"}});
        EXPECT_EQ(e.calculadas.size(), 2u);
    }
}

TEST(RutaMontecarlo, FallosGuardadosYCortados) {
    Entorno e;
    e.fallar = true;
    // The long id pushes the message past its limit, so the text must come out at exactly 200
    // bytes.
    const auto r = cuerpo(pedir({{"id", "G" + std::string(250, '1')}}));
    EXPECT_EQ(r["ok"], false);
    const auto texto = r["texto"].get<std::string>();
    EXPECT_EQ(texto.rfind("No se pudo calcular: ErrorValor: sin operaciones para G111", 0), 0u) << texto;
    EXPECT_EQ(comun::cortar_utf8(texto, 200), texto);
    EXPECT_EQ(texto.size(), 200u);

    // The real chart of an id found nowhere: the loader's stop, kept like any failure.
    DIRECTO().montecarlo = [&](const std::string& ident) {
        e.calculadas.push_back(ident);
        return robustez::montecarlo_visual(ident);
    };
    e.calculadas.clear();
    const auto a = pedir({{"id", "G99999"}});
    EXPECT_EQ(a.estado, 200);
    const Json f = cuerpo(a);
    EXPECT_EQ(f["ok"], false);
    const auto nada = f["texto"].get<std::string>();
    EXPECT_EQ(nada.rfind("No se pudo calcular: ", 0), 0u) << nada;
    EXPECT_NE(nada.find("G99999"), std::string::npos) << nada;
    // The lower-case id gets the same body without a second computation, so failures are
    // remembered under the cleaned id too.
    EXPECT_EQ(pedir({{"id", "g99999"}}).cuerpo, a.cuerpo);
    EXPECT_EQ(e.calculadas.size(), 1u);
}

TEST(RutaMontecarlo, MemoriaAcotada) {
    Entorno e;
    // Six more ids than fit are stored one second apart, so G1 to G6 are pushed out and G7 is the
    // oldest one left.
    for (std::size_t i = 1; i <= MC_MAX + 6; ++i) {
        pedir({{"id", "G" + std::to_string(i)}});
        e.ahora += 1;
        EXPECT_LE(mc_guardados(), MC_MAX);
    }
    EXPECT_EQ(mc_guardados(), MC_MAX);
    e.calculadas.clear();
    pedir({{"id", "G7"}});  // still held
    EXPECT_TRUE(e.calculadas.empty());
    pedir({{"id", "G1"}});  // the oldest store left first
    EXPECT_EQ(e.calculadas, std::vector<std::string>{"G1"});
    // Storing G1 again pushes another entry out, so the count stays at its limit.
    EXPECT_EQ(mc_guardados(), MC_MAX);
}

}  // namespace
}  // namespace servidor
