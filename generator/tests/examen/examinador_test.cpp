/*
 * Tests the loop that examines waiting strategies and its single cycle, with the clock, log, pause
 * and exam replaced through EntornoExaminador. A cycle reads the bank, takes the best candidate,
 * runs its exam and logs the outcome; on approval it adds the stress record and the export. It
 * returns the pause before the next cycle, 1.0 after an exam attempt and 30.0 when no candidate
 * was waiting. The tests look at the collected log lines, the examined identifiers and the stored
 * files. The last class starts the real program and reads its log.
 */
#include "generator/examen/examinador.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/tests/examen/fixtura_examen.hpp"

namespace {

namespace fs = std::filesystem;
using comun::Json;
using fixtura_examen::entrada;

// Log form of the fixed clock in entorno, with day and month but no year. The record stored for a
// failed exam shows the same instant with the year, 02/03/2024 10:05.
const std::string HORA = "02/03 10:05";

// An entry waiting for its exam: it won on the blind segment.
Json candidata(const std::string& id, Json nota, double anual = 12.0) {
    // A null nota leaves the key out, so a strategy without a grade can be told from one graded
    // 0.0.
    Json e = entrada(id);
    e["ciegas"]["anual"] = anual;
    if (!nota.is_null()) e["nota"] = std::move(nota);
    return e;
}

// An exam record as the exam stores it.
Json examen_hecho(bool aprobado, double p) {
    return Json{{"hora", "02/03/2024 10:05"}, {"criterios", Json::array()}, {"aprobado", aprobado}, {"p", p}};
}

// It has no base class, so a handler for std::exception inside the loop does not take it and it
// reaches EXPECT_THROW.
struct Alto {};  // ends a test's examiner at its n-th pause

class Examinador : public fixtura_examen::CarpetaExamen {
protected:
    std::vector<std::string> lineas;
    std::vector<std::string> examinadas;
    std::vector<double> pausas;

