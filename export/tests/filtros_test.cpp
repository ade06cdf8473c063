/*
 * Checks the MQL5 text that filtro and filtro_completo build from a filter gene written as JSON.
 * The table of conditions goes through cond, which keeps only that half of a piece; later tests
 * look at the prelude, the whole statement and the function written when the gene names a higher
 * time frame. Most expected strings are exact, so one blank more in the generated code fails here.
 * The last test walks the generator's catalogue, so a filter type added there without a piece is
 * caught.
 */
#include "export/filtros.hpp"

#include <gtest/gtest.h>

#include "export/errores.hpp"
#include "generator/genoma/catalogo.hpp"

namespace {

using comun::Json;
using forjador::filtro;
using forjador::filtro_completo;

Json gen(const char* texto) {
    return Json::parse(texto);
}

// A missing piece becomes a readable marker, so a row with an unknown type fails as a text
// mismatch instead of reading an empty optional.
std::string cond(const char* texto) {
    auto p = filtro(gen(texto));
    return p ? p->condicion : "<sin pieza>";
}

// The prelude declares and fills the array e and the condition reads e[i], so the two are only
// valid together and in that order.
TEST(Filtro, PreludioYCondicion) {
    auto t = filtro(gen(R"({"t": "tendencia", "n": 50, "sobre": true})"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->preludio, "double e[]; EMA(C, 50, e);");
    EXPECT_EQ(t->condicion, "Mayor(C[i], e[i])");

    struct Caso {
        const char* nombre;
        const char* gen;
        const char* condicion;
    };
    // Left-out fields have defaults: sobre true, lim 0.0, the volume factor 1.0, pct 1.0, and two
    // candles for racha. With n 0 racha still asks for one candle, and a day list that is empty or
    // absent gives false, so the filter blocks instead of passing everything. With sobre false
    // some types wrap the condition in !( ) and others write the opposite comparison; a flat
    // candle, C equal to O, satisfies neither form of racha.
    const Caso casos[] = {
        {"negada", R"({"t": "tendencia", "n": 50, "sobre": false})", "!(Mayor(C[i], e[i]))"},
        {"sin sobre cuenta como verdadero", R"({"t": "tendencia", "n": 50})", "Mayor(C[i], e[i])"},
        {"nivel", R"({"t": "rsi_zona", "n": 14, "lim": 70, "sobre": true})", "Mayor(x[i], 70.0)"},
        {"nivel por debajo", R"({"t": "rsi_zona", "n": 14, "lim": 30.5, "sobre": false})",
         "Menor(x[i], 30.5)"},
        {"sin nivel", R"({"t": "rsi_zona", "n": 14})", "Mayor(x[i], 0.0)"},
        {"volumen alto con su factor", R"({"t": "volumen_alto", "k": 1.5})", "Mayor(V[i], 1.5 * mv[i])"},
        {"volumen sin factor", R"({"t": "volumen_alto"})", "Mayor(V[i], 1.0 * mv[i])"},
        {"volumen bajo sin factor", R"({"t": "volumen_alto", "k": 3, "sobre": false})", "Menor(V[i], mv[i])"},
        {"racha sin n", R"({"t": "racha"})", "(i >= 0 && C[i-0] > O[i-0]) && (i >= 1 && C[i-1] > O[i-1])"},
        {"racha de 3 bajista", R"({"t": "racha", "n": 3, "sobre": false})",
         "(i >= 0 && C[i-0] < O[i-0]) && (i >= 1 && C[i-1] < O[i-1]) && (i >= 2 && C[i-2] < O[i-2])"},
        {"racha de una vela", R"({"t": "racha", "n": 0})", "(i >= 0 && C[i-0] > O[i-0])"},
        {"días", R"({"t": "dia", "dias": [0, 4]})", "NYDOW[i] == 0 || NYDOW[i] == 4"},
        {"días sin lista", R"({"t": "dia", "dias": []})", "false"},
        {"días que faltan", R"({"t": "dia"})", "false"},
        {"meses cortados", R"({"t": "mes", "meses": [12, 3.9]})", "NYMES[i] == 12 || NYMES[i] == 3"},
        {"hora", R"({"t": "hora", "desde": 0, "hasta": 2})", "hs >= 0 && hs < 2"},
        {"cerca del máximo", R"({"t": "cerca_maximo", "n": 20, "pct": 2})",
         "C[i] >= MaxV(H, i, 20) * (1 - 2.0 / 100.0)"},
        {"cerca del mínimo sin pct", R"({"t": "cerca_maximo", "n": 20, "sobre": false})",
         "C[i] <= MinV(L, i, 20) * (1 + 1.0 / 100.0)"},
        {"opuesta", R"({"t": "supertrend_dir", "sobre": false})", "d[i] < 0"},
        {"sobre nulo es falso", R"({"t": "vela_previa", "sobre": null})", "!(i >= 1 && C[i-1] > O[i-1])"},
    };
    for (const auto& c : casos) {
        // The trace names the row, and EXPECT lets the loop go on, so one run reports every wrong
        // row.
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(cond(c.gen), c.condicion);
    }
}

TEST(Filtro, LosQueNoMiranSobre) {
    for (const char* t : {R"({"t": "zona_fib", "n": 30)", R"({"t": "dia", "dias": [1, 2])",
                          R"({"t": "mes", "meses": [6])", R"({"t": "hora", "desde": 1, "hasta": 5)"}) {
        SCOPED_TRACE(t);
        // The texts in the list lack their closing brace; adding the last key here gives two genes
        // that differ in sobre alone.
        const auto si = filtro(gen((std::string(t) + ", \"sobre\": true}").c_str()));
        const auto no = filtro(gen((std::string(t) + ", \"sobre\": false}").c_str()));
        ASSERT_TRUE(si && no);
        EXPECT_EQ(si->preludio, no->preludio);
        EXPECT_EQ(si->condicion, no->condicion);
    }
}

// Two outcomes are kept apart: a type without a piece gives an empty optional, while missing or
// mistyped fields throw. A numeric t counts as an unknown type, but an absent t is an error.
TEST(Filtro, FallosYTiposSinPieza) {
    EXPECT_FALSE(filtro(gen(R"({"t": "desconocido", "n": 5})")));
    EXPECT_FALSE(filtro(gen(R"({"t": 7})")));
    EXPECT_FALSE(filtro_completo(gen(R"({"t": "desconocido", "tf": "4h"})"), 0));
    EXPECT_THROW(filtro(gen(R"({"n": 5})")), comun::Error);
    EXPECT_THROW(filtro(gen(R"({"t": "hora", "desde": 1})")), comun::Error);
    EXPECT_THROW(filtro(gen(R"({"t": "tendencia", "n": "cincuenta"})")), comun::Error);
    // n and lim are written for every type, used or not.
    EXPECT_THROW(filtro(gen(R"({"t": "dia", "lim": "alto"})")), comun::Error);
    EXPECT_THROW(filtro(gen(R"({"t": "dia", "dias": ["lunes"]})")), comun::Error);
    // The number 3 is not taken as a list of one month.
    EXPECT_THROW(filtro(gen(R"({"t": "mes", "meses": 3})")), forjador::ErrorForjador);
}

// In its own time frame a filter needs no function, only a statement that returns false when the
// condition fails. A prelude adds braces, so each filter's e lives in its own block and two such
// filters can follow one another without declaring it twice.
TEST(FiltroCompleto, EnSuPropiaTemporalidad) {
    auto sin_pre = filtro_completo(gen(R"({"t": "vela_previa", "sobre": true})"), 0);
    ASSERT_TRUE(sin_pre);
    EXPECT_EQ(sin_pre->sentencia, "   if(!(i >= 1 && C[i-1] > O[i-1])) return false;");
    EXPECT_FALSE(sin_pre->funcion);

    // An empty or null tf means the same as an absent one, and the number 3 leaves no trace
    // because it only serves to name a function.
    auto con_pre = filtro_completo(gen(R"({"t": "tendencia", "n": 50, "tf": ""})"), 3);
    ASSERT_TRUE(con_pre);
    EXPECT_EQ(con_pre->sentencia, "   { double e[]; EMA(C, 50, e); if(!(Mayor(C[i], e[i]))) return false; }");
    EXPECT_FALSE(con_pre->funcion);
    EXPECT_EQ(filtro_completo(gen(R"({"t": "tendencia", "n": 50, "tf": null})"), 3)->sentencia,
              con_pre->sentencia);
}

TEST(FiltroCompleto, EnTemporalidadSuperior) {
    // The second argument numbers the function, 2 giving FiltroSup2, and the statement merely
    // calls it. Inside, i is the index PrepararSup returns for the frame's seconds, 14400 for 4h.
    // The result waits in r so that RestaurarBase runs before the single return.
    auto c = filtro_completo(gen(R"({"t": "vela_previa", "sobre": true, "tf": "4h"})"), 2);
    ASSERT_TRUE(c && c->funcion);
    EXPECT_EQ(c->sentencia, "   if(!FiltroSup2(i)) return false;");
    // The two blanks after the brace in the fifth line surround the place of the prelude, which is
    // empty for vela_previa.
    EXPECT_EQ(*c->funcion, "bool FiltroSup2(int ib)" + std::string(19, ' ') +
                               "// vela_previa en velas de 4h (solo velas superiores ya cerradas)\n"
                               "  {\n"
                               "   int i = PrepararSup(14400, ib); bool r = false;\n"
                               "   if(i >= 0) {  r = (i >= 1 && C[i-1] > O[i-1]); }\n"
                               "   RestaurarBase(); return r;\n"
                               "  }");

    // The negation goes inside the function, on r. As r starts false and is set only when i >= 0,
    // a negative index blocks the trade even for a negated filter.
    auto h = filtro_completo(gen(R"({"t": "tendencia", "n": 20, "sobre": false, "tf": "1h"})"), 0);
    ASSERT_TRUE(h && h->funcion);
    EXPECT_NE(h->funcion->find("PrepararSup(3600, ib)"), std::string::npos);
    EXPECT_NE(h->funcion->find("   if(i >= 0) { double e[]; EMA(C, 20, e); r = (!(Mayor(C[i], e[i]))); }\n"),
              std::string::npos);
    auto d = filtro_completo(gen(R"({"t": "adx", "lim": 25, "tf": "1d"})"), 11);
    ASSERT_TRUE(d && d->funcion);
    EXPECT_TRUE(d->funcion->starts_with("bool FiltroSup11(int ib)"));
    EXPECT_NE(d->funcion->find("PrepararSup(86400, ib)"), std::string::npos);

    // A frame without an entry in seconds throws instead of giving an empty result, and the number
    // 60 is not read as minutes.
    EXPECT_THROW(filtro_completo(gen(R"({"t": "vela_previa", "tf": "5m"})"), 0), forjador::ErrorForjador);
    EXPECT_THROW(filtro_completo(gen(R"({"t": "vela_previa", "tf": 60})"), 0), forjador::ErrorForjador);
}

// Every filter type the genome draws has a piece, and the higher time frames are the catalogue's.
TEST(Filtro, CadaTipoDelCatalogoTienePieza) {
    for (const auto& tipo : generador::FILTROS) {
        SCOPED_TRACE(tipo.clave);
        // One gene carries the fields of all the types at once, since each piece reads only some
        // of them.
        Json z = {{"t", std::string(tipo.clave)},
                  {"n", 14},
                  {"desde", 0},
                  {"hasta", 3},
                  {"dias", {1}},
                  {"meses", {2}}};
        const auto p = filtro(z);
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->condicion.empty());
        // A $ left in the text would be a token that was never replaced.
        EXPECT_EQ(p->condicion.find('$'), std::string::npos);
        EXPECT_EQ(p->preludio.find('$'), std::string::npos);
    }
    for (const auto& s : forjador::SEG_TF) {
        SCOPED_TRACE(s.tf);
        // Both tables must agree on each frame's length: 4h is 240 minutes there and 14400 seconds
        // here.
        EXPECT_EQ(s.segundos, 60 * generador::minutos(s.tf));
    }
    EXPECT_FALSE(forjador::seg_tf("5m"));
    EXPECT_FALSE(forjador::seg_tf("15m"));
}

}  // namespace
