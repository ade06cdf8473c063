/*
 * Tests flujo::generar, which waits for a free generator, writes its configuration, launches it,
 * polls until it ends and returns the ids that are new. No process runs: the fake task table calls
 * al_lanzar at launch and asks vive at each poll, and the fake clock advances as generar sleeps,
 * so sleep lists and stop times are exact. Tests wrap those hooks to change files in the middle of
 * a run. Any existing hook must be copied before it is replaced, or the scripted life of the task
 * is lost.
 */
#include <string>

#include "common/errores.hpp"
#include "generator/genoma/config.hpp"
#include "workflows/flujo.hpp"
#include "workflows/tests/prueba.hpp"

namespace {

using namespace prueba;
using comun::Json;

class Generar : public Datos {
protected:
    // A workflow definition as leer_flujo gives it, from stored keys.
    Json definicion(const std::string& guardado) {
        // Goes through the real reader, so keys left out take their defaults.
        escribir_texto(flujo::ruta("w"), guardado);
        return flujo::leer_flujo("w");
    }
    // The generator task lives from its launch until `fin` seconds later or, when it
    // honours the stop file, until the poll after the file appears.
    void generador_vivo_hasta(double fin, bool atiende_parar = true) {
        tareas_->al_lanzar = [this, fin, atiende_parar] {
            // Time counts from the launch, not from this call, so a wait for a busy generator does
            // not shorten the task's life. Until the launch, whatever vive the test had set stays
            // in force.
            double t0 = reloj_->t;
            lanzado_ = true;
            tareas_->vive = [this, t0, fin, atiende_parar](const std::string& clave) {
                if (clave != "generar") return false;
                if (atiende_parar && fs::exists(generador::PARAR())) {
                    // Records just the first sighting, in seconds since launch.
                    if (parar_en_ < 0) parar_en_ = reloj_->t - t0;
                    fs::remove(generador::PARAR());
                    return false;
                }
                return reloj_->t - t0 < fin;
            };
        };
    }
    // For runs expected to return: an exception would skip the end of the capture, so the test of
    // unreadable numbers captures on its own.
    std::string generar_impreso(const Json& f, Json& e, std::vector<std::string>* ids = nullptr) {
        testing::internal::CaptureStdout();
        auto r = flujo::generar("w", f, e);
        if (ids) *ids = r;
        return testing::internal::GetCapturedStdout();
    }
    // desde_el_final counts from 1, the newest line, and must not exceed the log's length. After a
    // finished run, 1 is the summary and 2 the start line.
    static std::string linea(const Json& e, int desde_el_final) {
        const Json& r = e["registro"];
        std::string l = r[r.size() - desde_el_final];
        return l.substr(l.find(" · ") + 4);  // the text after the time
    }