    // An examiner whose exam stores `r` (the real exam when `r` gives nothing).
    generador::EntornoExaminador entorno(std::function<void(const std::string&)> examen = {}) {
        // The callbacks hold this, so an environment must not outlive its test. When examen is
        // left empty the real exam runs.
        generador::EntornoExaminador e;
        e.ahora = [] { return fixtura_examen::local(2024, 3, 2, 10, 5); };
        e.decir = [this](const std::string& l) { lineas.push_back(l); };
        e.esperar = [this](double s) {
            pausas.push_back(s);
            // The pause is recorded before the throw, so a stopped loop leaves three entries: two
            // that returned and the one that ended it.
            if (pausas.size() >= 3) throw Alto{};
        };
        if (examen)
            e.examen = [this, examen](const std::string& id) {
                examinadas.push_back(id);
                examen(id);
            };
        return e;
    }
    // Captures by value because the returned function runs after this one has ended. It stores in
    // the bank and the results alike, since the examiner reads the record back after the exam.
    static std::function<void(const std::string&)> guarda(bool aprobado, double p) {
        return [=](const std::string& id) { generador::guardar_en_ambos(id, "examen", examen_hecho(aprobado, p)); };
    }
    Json resultado(const std::string& id) { return comun::valor_o(leer(generador::RESULTADOS()), id, nullptr); }
    const Json* en_banco(const std::string& id) {
        // buscar returns a pointer into the document it searches, so the document is kept in
        // banco_. Another call reloads it, and pointers from earlier calls must not be used after
        // that.
        banco_ = leer(generador::BANCO());
        return buscar(banco_, id);
    }

private:
    Json banco_;
};

TEST(Candidatas, OrdenYCondiciones) {
    // Grades go from high to low: 0.5, 0.5, 0.1, then 0 and -1. A missing grade counts as 0 and
    // equal grades keep their bank order, which puts G00001 (no grade) ahead of G00006 (0.0).
    // G00004 drops out with an annual gain of 0, G00007 without blind figures and G00008 because
    // it already has an exam.
    Json banco = Json::array({candidata("G00001", nullptr), candidata("G00002", -1), candidata("G00003", 0.5),
                              candidata("G00004", 0.5, 0.0), candidata("G00005", 0.5), candidata("G00006", 0.0)});
    Json sin_ciegas = entrada("G00007");
    sin_ciegas.erase("ciegas");
    banco.push_back(sin_ciegas);
    Json examinada = candidata("G00008", 9.0);
    examinada["examen"] = examen_hecho(false, 0.5);
    banco.push_back(examinada);
    Json examen_vacio = candidata("G00009", 0.1);
    examen_vacio["examen"] = Json::object();  // empty counts as absent
    banco.push_back(examen_vacio);
    EXPECT_EQ(generador::candidatas(banco),
              (std::vector<std::string>{"G00003", "G00005", "G00009", "G00001", "G00006", "G00002"}));
    // A grade that is text makes the whole listing fail instead of skipping that entry.
    banco.push_back(candidata("G00010", "alta"));
    EXPECT_THROW(generador::candidatas(banco), comun::ErrorValor);
}

TEST_F(Examinador, BancoVacioSoloLaLineaDeArranque) {
    auto e = entorno();
    EXPECT_THROW(generador::examinador(e), Alto);
    // Three cycles have run by now, yet the start line must be there once.
    EXPECT_EQ(lineas, (std::vector<std::string>{HORA + " examinador en marcha"}));
    EXPECT_EQ(pausas, (std::vector<double>{30.0, 30.0, 30.0}));
    EXPECT_FALSE(fs::exists(generador::RESULTADOS()));
}

TEST_F(Examinador, UnoPorCicloDeMejorNotaAPeor) {
    Json nula = candidata("G00004", 3.0, 0.0);  // anual 0: never
    // Stored out of grade order, so the order of the exams can come only from sorting: 0.5, then
    // no grade as 0, then -1. G00004 has the highest grade, 3.0, and still gets no turn.
    poner_banco(Json::array({candidata("G00001", -1), candidata("G00002", nullptr), nula, candidata("G00003", 0.5)}));
    auto e = entorno(guarda(false, 0.25));
    EXPECT_THROW(generador::examinador(e), Alto);
    EXPECT_EQ(examinadas, (std::vector<std::string>{"G00003", "G00002", "G00001"}));
    EXPECT_EQ(lineas, (std::vector<std::string>{HORA + " examinador en marcha",
                                                HORA + " examen G00003 EURUSD 1h suspende p 0.25",
                                                HORA + " examen G00002 EURUSD 1h suspende p 0.25",
                                                HORA + " examen G00001 EURUSD 1h suspende p 0.25"}));
    EXPECT_EQ(pausas, (std::vector<double>{1.0, 1.0, 1.0}));
    // A failed exam is never tried again, and never post-examined.
    pausas.clear();
    EXPECT_EQ(generador::ciclo_examinador(entorno(guarda(false, 0.25))), 30.0);
    EXPECT_EQ(examinadas.size(), 3u);
    EXPECT_EQ(resultado("G00003")["examen"]["aprobado"], false);
    EXPECT_FALSE(resultado("G00003").contains("estres"));
}

TEST_F(Examinador, AprobadaRecibeElPostexamenEnElMismoCiclo) {
    poner_banco(Json::array({candidata("G00001", 0.5)}));
    EXPECT_EQ(generador::ciclo_examinador(entorno(guarda(true, 0.001))), 1.0);
    ASSERT_EQ(lineas.size(), 2u);
    EXPECT_EQ(lineas[0], HORA + " examen G00001 EURUSD 1h APROBADO p 0.001");
    const Json estres = resultado("G00001")["estres"];
    ASSERT_TRUE(estres.is_object());
    // The verdict is taken from the stored record, so the test checks that log and file agree
    // without fixing what the stress run decides.
    EXPECT_EQ(lineas[1], HORA + " estrés G00001 " + comun::forma_texto(estres["veredicto"]));
    EXPECT_TRUE(fs::exists(raiz_ / "exportadas" / "G00001.json"));
    EXPECT_TRUE(fs::exists(raiz_ / "exportadas" / "G00001.txt"));
    // The next cycle's stress pass leaves it alone.
    EXPECT_EQ(generador::ciclo_examinador(entorno(guarda(true, 0.001))), 30.0);
    EXPECT_EQ(lineas.size(), 2u);
    EXPECT_EQ(resultado("G00001")["estres"], estres);
}

TEST_F(Examinador, PasadaDeEstresParaAprobadasSinRegistro) {
    Json aprobada = entrada("G00001");
    aprobada["examen"] = examen_hecho(true, 0.002);
    Json con_error = entrada("G00002");
    con_error["examen"] = examen_hecho(true, 0.002);
    // A stress record that holds an error still counts as a record, so G00002 is not tried again
    // and only G00001 gets a line. The 30.0 below shows that a stress pass alone does not count as
    // an exam.
    con_error["estres"] = Json{{"hora", "x"}, {"veredicto", "error"}, {"error", "e"}};
    poner_banco(Json::array({aprobada, con_error}));
    EXPECT_EQ(generador::ciclo_examinador(entorno(guarda(true, 0.001))), 30.0);
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0].rfind(HORA + " estrés G00001 ", 0), 0u) << lineas[0];
    EXPECT_TRUE(examinadas.empty());
}

