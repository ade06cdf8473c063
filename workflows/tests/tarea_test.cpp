// The runner in this process, with stand-ins for the generator, the examiner and the studies.
#include <cstdio>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/texto.hpp"
#include "workflows/flujo.hpp"
#include "workflows/tests/prueba.hpp"

namespace {

using namespace prueba;
using comun::Json;

// Every generated strategy carries these figures, and a finalist must hold them unchanged.
const Json CIEGAS = {{"ops", 40}, {"anual", 20.0}, {"pf", 1.5}, {"caida", -10.0}};

// Fixture that lets a whole run go round without other processes. Launching the generator calls
// `generar` at once, which writes the bank and the results; waiting for a study stores a passing
// verdict. `banco_` and `res_` are the master copies, and the files are rewritten from them after
// each change, so a hook that edits the bank must write it out too.
class Corrida : public Datos {
protected:
    void SetUp() override {
        Datos::SetUp();
        // The examiner is reported as alive, so a run has no need to launch it; tests that want it
        // launched replace this hook.
        tareas_->vive = [this](const std::string& c) {
            return c == "examinador" || (c == "generar" && generador_vivo()) || (c == "generar" && ajeno_);
        };
        tareas_->al_lanzar = [this] {
            if (tareas_->lanzadas.back().rfind("generar/", 0) == 0) generar();
        };
        // `al_estudiar` runs before the verdict is stored, which lets a test change the bank in
        // the middle of a study. A second argument marks the quick study, whose verdict goes under
        // its own key.
        tareas_->al_esperar = [this](const std::vector<Json>& args, int) {
            const std::string id = args.at(0);
            al_estudiar(id);
            if (args.size() > 1)
                res_[id]["pro_rapida"] = {{"veredicto", "ORIENTATIVA"}};
            else
                res_[id]["pro"] = {{"veredicto", "ROBUSTA"}};
            poner_resultados(res_);
        };
    }
    // Each start of the generator adds `por_ronda_` approved strategies to the bank, each
    // examined and stress-tested at once.
    void generar() {
        // Counted before the hook is called, so `al_generar` receives 1 for the first start.
        ++generaciones_;
        al_generar(generaciones_);
        for (int k = 0; k < por_ronda_; ++k) {
            char id[16];
            // `ultimo_` is never reset, so ids keep rising over rounds and over several runs in
            // one test: G00001, G00002 and so on.
            std::snprintf(id, sizeof id, "G%05d", ++ultimo_);
            banco_.push_back(entrada(id, {{"mercado", "XAUUSD"}, {"tf", "1h"}, {"nota", 1.0}, {"ciegas", CIEGAS},
                                          {"reglas", {{"entrada", regla_}}}}));
            res_[id] = {{"examen", {{"aprobado", true}}}, {"estres", {{"veredicto", "Pasar a demo"}}}};
        }
        generador::escribir(generador::BANCO(), banco_);
        poner_resultados(res_);
    }
    // Alive from the first start until the generator's stop file is seen. The sighting is
    // remembered in `parar_visto_`, so deleting the file later does not bring the generator back.
    // Without `vivo_hasta_parar_` a generator has ended as soon as it was launched.
    bool generador_vivo() {
        if (!vivo_hasta_parar_ || generaciones_ == 0) return false;
        if (fs::exists(generador::PARAR())) parar_visto_ = true;
        return !parar_visto_;
    }
    // Takes raw text, so tests can store values such as 2.0, null or a list exactly as written.
    void definir(const std::string& guardado) { escribir_texto(flujo::ruta("w"), guardado); }
    // Only for runs expected to return: an exception out of `main` would leave the stdout capture
    // open.
    std::string correr() {
        testing::internal::CaptureStdout();
        flujo::main("w");
        return testing::internal::GetCapturedStdout();
    }
    Json estado() { return flujo::estado("w"); }
    // Reads the log from the stored state, so it counts what was saved and not what was printed.
    int contar(const std::string& prefijo) {
        int n = 0;
        for (const auto& l : lineas(estado())) n += l.rfind(prefijo, 0) == 0;
        return n;
    }

