// A copy of the library with a planted fault (the EMA seeded from the first value instead of
// the mean of the first n): the harness must see it, and say where it starts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "generator/lab/filtros.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "paridad/mql5.hpp"
#include "paridad/tests/arnes.hpp"
#include "ta/ta.hpp"

namespace bib_mutada {
using namespace mql5;
#include "biblioteca_mutada.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"
}  // namespace bib_mutada

namespace bib_envolvente {
using namespace mql5;
#include "biblioteca_envolvente_mutada.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"
}  // namespace bib_envolvente

namespace {

TEST(Mutacion, ElArnesVeLaEmaMalSembradaDesdeSuPrimeraVela) {
    const motor::Datos D(paridad::velas_referencia());
    bib_mutada::cargar(D);
    std::map<std::string, long> diferentes;
    for (const auto& caso : bib_mutada::casos_indicadores(D)) {
        const auto d = paridad::comparar(caso);
        if (d.vela >= 0) diferentes[caso.nombre] = d.vela;
        if (caso.nombre == "EMA(C, 9)") {
            EXPECT_NE(d.texto.find("primera diferencia en la vela 8"), std::string::npos) << d.texto;
        }
    }
    // Exactly the EMAs and the MACDs built on them differ, from the bar of their first value
    // (the RSI's 14 bars plus 8; the first bar of the longer average).
    const std::map<std::string, long> esperado = {{"EMA(C, 2)", 1},
                                                  {"EMA(C, 9)", 8},
                                                  {"EMA(C, 200)", 199},
                                                  {"EMA(RSI(C, 14), 9)", 22},
                                                  {"EMA(C, 5) - EMA(C, 20) y su EMA 9", 19},
                                                  {"EMA(C, 20) - EMA(C, 60) y su EMA 9", 59},
                                                  {"EMA(C, 26) - EMA(C, 12) y su EMA 9", 25}};
    EXPECT_EQ(diferentes, esperado);
}

TEST(Mutacion, ElArnesVeElEnvolventeConElSignoCambiado) {
    const motor::Datos D(paridad::velas_referencia());
    bib_envolvente::cargar(D);
    std::map<std::string, long> diferentes;
    for (const std::string& nombre : bib_envolvente::NOMBRES_PATRON) {
        const auto r = bib_envolvente::comparar_patron(D, nombre);
        if (r.primera >= 0) diferentes[nombre] = r.primera;
    }
    ASSERT_EQ(diferentes.size(), 1u);
    EXPECT_EQ(diferentes.begin()->first, "ENGULFING");
}

}  // namespace