TEST_F(Examinador, ExamenQueFallaGuardaElErrorEnAmbos) {
    Json gen = fixtura_examen::genoma();
    // An unknown family makes the real exam throw. The grade 1.0 beats 0.5, so this strategy is
    // taken first.
    gen["fam"] = "inventada";
    Json mala = entrada("G00001", gen);
    mala["nota"] = 1.0;
    poner_banco(Json::array({mala, candidata("G00002", 0.5)}));
    auto e = entorno();  // the real exam
    e.examen = {};
    EXPECT_EQ(generador::ciclo_examinador(e), 1.0);
    ASSERT_EQ(lineas.size(), 1u);
    const std::string prefijo = HORA + " error en el examen de G00001 ";
    ASSERT_EQ(lineas[0].rfind(prefijo, 0), 0u) << lineas[0];
    // What follows the prefix is the error's own message, and the stored "error" must be that
    // message cut to 200. Taking it from the log avoids fixing its full wording.
    const std::string fallo = lineas[0].substr(prefijo.size());
    EXPECT_NE(fallo.find("inventada"), std::string::npos) << fallo;
    const Json esperado = {{"hora", "02/03/2024 10:05"},
                           {"criterios", Json::array({Json::array({"el examen no se pudo hacer", false})})},
                           {"aprobado", false},
                           {"p", nullptr},
                           {"error", comun::cortar_utf8(fallo, 200)}};
    EXPECT_EQ(resultado("G00001")["examen"], esperado);
    ASSERT_NE(en_banco("G00001"), nullptr);
    EXPECT_EQ((*en_banco("G00001"))["examen"], esperado);
    // The next cycle takes the next candidate.
    lineas.clear();
    // The error record fills "examen", which takes G00001 out of the candidates; otherwise it
    // would be picked again and G00002 would not be reached.
    EXPECT_EQ(generador::ciclo_examinador(entorno(guarda(false, 0.5))), 1.0);
    EXPECT_EQ(examinadas, (std::vector<std::string>{"G00002"}));
}

TEST_F(Examinador, CandidataQueSaleDelBancoNoDejaNada) {
    poner_banco(Json::array({candidata("G00001", 0.5)}));
    // Another process archives it between the cycle's reading and the exam.
    EXPECT_EQ(generador::ciclo_examinador(entorno([this](const std::string& id) {
                  // Empties the bank and then calls the real exam, which finds the strategy gone.
                  // The examiner must take this as a normal event: no log line, no error record
                  // and the short pause.
                  poner_banco(Json::array());
                  generador::examen(id);
              })),
              1.0);
    EXPECT_TRUE(lineas.empty());
    EXPECT_TRUE(resultado("G00001").is_null());
}

TEST_F(Examinador, RegistroQueNoSePuedeReleerSuspendeSinPostexamen) {
    poner_banco(Json::array({candidata("G00001", 0.5)}));
    EXPECT_EQ(generador::ciclo_examinador(entorno([this](const std::string& id) {
                  // Stored as approved, but the bank copy is gone when the examiner reads it back.
                  // Without that copy it logs a fail with p None and starts no stress run,
                  // although the results file had received the approval.
                  generador::guardar_en_ambos(id, "examen", examen_hecho(true, 0.001));
                  poner_banco(Json::array());  // archived meanwhile
              })),
              1.0);
    EXPECT_EQ(lineas, (std::vector<std::string>{HORA + " examen G00001 EURUSD 1h suspende p None"}));
    EXPECT_FALSE(resultado("G00001").contains("estres"));
}

