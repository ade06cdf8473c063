// The JSON reader's fuzz corpus kept as a regression test: every input and every prefix of it
// reads without a crash, and whatever reads writes valid UTF-8 in every style and reads back
// to the same text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "common/tests/corpus.hpp"
#include "common/utf8.hpp"

namespace {

using comun::EstiloJson;
using comun::Json;

// One trip through the writer cleans a value; a second trip must change nothing.
void ida_y_vuelta(const Json& v) {
    EstiloJson ordenado;
    ordenado.ordenar = true;
    for (const EstiloJson& estilo : {EstiloJson::linea(), EstiloJson::compacto(), EstiloJson::sangrado(1, false),
                                     ordenado, EstiloJson::respuesta()}) {
        const std::string texto = comun::escribir_json(v, estilo);
        ASSERT_TRUE(comun::utf8_valido(texto)) << texto;
        const Json otra = comun::leer_json(texto);
        ASSERT_EQ(comun::escribir_json(otra, estilo), texto);
    }
}

TEST(CorpusJson, CadaEntradaYSusPrefijos) {
    const auto entradas = prueba::cada_prefijo(
        std::filesystem::path(ORVANTA_FUENTES) / "common" / "tests" / "corpus_json", [](std::string_view texto) {
            if (const auto v = comun::probar_json(texto)) ida_y_vuelta(*v);
        });
    EXPECT_GT(entradas, 100u);
}

}  // namespace
