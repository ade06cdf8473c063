/*
 * Tests the bank's files on a real temporary folder: plain reading and writing, the results file
 * that is laid over the bank on reading, and the count of reserve attempts in a month. Many tests
 * compare the exact text on disk, because key order and number format are part of what is
 * promised. Others check that a damaged file is refused and left untouched, and that two processes
 * storing at the same time lose nothing.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/almacen.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace fs = std::filesystem;
using comun::Json;
using namespace generador;

namespace {

// The file paths are process-wide and one test redirects them, so they are reset before each test.
// The folder is a member and therefore is built before SetUp runs and removed from use only after
// the test body ends.
class Almacen : public ::testing::Test {
protected:
    void SetUp() override { reiniciar_archivos(); }

    // A missing file gives a marker text, so a comparison fails with a readable message instead of
    // reading an empty optional.
    static std::string contenido(const fs::path& p) { return comun::leer_texto(p).value_or("<ausente>"); }
    static void poner(const fs::path& p, const std::string& texto) { comun::escribir_atomico(p, texto); }
    // Files in the bank folder other than the lock files.
    static int temporales() {
        int n = 0;
        for (const auto& e : fs::directory_iterator(BASE()))
            if (e.path().string().find(".tmp") != std::string::npos) ++n;
        return n;
    }

    prueba::CarpetaTemporal carpeta_{"almacen_test"};
};

TEST_F(Almacen, RutasDeLaCarpetaDelBanco) {
    EXPECT_EQ(RESULTADOS(), rutas::BANCO() / "resultados.json");
    EXPECT_EQ(EXPORTADAS(), rutas::USUARIO() / "exportadas");
    fs::path otra = carpeta_.raiz() / "flujo";
    fijar_archivos(archivos_en(otra));
    EXPECT_EQ(RESULTADOS(), otra / "resultados.json");
    EXPECT_EQ(EXPORTADAS(), rutas::USUARIO() / "exportadas");  // does not move with BASE
}

TEST_F(Almacen, EscribeEnUnaLineaYLeeLoMismo) {
    fs::path p = BASE() / "x.json";
    escribir(p, Json::array({"a", 1}));
    EXPECT_EQ(contenido(p), "[\"a\", 1]");

    Json registro = Json::object();
    registro["texto"] = "año ñ";
    // NaN is not standard JSON, yet it must be written as a bare NaN and read back as a number.
    registro["nan"] = NAN;
    registro["grande"] = 1e16;
    registro["chico"] = 0.0001;
    registro["entero"] = 2;
    registro["decimal"] = 2.0;
    escribir(p, registro);
    EXPECT_EQ(contenido(p),
              "{\"texto\": \"año ñ\", \"nan\": NaN, \"grande\": 1e+16, \"chico\": 0.0001, \"entero\": 2, "
              "\"decimal\": 2.0}");
    Json leido = leer(p, nullptr);
    ASSERT_TRUE(leido.is_object());
    std::vector<std::string> claves;
    for (const auto& [k, v] : leido.items()) claves.push_back(k);
    // Keys must come back in the order they were inserted, not sorted.
    EXPECT_EQ(claves, (std::vector<std::string>{"texto", "nan", "grande", "chico", "entero", "decimal"}));
    EXPECT_EQ(leido["texto"], "año ñ");
    EXPECT_TRUE(std::isnan(leido["nan"].get<double>()));
    EXPECT_TRUE(leido["grande"].is_number_float());
    EXPECT_EQ(leido["grande"].get<double>(), 1e16);
    EXPECT_EQ(leido["chico"].get<double>(), 0.0001);
    // The number kind must survive the round trip: 2 stays an integer, while 2.0 keeps its decimal
    // in the text and so returns as a float.
    EXPECT_TRUE(leido["entero"].is_number_integer());
    EXPECT_TRUE(leido["decimal"].is_number_float());
    EXPECT_EQ(temporales(), 0);
}

TEST_F(Almacen, LeerDevuelveElDefectoSinArchivoValido) {
    struct Caso {
        const char* nombre;
        const char* texto;  // nullptr: no file
    };
    const Caso casos[] = {{"ausente", nullptr}, {"vacío", ""}, {"llave sola", "{"}, {"basura", "no json"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        fs::path p = BASE() / "d.json";
        fs::remove(p);
        if (c.texto) poner(p, c.texto);
        EXPECT_EQ(leer(p, Json{{"d", 1}}), (Json{{"d", 1}}));
    }
    poner(BASE() / "n.json", "null");
    // A file holding null is valid, so the null itself is returned and not the default.
    EXPECT_TRUE(leer(BASE() / "n.json", Json::object()).is_null());
    // A folder at the path cannot be read as a file and gives the default as well.
    fs::create_directories(BASE() / "carpeta.json");
    EXPECT_EQ(leer(BASE() / "carpeta.json", 7), Json(7));
}

TEST_F(Almacen, EscritorInstaladoYPropio) {
    int llamadas = 0;
    // The installed writer receives the path and the write as a function, which it has to call
    // itself for the text to reach the disk.
    fijar_escritor([&](const fs::path&, const std::function<void()>& escribir) {
        ++llamadas;
        escribir();
    });
    guardar_resultado("G00001", "examen", Json{{"aprobado", true}});
    // The lambda refers to a local counter, so it is uninstalled before that variable goes out of
    // scope.
    fijar_escritor(nullptr);
    EXPECT_EQ(llamadas, 1);
    EXPECT_EQ(contenido(RESULTADOS()), "{\"G00001\": {\"examen\": {\"aprobado\": true}}}");
}

TEST_F(Almacen, LeerBancoPoneLosResultadosEncima) {
    escribir(BANCO(), Json::parse(R"([
        {"id": "G00001", "examen": {"aprobado": false, "propio": 1}, "reserva": null},
        {"id": "G00002", "examen": null},
        {"id": "G00003", "examen": {"x": 1}}])"));
    // Covers the merge rules: an empty or null result does not replace the bank's value, a filled
    // one does, keys such as pro_rapida, reserva_pedida and no_cuenta stay out of the entry, and
    // an id that the bank lacks (G00009) adds no entry.
    escribir(RESULTADOS(), Json::parse(R"({
        "G00001": {"examen": {}, "reserva": {"aprobada": true}, "estres": {"v": 1}, "pro_rapida": {"v": 2},
                   "reserva_pedida": "01/01/2026 10:00", "no_cuenta": true},
        "G00002": {"examen": null, "pro": {"veredicto": "ROBUSTA"}},
        "G00009": {"examen": {"aprobado": true}}})"));
    Json b = leer_banco();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], Json::parse(R"({"id": "G00001", "examen": {"aprobado": false, "propio": 1},
        "reserva": {"aprobada": true}, "estres": {"v": 1}})"));
    EXPECT_EQ(b[1], Json::parse(R"({"id": "G00002", "examen": null, "pro": {"veredicto": "ROBUSTA"}})"));
    EXPECT_EQ(b[2], Json::parse(R"({"id": "G00003", "examen": {"x": 1}})"));

    escribir(BANCO(), Json::object());
    // A bank that is not a list, or an entry without an id, is an error; only a missing file
    // counts as an empty bank.
    EXPECT_THROW(leer_banco(), comun::ErrorValor);
    escribir(BANCO(), Json::parse(R"([{"clave": "x"}])"));
    EXPECT_THROW(leer_banco(), comun::ErrorValor);
    fs::remove(BANCO());
    EXPECT_EQ(leer_banco(), Json::array());
}

TEST_F(Almacen, GuardarResultadoAnadeYReemplazaEnSuSitio) {
    guardar_resultado("G00002", "examen", Json{{"aprobado", false}});
    guardar_resultado("G00001", "reserva_pedida", "05/03/2026 10:00");
    guardar_resultado("G00002", "estres", Json{{"veredicto", "error"}});
    // Storing the same kind again replaces the value where it stands: examen stays ahead of
    // estres, and G00002 stays ahead of G00001.
    guardar_resultado("G00002", "examen", Json{{"aprobado", true}});
    EXPECT_EQ(contenido(RESULTADOS()),
              "{\"G00002\": {\"examen\": {\"aprobado\": true}, \"estres\": {\"veredicto\": \"error\"}}, "
              "\"G00001\": {\"reserva_pedida\": \"05/03/2026 10:00\"}}");
    // The lock file remains on disk after the store; only temporary files must be gone.
    EXPECT_TRUE(fs::exists(fs::path(RESULTADOS().string() + ".lock")));
    EXPECT_EQ(temporales(), 0);
}

TEST_F(Almacen, ArchivoDanadoNoSeSobrescribe) {
    // The text is cut off in the middle of a value. Treating it as empty would wipe every stored
    // result with the next write, so the store must throw and leave the bytes alone.
    const std::string danado = "{\"G00001\": {\"examen\": {\"aprobado\": tr";
    poner(RESULTADOS(), danado);
    EXPECT_THROW(guardar_resultado("G00002", "examen", Json::object()), comun::ErrorArchivo);
    EXPECT_EQ(contenido(RESULTADOS()), danado);
    // The locks were released: a later store over a repaired file goes through.
    poner(RESULTADOS(), "{}");
    guardar_resultado("G00002", "examen", Json::object());
    EXPECT_EQ(contenido(RESULTADOS()), "{\"G00002\": {\"examen\": {}}}");

    // Valid JSON of the wrong shape is refused in the same way as broken text.
    poner(RESULTADOS(), "[1, 2]");
    EXPECT_THROW(guardar_resultado("G00002", "examen", Json::object()), comun::ErrorArchivo);
    EXPECT_EQ(contenido(RESULTADOS()), "[1, 2]");

    poner(BANCO(), "[{\"id\": \"G0");
    EXPECT_THROW(escribir_banco(Json::array()), comun::ErrorArchivo);
    EXPECT_EQ(contenido(BANCO()), "[{\"id\": \"G0");
    // A missing bank, unlike a damaged one, is no obstacle: the file is created.
    fs::remove(BANCO());
    escribir_banco(Json::array({Json{{"id", "G00001"}}}));
    EXPECT_EQ(contenido(BANCO()), "[{\"id\": \"G00001\"}]");
}

TEST_F(Almacen, DosProcesosNoPierdenResultados) {
    constexpr int POR_PROCESO = 50;
    pid_t hijos[2];
    for (int p = 0; p < 2; ++p) {
        // Real processes are used because a mutex within one process would not show whether the
        // file lock works. Both children read, change and rewrite the same file, so without a lock
        // around the whole sequence one would overwrite the other's entries.
        hijos[p] = ::fork();
        ASSERT_GE(hijos[p], 0);
        if (hijos[p] == 0) {
            int fallos = 0;
            for (int i = 0; i < POR_PROCESO; ++i) {
                try {
                    guardar_resultado("P" + std::to_string(p) + "_" + std::to_string(i), "examen",
                                      Json{{"aprobado", true}});
                } catch (...) {
                    // Failures are counted, not thrown, so that no exception leaves the child's
                    // branch; the exit code carries them to the parent.
                    ++fallos;
                }
            }
            ::_exit(fallos == 0 ? 0 : 1);
        }
    }
    for (pid_t h : hijos) {
        int estado = 0;
        ASSERT_EQ(::waitpid(h, &estado, 0), h);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    Json r = leer(RESULTADOS(), nullptr);
    ASSERT_TRUE(r.is_object());
    // Two processes with 50 distinct ids each must leave 100 entries.
    EXPECT_EQ(r.size(), 2u * POR_PROCESO);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < POR_PROCESO; ++i) EXPECT_TRUE(r.contains("P" + std::to_string(p) + "_" + std::to_string(i)));
    EXPECT_EQ(temporales(), 0);
}

// The same race for the bank list, where the change is a callback: reading, callback and writing
// must form one locked step, or some of the 40 entries would vanish.
TEST_F(Almacen, ReescribirBancoEntreProcesos) {
    constexpr int POR_PROCESO = 20;
    pid_t hijos[2];
    for (int p = 0; p < 2; ++p) {
        hijos[p] = ::fork();
        ASSERT_GE(hijos[p], 0);
        if (hijos[p] == 0) {
            try {
                for (int i = 0; i < POR_PROCESO; ++i)
                    reescribir_banco([&](Json& b) { b.push_back(Json{{"id", "P" + std::to_string(p) + "_" + std::to_string(i)}}); });
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
    }
    for (pid_t h : hijos) {
        int estado = 0;
        ASSERT_EQ(::waitpid(h, &estado, 0), h);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    EXPECT_EQ(leer(BANCO(), nullptr).size(), 2u * POR_PROCESO);

    poner(BANCO(), "{\"no\": \"lista\"}");
    // A bank that is not a list is refused, and its content stays as it was.
    EXPECT_THROW(reescribir_banco([](Json& b) { b.push_back(1); }), comun::ErrorArchivo);
    EXPECT_EQ(contenido(BANCO()), "{\"no\": \"lista\"}");
}

std::chrono::system_clock::time_point local(int ano, int mes, int dia) {
    std::tm t{};
    t.tm_year = ano - 1900;
    t.tm_mon = mes - 1;
    t.tm_mday = dia;
    // Noon keeps the day clear of clock changes around midnight, and -1 below lets mktime work out
    // whether summer time applies.
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST_F(Almacen, IntentosDeReservaDelMes) {
    const auto ahora = local(2026, 12, 16);
    struct Caso {
        const char* nombre;
        const char* registro;
        int cuenta;
    };
    // The reserve's own hour decides when there is one, otherwise the hour of the request. In the
    // first case the reserve ran in November, so the December request does not count. Month and
    // year must both match.
    const Caso casos[] = {
        {"la hora de la reserva gana a la petición",
         R"({"reserva": {"hora": "30/11/2026 23:59"}, "reserva_pedida": "01/12/2026 10:00"})", 0},
        {"solo la petición de este mes", R"({"reserva_pedida": "01/12/2026 10:00"})", 1},
        {"no cuenta", R"({"no_cuenta": true, "reserva": {"hora": "02/12/2026 10:00"}})", 0},
        {"petición demasiado corta", R"({"reserva_pedida": "12/"})", 0},
        {"reserva de este mes", R"({"reserva": {"hora": "16/12/2026 09:00", "aprobada": false}})", 1},
        {"reserva sin hora usa la petición", R"({"reserva": {"aprobada": true}, "reserva_pedida": "03/12/2026 08:00"})", 1},
        {"otro año", R"({"reserva_pedida": "01/12/2025 10:00"})", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        escribir(RESULTADOS(), Json{{"G00001", Json::parse(c.registro)}});
        EXPECT_EQ(intentos_usados(ahora), c.cuenta);
    }
    escribir(RESULTADOS(), Json::parse(R"({"G1": {"reserva_pedida": "01/12/2026 10:00"},
        "G2": {"reserva": {"hora": "05/12/2026 10:00"}}, "G3": {"reserva_pedida": "05/01/2027 10:00"}})"));
    // G1 counts by its request and G2 by its reserve, while G3 belongs to the following January
    // and is the only one counted there.
    EXPECT_EQ(intentos_usados(ahora), 2);
    EXPECT_EQ(intentos_usados(local(2027, 1, 1)), 1);
    fs::remove(RESULTADOS());
    // No results file means no attempts used, but a file that is not an object throws, so it
    // cannot pass for zero attempts.
    EXPECT_EQ(intentos_usados(ahora), 0);
    escribir(RESULTADOS(), Json::array());
    EXPECT_THROW(intentos_usados(ahora), comun::ErrorValor);
}

}  // namespace
