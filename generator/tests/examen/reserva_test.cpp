/*
 * Checks the reserve attempt, of which two are granted per calendar month, through the files it
 * leaves: status, results, bank and a log. An attempt first notes its request in the results and
 * later stores its record, so a failure in between leaves a request that still counts. Calls made
 * in this process can be given a clock; the tests that launch the task stamp the earlier attempt
 * with the real time instead. Refusals and damaged files are checked by comparing the bytes of all
 * four files before and after.
 */
#include "generator/examen/reserva.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/tests/examen/fixtura_examen.hpp"

namespace {

using comun::Json;
using fixtura_examen::entrada;
using fixtura_examen::local;
namespace fs = std::filesystem;

std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> r;
    for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
    return r;
}

// An attempt may change only intentos_reserva; the other values show whether the rest of the
// status survives the rewrite.
const Json ESTADO_PREVIO = {{"en_marcha", false}, {"generacion", 7}, {"siguiente", 12}, {"intentos_reserva", 0}};

class Reserva : public fixtura_examen::CarpetaExamen {
protected:
    void SetUp() override {
        CarpetaExamen::SetUp();
        poner_banco(Json::array({entrada("G00001"), entrada("G00002"), entrada("G00003")}));
        generador::escribir(generador::ESTADO(), ESTADO_PREVIO);
    }
    fs::path registro_reserva() const { return generador::BASE() / "reserva.jsonl"; }
    // A file that does not exist reads as "<ausente>" and counts as no lines; otherwise each
    // newline is one record.
    std::size_t lineas_registro() const {
        const std::string t = bytes(registro_reserva());
        return t == "<ausente>" ? 0 : static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    }
    // Every file an attempt may change, as bytes.
    std::vector<std::string> archivos() const {
        return {bytes(generador::ESTADO()), bytes(generador::BANCO()), bytes(generador::RESULTADOS()),
                bytes(registro_reserva())};
    }
    // The lambda holds its own copy of the instant and gives the same one at each call.
    static generador::Ahora fijo(std::chrono::system_clock::time_point t) {
        return [t] { return t; };
    }
};