    // Both hooks start as empty functions, so they can be called without a check.
    std::function<void(int)> al_generar = [](int) {};
    std::function<void(const std::string&)> al_estudiar = [](const std::string&) {};
    int por_ronda_ = 1, generaciones_ = 0, ultimo_ = 0;
    bool vivo_hasta_parar_ = false, parar_visto_ = false, ajeno_ = false;
    std::string regla_ = "Compra cuando el cierre cruza la media";
    Json banco_ = Json::array();
    Json res_ = Json::object();
};

TEST_F(Corrida, UnaRondaPorDefecto) {
    regla_ = std::string(150, 'a') + std::string(100, 'e') + "é";  // 251 characters
    definir("{}");
    std::string impreso = correr();
    Json e = estado();
    std::vector<std::string> claves;
    // `Json` keeps insertion order, so this compares the order of the keys as well as their names.
    for (const auto& [k, v] : e.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"en_marcha", "inicio", "ronda", "paso", "error", "pid", "finalistas",
                                                "registro", "fin"}));
    EXPECT_EQ(e["en_marcha"], false);
    EXPECT_EQ(e["ronda"], 1);
    EXPECT_EQ(e["paso"], "terminado");
    EXPECT_TRUE(e["error"].is_null());
    EXPECT_EQ(e["pid"], ::getpid());
    EXPECT_EQ(e["fin"], flujo::hora("%d/%m/%Y %H:%M"));
    ASSERT_EQ(e["finalistas"].size(), 1u);
    const Json& f = e["finalistas"][0];
    std::vector<std::string> campos;
    for (const auto& [k, v] : f.items()) campos.push_back(k);
    EXPECT_EQ(campos, (std::vector<std::string>{"id", "ronda", "mercado", "tf", "regla", "ciegas", "hora", "robustez"}));
    EXPECT_EQ(f["id"], "G00001");
    EXPECT_EQ(f["ronda"], 1);
    EXPECT_EQ(f["mercado"], "XAUUSD");
    EXPECT_EQ(f["tf"], "1h");
    // The rule of 251 characters is cut to 200 in the finalist's record.
    EXPECT_EQ(comun::largo(f["regla"].get<std::string>()), 200u);
    EXPECT_EQ(f["ciegas"], CIEGAS);
    EXPECT_EQ(f["robustez"], "rapida");

    auto l = lineas(e);
    // Stops the test here if the log is too short, since the lines below index from both ends.
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], "Flujo «w» en marcha · 1 rondas · robustez rapida");
    EXPECT_EQ(l[1], "── Ronda 1 ──");
    EXPECT_EQ(l[l.size() - 2], "Ronda 1 terminada: 1 finalistas nuevas · 1 en total");
    EXPECT_EQ(l.back(), "Flujo terminado · 1 finalistas");
    // The leading space requires something before the text on the printed line, which the stored
    // line does not have.
    EXPECT_NE(impreso.find(" Flujo terminado · 1 finalistas\n"), std::string::npos);
    // No examiner appears among the launches because `vive` reports it as running already.
    EXPECT_EQ(tareas_->lanzadas, (std::vector<std::string>{"generar/generador/0", "robustez/robustez/2"}));
}

TEST_F(Corrida, LineaDeInicio) {
    struct Caso {
        std::string guardado, linea;
    };
    // Zero and null both read as no limit of rounds. Those cases set a limit of one finalist, so
    // the run still ends after its first round.
    const Caso casos[] = {
        {R"({"rondas": 3})", "Flujo «w» en marcha · 3 rondas · robustez rapida"},
        {R"({"rondas": 1})", "Flujo «w» en marcha · 1 rondas · robustez rapida"},
        {R"({"rondas": 0, "robustez": "completa", "finalistas": 1})",
         "Flujo «w» en marcha · sin límite de rondas · robustez completa"},
        {R"({"rondas": null, "robustez": "no", "finalistas": 1})",
         "Flujo «w» en marcha · sin límite de rondas · robustez no"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.guardado);
        // Finalists in a stored state count towards the next run's limit, so each case starts
        // without one.
        fs::remove(flujo::ruta("w", "estado.json"));
        definir(c.guardado);
        correr();
        EXPECT_EQ(lineas(estado())[0], c.linea);
    }
}

