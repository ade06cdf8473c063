/*
 * Checks the two halves of moving one number of a genome. generador::_parametros lists the numbers
 * that can move, each with a label and a Camino, and generador::_mover takes such a path and a
 * factor and gives back a changed copy, or an empty result when the move would break the order of
 * the signal's periods. The tests tie the halves together by moving every listed path, and keep
 * refusal apart from error: a path that does not fit the genome, or a value that is not a number,
 * throws.
 */
#include "generator/examen/parametros.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "generator/genoma/catalogo.hpp"

using comun::Json;
using generador::Camino;
using generador::Lugar;

namespace {

Json J(const char* texto) {
    return comun::leer_json(texto);
}

// The trailing exit and the zero breakeven keep tp and be off the list, so this base adds just the
// stop and the maximum time to whatever the signal gives. The text of p goes in raw, which lets a
// case pass values that are not numbers.
Json genoma(const char* fam, const char* p) {
    return J((std::string(R"({"fam": ")") + fam + R"(", "p": )" + p +
              R"(, "stop": 2.0, "barras": 20, "salida": "arrastre", "tp": 2.0, "be": 0, "sesion": false,
                 "filtros": []})")
                 .c_str());
}

std::vector<std::string> etiquetas(const Json& x) {
    std::vector<std::string> v;
    for (const auto& p : generador::_parametros(x)) v.push_back(p.etiqueta);
    return v;
}

TEST(Parametros, SenalSegunLaFamilia) {
    struct Caso {
        const char* fam;
        const char* p;
        std::vector<std::string> senal;
    };
    // Labels keep the position in p, counted from 1, even when earlier values are skipped: [14, 0,
    // 30.5] gives parameters 1 and 3. Zeros, truth values, texts and lists are left out, and some
    // families hide values whatever they hold: pivote and patron list none, and the fib ones omit
    // the second.
    const Caso casos[] = {
        {"pivote", "[1, 2]", {}},
        {"patron", "[3]", {}},
        {"fib_rebote", "[50, 2, 14]", {"parámetro 1 de la señal", "parámetro 3 de la señal"}},
        {"fib_ruptura", "[50, 2]", {"parámetro 1 de la señal"}},
        {"rsi", "[14, 0, 30.5]", {"parámetro 1 de la señal", "parámetro 3 de la señal"}},
        {"rsi", R"([true, "x", [1], 7])", {"parámetro 4 de la señal"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.fam) + " " + caso.p);
        auto esperado = caso.senal;
        esperado.push_back("stop (ATR)");
        esperado.push_back("tiempo máximo (velas)");
        EXPECT_EQ(etiquetas(genoma(caso.fam, caso.p)), esperado);
    }
}

TEST(Parametros, OrdenCompletoConEntradaYFiltros) {
    Json x = genoma("ema", "[12, 50]");
    x["salida"] = "fija";
    x["be"] = 1.5;
    x["entrada"] = J(R"({"tipo": "limite", "k": 0.5, "vence": 3})");
    // Filter labels count from 1 while their paths count from 0. Flags, timeframes and day lists
    // give no entry, and neither does the lim of 0, so the third filter lists n alone and the
    // fifth lists nothing.
    x["filtros"] = J(R"([{"t": "tendencia", "n": 50, "sobre": true, "tf": "4h"},
                         {"t": "cerca_maximo", "n": 20, "pct": 2},
                         {"t": "rsi_zona", "n": 14, "lim": 0, "sobre": false},
                         {"t": "volumen_alto", "k": 1.5},
                         {"t": "dia", "dias": [0, 1]}])");
    const auto lista = generador::_parametros(x);
    const std::vector<std::pair<std::string, Camino>> esperado = {
        {"parámetro 1 de la señal", {Lugar::p, 0, {}}},
        {"parámetro 2 de la señal", {Lugar::p, 1, {}}},
        {"stop (ATR)", {Lugar::stop, 0, {}}},
        {"tiempo máximo (velas)", {Lugar::barras, 0, {}}},
        {"objetivo (veces el stop)", {Lugar::tp, 0, {}}},
        {"breakeven (veces el riesgo)", {Lugar::be, 0, {}}},
        {"distancia de la orden de entrada (ATR)", {Lugar::entrada, 0, "k"}},
        {"validez de la orden de entrada (velas)", {Lugar::entrada, 0, "vence"}},
        {"filtro 1: precio y su media (n)", {Lugar::filtro, 0, "n"}},
        {"filtro 2: cerca de máximos / mínimos (n)", {Lugar::filtro, 1, "n"}},
        {"filtro 2: cerca de máximos / mínimos (pct)", {Lugar::filtro, 1, "pct"}},
        {"filtro 3: zona de rsi (n)", {Lugar::filtro, 2, "n"}},
        {"filtro 4: volumen de la vela (k)", {Lugar::filtro, 3, "k"}},
    };
    ASSERT_EQ(lista.size(), esperado.size());
    for (std::size_t i = 0; i < lista.size(); ++i) {
        SCOPED_TRACE(esperado[i].first);
        EXPECT_EQ(lista[i].etiqueta, esperado[i].first);
        EXPECT_EQ(lista[i].camino, esperado[i].second);
    }
    // Every listed path moves.
    for (const auto& p : lista) EXPECT_NO_THROW(generador::_mover(x, p.camino, 1.1));

