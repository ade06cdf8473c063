/*
 * Pins the catalogue of signals, filters, time frames, order kinds and stop lists, along with its
 * JSON views. The tests walk the tables in order and compare them with companion lists such as the
 * volume keys, the candle table and the editor fields, so a change in one that is not mirrored in
 * the other fails here. Lookups are tried with unknown keys too: table lookups give a null
 * pointer, tf_sup gives an empty list, and nombre_tf and velas_dia throw.
 */
#include "generator/genoma/catalogo.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace generador;

// Collects the keys in table order. The views point at the catalogue's own text and copy nothing.
std::vector<std::string_view> claves_senales() {
    std::vector<std::string_view> out;
    for (const auto& s : SENALES) out.push_back(s.clave);
    return out;
}

TEST(Catalogo, SenalesEnOrdenYPorGrupo) {
    ASSERT_EQ(SENALES.size(), 53u);
    EXPECT_EQ(SENALES.front().clave, "ema");
    EXPECT_EQ(SENALES.back().clave, "vwap");
    const auto claves = claves_senales();
    // A set drops repeats, so its size matches the table's only if no key appears twice.
    const std::set<std::string_view> unicas(claves.begin(), claves.end());
    EXPECT_EQ(unicas.size(), 53u);

    // Groups come in blocks, in this order and size.
    std::vector<std::pair<std::string_view, int>> grupos;
    for (const auto& s : SENALES) {
        // A new entry opens whenever the group differs from the previous signal's. A group split
        // into two places would thus appear twice and fail, even if its total were right.
        if (grupos.empty() || grupos.back().first != s.grupo) grupos.push_back({s.grupo, 0});
        ++grupos.back().second;
    }
    // The sizes add up to the 53 signals: 15 + 8 + 8 + 3 + 12 + 1 + 6.
    const std::vector<std::pair<std::string_view, int>> esperado = {
        {"Tendencia", 15},         {"Osciladores", 8},         {"Ruptura", 8}, {"Fibonacci y niveles", 3},
        {"Patrones de velas", 12}, {"Patrones de gráfico", 1}, {"Volumen", 6}};
    EXPECT_EQ(grupos, esperado);

    std::vector<std::string_view> intradia, volumen, velas, sin_rangos;
    for (const auto& s : SENALES) {
        if (s.intradia) intradia.push_back(s.clave);
        if (s.grupo == "Volumen") volumen.push_back(s.clave);
        if (s.grupo == "Patrones de velas") velas.push_back(s.clave);
        if (s.rangos().empty()) sin_rangos.push_back(s.clave);
    }
    EXPECT_EQ(intradia, (std::vector<std::string_view>{"rango_apertura", "vwap"}));
    EXPECT_EQ(volumen, std::vector<std::string_view>(VOL_SENALES.begin(), VOL_SENALES.end()));
    ASSERT_EQ(velas.size(), VELAS.size());
    // VELAS must list its families in the same order as the candle signals in SENALES, not just
    // the same set. The size check above keeps the index within both.
    for (std::size_t i = 0; i < VELAS.size(); ++i) EXPECT_EQ(VELAS[i].familia, velas[i]);
    EXPECT_EQ(sin_rangos.size(),
              19u);  // ichimoku, squeeze, nr7, hueco, dia_anterior, 12 candles, chaikin, vwap
}

