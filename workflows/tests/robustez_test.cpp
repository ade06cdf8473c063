#include <unistd.h>

#include <string>

#include "common/archivos.hpp"
#include "workflows/flujo.hpp"
#include "workflows/tests/prueba.hpp"

namespace {

using namespace prueba;
using comun::Json;

class Robustez : public Datos {
protected:
    static Json definicion(Json modo) {
        Json f = flujo::POR_DEFECTO();
        f["robustez"] = std::move(modo);
        return f;
    }
    // The step's printed output is captured and dropped. `e_` is passed in and inspected
    // afterwards, which is how the tests see the log lines.
    std::vector<std::string> estudiar(const std::vector<std::string>& ids, const Json& f) {
        testing::internal::CaptureStdout();
        auto r = flujo::robustez("w", f, e_, ids);
        testing::internal::GetCapturedStdout();
        return r;
    }
    // The study stands in for the task: prints a line into its output and stores the verdict
    // that `veredictos` gives its id (none when absent).
    void estudio_falso(std::map<std::string, std::string> veredictos) {
        // The hook owns a copy of the verdicts, because it runs long after `estudio_falso` has
        // returned. It also reads the stored step at that moment, so `pasos_` shows what was on
        // disk while each study ran.
        tareas_->al_esperar = [this, veredictos](const std::vector<Json>& args, int salida) {
            const std::string id = args.at(0);
            const bool rapido = args.size() > 1 && args[1] == "rapido";
            pasos_.push_back(flujo::estado("w").value("paso", ""));
            const std::string texto = "informe de " + id + " · ñ\n";
            EXPECT_EQ(::write(salida, texto.data(), texto.size()), static_cast<ssize_t>(texto.size()));
            auto v = veredictos.find(id);
            // The report is already written at this point, so an id without a verdict still leaves
            // a readable report but no result.
            if (v == veredictos.end()) return;
            res_[id][rapido ? "pro_rapida" : "pro"] = {{"veredicto", v->second}};
            poner_resultados(res_);
        };
    }
    // A missing file reads as a marker text, so a failed comparison shows the absence instead of
    // an empty string.
    static std::string leer(const fs::path& ruta) { return comun::leer_texto(ruta).value_or("<no existe>"); }