    // A market entry, no breakeven and another exit list none of theirs.
    x["salida"] = "contraria";
    x["be"] = nullptr;
    // k and vence are still in the object, so it is the type that must keep them off the list.
    x["entrada"]["tipo"] = "mercado";
    x["filtros"] = Json::array();
    EXPECT_EQ(etiquetas(x), (std::vector<std::string>{"parámetro 1 de la señal", "parámetro 2 de la señal",
                                                      "stop (ATR)", "tiempo máximo (velas)"}));
}

TEST(Parametros, GenomasQueNoSeLeen) {
    // The family is tested apart from the loop below, but the rule is the same: a missing required
    // key throws instead of giving a shorter list.
    Json sin_fam = genoma("rsi", "[14]");
    sin_fam.erase("fam");
    EXPECT_THROW(generador::_parametros(sin_fam), comun::ErrorClave);
    for (const char* clave : {"p", "salida", "filtros"}) {
        SCOPED_TRACE(clave);
        Json x = genoma("rsi", "[14]");
        x.erase(clave);
        EXPECT_THROW(generador::_parametros(x), comun::ErrorClave);
    }
    Json x = genoma("rsi", "[14]");
    x["filtros"] = J(R"([{"t": "no_existe", "n": 3}])");
    // EXPECT_THROW would check only the type; catching by hand also lets the test require that the
    // message names the unknown filter.
    try {
        generador::_parametros(x);
        ADD_FAILURE() << "un filtro desconocido debe fallar";
    } catch (const generador::ErrorGenerador& e) {
        EXPECT_NE(std::string(e.what()).find("no_existe"), std::string::npos) << e.what();
    }
    // A filter without its type is a missing key, a different error from a type that is not in the
    // catalogue.
    x["filtros"] = J(R"([{"n": 3}])");
    EXPECT_THROW(generador::_parametros(x), comun::ErrorClave);
}