// Stored logs are read by people and by the page: a count of one keeps the same wording.
TEST_F(Corrida, CuentasDeUnaRonda) {
    struct Caso {
        int por_ronda;
        std::vector<std::string> lineas;
    };
    const Caso casos[] = {
        {1,
         {"Flujo «w» en marcha · 1 rondas · robustez rapida", "Generación terminada: 1 estrategias nuevas en el banco",
          "Ronda 1 terminada: 1 finalistas nuevas · 1 en total", "Flujo terminado · 1 finalistas"}},
        {0,
         {"Flujo «w» en marcha · 1 rondas · robustez rapida", "Generación terminada: 0 estrategias nuevas en el banco",
          "Ronda 1 terminada: 0 finalistas nuevas · 0 en total", "Flujo terminado · 0 finalistas"}},
        {2,
         {"Flujo «w» en marcha · 1 rondas · robustez rapida", "Generación terminada: 2 estrategias nuevas en el banco",
          "Ronda 1 terminada: 2 finalistas nuevas · 2 en total", "Flujo terminado · 2 finalistas"}},
    };
    // The bank is not emptied between cases. The case with 0 therefore shows that the log counts
    // new strategies and not the size of the bank.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.por_ronda);
        fs::remove(flujo::ruta("w", "estado.json"));
        por_ronda_ = c.por_ronda;
        definir(R"({"rondas": 1})");
        correr();
        const auto l = lineas(estado());
        std::vector<std::string> vistas;
        for (const auto& linea : l)
            if (linea.rfind("Generación terminada", 0) == 0) vistas.push_back(linea);
        // Guards `vistas[0]` below, and also requires that the generation is reported once.
        ASSERT_EQ(vistas.size(), 1u);
        EXPECT_EQ((std::vector<std::string>{l.front(), vistas[0], l[l.size() - 2], l.back()}), c.lineas);
    }
}

TEST_F(Corrida, Limites) {
    struct Caso {
        std::string guardado;
        int finalistas_antes;
        int rondas;
    };
    // Each round adds one finalist. A limit of 3 with none before takes three rounds, and a limit
    // of 2 with one before takes a single round even though 5 are allowed.
    const Caso casos[] = {
        {R"({"rondas": 2})", 0, 2},
        {R"({"rondas": 2.0})", 0, 2},
        {R"({"rondas": 0, "finalistas": 3})", 0, 3},
        {R"({"rondas": "", "finalistas": 2})", 2, 1},  // limits are tested only after a round
        {R"({"rondas": 5, "finalistas": 2})", 1, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.guardado);
        Json e = Json::object();
        e["finalistas"] = Json::array();
        // The "F" ids cannot collide with the generated "G" ids, so every new finalist adds to the
        // total.
        for (int i = 0; i < c.finalistas_antes; ++i) e["finalistas"].push_back({{"id", "F" + std::to_string(i)}});
        flujo::guardar_estado("w", e);
        definir(c.guardado);
        correr();
        Json fin = estado();
        EXPECT_EQ(fin["ronda"], c.rondas);
        EXPECT_EQ(fin["paso"], "terminado");
        EXPECT_EQ(fin["finalistas"].size(), static_cast<std::size_t>(c.finalistas_antes + c.rondas));
        EXPECT_EQ(contar("── Ronda "), c.rondas);
    }
}

TEST_F(Corrida, SinLimitesHastaElMarcador) {
    // With both limits at 0 only the marker ends the run; without this hook the test would not
    // finish.
    al_generar = [&](int n) {
        if (n == 3) escribir_texto(flujo::ruta("w", "parar"), "");
    };
    definir(R"({"rondas": 0, "finalistas": 0})");
    correr();
    Json e = estado();
    EXPECT_EQ(e["ronda"], 3);
    EXPECT_EQ(e["paso"], "parado");
    EXPECT_EQ(e["finalistas"].size(), 2u);  // the third round stopped after its generation
    EXPECT_EQ(contar("Filtro a ciegas"), 2);
    EXPECT_EQ(lineas(e).back(), "Flujo parado · 2 finalistas");
    // The run removes the marker once it has obeyed it, so the next run is not affected.
    EXPECT_FALSE(fs::exists(flujo::ruta("w", "parar")));
}

TEST_F(Corrida, MarcadorViejoNoPara) {
    // A marker left from before the start belongs to an earlier run: it is cleared at the start
    // instead of stopping this one.
    escribir_texto(flujo::ruta("w", "parar"), "");
    definir("{}");
    correr();
    EXPECT_EQ(estado()["paso"], "terminado");
    EXPECT_EQ(estado()["finalistas"].size(), 1u);
    EXPECT_FALSE(fs::exists(flujo::ruta("w", "parar")));
}

