/*
 * Checks how a strategy's statistics become one score. nota reads a record and a configuration and
 * picks the formula by ranking; puntuar may first store a quick challenge score under fondeo in
 * the record and then scores it. The tables hold hand-worked results for each case, and the last
 * test runs the typed statistics and the JSON records side by side, which must agree exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "challenge/nota.hpp"
#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"
#include "common/azar.hpp"
#include "generator/banco/admision.hpp"
#include "generator/bucle/aptitud.hpp"

namespace fs = std::filesystem;
using comun::Json;
using namespace generador;

namespace {

// The drawdown comes before the profit factor here and is passed as a negative percentage;
// swapping the two still compiles.
Json registro(double anual, double caida, double pf, int ops = 40) {
    return Json{{"ops", ops}, {"anual", anual}, {"pf", pf}, {"caida", caida}};
}

// ranking is written even when null, while pesos is left out when null, so the two defaults reach
// nota differently.
Json config(Json ranking = nullptr, Json pesos = nullptr) {
    Json c = {{"min_ops", 30}, {"ranking", ranking}};
    if (!pesos.is_null()) c["pesos"] = pesos;
    return c;
}

TEST(Nota, PocasOperaciones) {
    // Below min_ops the score is -9 plus the share of trades reached: 0 of 30 gives -9, and 15 of
    // 30 gives -8.5. The other statistics do not count. With a minimum of 0, a record without
    // trades is not short and gets the classic score.
    EXPECT_DOUBLE_EQ(nota(registro(50, -5, 2, 0), config()), -9.0);
    EXPECT_DOUBLE_EQ(nota(registro(50, -5, 2, 15), config()), -8.5);
    Json sin_minimo = {{"min_ops", 0}};
    EXPECT_DOUBLE_EQ(nota(registro(24, -8, 1.2, 0), sin_minimo), 2.4);
    EXPECT_DOUBLE_EQ(nota(registro(24, -8, 1.2, 3), Json{{"min_ops", 0.5}}), 2.4);
}

TEST(Nota, Rankings) {
    Json m = registro(24, -8, 1.2);
    m["sqn"] = 2.1;
    m["sharpe"] = nullptr;
    m["ret_dd"] = 3.0;
    m["estabilidad"] = 0.9;
    struct Caso {
        const char* nombre;
        Json m;
        Json cfg;
        double esperado;
    };
    // The classic score is the yearly return over the drawdown, times a factor from pf: 24 / 8 *
    // 0.8 = 2.4. A drawdown under 5 counts as 5 and the factor stops at 1, so 12 / 5 * 1 is also
    // 2.4. Ranking by pf caps 12 at 10, and without a positive return it gives pf - 1, never above
    // 0: 0.6 becomes -0.4 and 1.4 becomes 0.
    const Caso casos[] = {
        {"clásica con caída y factor", m, config(), 2.4},
        {"clásica con suelo 5 y techo 1", registro(12, -3, 2.0), config(), 2.4},
        {"ranking vacío es nota", m, config(""), 2.4},
        {"ranking desconocido es clásica", m, config("otro"), 2.4},
        {"sqn", m, config("sqn"), 2.1},
        {"sharpe nulo cuenta 0", m, config("sharpe"), 0.0},
        {"sortino ausente cuenta 0", m, config("sortino"), 0.0},
        {"ret_dd", m, config("ret_dd"), 3.0},
        {"estabilidad", m, config("estabilidad"), 0.9},
        {"anual", m, config("anual"), 24.0},
        {"pf con anual positivo", registro(5, -10, 12), config("pf"), 10.0},
        {"pf con anual 0", registro(0, -10, 0.6), config("pf"), -0.4},
        {"pf con anual negativo", registro(-3, -10, 1.4), config("pf"), 0.0},
        {"fondeo sin clave", m, config("fondeo"), 0.24},
        {"fondeo 0.42 con clásica 5", [] {
             // The classic score is 25 / 5 = 5, of which a tenth is added up to 0.3: 0.42 * 10 +
             // 0.3 = 4.5.
             Json x = registro(25, -5, 2);
             x["fondeo"] = 0.42;
             return x;
         }(), config("fondeo"), 4.5},
        {"fondeo nulo", [] {
             // A null quick score leaves just the classic part: 100 / 5 = 20 would add 2, but the
             // limit holds it at 0.3.
             Json x = registro(100, -5, 2);
             x["fondeo"] = nullptr;
             return x;
         }(), config("fondeo"), 0.3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_NEAR(nota(c.m, c.cfg), c.esperado, 1e-12);
    }
}

TEST(Nota, ClasicaConNoFinitos) {
    // A NaN drawdown counts as 5 and a NaN profit factor gives the factor 1.
    EXPECT_DOUBLE_EQ(nota(registro(10, NAN, 2), config()), 2.0);
    // The drawdown is 10 and the factor 1, so the score is 10 / 10 = 1.
    EXPECT_DOUBLE_EQ(nota(registro(10, -10, NAN), config()), 1.0);
}

TEST(Nota, Personal) {
    struct Caso {
        const char* nombre;
        Json m;
        Json pesos;
        double esperado;
    };
    // The drawdown of -45 and the ulcer of 45 are both bad values written with opposite signs;
    // each must lower the score under a positive weight.
    Json base = registro(24, -45, 1.2);
    base["ulcer"] = 45;
    // An ulcer of 25 stays inside the -3 limit and gives -2.5. The good sqn would shift that
    // result if a zero or null weight still counted.
    Json m25 = base;
    m25["ulcer"] = 25;
    m25["sqn"] = 3;
    Json defecto = base;
    defecto["ret_dd"] = 1.5;
    defecto["sqn"] = 2.4;
    defecto["estabilidad"] = 0.8;
    const Caso casos[] = {
        {"caída siempre en contra", base, Json{{"caida", 1}}, -1.5},
        {"úlcera recortada a -3", base, Json{{"ulcer", 1}}, -3.0},
        {"peso 0 no cuenta", m25, Json{{"ulcer", 2}, {"sqn", 0}}, -2.5},
        {"peso nulo no cuenta", m25, Json{{"ulcer", 2}, {"sqn", nullptr}}, -2.5},
        {"estadística sin escala: clásica", base, Json{{"esperanza", 2}}, 24.0 / 45 * 0.8},
        {"pesos vacíos: los iniciales", defecto, Json::object(), 0.7},
        {"pesos nulos: los iniciales", defecto, nullptr, 0.7},
        {"peso negativo premia lo bajo", defecto, Json{{"sqn", -1}}, -0.8},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json cfg = config("personal");
        // Set directly because config() would drop null weights, and the null case needs the key
        // to be present.
        cfg["pesos"] = c.pesos;
        EXPECT_NEAR(nota(c.m, cfg), c.esperado, 1e-12);
    }
}

TEST(Nota, FallosLlegan) {
    Json sin_pf = {{"ops", 40}, {"anual", 10}, {"caida", -5}};
    // A missing pf, or a configuration without min_ops, has no default and must raise a key error.
    // Text where a number belongs raises a value error instead of counting as 0.
    EXPECT_THROW(nota(sin_pf, config()), comun::ErrorClave);
    EXPECT_THROW(nota(registro(1, 1, 1), Json{{"ranking", "nota"}}), comun::ErrorClave);
    Json texto = registro(24, -8, 1.2);
    texto["fondeo"] = "alto";
    EXPECT_THROW(nota(texto, config("fondeo")), comun::ErrorValor);
}

TEST(Puntuar, FondeoPorLaNotaRapidaDada) {
    std::vector<std::string> reglas;
    // Stands in for the quick score: it notes each rule it is asked for and checks that trades and
    // time limits arrive unchanged.
    const NotaRapida rapida = [&](std::span<const OpMedida> ops, std::int64_t desde, std::int64_t hasta,
                                  const std::string& regla) {
        reglas.push_back(regla);
        EXPECT_EQ(ops.size(), 2u);
        EXPECT_EQ(desde, 10);
        EXPECT_EQ(hasta, 20);
        return 0.42;
    };
    const std::vector<OpMedida> ops = {{1, 2, 0.01}, {3, 4, 0.02}};
    Json m = registro(25, -5, 2);
    Json cfg = config("fondeo");
    EXPECT_NEAR(puntuar(m, ops, 10, 20, cfg, rapida), 4.5, 1e-12);
    EXPECT_EQ(m["fondeo"], Json(0.42));
    // The first call had no fondeo_regla and used the default rule; this one must pass the
    // configured name through.
    cfg["fondeo_regla"] = "fundednext_25k";
    puntuar(m, ops, 10, 20, cfg, rapida);
    EXPECT_EQ(reglas, (std::vector<std::string>{"ftmo2_100k", "fundednext_25k"}));

    // Too few trades or another ranking: no quick score.
    Json pocas = registro(25, -5, 2, 10);
    EXPECT_NEAR(puntuar(pocas, ops, 10, 20, cfg, rapida), -9.0 + 10.0 / 30.0, 1e-12);
    EXPECT_FALSE(pocas.contains("fondeo"));
    Json otra = registro(25, -5, 2);
    puntuar(otra, ops, 10, 20, config("sqn"), rapida);
    EXPECT_FALSE(otra.contains("fondeo"));
    // Still two calls, so neither the short record nor the sqn ranking reached the quick score.
    EXPECT_EQ(reglas.size(), 2u);
}

TEST(Puntuar, FondeoPropioDelModuloDeRetos) {
    const prueba::CarpetaTemporal carpeta("aptitud_test");
    // A winning trade every day for 120 days: the account passes from many start days.
    std::vector<OpMedida> ops;
    // The same trades in the challenge module's own type, so its direct result can be compared
    // with what puntuar stores when no quick score is passed.
    std::vector<fondeo::Operacion> propias;
    const std::int64_t dia = 86400LL * 1000000000LL, lunes = 1704067200LL * 1000000000LL;
    for (int i = 0; i < 120; ++i) {
        ops.push_back({lunes + i * dia, lunes + i * dia + dia / 2, 0.01});
        propias.push_back({lunes + i * dia, lunes + i * dia + dia / 2, 0.01});
    }
    Json m = registro(25, -5, 2);
    puntuar(m, ops, lunes, lunes + 120 * dia, config("fondeo"));
    const double esperado = fondeo::nota_rapida(propias, lunes, lunes + 120 * dia, "ftmo2_100k");
    EXPECT_EQ(m["fondeo"], Json(esperado));
    // Without this, two zeros would also satisfy the equality above.
    EXPECT_GT(esperado, 0.0);
}

}  // namespace

namespace {

// Typed statistics and criteria score, filter and fall short exactly as their JSON records do.
TEST(Nota, TipadaComoSuRegistro) {
    // The fixed seed gives the same trades in every run.
    comun::Azar g(8);
    std::vector<OpMedida> ops;
    std::int64_t t = 1704067200LL * 1000000000LL;
    const std::int64_t a = t, hora = 3600LL * 1000000000LL;
    for (int i = 0; i < 60; ++i) {
        // Each trade lasts 5 hours and the next opens 30 hours after it, so they never overlap.
        ops.push_back({t, t + 5 * hora, g.normal(0.002, 0.02)});
        t += 30 * hora;
    }
    // A full sample, one of three trades that falls under the minimum of 20, and an empty one.
    std::vector<Estadisticas> casos = {medir_estadisticas(ops, a, t),
                                       medir_estadisticas(std::span<const OpMedida>(ops).first(3), a, t),
                                       medir_estadisticas({}, a, t)};
    casos.push_back(casos[0]);
    // The copy carries a quick score, so the fondeo ranking is compared both with and without one.
    casos.back().fondeo = 0.37;
    for (const Ranking& r : RANKINGS) {
        Json cfg = con_defectos({{"ranking", std::string(r.modo)}, {"min_ops", 20}, {"min_sqn", -5}});
        if (r.modo == "personal") cfg["pesos"] = {{"sharpe", 2}, {"caida", 1}, {"ulcer", 0}};
        const Criterios criterios = Criterios::de(cfg);
        for (const Estadisticas& e : casos) {
            SCOPED_TRACE(std::string(r.modo) + " " + comun::escribir_json(registro(e)));
            // The local helper needs at least three arguments, so this call goes to the overload
            // that turns typed statistics into a record.
            const Json m = registro(e);
            // Exact equality, not a tolerance: both routes must do the same arithmetic in the same
            // order of rounding.
            EXPECT_EQ(nota(e, criterios), nota(m, cfg));
            EXPECT_EQ(pasa_filtros(e, criterios), pasa_filtros(m, cfg));
            EXPECT_EQ(fallos_json(falta_para_filtros(e, criterios)), fallos_json(falta_para_filtros(m, cfg)));
        }
    }
}

}  // namespace