TEST(Catalogo, RangosDeLasSenales) {
    // Only boll's width is decimal; every range holds lo <= hi.
    for (const auto& s : SENALES) {
        SCOPED_TRACE(std::string(s.clave));
        for (std::size_t i = 0; i < s.rangos().size(); ++i) {
            const auto& r = s.rangos()[i];
            EXPECT_LE(r.bajo, r.alto);
            EXPECT_EQ(r.decimal, s.clave == "boll" && i == 1);
        }
    }
    // The decimal flag decides how the limits are written: boll's width shows 1.5 and 3.5, while
    // supertrend's second range stays in whole numbers.
    EXPECT_EQ(comun::escribir_json(rango_json(senal("boll")->rangos()[1])), "[1.5, 3.5]");
    EXPECT_EQ(comun::escribir_json(rango_json(senal("supertrend")->rangos()[1])), "[15, 40]");
    EXPECT_EQ(senal("pivote")->rangos().size(), 1u);
    EXPECT_EQ(senal("pivote")->rangos()[0].alto, 1);
    // This parameter is an index into FIB, so its top plus one must equal the table's size. Adding
    // or removing a level means moving the range as well.
    EXPECT_EQ(senal("fib_rebote")->rangos()[1].alto + 1, static_cast<double>(FIB.size()));
    EXPECT_EQ(senal("patron"), nullptr);
    EXPECT_EQ(vela("patron"), nullptr);
    EXPECT_EQ(PATRONES[1].nombre, "estrella de la mañana / de la tarde");

    const auto vista = senales_json();
    EXPECT_EQ(vista.size(), 53u);
    EXPECT_EQ(
        comun::escribir_json(vista["boll"], comun::EstiloJson::respuesta()),
        R"(["Bollinger", "Osciladores", "El precio vuelve dentro de las bandas de Bollinger", [[10, 80], [1.5, 3.5]], false])");
    // A signal without parameters shows an empty list in the range slot, not null.
    EXPECT_EQ(comun::escribir_json(vista["vwap"][3]), "[]");
}

TEST(Catalogo, FiltrosEnOrden) {
    ASSERT_EQ(FILTROS.size(), 29u);
    EXPECT_EQ(FILTROS.front().clave, "tendencia");
    EXPECT_EQ(FILTROS.back().clave, "sobre_vwap");
    std::vector<std::string_view> intradia, volumen;
    for (const auto& f : FILTROS) {
        if (f.intradia) intradia.push_back(f.clave);
        if (f.grupo == "Volumen") volumen.push_back(f.clave);
    }
    EXPECT_EQ(intradia, (std::vector<std::string_view>{"hora", "sobre_vwap"}));
    EXPECT_EQ(volumen, std::vector<std::string_view>(VOL_FILTROS.begin(), VOL_FILTROS.end()));
    // Every key in SIN_TF must name a real filter; a misspelt one would find none.
    for (auto k : SIN_TF) EXPECT_NE(filtro(k), nullptr) << k;
    EXPECT_EQ(filtro("nada"), nullptr);

    // The editor's fields cover the same kinds in the same order.
    const auto& campos = FILTRO_CAMPOS();
    // Must hold before the loop, which indexes both tables with the same i.
    ASSERT_EQ(campos.size(), FILTROS.size());
    for (std::size_t i = 0; i < campos.size(); ++i) EXPECT_EQ(campos[i].filtro, FILTROS[i].clave);
    // These four filters have no yes/no field, so an editor built from these fields shows no such
    // switch for them.
    for (auto sin_sobre : {"zona_fib", "hora", "dia", "mes"}) {
        SCOPED_TRACE(sin_sobre);
        for (const auto& c : *campos_filtro(sin_sobre)) EXPECT_NE(c.forma, FormaCampo::si_no);
    }
    EXPECT_EQ(campos_filtro("nada"), nullptr);
}

