#include "generator/banco/rellenar.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/tests/examen/fixtura_examen.hpp"

namespace {

using comun::Json;
using fixtura_examen::entrada;

class Rellenar : public fixtura_examen::CarpetaExamen {
protected:
    // The raw bank file's entry `id` (not the bank with the results laid over it).
    Json en_archivo(const std::string& id) const {
        const Json banco = leer(generador::BANCO());
        const Json* e = buscar(banco, id);
        return e ? *e : Json();
    }
};

// Entries without a curve (no key, null, empty list) get the curve of their selection and blind
// segments; an entry with a curve, one whose market has no data and records of the results file
// are left as they were.
TEST_F(Rellenar, LasEntradasSinCurvaLaRecuperan) {
    Json sin_clave = entrada("G00001");
    Json nula = entrada("G00002");
    nula["curva"] = nullptr;
    Json vacia = entrada("G00003");
    vacia["curva"] = Json::array();
    Json con_curva = entrada("G00004");
    con_curva["curva"] = Json::array({Json::array({0, 0.0}), Json::array({1, 1.5})});
    Json sin_datos = entrada("G00005", fixtura_examen::genoma(), "1h", 1, "GBPUSD");
    poner_banco(Json::array({sin_clave, nula, vacia, con_curva, sin_datos}));
    generador::escribir(generador::RESULTADOS(), Json{{"G00001", {{"examen", {{"aprobado", true}}}}}});

    EXPECT_EQ(generador::rellenar_curvas(), 3);

    const Json curva = en_archivo("G00001")["curva"];
    ASSERT_TRUE(curva.is_array());
    EXPECT_FALSE(curva.empty());
    EXPECT_LE(curva.size(), 160u);
    for (const char* id : {"G00002", "G00003"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(en_archivo(id)["curva"], curva);  // the same strategy on the same market
    }
    EXPECT_EQ(en_archivo("G00004"), con_curva);
    EXPECT_EQ(en_archivo("G00005"), sin_datos);
    // Only the curve was written: the exam stays in the results file.
    Json esperada = sin_clave;
    esperada["curva"] = curva;
    EXPECT_EQ(en_archivo("G00001"), esperada);

    // A second pass finds nothing to do and leaves the file as it is.
    const std::string antes = bytes(generador::BANCO());
    EXPECT_EQ(generador::rellenar_curvas(), 0);
    EXPECT_EQ(bytes(generador::BANCO()), antes);
}

// A bank file that cannot be read is never rewritten.
TEST_F(Rellenar, BancoDanadoSeQuedaComoEsta) {
    for (const std::string danado : {R"([{"id": "G00001", "clase": "forex")", "{\"G00001\": 3}", "no es json"}) {
        SCOPED_TRACE(danado);
        comun::escribir_atomico(generador::BANCO(), danado);
        EXPECT_EQ(generador::rellenar_curvas(), 0);
        EXPECT_EQ(bytes(generador::BANCO()), danado);
    }
}

}  // namespace