TEST_F(Examinador, FalloTrasElExamenConservaLaAprobacion) {
    // Tests complete once the stress record is in: the archiving moves it, and fails.
    Json e = candidata("G00001", 0.5);
    e["reserva"] = Json{{"hora", "01/03/2024 09:00"}, {"aprobado", true}};
    poner_banco(Json::array({e}));
    fs::create_directories(generador::BASE() / "archivo_probadas.jsonl");  // cannot be appended to
    EXPECT_EQ(generador::ciclo_examinador(entorno(guarda(true, 0.001))), 1.0);
    ASSERT_EQ(lineas.size(), 3u);
    EXPECT_EQ(lineas[0], HORA + " examen G00001 EURUSD 1h APROBADO p 0.001");
    EXPECT_EQ(lineas[1].rfind(HORA + " estrés G00001 ", 0), 0u) << lineas[1];
    EXPECT_EQ(lineas[2].rfind(HORA + " error en el examen de G00001 ", 0), 0u) << lineas[2];
    // The late error goes to the log alone. Storing it as a failed exam, as happens when the exam
    // itself throws, would wipe out a valid approval.
    EXPECT_EQ(resultado("G00001")["examen"], examen_hecho(true, 0.001));
    ASSERT_NE(en_banco("G00001"), nullptr);
    EXPECT_EQ((*en_banco("G00001"))["examen"], examen_hecho(true, 0.001));
}

// The real task: its start line in the task's log, and a bad CPU share that stops it first.
class TareaExaminador : public fixtura_examen::CarpetaExamen {
protected:
    fs::path log() const { return raiz_ / "registros" / "examinador.log"; }
    pid_t lanzar_examinador() {
        // The child opens the log itself, and O_CREAT makes the file but not its folder.
        fs::create_directories(log().parent_path());
        const std::string exe = ORVANTA_BIN_DIR "/orvanta";
        std::vector<std::string> args{exe, "--tarea", "generador", "examinador"};
        // argv points into the strings of args, so args must stay alive and unchanged until
        // posix_spawn returns. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        // Order matters: descriptor 1 is opened on the log first and 2 is then made a copy of it.
        // The other way round, errors would go to the output inherited from the test.
        posix_spawn_file_actions_addopen(&acciones, 1, log().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&acciones, 1, 2);
        pid_t pid = 0;
        // posix_spawn returns an error number rather than -1, hence the check for 0 below.
        const int r = posix_spawn(&pid, exe.c_str(), &acciones, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acciones);
        return r == 0 ? pid : -1;
    }
};

TEST_F(TareaExaminador, ArrancaConSuLineaYNadaMas) {
    poner_banco(Json::array());
    comun::escribir_atomico(raiz_ / "ajustes.json", R"({"cpu_examinador": "0.3"})");  // a numeral reads
    const pid_t pid = lanzar_examinador();
    ASSERT_GT(pid, 0);
    const std::regex linea(R"(\d\d/\d\d \d\d:\d\d examinador en marcha\n)");
    bool vista = false;
    // Waits up to 1500 * 20 ms = 30 s of pauses for the start line. regex_match needs the whole
    // log to fit, so additional output also keeps vista false.
    for (int i = 0; i < 1500 && !vista; ++i) {
        vista = std::regex_match(bytes(log()), linea);
        if (!vista) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // an idle cycle adds nothing
    EXPECT_EQ(esperar(pid, 0), -1);                               // still running; now killed
    EXPECT_TRUE(vista) << bytes(log());
    // Matched again after the child has ended, since another line could have come after vista was
    // set.
    EXPECT_TRUE(std::regex_match(bytes(log()), linea)) << bytes(log());
}

TEST_F(TareaExaminador, CuotaDeCpuQueNoEsNumeroNoArranca) {
    comun::escribir_atomico(raiz_ / "ajustes.json", R"({"cpu_examinador": "abc"})");
    const int codigo = esperar(lanzar_examinador(), 60);
    // The share has to be read before the start is announced, so a bad value ends with code 1 and
    // a log that names the setting but has no start line.
    EXPECT_EQ(codigo, 1);
    const std::string texto = bytes(log());
    EXPECT_EQ(texto.find("examinador en marcha"), std::string::npos) << texto;
    EXPECT_NE(texto.find("cpu_examinador"), std::string::npos) << texto;
}

}  // namespace
