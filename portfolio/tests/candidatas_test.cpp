/*
 * Checks how `cartera::candidatas` merges three sources, the bank array, the results object keyed
 * by id and the line-based archive, into one list of strategies with a passed exam. The fixture's
 * helpers write each source as raw JSON text, so a test leaves a source out by not writing it.
 * Each test prepares its sources first and then calls `candidatas`, comparing the records or
 * expecting an error.
 */
#include <gtest/gtest.h>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "portfolio/tests/fixtura.hpp"

namespace {

using cartera::Json;
namespace fs = std::filesystem;

struct Candidatas : testing::Test {
    prueba_cartera::Entorno e;
    void banco(const std::string& json) {
        fs::create_directories(generador::BASE());
        comun::escribir_atomico(generador::BANCO(), json);
    }
    void resultados(const std::string& json) {
        fs::create_directories(generador::BASE());
        comun::escribir_atomico(generador::RESULTADOS(), json);
    }
    void archivo(const std::string& lineas) {
        fs::create_directories(generador::BASE());
        comun::escribir_atomico(generador::archivo_probadas(), lineas);
    }
};

// `resto` must be empty or begin with a comma. It may repeat a fixed key, and the later value wins
// on parsing, which is how the tests below change `mercado` and `lado`.
std::string entrada(const std::string& id, const std::string& resto) {
    return R"({"id": ")" + id + R"(", "mercado": "EURUSD", "tf": "1h", "lado": 1)" + resto + "}";
}

TEST_F(Candidatas, SinFuentesNoHayNada) { EXPECT_EQ(cartera::candidatas(), Json::array()); }

TEST_F(Candidatas, RegistroOrdenYFuentes) {
    const std::string regla(300, 'r');
    const std::string aprobado = R"(, "examen": {"aprobado": true})";
    // G00120 appears twice in the archive and the later line must win. The lines that are not
    // JSON, are empty or hold an array must be skipped without stopping the read.
    archivo(entrada("G00120", aprobado + R"(, "ciegas": {"ops": 12}, "reglas": {"entrada": "archivada"})") + "\n" +
            "no es json\n\n[1, 2]\n" +
            entrada("G00005", R"(, "examen": {"aprobado": false})") + "\n" +  // its own exam rules
            entrada("G00006", R"(, "examen": null)") + "\n" +                    // the results' exam counts
            entrada("G00017", aprobado + R"(, "reglas": {"entrada": "vieja"})") + "\n" +
            entrada("G00120", aprobado + R"(, "ciegas": {"ops": 12}, "reglas": {"entrada": ")" + regla + R"("})") + "\n");
    // G00017 is also in the archive, and the bank's version must prevail. G00004 has no exam in
    // any source and so stays out.
    banco("[" + entrada("G00017", aprobado + R"(, "mercado": "GBPUSD", "reglas": {"entrada": "del banco"})") + ", " +
          entrada("G00003", aprobado + R"(, "lado": -1, "reglas": {})") + ", " + entrada("G00004", "") + "]");
    resultados(R"({"G00005": {"examen": {"aprobado": true}}, "G00006": {"examen": {"aprobado": true}},
                   "G00003": {"pro": {"veredicto": "FRÁGIL"}}, "G00017": {"pro_rapida": {"veredicto": "DUDOSA"}},
                   "G00120": {"pro": {}}})");
    const Json c = cartera::candidatas();
    std::vector<std::string> ids;
    for (const auto& x : c) ids.push_back(x["id"]);
    // The ids come out sorted, although neither source lists them in that order.
    EXPECT_EQ(ids, (std::vector<std::string>{"G00003", "G00006", "G00017", "G00120"}));
    EXPECT_EQ(comun::escribir_json(c[0], comun::EstiloJson::respuesta()),
              R"({"id": "G00003", "mercado": "EURUSD", "tf": "1h", "lado": -1, "regla": "", "bot": false, )"
              R"("pro": "FRÁGIL", "ciegas": null})");
    EXPECT_EQ(c[2]["mercado"], "GBPUSD");
    EXPECT_EQ(c[2]["regla"], "del banco");
    // A verdict under `pro_rapida` does not fill `pro`.
    EXPECT_TRUE(c[2]["pro"].is_null());
    EXPECT_EQ(c[3]["regla"], regla.substr(0, 160));
    EXPECT_EQ(c[3]["ciegas"], Json::parse(R"({"ops": 12})"));
    EXPECT_TRUE(c[3]["pro"].is_null());
}

TEST_F(Candidatas, ReglaSeCortaPorCaracteres) {
    std::string regla;
    for (int i = 0; i < 200; ++i) regla += "ñ";
    banco("[" + entrada("G00001", R"(, "examen": {"aprobado": true}, "reglas": {"entrada": ")" + regla + R"("})") + "]");
    const Json c = cartera::candidatas();
    ASSERT_EQ(c.size(), 1u);
    // "ñ" takes two bytes in UTF-8, so the limit of 160 characters keeps 320 bytes; a cut at 160
    // bytes would leave only 80 letters.
    EXPECT_EQ(c[0]["regla"].get<std::string>(), regla.substr(0, 320));
}

TEST_F(Candidatas, EntradaListadaSinMercadoFalla) {
    // The passed exam puts the entry on the list, so its missing `mercado` must raise an error and
    // not silently drop the strategy.
    banco(R"([{"id": "G00001", "tf": "1h", "lado": 1, "examen": {"aprobado": true}}])");
    EXPECT_THROW(cartera::candidatas(), comun::ErrorClave);
}

}  // namespace
