#include <string>

#include "workflows/flujo.hpp"
#include "workflows/tests/prueba.hpp"

namespace {

using namespace prueba;
using comun::Json;

const Json APROBADO = {{"aprobado", true}};
const Json SUSPENSO = {{"aprobado", false}};
const Json DEMO = {{"veredicto", "Pasar a demo"}};

class Examenes : public Datos {
protected:
    void SetUp() override {
        Datos::SetUp();
        // The examiner counts as alive by default, so no start is logged and the first line is
        // about the results; tests of the start replace this.
        tareas_->vive = [](const std::string& c) { return c == "examinador"; };
    }
    // The definition with `exigir_estres` as given.
    static Json definicion(Json exigir = true) {
        Json f = flujo::POR_DEFECTO();
        f["exigir_estres"] = std::move(exigir);
        return f;
    }
    // The log lines also go to standard output, which is captured and dropped to keep the test
    // output readable. The state stays in `e_` for the checks that follow.
    std::vector<std::string> examinar(const std::vector<std::string>& ids, const Json& f = definicion()) {
        testing::internal::CaptureStdout();
        auto r = flujo::examenes("w", f, e_, ids);
        testing::internal::GetCapturedStdout();
        return r;
    }
    // One results entry of `id` (added to those already set).
    void resultado(const std::string& id, const Json& examen, const Json& estres = nullptr) {
        // A null argument leaves its key out, which stands for a result not there yet. The entry
        // is built anew, so a second call for the same id replaces the first, while other ids keep
        // theirs.
        Json r = Json::object();
        if (!examen.is_null()) r["examen"] = examen;
        if (!estres.is_null()) r["estres"] = estres;
        res_[id] = r;
        poner_resultados(res_);
    }