TEST_F(Corrida, MarcadorDuranteLaGeneracionParaAlGenerador) {
    // The generator now ends only when its own stop file appears, so the run has to pass the
    // workflow's marker on to it. `parar_visto_` proves that it did.
    vivo_hasta_parar_ = true;
    al_generar = [&](int) { escribir_texto(flujo::ruta("w", "parar"), ""); };
    definir(R"({"minutos": 0})");
    correr();
    Json e = estado();
    EXPECT_TRUE(parar_visto_);
    EXPECT_EQ(e["paso"], "parado");
    EXPECT_EQ(lineas(e).back(), "Flujo parado · 0 finalistas");
    // The stop takes effect before the filter, so the round leaves no finalist.
    EXPECT_EQ(contar("Filtro a ciegas"), 0);
    EXPECT_FALSE(fs::exists(flujo::ruta("w", "parar")));
}

TEST_F(Corrida, FinalistaDesconocidaYRepetida) {
    // G00001 was a finalist of an earlier run: it is not added again. G00002 leaves the bank
    // (and every archive) while it is studied.
    Json e = Json::object();
    e["finalistas"] = Json::array({{{"id", "G00001"}, {"ronda", 4}}});
    flujo::guardar_estado("w", e);
    por_ronda_ = 2;
    al_estudiar = [&](const std::string& id) {
        if (id != "G00002") return;
        // Position 1 is G00002, since the bank holds G00001 and G00002 in that order. The file has
        // to be rewritten for the run to notice.
        banco_.erase(1);
        generador::escribir(generador::BANCO(), banco_);
    };
    definir("{}");
    correr();
    Json fin = estado()["finalistas"];
    ASSERT_EQ(fin.size(), 2u);
    // The earlier record stays exactly as stored, with round 4 and no added fields.
    EXPECT_EQ(fin[0], (Json{{"id", "G00001"}, {"ronda", 4}}));
    EXPECT_EQ(fin[1]["id"], "G00002");
    // A finalist that can no longer be looked up is still kept by its id: its data is null and its
    // rule is an empty text.
    EXPECT_TRUE(fin[1]["mercado"].is_null());
    EXPECT_TRUE(fin[1]["tf"].is_null());
    EXPECT_TRUE(fin[1]["ciegas"].is_null());
    EXPECT_EQ(fin[1]["regla"], "");
    EXPECT_EQ(lineas(estado()).back(), "Flujo terminado · 2 finalistas");
    // The round's figure counts both ids that passed, while the total counts each id once.
    EXPECT_EQ(contar("Ronda 1 terminada: 2 finalistas nuevas · 2 en total"), 1);
}

TEST_F(Corrida, FalloLargoSeCortaA300) {
    // The first round gives a finalist; in the second the examiner cannot be started.
    tareas_->vive = [](const std::string&) { return false; };
    // Nothing is reported as alive here, so the examiner is launched in each round, and the second
    // launch is the one in round 2.
    int examinadores = 0;
    tareas_->al_lanzar = [&] {
        const std::string& l = tareas_->lanzadas.back();
        if (l.rfind("generar/", 0) == 0) generar();
        if (l.rfind("examinador/", 0) == 0 && ++examinadores == 2) {
            std::string largo;
            // Each "é" takes two bytes in UTF-8, so a cut made by bytes would not give the 300
            // characters expected below.
            for (int i = 0; i < 400; ++i) largo += "é";
            throw flujo::ErrorFlujo(largo);
        }
    };
    definir(R"({"rondas": 3})");
    correr();
    Json e = estado();
    // A failure ends the run as "terminado"; "parado" is kept for a stop by marker. The finalist
    // of round 1 is not lost.
    EXPECT_EQ(e["paso"], "terminado");
    EXPECT_EQ(e["en_marcha"], false);
    EXPECT_EQ(e["ronda"], 2);
    EXPECT_EQ(e["finalistas"].size(), 1u);
    const std::string error = e["error"];
    EXPECT_EQ(comun::largo(error), 300u);
    // The text starts with the name of the error type. Those 12 characters count, which leaves 288
    // of the 400 "é".
    EXPECT_EQ(error.rfind("ErrorFlujo: éé", 0), 0u);
    auto l = lineas(e);
    const std::string linea = l[l.size() - 2];
    EXPECT_EQ(comun::largo(linea), 300u);
    // The log line has its own limit of 300 including the prefix: "ERROR: " takes 7 characters,
    // which leaves 293 for the error.
    EXPECT_EQ(linea, "ERROR: " + std::string(comun::cortar(error, 293)));
    EXPECT_EQ(l.back(), "Flujo terminado · 1 finalistas");
}