TEST(Catalogo, CamposDelEditorComoJson) {
    // Each field is written as a name and its choices: a list for fixed values, a low and high
    // pair for a range, null for yes/no, and a word for the day and month pickers.
    const auto vista = filtro_campos_json();
    struct Caso {
        const char* filtro;
        const char* texto;
    };
    const Caso casos[] = {
        {"tendencia", R"([["n", [20, 50, 100, 200]], ["sobre", null]])"},
        {"rsi_zona", R"([["n", [7, 14, 21]], ["lim", [5, 95]], ["sobre", null]])"},
        {"cci_zona", R"([["n", [14, 20, 30]], ["lim", [-100, -50, 0, 50, 100]], ["sobre", null]])"},
        {"zona_fib", R"([["n", [30, 50, 100, 150]]])"},
        {"cerca_maximo", R"([["n", [20, 50, 100, 200]], ["pct", [1, 2, 3, 5]], ["sobre", null]])"},
        {"racha", R"([["n", [2, 5]], ["sobre", null]])"},
        {"hora", R"([["desde", [0, 6]], ["hasta", [1, 7]]])"},
        {"dia", R"([["dias", "dias"]])"},
        {"mes", R"([["meses", "meses"]])"},
        {"volumen_alto", R"([["k", [1, 1.5, 2, 3]], ["sobre", null]])"},
        {"mfi_zona", R"([["lim", [10, 90]], ["sobre", null]])"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.filtro);
        EXPECT_EQ(comun::escribir_json(vista[c.filtro]), c.texto);
    }
    // A range and a list of values look alike in JSON, so the form is checked on the field itself:
    // rsi_zona's [5, 95] is a range, while cci_zona's five numbers are separate choices.
    EXPECT_EQ(campos_filtro("rsi_zona")->at(1).forma, FormaCampo::rango);
    EXPECT_EQ(campos_filtro("cci_zona")->at(1).forma, FormaCampo::valores);

    // The editor field "n": new lists with the values in the order given.
    const auto vacio = campo_n({});
    EXPECT_EQ(vacio.campo, "n");
    EXPECT_TRUE(vacio.valores.empty());
    auto uno = campo_n({{20, false}, {50, false}, {100, false}, {200, false}});
    const auto otro = campo_n({{20, false}, {50, false}, {100, false}, {200, false}});
    ASSERT_EQ(uno.valores.size(), 4u);
    EXPECT_EQ(uno.valores[3].valor, 200);
    // Emptying one field must leave the other full, which shows that two calls share no list.
    uno.valores.clear();
    EXPECT_EQ(otro.valores.size(), 4u);
}

TEST(Catalogo, MarcosDeTiempo) {
    // "1d" is a known frame with nothing above it and "2h" is not in the catalogue, yet both give
    // an empty list. The result alone cannot tell them apart.
    EXPECT_TRUE(tf_sup("1d").empty());
    EXPECT_TRUE(tf_sup("2h").empty());
    // begin and end come from two separate calls, which works only because both results refer to
    // the same stored list.
    EXPECT_EQ(std::vector<std::string_view>(tf_sup("1m").begin(), tf_sup("1m").end()),
              (std::vector<std::string_view>{"5m", "1h", "4h"}));
    EXPECT_EQ(
        comun::escribir_json(tf_sup_json()),
        R"({"1m": ["5m", "1h", "4h"], "5m": ["1h", "4h", "1d"], "10m": ["1h", "4h", "1d"], )"
        R"("15m": ["1h", "4h", "1d"], "30m": ["1h", "4h", "1d"], "1h": ["4h", "1d"], "4h": ["1d"], "1d": []})");
    EXPECT_EQ(velas_dia("bolsa", "1h"), 7);
    EXPECT_EQ(velas_dia("bolsa", "4h"), 2);
    // A 24-hour market has 1440 minutes a day, and 1440 / 5 = 288.
    EXPECT_EQ(velas_dia("24h", "5m"), 288);
    EXPECT_EQ(calendario("accion"), "bolsa");
    EXPECT_EQ(calendario("etf"), "bolsa");
    EXPECT_EQ(calendario("forex"), "24h");
    EXPECT_EQ(calendario(""), "24h");
    EXPECT_EQ(minutos("4h"), 240);
    EXPECT_EQ(nombre_tf("1d"), "1 día");
    EXPECT_THROW(nombre_tf("2h"), comun::ErrorClave);
    EXPECT_THROW(velas_dia("bolsa", "2h"), comun::ErrorClave);
}

TEST(Catalogo, EntradasYSalidas) {
    EXPECT_TRUE(es_entrada("mercado"));
    EXPECT_TRUE(es_entrada("limite"));
    EXPECT_FALSE(es_entrada("fija"));
    EXPECT_TRUE(es_tipo_salida("contraria"));
    EXPECT_FALSE(es_tipo_salida("mercado"));
    Json stops = Json::array();
    for (const auto& n : LISTA_STOP) stops.push_back(n.json());
    EXPECT_EQ(comun::escribir_json(stops), "[0.75, 1, 1.5, 2, 2.5, 3, 4]");
    // The list holds 0 twice, and the comparison keeps the repeat: a uniform pick would land on 0
    // two times in five.
    Json be = Json::array();
    for (const auto& n : LISTA_BE) be.push_back(n.json());
    EXPECT_EQ(comun::escribir_json(be), "[0, 0, 1, 1.5, 2]");
}

}  // namespace
