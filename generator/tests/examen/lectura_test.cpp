/*
 * Checks the summary that generador::lectura makes from two parallel lists, the net result of each
 * trade in r and its R multiple in Rs. The cases settle which list feeds which figure, the
 * rounding to one decimal, and whether a figure with no base becomes 0.0 or null. Both lists must
 * have the same length and hold at least one trade.
 */
#include "generator/examen/lectura.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"

using comun::Json;

namespace {

Json leer(const std::vector<double>& r, const std::vector<double>& Rs) {
    return generador::lectura(r, Rs);
}

TEST(Lectura, RegistroCompleto) {
    // The averages come from Rs: wins 2 and 3 give 2.5 and the losses give 1.0, so the needed hit
    // rate is 100 / (1 + 2.5) = 28.6. The weight of the three best comes from r: 0.05 + 0.02 +
    // 0.01 = 0.08 over a net 0.04 gives 200.
    const Json l = leer({0.05, -0.04, 0.01, 0.02}, {2, -1, -1, 3});
    EXPECT_EQ(comun::escribir_json(l),
              R"({"operaciones": 4, "r_medio": 0.75, "aciertos": 50.0, "ganancia_media_R": 2.5, )"
              R"("perdida_media_R": 1.0, "ratio": 2.5, "acierto_necesario": 28.6, "mayor_entre_media": 1.2, )"
              R"("peso_3_mejores": 200.0, "muestra": "insuficiente"})");
}

TEST(Lectura, CasosLimite) {
    struct Caso {
        const char* nombre;
        std::vector<double> r, Rs;
        const char* clave;
        Json esperado;
    };
    // The weight of the best needs a positive net sum. A trade of 0 R falls on the losing side: -1
    // and 0 average to a loss of 0.5.
    const Caso casos[] = {
        {"peso de las tres mejores", {0.05, 0.02, 0.01, -0.04}, {1, 1, 1, -1}, "peso_3_mejores", 200.0},
        {"dos operaciones: las dos son las mejores", {0.01, 0.02}, {1, 2}, "peso_3_mejores", 100.0},
        {"suma neta cero", {0.02, -0.02}, {1, -1}, "peso_3_mejores", nullptr},
        {"suma neta negativa", {0.01, -0.02}, {1, -2}, "peso_3_mejores", nullptr},
        {"solo ganadoras: ratio", {0.01, 0.02}, {1, 2}, "ratio", 0.0},
        {"solo ganadoras: pérdida media", {0.01, 0.02}, {1, 2}, "perdida_media_R", 0.0},
        {"solo ganadoras: acierto necesario", {0.01, 0.02}, {1, 2}, "acierto_necesario", nullptr},
        {"solo perdedoras: mayor entre media", {-0.01, 0.0}, {-1, 0}, "mayor_entre_media", nullptr},
        {"solo perdedoras: ganancia media", {-0.01, 0.0}, {-1, 0}, "ganancia_media_R", 0.0},
        {"solo perdedoras: aciertos", {-0.01, 0.0}, {-1, 0}, "aciertos", 0.0},
        {"solo perdedoras: acierto necesario", {-0.01, 0.0}, {-1, 0}, "acierto_necesario", nullptr},
        {"una de 0 R baja la pérdida media", {0.02, -0.01, 0.0}, {2, -1, 0}, "perdida_media_R", 0.5},
        {"una de 0 R no es acierto", {0.02, -0.01, 0.0}, {2, -1, 0}, "aciertos", 33.3},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(leer(caso.r, caso.Rs)[caso.clave], caso.esperado);
    }
}

TEST(Lectura, TamanoDeLaMuestra) {
    // The sizes sit on both sides of each limit, so 30 and 100 already belong to the higher class.
    const std::pair<std::size_t, const char*> tabla[] = {
        {1, "insuficiente"}, {29, "insuficiente"}, {30, "aceptable"}, {99, "aceptable"}, {100, "seria"}};
    for (const auto& [n, muestra] : tabla) {
        const Json l = leer(std::vector<double>(n, 0.01), std::vector<double>(n, 1.0));
        EXPECT_EQ(l["muestra"], muestra) << n;
        EXPECT_EQ(l["operaciones"], n);
    }
}

TEST(Lectura, SinOperacionesOListasDesiguales) {
    EXPECT_THROW(leer({}, {}), comun::ErrorValor);
    EXPECT_THROW(leer({0.01, 0.02}, {1}), comun::ErrorValor);
}

}  // namespace