TEST(Mover, EnterosConLosFactoresDelEstres) {
    // The product is rounded, and if that leaves the number where it was it is pushed one step in
    // the direction of the factor, never below 1. So 3 x 0.9 = 2.7 rounds back to 3 and becomes 2,
    // 3 x 1.1 = 3.3 becomes 4, and 1 x 0.8 stays at 1.
    const std::vector<std::pair<int, std::vector<int>>> tabla = {
        {1, {1, 1, 2, 2}}, {2, {1, 1, 3, 3}},    {3, {2, 2, 4, 4}},
        {5, {4, 4, 6, 6}}, {10, {8, 9, 11, 12}}, {20, {16, 18, 22, 24}},
    };
    const double factores[] = {0.8, 0.9, 1.1, 1.2};
    for (const auto& [v, esperado] : tabla) {
        Json x = genoma("rsi", "[14]");
        x["barras"] = v;
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::to_string(v) + " x " + std::to_string(factores[i]));
            const auto y = generador::_mover(x, {Lugar::barras, 0, {}}, factores[i]);
            ASSERT_TRUE(y);
            EXPECT_TRUE((*y)["barras"].is_number_integer());
            EXPECT_EQ((*y)["barras"], esperado[i]);
        }
    }
    // A factor of exactly 1 moves down one step, to at least 1.
    for (const auto& [v, abajo] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {7, 6}}) {
        // With no direction in the factor the push goes down, so 7 gives 6 and not 7.
        Json x = genoma("rsi", "[14]");
        x["barras"] = v;
        EXPECT_EQ((*generador::_mover(x, {Lugar::barras, 0, {}}, 1.0))["barras"], abajo);
    }
}

TEST(Mover, DecimalesSinEmpujeNiMinimo) {
    Json x = genoma("boll", "[20, 1.5]");
    x["stop"] = 0.5;
    // Type and value are checked separately, because an integer and a decimal of equal value may
    // compare equal. The neighbour in p must stay an integer.
    auto y = generador::_mover(x, {Lugar::p, 1, {}}, 1.1);
    ASSERT_TRUE(y);
    EXPECT_TRUE((*y)["p"][1].is_number_float());
    EXPECT_EQ((*y)["p"][1], 1.65);
    EXPECT_EQ((*y)["p"][0], 20);
    EXPECT_TRUE((*y)["p"][0].is_number_integer());
    y = generador::_mover(x, {Lugar::stop, 0, {}}, 0.8);
    EXPECT_EQ((*y)["stop"], 0.4);
    // A decimal 1.0 stays a decimal and may fall below 1.
    x["stop"] = 1.0;
    y = generador::_mover(x, {Lugar::stop, 0, {}}, 0.9);
    EXPECT_TRUE((*y)["stop"].is_number_float());
    EXPECT_EQ((*y)["stop"], 0.9);
    // Three decimals at most.
    x["stop"] = 1.2345;
    // The factor of 1 takes no step down here, unlike with integers; just the fourth decimal is
    // lost.
    EXPECT_EQ((*generador::_mover(x, {Lugar::stop, 0, {}}, 1.0))["stop"], 1.234);
}

TEST(Mover, OrdenDeLaSenal) {
    struct Caso {
        const char* fam;
        const char* p;
        std::size_t indice;
        double factor;
        const char* esperado;  // nullptr: refused
    };
    // The order must stay strict, so a tie is refused too: 13 x 0.9 = 11.7 rounds to 12, which
    // equals the first macd period. The middle of medias_triple is held from both sides: 10 x 1.2
    // = 12 passes under 20 but not under 11, and 6 x 0.8 = 4.8 rounds to 5 and meets the 5 below.
    // For rsi the values have no order, so 24 before 22 is accepted.
    const Caso casos[] = {
        {"ema", "[20, 22]", 0, 1.2, nullptr},
        {"ema", "[20, 22]", 0, 0.8, "[16, 22]"},
        {"macd", "[12, 13]", 1, 0.9, nullptr},
        {"macd", "[12, 26]", 1, 0.8, "[12, 21]"},
        {"medias_triple", "[5, 10, 20]", 1, 1.2, "[5, 12, 20]"},
        {"medias_triple", "[5, 10, 11]", 1, 1.2, nullptr},
        {"medias_triple", "[5, 6, 7]", 1, 0.8, nullptr},
        {"rsi", "[20, 22]", 0, 1.2, "[24, 22]"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.fam) + " " + caso.p);
        const Json x = genoma(caso.fam, caso.p);
        const Json antes = x;
        const auto y = generador::_mover(x, {Lugar::p, caso.indice, {}}, caso.factor);
        // Checked before the refusal branch, so a refused move must also leave its input as it
        // was.
        EXPECT_EQ(x, antes);
        if (!caso.esperado) {
            EXPECT_FALSE(y);
            continue;
        }
        ASSERT_TRUE(y);
        EXPECT_EQ((*y)["p"], J(caso.esperado));
        Json resto = *y;
        resto["p"] = antes["p"];
        EXPECT_EQ(resto, antes);  // only the one number differs
    }
    // The order is checked only for a signal parameter.
    Json x = genoma("ema", "[22, 20]");
    // This signal is already out of order, 22 before 20, and moving the stop must still give a
    // result.
    EXPECT_TRUE(generador::_mover(x, {Lugar::stop, 0, {}}, 1.2));
}