    bool lanzado_ = false;
    // Negative means the task never saw a stop file.
    double parar_en_ = -1;
};

TEST_F(Generar, EscribeLaConfiguracionYQuitaUnParoViejo) {
    escribir_texto(generador::PARAR(), "");
    generador_vivo_hasta(0);
    // Starts true so that the check also fails if nothing is launched.
    bool parar_al_lanzar = true;
    // previo is copied before the assignment takes effect, so the wrapper calls the old hook and
    // not itself.
    tareas_->al_lanzar = [&, previo = tareas_->al_lanzar] {
        parar_al_lanzar = fs::exists(generador::PARAR());
        previo();
    };
    Json f = definicion(R"({"config": {"sim": "Y-XAUUSD", "tf": "1d", "no_existe": 1, "minutos": 9}, "generaciones": 5.7})");
    Json e = Json::object();
    generar_impreso(f, e);
    EXPECT_FALSE(parar_al_lanzar);
    EXPECT_EQ(tareas_->lanzadas, std::vector<std::string>{"generar/generador/0"});

    Json c = generador::leer(generador::CONFIG(), nullptr);
    const Json& base = generador::CONFIG_INICIAL();
    ASSERT_EQ(c.size(), 28u);
    auto it = c.begin();
    // Walks both objects in step, so the written file must keep the key order of the initial
    // configuration as well as its keys. Unknown ones such as no_existe are dropped.
    for (auto b = base.begin(); b != base.end(); ++b, ++it) EXPECT_EQ(it.key(), b.key());
    EXPECT_EQ(c["sim"], "Y-XAUUSD");
    EXPECT_EQ(c["tf"], "1d");
    EXPECT_FALSE(c.contains("no_existe"));
    // 5.7 is truncated to the integer 5, not rounded to 6.
    EXPECT_TRUE(c["generaciones"].is_number_integer());
    EXPECT_EQ(c["generaciones"], 5);
}

TEST_F(Generar, LineaDeInicioConservaElNumeroEscrito) {
    struct Caso {
        std::string guardado, esperado;
    };
    // The minutes appear as they were stored, 60 or 60.0. Zero or null minutes switch the text to
    // generations, and the "Y-" prefix is removed from sim when present.
    std::vector<Caso> casos = {
        {R"({"config": {"sim": "Y-XAUUSD", "tf": "1d"}, "minutos": 60})",
         "Generando XAUUSD 1d durante 60 min · ranking nota"},
        {R"({"config": {"sim": "Y-XAUUSD", "tf": "1d"}, "minutos": 60.0})",
         "Generando XAUUSD 1d durante 60.0 min · ranking nota"},
        {R"({"config": {"sim": "Y-XAUUSD", "tf": "1d"}, "minutos": 0, "generaciones": 5})",
         "Generando XAUUSD 1d 5 generaciones · ranking nota"},
        {R"({"config": {"sim": "EURUSD", "tf": "1h"}, "minutos": null})",
         "Generando EURUSD 1h 0 generaciones · ranking nota"},
    };
    for (const auto& caso : casos) {
        generador_vivo_hasta(0);
        Json e = Json::object();
        std::string impreso = generar_impreso(definicion(caso.guardado), e);
        EXPECT_EQ(linea(e, 2), caso.esperado) << caso.guardado;
        EXPECT_NE(impreso.find(" " + caso.esperado + "\n"), std::string::npos) << impreso;
    }
}

TEST_F(Generar, SinLimiteDeTiempoNoCreaParo) {
    // Polls come 20 s after launch and then every 30 s: 20 + 6 × 30 = 200, so the seventh finds
    // the task ended.
    generador_vivo_hasta(200);
    Json e = Json::object();
    generar_impreso(definicion(R"({"minutos": 0, "generaciones": 5})"), e);
    EXPECT_LT(parar_en_, 0);
    EXPECT_GE(reloj_->siestas.size(), 7u);  // it waited for the task to end by itself
}

TEST_F(Generar, LimiteDeUnMinutoParaEnElTercerSondeo) {
    generador_vivo_hasta(10'000);
    Json e = Json::object();
    generar_impreso(definicion(R"({"minutos": 1})"), e);
    EXPECT_DOUBLE_EQ(parar_en_, 110);  // created at the 80 s poll, seen at the next
    // At 20 and 50 s the minute is not over; at 80 s it is, so the stop file is created then and
    // takes effect at 110 s.
    EXPECT_EQ(reloj_->siestas, (std::vector<double>{20, 30, 30, 30}));
}

TEST_F(Generar, MarcadorDeParadaPideParar) {
    generador_vivo_hasta(10'000);
    tareas_->al_lanzar = [&, previo = tareas_->al_lanzar] {
        previo();
        escribir_texto(flujo::ruta("w", "parar"), "");
    };
    Json e = Json::object();
    generar_impreso(definicion(R"({"minutos": 0})"), e);
    // With no time limit, the stop can come just from the marker: noticed at the 20 s poll, it
    // reaches the generator at 50 s.
    EXPECT_DOUBLE_EQ(parar_en_, 50);
}

TEST_F(Generar, PasoLeeLaGeneracionDelEstado) {
    // Alive for three polls; the status file appears after the first one.
    generador_vivo_hasta(81);
    Json e = Json::object();
    std::vector<std::string> pasos;
    tareas_->al_lanzar = [&, previo = tareas_->al_lanzar] {
        previo();
        // Must follow previo(), which installs the scripted vive; an earlier copy would hold the
        // default that answers false.
        auto vive = tareas_->vive;
        tareas_->vive = [&, vive](const std::string& c) {
            bool v = vive(c);
            // Samples the text as it stands when the poll asks, so an entry shows what was set
            // before that poll. Without a status file the generation reads 0.
            if (e.contains("paso")) pasos.push_back(e["paso"]);
            if (pasos.size() == 1) escribir_texto(generador::ESTADO(), R"({"generacion": 4})");
            return v;
        };
    };
    generar_impreso(definicion(R"({"minutos": 0})"), e);
    ASSERT_GE(pasos.size(), 3u);
    EXPECT_EQ(pasos[0], "generando · 0 min · generación 0");
    EXPECT_EQ(pasos[2], "generando · 1 min · generación 4");
    EXPECT_EQ(flujo::estado("w")["paso"], "generando · 1 min · generación 4");
}

TEST_F(Generar, OcupadoConMarcadorNoLanzaNada) {
    // Busy for ever, so the marker alone can end the wait.
    tareas_->vive = [](const std::string& c) { return c == "generar"; };
    escribir_texto(flujo::ruta("w", "parar"), "");
    Json e = Json::object();
    // Starts with a dummy id, so an empty list proves that the result was assigned.
    std::vector<std::string> ids{"x"};
    generar_impreso(definicion("{}"), e, &ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(tareas_->lanzadas.empty());
    EXPECT_EQ(linea(e, 1), "El generador está ocupado con otra búsqueda: espero a que termine…");
    // The configuration must not be written while another search is using the generator.
    EXPECT_FALSE(fs::exists(generador::CONFIG()));
}

TEST_F(Generar, OcupadoEsperaYLuegoLanza) {
    // Busy at 0, 30 and 60 s and free at 90 s, which gives three sleeps of 30; the final 20 is the
    // first wait after launch.
    double fin_ocupado = reloj_->t + 65;
    tareas_->vive = [&](const std::string&) { return reloj_->t < fin_ocupado; };
    generador_vivo_hasta(0);
    Json e = Json::object();
    generar_impreso(definicion(R"({"minutos": 0})"), e);
    EXPECT_EQ(tareas_->lanzadas.size(), 1u);
    EXPECT_EQ(reloj_->siestas, (std::vector<double>{30, 30, 30, 20}));
}

TEST_F(Generar, NuevasOrdenadasAunqueYaArchivadas) {
    anexar_entrada(suspendidas(), entrada("G00001"));
    escribir_texto(generador::BANCO(), R"([{"id": "G00002"}])");
    generador_vivo_hasta(0);
    tareas_->al_lanzar = [&, previo = tareas_->al_lanzar] {
        previo();
        // New means absent from bank and archives before the launch. G00002 was in the bank and
        // G00001 in an archive, so moving to another archive does not make G00001 new.
        escribir_texto(generador::BANCO(), R"([{"id": "G00009"}, {"id": "G00002"}, {"id": "G00004"}])");
        anexar_entrada(probadas(), entrada("G00007"));  // entered the bank and left it already
        anexar_entrada(probadas(), entrada("G00001"));
    };
    Json e = Json::object();
    std::vector<std::string> ids;
    generar_impreso(definicion(R"({"minutos": 0})"), e, &ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"G00004", "G00007", "G00009"}));
    EXPECT_EQ(linea(e, 1), "Generación terminada: 3 estrategias nuevas en el banco");

    // Resets al_lanzar, so the second run changes no files and must find nothing new.
    generador_vivo_hasta(0);
    generar_impreso(definicion(R"({"minutos": 0})"), e, &ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(linea(e, 1), "Generación terminada: 0 estrategias nuevas en el banco");
}

TEST_F(Generar, NumeroIlegibleLlegaAlLlamador) {
    generador_vivo_hasta(0);
    Json e = Json::object();
    testing::internal::CaptureStdout();
    // Both numbers must be read before anything is written or launched, so a bad one leaves no
    // configuration and no task behind.
    EXPECT_THROW(flujo::generar("w", definicion(R"({"generaciones": "mucho"})"), e), comun::Error);
    EXPECT_THROW(flujo::generar("w", definicion(R"({"minutos": "mucho"})"), e), comun::Error);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(tareas_->lanzadas.empty());
    EXPECT_FALSE(fs::exists(generador::CONFIG()));
}

}  // namespace