TEST_F(Corrida, FalloDuranteLaGeneracionParaAlGeneradorPropio) {
    vivo_hasta_parar_ = true;
    // Only the first nap fails, so naps taken while the run winds down go through.
    reloj_->al_dormir = [&] {
        if (reloj_->siestas.size() == 1) throw comun::ErrorArchivo("disco lleno");
    };
    definir(R"({"minutos": 0})");
    correr();
    Json e = estado();
    // The run started this generator, so it must ask it to stop when it fails; otherwise it would
    // go on working with no run behind it.
    EXPECT_TRUE(fs::exists(generador::PARAR()));
    EXPECT_EQ(e["paso"], "terminado");
    EXPECT_EQ(e["error"], "ErrorArchivo: disco lleno");
    auto l = lineas(e);
    EXPECT_EQ(l[l.size() - 2], "ERROR: ErrorArchivo: disco lleno");
}

TEST_F(Corrida, GeneradorAjenoSoloConMarcador) {
    // Our generator ends; someone else's starts during the exam step, then the step fails.
    tareas_->fichas["generar"] = {{"pid", 77}, {"inicio", 5.0}};
    // The examiner is reported as not running, so the run launches it and reaches the hook below.
    tareas_->vive = [&](const std::string& c) { return c == "generar" && ajeno_; };
    // The same failure is played twice. Without the marker the other generator must be left alone;
    // with it, that generator is asked to stop too.
    for (bool marcador : {false, true}) {
        SCOPED_TRACE(marcador);
        // `marcador` is captured by value and the rest by reference, so the hook sets the shared
        // `ajeno_` that `vive` reads.
        tareas_->al_lanzar = [&, marcador] {
            const std::string& l = tareas_->lanzadas.back();
            if (l.rfind("generar/", 0) == 0) generar();
            if (l.rfind("examinador/", 0) != 0) return;
            ajeno_ = true;
            if (marcador) escribir_texto(flujo::ruta("w", "parar"), "");
            throw flujo::ErrorFlujo("sin examinador");
        };
        // Removes any stop file from before, so the check after the run sees only what this case
        // wrote.
        fs::remove(generador::PARAR());
        ajeno_ = false;
        definir("{}");
        correr();
        EXPECT_EQ(fs::exists(generador::PARAR()), marcador);
        EXPECT_EQ(estado()["paso"], marcador ? "parado" : "terminado");
        // A stop by marker changes the final step but does not hide the error.
        EXPECT_EQ(estado()["error"], "ErrorFlujo: sin examinador");
    }
}

TEST_F(Corrida, SinDefinicionNoTocaNada) {
    // Planted to show that a run refused for lack of a definition does not even consume the
    // marker.
    escribir_texto(flujo::ruta("nada", "parar"), "");
    // Caught by hand and not with EXPECT_THROW, so that the message can be checked as well.
    try {
        flujo::main("nada");
        ADD_FAILURE() << "sin error";
    } catch (const flujo::ErrorFlujo& e) {
        EXPECT_STREQ(e.what(), "No existe el flujo «nada»");
    }
    EXPECT_FALSE(fs::exists(flujo::ruta("nada", "estado.json")));
    EXPECT_TRUE(fs::exists(flujo::ruta("nada", "parar")));
    // A name with path parts is refused with the same error type, before it can reach another
    // folder.
    EXPECT_THROW(flujo::main("../banco/x"), flujo::ErrorFlujo);
    // A definition that holds no object fails before the run starts.
    escribir_texto(flujo::ruta("lista"), "[1]");
    EXPECT_THROW(flujo::main("lista"), flujo::ErrorFlujo);
    EXPECT_FALSE(fs::exists(flujo::ruta("lista", "estado.json")));
    // Covers all the refused runs above: none of them got as far as a launch.
    EXPECT_TRUE(tareas_->lanzadas.empty());
}

}  // namespace