TEST(Mover, FiltroYEntradaSinTocarElOriginal) {
    const Json x = J(R"({"fam": "rsi", "p": [14], "stop": 2, "barras": 10, "salida": "fija", "tp": 2.0,
                         "entrada": {"tipo": "stop", "k": 0.5, "vence": 2},
                         "filtros": [{"t": "tendencia", "n": 50, "sobre": true}, {"t": "adx", "lim": 25.5}]})");
    const Json antes = x;
    auto y = generador::_mover(x, {Lugar::filtro, 1, "lim"}, 1.2);
    EXPECT_EQ((*y)["filtros"][1]["lim"], 30.6);
    EXPECT_EQ((*y)["filtros"][0], antes["filtros"][0]);
    // 2 x 1.2 = 2.4 rounds back to 2 and is pushed to 3, the same integer rule as for barras; k
    // and the type stay the same.
    y = generador::_mover(x, {Lugar::entrada, 0, "vence"}, 1.2);
    EXPECT_EQ((*y)["entrada"], J(R"({"tipo": "stop", "k": 0.5, "vence": 3})"));
    EXPECT_EQ(x, antes);
    // Comparing the written text as well catches a change of number form, such as the stop 2
    // turned into 2.0, which equality of values could let pass.
    EXPECT_EQ(comun::escribir_json(x), comun::escribir_json(antes));
}

TEST(Mover, CaminosYValoresQueNoSeMueven) {
    Json x = genoma("rsi", "[14]");
    x["be"] = true;
    x["filtros"] = J(R"([{"t": "tendencia", "n": "50"}])");
    // Positions outside a list give ErrorIndice and absent keys give ErrorClave, and here the
    // whole entrada object is absent.
    EXPECT_THROW(generador::_mover(x, {Lugar::p, 3, {}}, 1.1), comun::ErrorIndice);
    EXPECT_THROW(generador::_mover(x, {Lugar::entrada, 0, "k"}, 1.1), comun::ErrorClave);
    EXPECT_THROW(generador::_mover(x, {Lugar::filtro, 1, "n"}, 1.1), comun::ErrorIndice);
    EXPECT_THROW(generador::_mover(x, {Lugar::filtro, 0, "lim"}, 1.1), comun::ErrorClave);
    // This name is absent from the filter as well, yet it must give ErrorValor and not ErrorClave
    // like lim above. The next check gives the same error for a key that exists but holds text.
    EXPECT_THROW(generador::_mover(x, {Lugar::filtro, 0, "desde"}, 1.1), comun::ErrorValor);
    EXPECT_THROW(generador::_mover(x, {Lugar::filtro, 0, "n"}, 1.1), comun::ErrorValor);
    // A truth value is never a number to move: not listed, and refused by the move.
    EXPECT_EQ(etiquetas(x).size(), 4u);
    EXPECT_THROW(generador::_mover(x, {Lugar::be, 0, {}}, 1.1), comun::ErrorValor);
}

}  // namespace