    Json e_ = Json::object();
    Json res_ = Json::object();
};

TEST_F(Examenes, SinCandidatasNoHaceNada) {
    // With no examiner alive, a call with candidates would start one; an empty list must return
    // before that and before any state is saved.
    tareas_->vive = [](const std::string&) { return false; };
    EXPECT_TRUE(examinar({}).empty());
    EXPECT_TRUE(tareas_->lanzadas.empty());
    EXPECT_EQ(e_, Json::object());
    EXPECT_FALSE(fs::exists(flujo::ruta("w", "estado.json")));
}

TEST_F(Examenes, ArrancaElExaminadorSoloSiNoVive) {
    resultado("G00001", SUSPENSO);
    bool vivo = false;
    tareas_->vive = [&](const std::string& c) { return c == "examinador" && vivo; };
    // The launch itself brings the examiner to life, so the second call below finds it running and
    // must not start another.
    tareas_->al_lanzar = [&] { vivo = true; };
    examinar({"G00001"});
    EXPECT_EQ(tareas_->lanzadas, std::vector<std::string>{"examinador/generador/1"});
    // The examiner is the generator program started with this argument, not a program of its own.
    EXPECT_EQ(tareas_->argumentos[0], std::vector<Json>{"examinador"});
    EXPECT_EQ(lineas(e_)[0], "Examinador arrancado");

    e_ = Json::object();
    examinar({"G00001"});
    EXPECT_EQ(tareas_->lanzadas.size(), 1u);
    EXPECT_NE(lineas(e_)[0], "Examinador arrancado");
}

TEST_F(Examenes, TodasSuspendidasEnUnaPasada) {
    resultado("G00001", SUSPENSO);
    // A record with an error is still a verdict, here a failed one. Neither id has a stress
    // result, and none is waited for, since only approved ones need it: 0 of 2 are missing on the
    // first pass, with no sleep.
    resultado("G00002", {{"aprobado", false}, {"error", "ErrorClave: falta la clave 'gen'"}});
    EXPECT_TRUE(examinar({"G00001", "G00002"}).empty());
    EXPECT_TRUE(reloj_->siestas.empty());
    EXPECT_EQ(e_["paso"], "examen · faltan 0 de 2");
    EXPECT_EQ(flujo::estado("w")["paso"], "examen · faltan 0 de 2");
    EXPECT_EQ(lineas(e_), (std::vector<std::string>{"Examen (7 criterios + azar p < 0.01): aprueban 0 de 2",
                                                    "Prueba de estrés («Pasar a demo»): pasan 0 de 0"}));
}

TEST_F(Examenes, ExigirEstresSegunSuVerdad) {
    struct Caso {
        Json exigir;
        bool exige;
    };
    // Truth goes by content, not type: a list holding just 0 counts as true because it is not
    // empty, while 0.0, empty text and empty containers count as false.
    const Caso casos[] = {{true, true}, {1, true}, {"sí", true}, {Json::array({0}), true},
                          {false, false}, {0, false}, {0.0, false}, {"", false}, {nullptr, false},
                          {Json::array(), false}, {Json::object(), false}};
    // Both pass the exam and only G00002 has the demo verdict, so the setting alone decides
    // whether G00001 is returned.
    resultado("G00001", APROBADO, {{"veredicto", "error"}});
    resultado("G00002", APROBADO, DEMO);
    for (const auto& c : casos) {
        SCOPED_TRACE(comun::escribir_json(c.exigir));
        e_ = Json::object();
        auto r = examinar({"G00001", "G00002"}, definicion(c.exigir));
        EXPECT_TRUE(reloj_->siestas.empty());  // a stress record of "error" is a result too
        auto l = lineas(e_);
        EXPECT_EQ(l[0], "Examen (7 criterios + azar p < 0.01): aprueban 2 de 2 (G00001, G00002)");
        if (c.exige) {
            EXPECT_EQ(r, std::vector<std::string>{"G00002"});
            ASSERT_EQ(l.size(), 2u);
            EXPECT_EQ(l[1], "Prueba de estrés («Pasar a demo»): pasan 1 de 2");
        } else {
            EXPECT_EQ(r, (std::vector<std::string>{"G00001", "G00002"}));
            // Without the requirement the stress line is not logged at all.
            EXPECT_EQ(l.size(), 1u);
        }
    }
}

TEST_F(Examenes, SalioDelBancoAntesDelExamen) {
    // G00012 is neither in the bank nor judged, so no result can be expected for it and it is
    // dropped from the wait. It still counts in the total, hence "1 de 2".
    poner_banco({"G00011"});
    resultado("G00011", APROBADO, DEMO);
    resultado("G00012", Json::object());  // an empty record is no verdict
    EXPECT_EQ(examinar({"G00011", "G00012"}), std::vector<std::string>{"G00011"});
    EXPECT_EQ(lineas(e_), (std::vector<std::string>{"G00012 salió del banco (lleno) antes del examen: no cuenta",
                                                    "Examen (7 criterios + azar p < 0.01): aprueban 1 de 2 (G00011)",
                                                    "Prueba de estrés («Pasar a demo»): pasan 1 de 1"}));
}

TEST_F(Examenes, EsperaElEstresDeLasAprobadas) {
    poner_banco({"G00001", "G00002"});
    resultado("G00002", SUSPENSO);
    std::vector<std::string> pasos;
    reloj_->al_dormir = [&] {
        pasos.push_back(e_["paso"]);
        // The current sleep is already in `siestas` when the hook runs. The first sleep brings the
        // exam of G00001, but an approved id without its stress result is still missing, so a
        // second sleep is needed; the third pass finds 0 missing.
        if (reloj_->siestas.size() == 1) resultado("G00001", APROBADO);
        if (reloj_->siestas.size() == 2) resultado("G00001", APROBADO, DEMO);
    };
    EXPECT_EQ(examinar({"G00001", "G00002"}), std::vector<std::string>{"G00001"});
    EXPECT_EQ(reloj_->siestas, (std::vector<double>{30, 30}));
    EXPECT_EQ(pasos, (std::vector<std::string>{"examen · faltan 1 de 2", "examen · faltan 1 de 2"}));
    EXPECT_EQ(e_["paso"], "examen · faltan 0 de 2");
}

TEST_F(Examenes, MarcadorDeParadaDuranteLaEspera) {
    // Both are in the bank, so G00013 is waited for and not reported as gone.
    poner_banco({"G00011", "G00013"});
    resultado("G00011", APROBADO, DEMO);
    // The marker appears during the first sleep and ends the wait right after it. G00011, already
    // judged, is still returned; G00013 is only reported as late.
    reloj_->al_dormir = [&] { escribir_texto(flujo::ruta("w", "parar"), ""); };
    EXPECT_EQ(examinar({"G00013", "G00011"}), std::vector<std::string>{"G00011"});
    EXPECT_EQ(reloj_->siestas.size(), 1u);
    EXPECT_EQ(lineas(e_), (std::vector<std::string>{
                              "Sin veredicto a tiempo: G00013 (quedan para la próxima revisión)",
                              "Examen (7 criterios + azar p < 0.01): aprueban 1 de 2 (G00011)",
                              "Prueba de estrés («Pasar a demo»): pasan 1 de 1"}));
}

TEST_F(Examenes, LimiteDeOchoHorasYVeredictoTardio) {
    poner_banco({"G00001", "G00002"});
    // G00002 gets its exam during the very last sleep: no pass sees it, the final reading does.
    reloj_->al_dormir = [&] {
        // Sleep 960 runs from 28 770 s to 28 800 s, which is 960 × 30 s or eight hours, so the
        // limit is reached before another pass.
        if (reloj_->siestas.size() == 960) resultado("G00002", APROBADO, DEMO);
    };
    EXPECT_EQ(examinar({"G00001", "G00002"}), std::vector<std::string>{"G00002"});
    EXPECT_EQ(reloj_->siestas.size(), 960u);  // passes at 0 s, 30 s, ... 28 770 s
    EXPECT_EQ(lineas(e_), (std::vector<std::string>{
                              "Sin veredicto a tiempo: G00001, G00002 (quedan para la próxima revisión)",
                              "Examen (7 criterios + azar p < 0.01): aprueban 1 de 2 (G00002)",
                              "Prueba de estrés («Pasar a demo»): pasan 1 de 1"}));
}

TEST_F(Examenes, SinExaminadorEsperaHastaElLimite) {
    // Not alive and never started again during the wait.
    tareas_->vive = [](const std::string&) { return false; };
    // Without its place in the bank the id would be dropped as gone and the wait would end early.
    poner_banco({"G00001"});
    examinar({"G00001"});
    EXPECT_EQ(tareas_->lanzadas.size(), 1u);
    // A dead examiner does not shorten the wait: it runs the full 960 sleeps of 30 s.
    EXPECT_EQ(reloj_->siestas.size(), 960u);
}

}  // namespace
