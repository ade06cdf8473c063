// The candle reader's fuzz corpus kept as a regression test: every input and every prefix of
// it reads without a crash, a failure names a line of the text, and a table that reads writes
// back to text that reads as the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/corpus.hpp"
#include "testing/velas.hpp"
#include "engine/velas.hpp"

namespace {

bool mismos_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void ida_y_vuelta(std::string_view texto) {
    motor::FalloVelas fallo;
    const auto d = motor::leer_velas_texto(texto, &fallo);
    if (!d) {
        ASSERT_LE(fallo.linea, 1 + static_cast<std::size_t>(std::count(texto.begin(), texto.end(), '\n')));
        return;
    }
    const std::string escrito = prueba::texto_velas(*d);
    const auto otra = motor::leer_velas_texto(escrito);
    ASSERT_TRUE(otra) << escrito;
    ASSERT_EQ(otra->t_ns, d->t_ns);
    for (auto columna : {&motor::Velas::open, &motor::Velas::high, &motor::Velas::low, &motor::Velas::close,
                         &motor::Velas::volume})
        ASSERT_TRUE(mismos_bits((*otra).*columna, (*d).*columna)) << escrito;
    ASSERT_EQ(prueba::texto_velas(*otra), escrito);
}

TEST(CorpusVelas, CadaEntradaYSusPrefijos) {
    const auto entradas =
        prueba::cada_prefijo(std::filesystem::path(ORVANTA_FUENTES) / "engine" / "tests" / "corpus_velas", ida_y_vuelta);
    EXPECT_GT(entradas, 100u);
}

}  // namespace