TEST_F(Reserva, TareaConUnIntentoUsadoConcedeElSegundo) {
    // A request without a record already counts as used. It carries the real time because the task
    // below is given no clock, and attempts count only in their own month.
    generador::guardar_resultado("G00001", "reserva_pedida", generador::hora_local(std::chrono::system_clock::now()));
    ASSERT_EQ(correr({"generador", "reserva", "G00002"}), 0) << registro();

    Json esperado = ESTADO_PREVIO;
    esperado["intentos_reserva"] = 2;
    EXPECT_EQ(leer(generador::ESTADO()), esperado);
    const Json propio = leer(generador::RESULTADOS())["G00002"];
    // The order is not alphabetical: the request is noted before the record, and keys stay in the
    // order of insertion.
    EXPECT_EQ(claves(propio), (std::vector<std::string>{"reserva_pedida", "reserva"}));
    const Json& reg = propio["reserva"];
    EXPECT_EQ(claves(reg), (std::vector<std::string>{"hora", "aprobada", "reserva", "doble", "mercado", "p", "desde"}));
    EXPECT_TRUE(reg["aprobada"].is_boolean());
    EXPECT_EQ(claves(reg["reserva"]), (std::vector<std::string>{"ops", "anual", "pf", "caida"}));
    EXPECT_TRUE(reg["mercado"].is_null());
    EXPECT_TRUE(std::regex_match(reg["desde"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    EXPECT_EQ(reg["desde"], "2023-10-01");  // 91 days before the last candle
    // The bank entry carries the same record as the results, field for field.
    EXPECT_EQ(buscar(leer(generador::BANCO()), "G00002")->at("reserva"), reg);
    EXPECT_EQ(lineas_registro(), 1u);
    EXPECT_EQ(generador::intentos_usados(), 2);
}

TEST_F(Reserva, RechazosQueNoCambianNada) {
    const auto ahora = local(2025, 3, 14, 12, 0);
    struct Caso {
        const char* nombre;
        Json resultados;
        const char* ident;
    };
    // In the first case a bare request and a finished record, both of March, make two. In the
    // second March has none used, as the record is of January, but a strategy with a record gets
    // no further attempt.
    const Caso casos[] = {
        {"two attempts used this month",
         {{"G00001", {{"reserva_pedida", "02/03/2025 09:00"}}},
          {"G00003", {{"reserva", {{"hora", "10/03/2025 11:00"}, {"aprobada", false}}}}}},
         "G00002"},
        {"a reserve record already, attempts left",
         {{"G00002", {{"reserva", {{"hora", "01/01/2025 10:00"}, {"aprobada", true}}}}}},
         "G00002"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        generador::escribir(generador::RESULTADOS(), caso.resultados);
        // Taken anew in each turn, after the case's results are written. A refusal returns
        // normally, so the unchanged bytes are what shows it.
        const auto antes = archivos();
        generador::reserva(caso.ident, fijo(ahora));
        EXPECT_EQ(archivos(), antes);
    }
}

TEST_F(Reserva, NoCuentaNuncaCuenta) {
    const auto ahora = local(2025, 3, 14, 12, 0);
    // If G00001 counted, March would already have two and G00002 would be refused. With no_cuenta
    // only G00003 counts, and the new attempt makes 2.
    generador::escribir(generador::RESULTADOS(),
                        Json{{"G00001", {{"reserva_pedida", "02/03/2025 09:00"}, {"no_cuenta", true}}},
                             {"G00003", {{"reserva_pedida", "03/03/2025 09:00"}}}});
    generador::reserva("G00002", fijo(ahora));
    EXPECT_EQ(leer(generador::ESTADO())["intentos_reserva"], 2);
    EXPECT_EQ(leer(generador::RESULTADOS())["G00002"]["reserva_pedida"], "14/03/2025 12:00");
    EXPECT_TRUE(leer(generador::RESULTADOS())["G00002"].contains("reserva"));
}

TEST_F(Reserva, ConfirmacionFallidaGastaElIntentoYPermiteOtro) {
    // Without blind statistics the confirmation cannot be asked for.
    Json sin_ciegas = entrada("G00002");
    sin_ciegas.erase("ciegas");
    poner_banco(Json::array({entrada("G00001"), sin_ciegas}));
    const auto ahora = local(2025, 3, 14, 12, 0);
    // The request is stored before the error is thrown, so the attempt stays spent: the status
    // says 1 and there is a request but no record.
    EXPECT_THROW(generador::reserva("G00002", fijo(ahora)), comun::ErrorClave);
    EXPECT_EQ(leer(generador::ESTADO())["intentos_reserva"], 1);
    EXPECT_EQ(leer(generador::RESULTADOS())["G00002"]["reserva_pedida"], "14/03/2025 12:00");
    EXPECT_FALSE(leer(generador::RESULTADOS())["G00002"].contains("reserva"));
    EXPECT_EQ(generador::intentos_usados(ahora), 1);

    // Mended, it is tried again in the same month without counting twice.
    poner_banco(Json::array({entrada("G00001"), entrada("G00002")}));
    const auto despues = local(2025, 3, 20, 8, 30);
    generador::reserva("G00002", fijo(despues));
    EXPECT_EQ(leer(generador::RESULTADOS())["G00002"]["reserva"]["hora"], "20/03/2025 08:30");
    // Attempts are counted per strategy, so the failed try and the good one make 1, not 2.
    EXPECT_EQ(generador::intentos_usados(despues), 1);
    EXPECT_EQ(lineas_registro(), 1u);
}

TEST_F(Reserva, RegistroTrasMedianocheCuentaEnElMesNuevo) {
    std::vector<std::chrono::system_clock::time_point> horas = {local(2025, 1, 31, 23, 59), local(2025, 2, 1, 0, 1)};
    std::size_t llamada = 0;
    // The first reading stamps the request and a later one the record; min holds the clock at the
    // second instant however often it is asked.
    generador::reserva("G00002", [&] { return horas[std::min(llamada++, horas.size() - 1)]; });
    const Json propio = leer(generador::RESULTADOS())["G00002"];
    EXPECT_EQ(propio["reserva_pedida"], "31/01/2025 23:59");
    EXPECT_EQ(propio["reserva"]["hora"], "01/02/2025 00:01");
    // Once there is a record, its hour decides the month and the request's no longer does:
    // February has one attempt and January none.
    EXPECT_EQ(generador::intentos_usados(local(2025, 2, 1, 0, 2)), 1);
    EXPECT_EQ(generador::intentos_usados(local(2025, 1, 31, 23, 59)), 0);
}

TEST_F(Reserva, SinOperacionesEnLaReserva) {
    // Trades only in June: the reserve (October to December 2023) has none.
    poner_banco(Json::array({entrada("G00002", fixtura_examen::solo_meses({6}))}));
    generador::reserva("G00002");
    const Json reg = leer(generador::RESULTADOS())["G00002"]["reserva"];
    EXPECT_EQ(comun::escribir_json(reg["p"]), "1.0");
    // Without trades the measures take fixed values, written as integers: -100, not -100.0.
    EXPECT_EQ(comun::escribir_json(reg["reserva"]), R"({"ops": 0, "anual": -100, "pf": 0, "caida": -100})");
    EXPECT_EQ(comun::escribir_json(reg["doble"]), R"({"ops": 0, "anual": -100, "pf": 0, "caida": -100})");
    EXPECT_FALSE(reg["aprobada"].get<bool>());
}

TEST_F(Reserva, EntradaMalaOArchivoDanadoNoCambiaNada) {
    const auto ahora = local(2025, 3, 14, 12, 0);
    // This makes sure the results file exists: the loop below saves and restores its bytes, and
    // for an absent file it would write back the text "<ausente>".
    generador::guardar_resultado("G00001", "pro", Json{{"veredicto", "DUDOSA"}});
    auto antes = archivos();
    EXPECT_THROW(generador::reserva("G09999", fijo(ahora)), generador::ErrorEstrategiaAusente);
    EXPECT_EQ(archivos(), antes);

    for (const auto& danado : {generador::ESTADO(), generador::RESULTADOS(), generador::BANCO()}) {
        SCOPED_TRACE(danado.filename().string());
        const std::string bueno = bytes(danado);
        comun::escribir_atomico(danado, "{\"roto\": ");
        antes = archivos();
        EXPECT_THROW(generador::reserva("G00002", fijo(ahora)), comun::ErrorArchivo);
        EXPECT_EQ(archivos(), antes);
        // Restored so that the next turn has a single damaged file.
        comun::escribir_atomico(danado, bueno);
    }
    // A status file that is not a record is not replaced either.
    comun::escribir_atomico(generador::ESTADO(), "[1, 2]");
    antes = archivos();
    EXPECT_THROW(generador::reserva("G00002", fijo(ahora)), comun::ErrorArchivo);
    EXPECT_EQ(archivos(), antes);
}

TEST_F(Reserva, DosTareasALaVezConUnIntentoLibre) {
    generador::guardar_resultado("G00001", "reserva_pedida", generador::hora_local(std::chrono::system_clock::now()));
    // The strategies differ and neither has a record, so the two processes compete for the monthly
    // limit and not for the same entry.
    const pid_t a = lanzar({"generador", "reserva", "G00002"});
    const pid_t b = lanzar({"generador", "reserva", "G00003"});
    // Both must end with 0, the refused one too: a refusal is not an error.
    EXPECT_EQ(esperar(a), 0) << registro();
    EXPECT_EQ(esperar(b), 0) << registro();
    const Json resultados = leer(generador::RESULTADOS());
    // Each contains adds 0 or 1, so the sum is the number granted; the refused strategy is left
    // without even a request.
    const int concedidas = resultados.contains("G00002") + resultados.contains("G00003");
    EXPECT_EQ(concedidas, 1);
    EXPECT_EQ(leer(generador::ESTADO())["intentos_reserva"], 2);
    EXPECT_EQ(lineas_registro(), 1u);
}

}  // namespace