    Json e_ = Json::object();
    Json res_ = Json::object();
    std::vector<std::string> pasos_;
};

TEST_F(Robustez, ModoNoOListaVaciaDevuelvenLoMismo) {
    EXPECT_EQ(estudiar({"G00002", "G00001"}, definicion("no")), (std::vector<std::string>{"G00002", "G00001"}));
    for (const char* modo : {"no", "rapida", "completa"}) EXPECT_TRUE(estudiar({}, definicion(modo)).empty());
    EXPECT_TRUE(tareas_->lanzadas.empty());
    EXPECT_EQ(e_, Json::object());
}

TEST_F(Robustez, TresRapidasSoloOrientativas) {
    estudio_falso({{"G00001", "ORIENTATIVA"}, {"G00002", "DUDOSA"}, {"G00003", "ORIENTATIVA"}});
    // The earlier report is longer than the new one, so the exact comparison below would reveal
    // any tail left from it.
    escribir_texto(flujo::INFORMES() / "G00002_rapida.txt", "un informe anterior mucho más largo\n");
    EXPECT_EQ(estudiar({"G00001", "G00002", "G00003"}, definicion("rapida")),
              (std::vector<std::string>{"G00001", "G00003"}));
    EXPECT_EQ(pasos_, (std::vector<std::string>{"robustez rapida · G00001 (1 de 3)", "robustez rapida · G00002 (2 de 3)",
                                                "robustez rapida · G00003 (3 de 3)"}));
    for (const char* id : {"G00001", "G00002", "G00003"})
        EXPECT_EQ(leer(flujo::INFORMES() / (std::string(id) + "_rapida.txt")), "informe de " + std::string(id) + " · ñ\n");
    EXPECT_EQ(lineas(e_), (std::vector<std::string>{"Robustez rapida de G00001: ORIENTATIVA",
                                                    "Robustez rapida de G00002: DUDOSA",
                                                    "Robustez rapida de G00003: ORIENTATIVA"}));
    EXPECT_EQ(tareas_->lanzadas[0], "robustez/robustez/2");
    EXPECT_EQ(tareas_->argumentos[0], (std::vector<Json>{"G00001", "rapido"}));
}

// A link planted at a report's place is replaced by the report; the file it pointed at stays.
TEST_F(Robustez, InformeEnlazadoNoSigueElEnlace) {
    estudio_falso({{"G00001", "ORIENTATIVA"}});
    // This file sits beside `raiz_`, not inside it, which is why the test removes it itself at the
    // end.
    const fs::path ajeno = raiz_.parent_path() / (raiz_.filename().string() + "_ajeno");
    escribir_texto(ajeno, "ajeno\n");
    const fs::path informe = flujo::INFORMES() / "G00001_rapida.txt";
    fs::create_directories(informe.parent_path());
    fs::create_symlink(ajeno, informe);
    EXPECT_EQ(estudiar({"G00001"}, definicion("rapida")), std::vector<std::string>{"G00001"});
    EXPECT_EQ(leer(ajeno), "ajeno\n");
    EXPECT_FALSE(fs::is_symlink(informe));
    EXPECT_EQ(leer(informe), "informe de G00001 · ñ\n");
    fs::remove(ajeno);
}

// A study that cannot start leaves the earlier report: the new one is put in place only once it runs.
TEST_F(Robustez, EstudioQueNoArrancaDejaElInforme) {
    estudio_falso({{"G00001", "ORIENTATIVA"}});
    const fs::path informe = flujo::INFORMES() / "G00001_rapida.txt";
    fs::create_directories(informe.parent_path());
    escribir_texto(informe, "el informe anterior\n");
    tareas_->al_arrancar = [] { throw comun::Error("no se puede iniciar la tarea"); };
    // Called directly and not through `estudiar`: an exception there would skip the end of the
    // stdout capture, and googletest allows only one capture at a time.
    EXPECT_THROW(flujo::robustez("w", definicion("rapida"), e_, {"G00001"}), comun::Error);
    EXPECT_EQ(leer(informe), "el informe anterior\n");
    // A failed start must not leave a half-made temporary report in the folder either.
    for (const auto& e : fs::directory_iterator(informe.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Robustez, ModoVacioEsRapida) {
    // A mode of "no" would also hand the id back, so the arguments are checked as well; `back()`
    // covers the last mode tried, null.
    for (const Json& modo : {Json(""), Json(nullptr)}) {
        estudio_falso({{"G00001", "ORIENTATIVA"}});
        EXPECT_EQ(estudiar({"G00001"}, definicion(modo)), std::vector<std::string>{"G00001"});
    }
    EXPECT_EQ(tareas_->argumentos.back(), (std::vector<Json>{"G00001", "rapido"}));
}

// Four ids cover the outcomes: G00011 is robust, G00012 is doubtful, G00013 gets a report but no
// result, and G00014 has only the seeded quick verdict. The full study is launched with the id
// alone and its report has no `_rapida` suffix.
TEST_F(Robustez, CompletaSoloRobusta) {
    // A quick verdict of ORIENTATIVA does not count for the full study, nor an empty summary.
    res_["G00014"]["pro_rapida"] = {{"veredicto", "ORIENTATIVA"}};
    poner_resultados(res_);
    estudio_falso({{"G00011", "ROBUSTA"}, {"G00012", "DUDOSA"}});
    EXPECT_EQ(estudiar({"G00011", "G00012", "G00013", "G00014"}, definicion("completa")),
              std::vector<std::string>{"G00011"});
    EXPECT_EQ(lineas(e_), (std::vector<std::string>{"Robustez completa de G00011: ROBUSTA",
                                                    "Robustez completa de G00012: DUDOSA",
                                                    "Robustez completa de G00013: error",
                                                    "Robustez completa de G00014: error"}));
    EXPECT_EQ(tareas_->argumentos[0], std::vector<Json>{"G00011"});
    EXPECT_EQ(leer(flujo::INFORMES() / "G00013.txt"), "informe de G00013 · ñ\n");
}

TEST_F(Robustez, EsperaAOtraPruebaEnCurso) {
    // With naps of 20 the other study is still alive at 0, 20 and 40 and gone at 60, which gives
    // exactly three naps.
    double fin_otra = reloj_->t + 50;
    tareas_->vive = [&](const std::string& c) { return c == "robustez" && reloj_->t < fin_otra; };
    std::vector<std::string> guardados;
    // Sampling the step during the nap shows what a reader of the state sees while waiting;
    // `pasos_` only gets the step of the study itself.
    reloj_->al_dormir = [&] { guardados.push_back(flujo::estado("w")["paso"]); };
    estudio_falso({{"G00001", "ORIENTATIVA"}});
    EXPECT_EQ(estudiar({"G00001"}, definicion("rapida")), std::vector<std::string>{"G00001"});
    EXPECT_EQ(reloj_->siestas, (std::vector<double>{20, 20, 20}));
    EXPECT_EQ(guardados, std::vector<std::string>(3, "robustez · esperando a otra prueba en curso"));
    EXPECT_EQ(pasos_, std::vector<std::string>{"robustez rapida · G00001 (1 de 1)"});
}

TEST_F(Robustez, MarcadorDeParada) {
    estudio_falso({{"G00001", "ORIENTATIVA"}, {"G00002", "ORIENTATIVA"}});
    // With the marker present before the first id, nothing may be launched and the result is
    // empty.
    escribir_texto(flujo::ruta("w", "parar"), "");
    EXPECT_TRUE(estudiar({"G00001", "G00002"}, definicion("rapida")).empty());
    EXPECT_TRUE(tareas_->lanzadas.empty());
    fs::remove(flujo::ruta("w", "parar"));

    // Created while waiting for a study started elsewhere: what was found so far comes back.
    bool otra = false;
    tareas_->vive = [&](const std::string& c) { return c == "robustez" && otra; };
    // `previo` is captured before the assignment replaces the hook, so the wrapper calls the
    // earlier study and not itself. After the first study it reports another one running, which
    // makes G00002 wait.
    tareas_->al_esperar = [&, previo = tareas_->al_esperar](const std::vector<Json>& args, int salida) {
        previo(args, salida);
        otra = true;
    };
    // The marker appears during that wait, so the step ends after one nap and one launch, with
    // G00001 already found.
    reloj_->al_dormir = [&] { escribir_texto(flujo::ruta("w", "parar"), ""); };
    EXPECT_EQ(estudiar({"G00001", "G00002"}, definicion("rapida")), std::vector<std::string>{"G00001"});
    EXPECT_EQ(tareas_->lanzadas.size(), 1u);
    EXPECT_EQ(reloj_->siestas.size(), 1u);
}

TEST_F(Robustez, IdsQueNoSonDeEstrategiaNoSeEstudian) {
    estudio_falso({{"G00001", "ORIENTATIVA"}});
    // Ids become part of a report's file name, so "../x" would land outside the reports folder.
    // Such ids are logged as "error" and never launched, and the valid id after them is still
    // studied.
    EXPECT_EQ(estudiar({"../x", "G1", "G00001"}, definicion("rapida")), std::vector<std::string>{"G00001"});
    EXPECT_EQ(tareas_->lanzadas.size(), 1u);
    EXPECT_FALSE(fs::exists(flujo::INFORMES().parent_path() / "x_rapida.txt"));
    EXPECT_EQ(lineas(e_), (std::vector<std::string>{"Robustez rapida de ../x: error", "Robustez rapida de G1: error",
                                                    "Robustez rapida de G00001: ORIENTATIVA"}));
    for (const char* bueno : {"G00001", "G123456"}) EXPECT_TRUE(flujo::id_valido(bueno)) << bueno;
    // A valid id is a capital G followed by at least five digits and nothing else. "G0001" is too
    // short, while "G00001/" is long enough but fails on its last character.
    for (const char* malo : {"", "G", "G0001", "g00001", "G0000x", "X00001", "G00001/", "G 00001"})
        EXPECT_FALSE(flujo::id_valido(malo)) << malo;
}

}  // namespace
