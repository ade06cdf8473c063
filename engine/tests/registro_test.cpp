/*
 * Pins down the text that the results log is made of: a row as one JSON line, the file that lines
 * are appended to, and the local and UTC dates derived from a time. The tests share no state, and
 * the one that writes uses a file in the temporary directory.
 */
#include <ctime>
#include <filesystem>
#include <regex>
#include <gtest/gtest.h>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "engine/registro.hpp"

namespace {

using comun::Json;

TEST(Registro, LineaConClavesEnOrdenUtf8YUnFinDeLinea) {
    Json fila = {{"c", {{"sim", "IBEX35"}, {"fam", "rsi"}, {"p", {14, 2.5}}, {"nota", "año"}}},
                 {"ciegas", {{"ops", 31}, {"anual", 12.5}, {"pf", 99}, {"caida", -3.0}}},
                 {"mercado", nullptr},
                 {"robusto", {{"por_ano", {{"2020", 1.5}}}, {"fallos", {"años"}}}},
                 {"aprobada", false}};
    // The whole text is compared, so key order as inserted, the space after colons and commas, 14
    // against -3.0, and unescaped UTF-8 all count.
    EXPECT_EQ(motor::linea_registro(fila),
              "{\"c\": {\"sim\": \"IBEX35\", \"fam\": \"rsi\", \"p\": [14, 2.5], \"nota\": \"año\"}, "
              "\"ciegas\": {\"ops\": 31, \"anual\": 12.5, \"pf\": 99, \"caida\": -3.0}, \"mercado\": null, "
              "\"robusto\": {\"por_ano\": {\"2020\": 1.5}, \"fallos\": [\"años\"]}, \"aprobada\": false}\n");
}

TEST(Registro, AnexaUnaLineaPorFila) {
    const auto ruta = std::filesystem::temp_directory_path() /
                      ("registro_test_" + std::to_string(comun::pid_actual()) + ".jsonl");
    // Appending would add to a leftover file of the same name and break the exact comparison.
    std::filesystem::remove(ruta);
    motor::anexar_registro(ruta, Json{{"a", 1}});
    motor::anexar_registro(ruta, Json{{"b", "ñ"}});
    EXPECT_EQ(comun::leer_texto(ruta).value(), "{\"a\": 1}\n{\"b\": \"ñ\"}\n");
    std::filesystem::remove(ruta);
    // The file was just removed, so the target's parent directories do not exist.
    EXPECT_THROW(motor::anexar_registro(ruta / "no" / "hay", Json{{"a", 1}}), comun::ErrorArchivo);
}

TEST(Registro, HoraLocalDiaMesAnoHorasMinutos) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // Months count from 0, so 2 is March.
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    // A negative flag lets mktime work out daylight saving for the local zone.
    t.tm_isdst = -1;
    EXPECT_EQ(motor::hora_local(static_cast<std::int64_t>(std::mktime(&t))), "05/03/2026 14:07");
    EXPECT_TRUE(std::regex_match(motor::hora_local(), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d)")));
}

TEST(Registro, FechaYAnoUtc) {
    constexpr std::int64_t S = 1000000000;
    EXPECT_EQ(motor::fecha_utc(1759363200LL * S), "2025-10-02");
    EXPECT_EQ(motor::fecha_utc(1759363200LL * S - 1), "2025-10-01");
    EXPECT_EQ(motor::ano_utc(1577836800LL * S), 2020);      // 2020-01-01 00:00 UTC
    EXPECT_EQ(motor::ano_utc(1577836800LL * S - 1), 2019);  // a nanosecond before
    // Times before 1970 round down to the day; truncating towards zero would give 1970-01-01.
    EXPECT_EQ(motor::fecha_utc(-S), "1969-12-31");
}

}  // namespace
