/*
 * Checks the random construction, mutation and crossing of strategy genomes held as JSON, along
 * with the warm-up and catalogue lookups they rest on. Nearly all tests sweep fixed seeds, so a
 * failure repeats exactly. The revisar_ helpers hold the rules for parameters, filter genes and
 * whole genomes, and the tests call them on each result. Draw counts are checked by running a twin
 * generator with the same seed and comparing the next raw value. JSON text is compared beside JSON
 * values because 2 and 2.0 are equal as values but differ as genes.
 */
#include "common/azar.hpp"
#include "generator/genoma/genoma.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/numeros.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"

namespace {

using namespace generador;
using comun::Azar;

// Seeds per sweep in most tests. Several tests require that an outcome turns up at least once, and
// one derives its frequency limits from this number, so lowering it can break them without any
// change in the generator.
constexpr int SEMILLAS = 400;

double num(const Json& v) {
    return comun::numero(v);
}

// The comparison is exact on purpose: 2.3 passes, while 2.35 or a sum such as 0.1 + 0.2, which is
// not the same double as 0.3, fails.
bool una_decimal(double v) {
    return comun::redondear(v, 1) == v;
}

// The next raw draw of a generator: tells whether an operation took draws.
std::uint64_t siguiente(Azar g) {
    // The generator comes in by value, so the draw advances a copy and the caller's sequence stays
    // where it was.
    return g.bits();
}

// Starts from the initial configuration and overwrites or adds keys. A mistyped key is added
// silently and the default stays in force, so key names need care.
Json config(std::initializer_list<std::pair<const char*, Json>> cambios) {
    Json c = CONFIG_INICIAL();
    for (const auto& [k, v] : cambios) c[k] = v;
    return c;
}

// Each parameter of p against the ranges and rules of its family as the random draw makes them.
void revisar_p(const std::string& fam, const Json& p) {
    // The trace prints the family and parameters with any failure below. An ASSERT in this helper
    // ends only the helper, and the calling test goes on.
    SCOPED_TRACE(fam + " " + comun::escribir_json(p));
    ASSERT_TRUE(p.is_array());
    // An unknown family gives a null pointer and is treated like a family without ranges: its
    // parameter list must be the single integer 0.
    const Senal* s = senal(fam);
    if (!s || s->rangos().empty()) {
        EXPECT_EQ(comun::escribir_json(p), "[0]");
        return;
    }
    const auto r = s->rangos();
    ASSERT_EQ(p.size(), r.size());
    // The slow period is tied to the fast one and not to its own table range. With fast 60 it may
    // lie anywhere from 70 to 310, so the general loop below would reject valid draws.
    if (fam == "ema") {
        EXPECT_TRUE(p[0].is_number_integer() && p[1].is_number_integer());
        EXPECT_GE(num(p[0]), 5);
        EXPECT_LE(num(p[0]), 60);
        EXPECT_GE(num(p[1]) - num(p[0]), 10);
        EXPECT_LE(num(p[1]) - num(p[0]), 250);
        return;
    }
    // The slow period's floor is the larger of 20 and fast + 5: fast 8 gives 20, fast 18 gives 23.
    if (fam == "macd") {
        EXPECT_GE(num(p[0]), 5);
        EXPECT_LE(num(p[0]), 20);
        EXPECT_GE(num(p[1]), std::max(20.0, num(p[0]) + 5));
        EXPECT_LE(num(p[1]), 60);
        return;
    }
    // The number kind matters as much as the value: a decimal parameter that happens to be whole
    // must still be stored as 2.0, not 2.
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(p[i].is_number_float(), r[i].decimal);
        EXPECT_EQ(p[i].is_number_integer(), !r[i].decimal);
        EXPECT_GE(num(p[i]), r[i].bajo);
        EXPECT_LE(num(p[i]), r[i].alto);
        if (r[i].decimal) {
            EXPECT_TRUE(una_decimal(num(p[i])));
        }
    }
}

// A filter gene as the random draw makes it on any time frame.
void revisar_filtro(const Json& f) {
    // The limits on n, lim and the rest are looked up by the gene's kind. Kinds without a line of
    // their own below get only the checks on "t" and "sobre".
    SCOPED_TRACE(comun::escribir_json(f));
    ASSERT_TRUE(f.is_object());
    const std::string t = f["t"];
    // Key order is part of the gene's form, so "t" must come first and not merely be present.
    EXPECT_EQ(f.begin().key(), "t");
    // These four kinds carry no "sobre" flag. The check works both ways: the flag must be missing
    // here and present in the other kinds.
    const bool sin_sobre = t == "zona_fib" || t == "hora" || t == "dia" || t == "mes";
    EXPECT_EQ(f.contains("sobre"), !sin_sobre);
    if (f.contains("sobre")) {
        EXPECT_TRUE(f["sobre"].is_boolean());
    }
    // Values are compared as doubles, so 20 and 20.0 both match and the kind is not checked here.
    // The ASSERT must come first, because indexing a const JSON object with a missing key is
    // undefined; it leaves only the lambda.
    auto en_lista = [&](const char* k, std::set<double> v) {
        ASSERT_TRUE(f.contains(k)) << k;
        EXPECT_TRUE(v.count(num(f[k]))) << k;
    };
    // Both ends are allowed, and the value must be stored as an integer.
    auto entre = [&](const char* k, int lo, int hi) {
        ASSERT_TRUE(f.contains(k)) << k;
        EXPECT_TRUE(f[k].is_number_integer());
        EXPECT_GE(num(f[k]), lo);
        EXPECT_LE(num(f[k]), hi);
    };
    if (t == "tendencia") en_lista("n", {20, 50, 100, 200});
    if (t == "media_sube" || t == "pendiente_f") en_lista("n", {20, 50, 100});
    if (t == "roc") en_lista("n", {10, 20, 50, 100});
    // The comma operator puts both calls under the one if. Splitting them into two statements
    // without braces would run the second check for every kind.
    if (t == "rsi_zona") en_lista("n", {7, 14, 21}), entre("lim", 25, 75);
    if (t == "estoc_zona") en_lista("n", {9, 14, 21}), entre("lim", 20, 80);
    if (t == "cci_zona") en_lista("n", {14, 20, 30}), en_lista("lim", {-100, -50, 0, 50, 100});
    if (t == "adx") entre("lim", 15, 35);
    if (t == "zona_fib") en_lista("n", {30, 50, 100, 150});
    if (t == "cerca_maximo") en_lista("n", {20, 50, 100, 200}), en_lista("pct", {1, 2, 3, 5});
    if (t == "racha") entre("n", 2, 4);
    if (t == "mfi_zona") entre("lim", 30, 70);
    // The end is the start plus 1 to 6, which gives the outer limits: 0 + 1 = 1 at the least and 5
    // + 6 = 11 at the most. The difference is checked too, since 0 to 11 would meet both limits
    // and still be wrong.
    if (t == "hora") {
        entre("desde", 0, 5);
        entre("hasta", 1, 11);
        EXPECT_GE(num(f["hasta"]) - num(f["desde"]), 1);
        EXPECT_LE(num(f["hasta"]) - num(f["desde"]), 6);
    }
    // The pick list mixes kinds: 1 and 2 stay integers and only 1.5 is a decimal.
    if (t == "volumen_alto") {
        en_lista("k", {1, 1.5, 2});
        EXPECT_EQ(f["k"].is_number_float(), num(f["k"]) == 1.5);
    }
    if (t == "dia" || t == "mes") {
        const Json& v = f[t == "dia" ? "dias" : "meses"];
        // Lowest and highest value, then fewest and most entries: days run 0 to 4 with 2 to 4
        // picked, months 1 to 12 with 3 to 9 picked.
        const auto [lo, hi, cmin, cmax] = t == "dia" ? std::tuple{0, 4, 2u, 4u} : std::tuple{1, 12, 3u, 9u};
        EXPECT_GE(v.size(), cmin);
        EXPECT_LE(v.size(), cmax);
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_TRUE(v[i].is_number_integer());
            EXPECT_GE(num(v[i]), lo);
            EXPECT_LE(num(v[i]), hi);
            if (i > 0) {
                // The strict comparison demands rising order and rules out duplicates at once.
                EXPECT_LT(num(v[i - 1]), num(v[i]));
            }
        }
    }
}

// Stop and time limit from their pick lists with the list's kind.
void revisar_stop_barras(const Json& x) {
    bool stop_ok = false;
    // JSON equality takes 2 and 2.0 as the same number, so the stored kind is compared as well;
    // otherwise a stop of the wrong kind would pass.
    for (const auto& n : LISTA_STOP)
        stop_ok |= x["stop"] == n.json() && x["stop"].is_number_float() == n.decimal;
    EXPECT_TRUE(stop_ok) << x["stop"];
    EXPECT_TRUE(x["barras"].is_number_integer());
    EXPECT_TRUE(std::count(LISTA_BARRAS.begin(), LISTA_BARRAS.end(), x["barras"].get<std::int64_t>()));
}

// Walks the whole signal table, so a family added there is covered without touching this test. A
// new family with rules between its parameters needs its own branch in revisar_p.
TEST(PAlAzar, ParametrosEnSusRangosYReglas) {
    for (const auto& s : SENALES) {
        for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
            Azar g(static_cast<std::uint64_t>(semilla));
            revisar_p(std::string(s.clave), p_al_azar(s.clave, g));
        }
    }
}

TEST(PAlAzar, CasosDeLaTabla) {
    // ema's slow period goes past its range's top, fast + 10 .. fast + 250.
    bool lenta_sobre_250 = false, ancho_entero = false;
    std::set<double> pivote;
    // One generator feeds all the draws of a round, so each family starts from the state the
    // previous one left. Reordering the calls changes which seeds hit the rare cases.
    for (int semilla = 0; semilla < 2000; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla));
        lenta_sobre_250 |= num(p_al_azar("ema", g)[1]) > 250;
        const Json b = p_al_azar("boll", g);
        if (num(b[1]) == std::floor(num(b[1]))) {
            ancho_entero = true;
            EXPECT_TRUE(b[1].is_number_float());  // a width of 2.0 stays decimal
        }
        pivote.insert(num(p_al_azar("pivote", g)[0]));
        const Json m = p_al_azar("medias_triple", g);
        EXPECT_LT(num(m[0]), num(m[1]));
        EXPECT_LT(num(m[1]), num(m[2]));
    }
    EXPECT_TRUE(lenta_sobre_250);
    EXPECT_TRUE(ancho_entero);
    // Equality, not mere membership: both values must turn up and no third one may.
    EXPECT_EQ(pivote, (std::set<double>{0, 1}));

    // No ranges: [0] and no draw.
    for (auto fam : {"envolvente", "ichimoku", "patron", "nada"}) {
        SCOPED_TRACE(fam);
        Azar g(5);
        // Peeks at the next raw value before the call. Seeing the same value afterwards shows that
        // the call consumed nothing.
        const auto antes = siguiente(g);
        EXPECT_EQ(comun::escribir_json(p_al_azar(fam, g)), "[0]");
        EXPECT_EQ(siguiente(g), antes);
    }

    // macd draws fast then slow, and lifts the slow one to fast + 5.
    for (int semilla = 0; semilla < 200; ++semilla) {
        // The twin replays the two draws by hand. Fast must be drawn before slow, and the lift
        // must not cost a draw: a pair of 18 and 20 becomes 18 and 23, while 5 and 20 stays as
        // drawn.
        Azar g(static_cast<std::uint64_t>(semilla)), copia(static_cast<std::uint64_t>(semilla));
        const Json p = p_al_azar("macd", g);
        const auto a = copia.entero(5, 20), b = copia.entero(20, 60);
        EXPECT_EQ(p, Json::array({a, std::max(b, a + 5)}));
    }
}

// The result keeps the configured order and any repeats, so a family listed twice stays twice in
// the list. When nothing survives the filter, the fallback is "donchian" alone.
TEST(PiezasValidas, FiltraPorCatalogoMarcoYVolumen) {
    struct Caso {
        const char* nombre;
        Json cambios;
        std::vector<std::string> esperado;
    };
    // The lists may hold entries that are not strings, such as the 3 here; these are dropped like
    // unknown names and raise no error.
    const Caso casos[] = {
        {"vacía", {{"piezas", Json::array()}}, {"donchian"}},
        {"solo desconocidas", {{"piezas", {"patron", "nada", 3}}}, {"donchian"}},
        {"intradía fuera en 1h",
         {{"tf", "1h"}, {"piezas", {"rango_apertura", "vwap", "rsi"}}, {"_vol", true}},
         {"rsi"}},
        {"intradía dentro en 15m",
         {{"tf", "15m"}, {"piezas", {"rango_apertura", "vwap", "rsi"}}, {"_vol", true}},
         {"rango_apertura", "vwap", "rsi"}},
        {"volumen sin _vol", {{"piezas", {"obv", "mfi", "chaikin", "ema"}}}, {"ema"}},
        {"volumen con _vol falso", {{"piezas", {"obv", "ema"}}, {"_vol", false}}, {"ema"}},
        {"volumen con _vol", {{"piezas", {"obv", "ema"}}, {"_vol", true}}, {"obv", "ema"}},
        {"repeticiones", {{"piezas", {"rsi", "ema", "rsi"}}}, {"rsi", "ema", "rsi"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case starts from a fresh initial configuration, so changes do not leak between
        // cases. The loop does the work of config(), which accepts only an initializer list and
        // not a stored JSON object.
        Json cfg = CONFIG_INICIAL();
        for (auto it = c.cambios.begin(); it != c.cambios.end(); ++it) cfg[it.key()] = it.value();
        EXPECT_EQ(piezas_validas(cfg), c.esperado);
    }
    // The default on 4h leaves out the six volume families and rango_apertura.
    EXPECT_EQ(piezas_validas(CONFIG_INICIAL()).size(), 46u);
    Json sin = CONFIG_INICIAL();
    sin.erase("piezas");
    EXPECT_THROW(piezas_validas(sin), comun::ErrorClave);
    // tf is read only for an intraday family.
    Json sin_tf = {{"piezas", {"rsi"}}};
    // This configuration has no "tf" at all, yet "rsi" passes. Adding "vwap" makes the lookup
    // necessary and the missing key then throws; "_vol" is set so that a lack of volume cannot
    // decide the matter.
    EXPECT_EQ(piezas_validas(sin_tf), std::vector<std::string>{"rsi"});
    sin_tf["piezas"].push_back("vwap");
    sin_tf["_vol"] = true;
    EXPECT_THROW(piezas_validas(sin_tf), comun::ErrorClave);
}

TEST(FiltroAlAzar, GenesDeCadaClase) {
    // A minute frame is needed here, because the intraday kinds give null on 1h, as the next test
    // shows.
    const Json cfg = config({{"tf", "5m"}});
    for (const auto& fila : FILTROS) {
        // Collects the distinct key sequences of one kind over all seeds. More than one would mean
        // that keys depend on the draw or change places.
        std::set<std::string> formas;
        for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
            Azar g(static_cast<std::uint64_t>(semilla));
            const Json f = filtro_al_azar(fila.clave, g, cfg);
            // A null gene has no keys to inspect, so the test stops here instead of reading on.
            ASSERT_FALSE(f.is_null()) << fila.clave;
            EXPECT_EQ(f["t"], fila.clave);
            revisar_filtro(f);
            std::string llaves;
            for (auto it = f.begin(); it != f.end(); ++it) llaves += it.key() + ",";
            formas.insert(llaves);
        }
        EXPECT_EQ(formas.size(), 1u) << fila.clave;  // keys always in one order
    }
    Azar g(1);
    // The four keys are "t", "n", "lim" and "sobre".
    EXPECT_EQ(filtro_al_azar("rsi_zona", g, cfg).size(), 4u);
    const Json tendencia = filtro_al_azar("tendencia", g, cfg);
    EXPECT_EQ(std::vector<std::string>({"t", "n", "sobre"}),
              std::vector<std::string>({tendencia.begin().key(), std::next(tendencia.begin()).key(),
                                        std::next(tendencia.begin(), 2).key()}));
}

// A kind that does not fit the frame still uses up one chance draw before giving null. Dropping
// that draw would shift all later draws of the same seed.
TEST(FiltroAlAzar, IntradiaFueraDeMinutosDaNuloTrasUnaOportunidad) {
    const Json cfg = config({{"tf", "1h"}});
    for (auto t : {"hora", "sobre_vwap"}) {
        SCOPED_TRACE(t);
        Azar g(3), copia(3);
        EXPECT_TRUE(filtro_al_azar(t, g, cfg).is_null());
        copia.uniforme();
        EXPECT_EQ(siguiente(g), siguiente(copia));
        // The same seed on 5m gives a gene, so the null above comes from the frame and not from
        // the draw.
        Azar h(3);
        EXPECT_FALSE(filtro_al_azar(t, h, config({{"tf", "5m"}})).is_null());
    }
    Azar g(3), copia(3);
    // An unknown kind throws only after the same single draw, so the generator has moved on even
    // though the call failed.
    EXPECT_THROW(filtro_al_azar("nada", g, cfg), comun::ErrorClave);
    copia.uniforme();
    EXPECT_EQ(siguiente(g), siguiente(copia));
}

// The expected bars fit simple rules in n: 200 gives 600 (3n) for "tendencia", 50 gives 155 (3n +
// 5) for "media_sube", 21 gives 105 (5n) for "rsi_zona" and 200 gives 220 (n + 20) for
// "cerca_maximo". An n of zero or null counts as missing and gives the same 34 as a gene without
// n.
TEST(Calienta, PorClase) {
    struct Caso {
        const char* gen;
        std::int64_t esperado;
    };
    const Caso casos[] = {
        {R"({"t": "tendencia", "n": 200})", 600},
        {R"({"t": "media_sube", "n": 50})", 155},
        {R"({"t": "rsi_zona", "n": 21})", 105},
        {R"({"t": "estoc_zona", "n": 9})", 27},
        {R"({"t": "cerca_maximo", "n": 200})", 220},
        {R"({"t": "vela_grande"})", 34},
        {R"({"t": "roc", "n": 0})", 34},
        {R"({"t": "racha", "n": null})", 34},
        {R"({"t": "medias_alineadas"})", 600},
        {R"({"t": "macd_signo"})", 120},
        {R"({"t": "adx", "lim": 20})", 80},
        {R"({"t": "di_dir"})", 60},
        {R"({"t": "supertrend_dir"})", 60},
        {R"({"t": "nube"})", 90},
        {R"({"t": "volatilidad"})", 120},
        {R"({"t": "bb_ancho"})", 120},
        {R"({"t": "atr_sube"})", 50},
        {R"({"t": "mes", "meses": [1, 2, 3]})", 34},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.gen);
        EXPECT_EQ(calienta(comun::leer_json(c.gen)), c.esperado);
    }
    // The kind is required: a gene without "t" throws instead of getting the default of 34.
    EXPECT_THROW(calienta(Json::object()), comun::ErrorClave);
}

// The figures fit warm-up bars times the frame ratio times 1.2, plus 300, with a floor of 1500.
// For 600 bars of 1d on 1h that is 600 * 24 * 1.2 + 300 = 17580. Stocks and ETFs on 1m use fewer
// minutes per hourly bar: a ratio of 390/7 instead of 60 gives 40414 instead of 43500. With
// several filters the largest need counts, not the sum: 4h "adx" needs 684, so 1d "tendencia" sets
// 2028.
TEST(HistoriaNecesaria, TablaDeCalentamiento) {
    struct Caso {
        const char* nombre;
        const char* filtros;
        const char* tf;
        const char* clase;
        std::int64_t esperado;
    };
    const Caso casos[] = {
        {"sin filtros", "[]", "1m", "accion", 1500},
        {"sin marco superior", R"([{"t": "tendencia", "n": 200}])", "1h", "forex", 1500},
        {"24h en 1h, medias en 1d", R"([{"t": "medias_alineadas", "tf": "1d"}])", "1h", "forex", 17580},
        {"24h en 5m, medias en 4h", R"([{"t": "medias_alineadas", "tf": "4h"}])", "5m", "forex", 34860},
        {"bolsa en 1m, tendencia 200 en 5m", R"([{"t": "tendencia", "n": 200, "tf": "5m"}])", "1m", "accion",
         3900},
        {"bolsa en 1m, tendencia 200 en 1h", R"([{"t": "tendencia", "n": 200, "tf": "1h"}])", "1m", "accion",
         40414},
        {"etf usa bolsa", R"([{"t": "tendencia", "n": 200, "tf": "1h"}])", "1m", "etf", 40414},
        {"clase nula es 24h", R"([{"t": "tendencia", "n": 200, "tf": "1h"}])", "1m", "", 43500},
        {"el mayor de varios", R"([{"t": "adx", "tf": "4h"}, {"t": "tendencia", "n": 20, "tf": "1d"}])", "1h",
         "forex", 2028},
        {"tf vacío no cuenta", R"([{"t": "tendencia", "n": 200, "tf": ""}])", "1m", "accion", 1500},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Json x = {{"filtros", comun::leer_json(c.filtros)}};
        EXPECT_EQ(historia_necesaria(x, c.tf, c.clase), c.esperado);
    }
    // Without filters the floor comes back even for "2h", a frame that throws as soon as a filter
    // names it.
    EXPECT_EQ(historia_necesaria(Json::object(), "2h"), 1500);
    EXPECT_THROW(historia_necesaria({{"filtros", {{{"t", "adx"}, {"tf", "2h"}}}}}, "1m"), comun::ErrorClave);
}

// In these cases the gene must come back as it was and the generator must not move. A chance drawn
// before the checks would change all later genomes of a seed.
TEST(ConTf, SinCambioYSinSorteo) {
    struct Caso {
        const char* nombre;
        Json cfg;
        Json f;
    };
    const Caso casos[] = {
        {"multi_tf falso", config({{"tf", "1h"}}), {{"t", "adx"}, {"lim", 20}, {"sobre", true}}},
        {"clase fija en su marco",
         config({{"tf", "1h"}, {"multi_tf", true}}),
         {{"t", "dia"}, {"dias", {0, 1}}}},
        {"1d sin marcos superiores", config({{"tf", "1d"}, {"multi_tf", true}}), {{"t", "adx"}, {"lim", 20}}},
        {"gen nulo", config({{"tf", "1h"}, {"multi_tf", true}}), nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // con_tf works on the gene in place through a reference, so it gets a copy and the table
        // entry stays as the expected value.
        Json f = c.f;
        Azar g(9);
        const auto antes = siguiente(g);
        EXPECT_EQ(con_tf(f, g, c.cfg), c.f);
        EXPECT_EQ(siguiente(g), antes);
    }
}

// The gene needs 600 bars of its own frame. On 5m a 1h filter costs 600 * 12 * 1.2 + 300 = 8940
// bars, under the cap, while 4h costs 34860, so 1h is the only frame left.
TEST(ConTf, MarcoSuperiorDentroDelTope) {
    const Json cfg = config({{"tf", "5m"}, {"multi_tf", true}, {"clase", "forex"}});
    std::map<std::string, int> vistos;
    int sin = 0;
    for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
        Json f = {{"t", "medias_alineadas"}, {"sobre", true}};
        Azar g(static_cast<std::uint64_t>(semilla));
        Json& r = con_tf(f, g, cfg);
        // The returned reference is the argument itself, not a copy, so a caller may use either
        // one.
        EXPECT_EQ(&r, &f);
        if (f.contains("tf")) {
            ++vistos[f["tf"]];
            // "tf" is added as the last key; as key order is part of a gene's form, it must not
            // land elsewhere.
            EXPECT_EQ((--f.end()).key(), "tf");
        } else {
            ++sin;
        }
    }
    // On 5m in the 24h calendar, 4h and 1d would need more than 20000 bars.
    EXPECT_EQ(vistos.size(), 1u);
    // Indexing the map adds a missing key with count 0, so the size has to be checked before this
    // line.
    EXPECT_GT(vistos["1h"], 0);
    EXPECT_GT(sin, 0);

    // Every candidate above the cap: unchanged after one chance.
    const Json largo = {{"t", "roc"}, {"n", 5000}, {"sobre", true}};
    // An n of 5000 on a frame five times larger already spans 25000 bars, above the cap. With no
    // candidate left, the chance is still drawn but no pick follows, which the twin's single draw
    // confirms.
    for (int semilla = 0; semilla < 50; ++semilla) {
        Json f = largo;
        Azar g(static_cast<std::uint64_t>(semilla)), copia(static_cast<std::uint64_t>(semilla));
        con_tf(f, g, config({{"tf", "1m"}, {"multi_tf", true}, {"clase", "cripto"}}));
        EXPECT_EQ(f, largo);
        copia.uniforme();
        EXPECT_EQ(siguiente(g), siguiente(copia));
    }
}

// A market entry is given as null, not as an object. Missing, empty or wholly unknown lists all
// end there, and unknown names are removed before the pick, so they do not dilute the choice.
TEST(EntradaAlAzar, ClasesPermitidas) {
    struct Caso {
        const char* nombre;
        Json entradas;
        std::set<std::string> tipos;  // "" = market
    };
    const Caso casos[] = {
        {"ausente", nullptr, {""}},
        {"vacía", Json::array(), {""}},
        {"desconocida se quita", {"stop", "zzz"}, {"stop"}},
        {"solo desconocidas", {"zzz", 3}, {""}},
        {"las tres", {"mercado", "stop", "limite"}, {"", "stop", "limite"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json cfg = CONFIG_INICIAL();
        // Null in the table stands for a missing key, so the key is removed instead of being set
        // to null.
        if (c.entradas.is_null())
            cfg.erase("entradas");
        else
            cfg["entradas"] = c.entradas;
        std::set<std::string> vistos;
        int mercado = 0;
        for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
            Azar g(static_cast<std::uint64_t>(semilla));
            const Json e = entrada_al_azar(cfg, g);
            if (e.is_null()) {
                vistos.insert("");
                ++mercado;
                continue;
            }
            vistos.insert(e["tipo"]);
            // The record holds just "tipo", "k" and "vence"; k must stay a decimal and the expiry
            // an integer, both from their pick lists.
            EXPECT_EQ(e.size(), 3u);
            EXPECT_TRUE(e["k"].is_number_float());
            EXPECT_TRUE(std::count(DIST_ENTRADA.begin(), DIST_ENTRADA.end(), num(e["k"])));
            EXPECT_TRUE(e["vence"].is_number_integer());
            EXPECT_TRUE(
                std::count(VENCE_ENTRADA.begin(), VENCE_ENTRADA.end(), e["vence"].get<std::int64_t>()));
        }
        EXPECT_EQ(vistos, c.tipos);
        // With three kinds allowed, about a third of the 400 draws should be market, near 133. The
        // limits of 80 and 200 catch a skewed pick without tying the test to one exact count.
        if (c.tipos.size() == 3) {
            EXPECT_GT(mercado, SEMILLAS / 5);
            EXPECT_LT(mercado, SEMILLAS / 2);
        }
    }
}

// The two flags of a case say whether at least one seed may give a breakeven or a session close.
// They are compared for equality, so false means that none of the seeds gave one.
TEST(SalidaAlAzar, ReglasDeLosGenesDeSalida) {
    struct Caso {
        const char* nombre;
        Json cambios;
        std::set<std::string> salidas;
        bool con_be;
        bool con_sesion;
    };
    const Caso casos[] = {
        {"defecto en 4h", Json::object(), {"fija", "arrastre", "contraria"}, true, false},
        {"arrastre con breakeven", {{"salidas", {"arrastre"}}}, {"arrastre"}, false, false},
        {"sin breakeven", {{"breakeven", false}}, {"fija", "arrastre", "contraria"}, false, false},
        {"15m cierra a veces", {{"tf", "15m"}}, {"fija", "arrastre", "contraria"}, true, true},
        {"15m sin cierre",
         {{"tf", "15m"}, {"cierre_sesion", false}},
         {"fija", "arrastre", "contraria"},
         true,
         false},
        // Unknown exit kinds are never drawn; nothing left falls back to "fija".
        {"vacía", {{"salidas", Json::array()}}, {"fija"}, true, false},
        {"nula", {{"salidas", nullptr}}, {"fija"}, true, false},
        {"desconocidas", {{"salidas", {"zzz", 1}}}, {"fija"}, true, false},
        {"mezcla", {{"salidas", {"zzz", "contraria"}}}, {"contraria"}, true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Json cfg = CONFIG_INICIAL();
        for (auto it = c.cambios.begin(); it != c.cambios.end(); ++it) cfg[it.key()] = it.value();
        std::set<std::string> salidas;
        bool algun_be = false, alguna_sesion = false;
        for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
            Azar g(static_cast<std::uint64_t>(semilla));
            const Json s = salida_al_azar(cfg, g);
            // These four keys must come first and in this order. The ASSERT guards the reads
            // below, which rely on the keys being there.
            ASSERT_EQ(comun::escribir_json(
                          Json::array({s.begin().key(), std::next(s.begin()).key(),
                                       std::next(s.begin(), 2).key(), std::next(s.begin(), 3).key()})),
                      R"(["salida", "tp", "be", "sesion"])");
            const std::string salida = s["salida"];
            salidas.insert(salida);
            // Only a fixed exit has a target, and that target is a decimal only at 1.5. The other
            // exits store the integer 0; the kind is checked apart because 0 and 0.0 compare
            // equal.
            if (salida == "fija") {
                EXPECT_NE(num(s["tp"]), 0);
                EXPECT_EQ(s["tp"].is_number_float(), num(s["tp"]) == 1.5);
            } else {
                EXPECT_EQ(s["tp"], Json(0));
                EXPECT_TRUE(s["tp"].is_number_integer());
            }
            // A trailing exit excludes breakeven, whatever the configuration says.
            if (salida == "arrastre") {
                EXPECT_EQ(s["be"], Json(0));
            }
            EXPECT_EQ(s["be"].is_number_float(), num(s["be"]) == 1.5);
            algun_be |= num(s["be"]) != 0;
            EXPECT_TRUE(s["sesion"].is_boolean());
            alguna_sesion |= s["sesion"].get<bool>();
        }
        EXPECT_EQ(salidas, c.salidas);
        EXPECT_EQ(algun_be, c.con_be);
        EXPECT_EQ(alguna_sesion, c.con_sesion);
    }
    // On 1h no chance is drawn for the session close.
    Json cfg = config({{"tf", "1h"}, {"salidas", {"contraria"}}, {"breakeven", false}});
    Azar g(4);
    const auto antes = siguiente(g);
    Azar h(4);
    salida_al_azar(cfg, h);
    // A pick from a list of one still advances the generator. If 1h also drew a chance for the
    // session close, h would be one step further than g.
    g.indice(1);
    EXPECT_EQ(siguiente(h), siguiente(g));
    EXPECT_NE(siguiente(h), antes);
}

// A whole genome as the random construction makes it under cfg.
void revisar_genoma(const Json& x, const Json& cfg) {
    SCOPED_TRACE(comun::escribir_json(x));
    std::vector<std::string> llaves;
    for (auto it = x.begin(); it != x.end(); ++it) llaves.push_back(it.key());
    // The key order is fixed, and "entrada" comes last and only when the entry is not a market
    // one. Code that rebuilds a genome has to keep this order.
    std::vector<std::string> orden = {"fam",    "p",  "filtros", "stop",  "barras",
                                      "salida", "tp", "be",      "sesion"};
    if (x.contains("entrada")) orden.push_back("entrada");
    EXPECT_EQ(llaves, orden);
    const auto piezas = piezas_validas(cfg);
    EXPECT_TRUE(std::count(piezas.begin(), piezas.end(), x["fam"].get<std::string>()));
    revisar_p(x["fam"], x["p"]);
    revisar_stop_barras(x);
    EXPECT_LE(x["filtros"].size(), cfg["max_filtros"].get<std::size_t>());
    std::set<std::string> tipos;
    for (const auto& f : x["filtros"]) {
        revisar_filtro(f);
        const std::string t = f["t"];
        // insert reports false in second when the kind is already there, so each kind of filter
        // may occur once per genome, even on different frames.
        EXPECT_TRUE(tipos.insert(t).second) << "repeated " << t;
        EXPECT_TRUE(std::count(cfg["filtros"].begin(), cfg["filtros"].end(), Json(t)));
        // Without volume data no volume filter may appear; a missing "_vol" counts as false.
        EXPECT_FALSE(es_vol_filtro(t) && !comun::verdad(comun::valor_o(cfg, "_vol", false)));
        // A filter may carry its own frame only if the option is on, its kind is not tied to the
        // base frame, and the frame is among the higher ones of the base.
        if (f.contains("tf")) {
            EXPECT_TRUE(cfg["multi_tf"].get<bool>());
            EXPECT_FALSE(es_sin_tf(t));
            const auto sup = tf_sup(cfg["tf"].get<std::string>());
            EXPECT_TRUE(std::count(sup.begin(), sup.end(), f["tf"].get<std::string>()));
        }
    }
    // The cap is checked on the finished genome, because the history it needs is set by its most
    // demanding filter.
    EXPECT_LE(historia_necesaria(x, cfg["tf"].get<std::string>(), cfg["clase"].get<std::string>()),
              TOPE_HISTORIA);
}

TEST(AlAzar, GenomasValidosBajoVariasConfiguraciones) {
    const Json configs[] = {
        CONFIG_INICIAL(),
        config({{"tf", "15m"},
                {"_vol", true},
                {"multi_tf", true},
                {"max_filtros", 4},
                {"entradas", {"mercado", "stop", "limite"}},
                {"filtros", CONFIG_INICIAL()["piezas"]}}),
        config({{"tf", "1m"}, {"multi_tf", true}, {"max_filtros", 4}, {"clase", "forex"}}),
        config({{"tf", "1h"},
                {"multi_tf", true},
                {"max_filtros", 3},
                {"filtros", {"hora", "tendencia", "dia"}}}),
    };
    // Takes over the second configuration and replaces its "filtros", which held signal names,
    // with every kind in the filter table. The loop below runs this one in place of configs[1].
    Json con_todo = configs[1];
    con_todo["filtros"] = Json::array();
    for (const auto& f : FILTROS) con_todo["filtros"].push_back(std::string(f.clave));
    int con_tf_vistos = 0, con_entrada = 0;
    for (const Json& cfg : {configs[0], con_todo, configs[2], configs[3]}) {
        const Json copia = cfg;
        for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
            Azar g(static_cast<std::uint64_t>(semilla)), otra(static_cast<std::uint64_t>(semilla));
            const Json x = al_azar(cfg, g);
            revisar_genoma(x, cfg);
            EXPECT_EQ(x, al_azar(cfg, otra));  // same seed, same genome
            for (const auto& f : x["filtros"]) con_tf_vistos += f.contains("tf");
            con_entrada += x.contains("entrada");
        }
        // Drawing must not write to the configuration, since one object serves all seeds.
        EXPECT_EQ(cfg, copia);
    }
    // Without these two checks the rules for higher frames and for pending entries could pass
    // without ever being exercised.
    EXPECT_GT(con_tf_vistos, 0);
    EXPECT_GT(con_entrada, 0);
}

TEST(AlAzar, CuentaDeFiltros) {
    // max_filtros 2 with five kinds: 0, 1 or 2 about a third each; one kind caps at one.
    std::map<std::size_t, int> cuentas;
    const Json cinco = config({{"filtros", {"adx", "roc", "nube", "racha", "dia"}}});
    const Json uno = config({{"filtros", {"adx"}}});
    const Json ninguno = config({{"filtros", Json::array()}});
    for (int semilla = 0; semilla < 900; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla));
        // The three calls share one generator, so the second and third start where the one before
        // stopped. Adding or moving a call changes the counts below.
        ++cuentas[al_azar(cinco, g)["filtros"].size()];
        EXPECT_LE(al_azar(uno, g)["filtros"].size(), 1u);
        EXPECT_TRUE(al_azar(ninguno, g)["filtros"].empty());
    }
    // Exactly the counts 0, 1 and 2 must occur. With 900 seeds each is expected about 300 times,
    // and 240 to 360 is accepted.
    ASSERT_EQ(cuentas.size(), 3u);
    for (const auto& [n, veces] : cuentas) EXPECT_NEAR(veces, 300, 60) << n;

    Json sin = CONFIG_INICIAL();
    sin.erase("max_filtros");
    Azar g(1);
    // A missing limit and a negative one fail differently: a key error for the first, a value
    // error for the second.
    EXPECT_THROW(al_azar(sin, g), comun::ErrorClave);
    EXPECT_THROW(al_azar(config({{"max_filtros", -1}}), g), comun::ErrorValor);
}

// The fixed part is laid over a genome that has been drawn in full, so it costs and saves no
// draws. Skipping the draws for the fixed keys would change the filters, stop and exit of the same
// seed.
TEST(AlAzar, FijaSeImponeSinCambiarLosSorteos) {
    const Json base = config({{"tf", "15m"}, {"entradas", {"mercado", "stop"}}, {"max_filtros", 3}});
    Json con_fija = base;
    // Keys that exist are overwritten in place, so "fam" stays first, and a new key goes to the
    // end.
    con_fija["fija"] = {{"fam", "rsi"}, {"p", {14, 30}}, {"nuevo", 1}};
    for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla)), h(static_cast<std::uint64_t>(semilla));
        const Json libre = al_azar(base, g);
        const Json x = al_azar(con_fija, h);
        EXPECT_EQ(x["fam"], "rsi");
        EXPECT_EQ(comun::escribir_json(x["p"]), "[14, 30]");
        EXPECT_EQ(x.begin().key(), "fam");
        EXPECT_EQ((--x.end()).key(), "nuevo");
        // Undoes the three fixed changes. What remains must equal the free genome of the same
        // seed, and both generators must stand at the same point.
        Json resto = x;
        resto.erase("nuevo");
        resto["fam"] = libre["fam"];
        resto["p"] = libre["p"];
        EXPECT_EQ(resto, libre);
        EXPECT_EQ(siguiente(g), siguiente(h));
    }
    // The fixed part must be an object; an array is refused with the generator's own error type.
    Json mala = base;
    mala["fija"] = Json::array({1});
    Azar g(1);
    EXPECT_THROW(al_azar(mala, g), ErrorGenerador);
}

// Which top-level parts of a genome differ.
std::set<std::string> partes_cambiadas(const Json& a, const Json& b) {
    std::set<std::string> out;
    for (auto k : {"fam", "p", "filtros", "stop", "barras", "salida", "tp", "be", "sesion", "entrada"}) {
        // A missing part counts as null, so an entry that appears or disappears is a change. The
        // text is compared as well because a stop going from 2 to 2.0 is equal by value.
        if (comun::valor_o(a, k, nullptr) != comun::valor_o(b, k, nullptr) ||
            comun::escribir_json(comun::valor_o(a, k, nullptr)) !=
                comun::escribir_json(comun::valor_o(b, k, nullptr)))
            out.insert(k);
    }
    return out;
}

void revisar_mutacion(const Json& x, const Json& y, const Json& cfg) {
    SCOPED_TRACE(comun::escribir_json(x) + " -> " + comun::escribir_json(y));
    const auto cambios = partes_cambiadas(x, y);
    const std::vector<std::set<std::string>> permitidos = {
        {"p"}, {"fam", "p"}, {"filtros"}, {"salida", "tp", "be", "sesion"}, {"stop", "barras"}, {"entrada"}};
    // The changes need only be a subset of one group, since a redraw can give the old value again;
    // no change at all passes too. std::includes needs sorted ranges, which std::set provides.
    EXPECT_TRUE(std::any_of(permitidos.begin(), permitidos.end(), [&](const auto& grupo) {
        return std::includes(grupo.begin(), grupo.end(), cambios.begin(), cambios.end());
    }));
    revisar_stop_barras(y);
    // A parent may hold more filters than this configuration allows. The child may keep that many
    // but not exceed the larger of the two numbers.
    EXPECT_LE(y["filtros"].size(), std::max(x["filtros"].size(), cfg["max_filtros"].get<std::size_t>()));
    const std::string fam = y["fam"];
    const Senal* s = senal(fam);
    // After a change of family the parameters are a new draw and not a step, so the checks below
    // do not apply.
    if (cambios.count("fam") || !s) return;
    // A parameter step: kinds kept, inside the widened bounds, family rules hold.
    const auto r = s->rangos();
    if (r.empty()) {
        EXPECT_EQ(y["p"], x["p"]);
        return;
    }
    ASSERT_EQ(y["p"].size(), r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        const Json& v = y["p"][i];
        EXPECT_EQ(v.is_number_float(), r[i].decimal);
        EXPECT_GE(num(v), r[i].bajo);
        if (r[i].decimal) {
            EXPECT_TRUE(una_decimal(num(v)));
        }
        // A step may pass the table's top by half when that top is above 3: 60 allows 90 and 3.5
        // allows 5.25. A top of 3 or less stays as it is.
        const double tope = r[i].alto > 3 ? r[i].alto * 1.5 : r[i].alto;
        // In these three families the later periods can be pushed up to keep their distance from
        // the earlier ones, so the widened top does not bind them.
        if (fam != "ema" && fam != "macd" && fam != "medias_triple") {
            EXPECT_LE(num(v), tope);
        }
    }
    if (fam == "ema" || fam == "macd") {
        EXPECT_GT(num(y["p"][1]), num(y["p"][0]));
    }
    // The three periods keep gaps of at least 3 and then 5, so that a step in one cannot make them
    // meet or cross.
    if (fam == "medias_triple") {
        EXPECT_GE(num(y["p"][1]), num(y["p"][0]) + 3);
        EXPECT_GE(num(y["p"][2]), num(y["p"][1]) + 5);
    }
}

TEST(Mutar, UnaParteCambiaYLaEntradaQuedaIntacta) {
    const Json configs[] = {
        CONFIG_INICIAL(),
        config({{"tf", "5m"},
                {"entradas", {"stop", "limite"}},
                {"multi_tf", true},
                {"_vol", true},
                {"max_filtros", 3}}),
        config({{"piezas", {"boll", "ema", "macd", "medias_triple", "envolvente", "fib_rebote"}}}),
    };
    std::set<std::string> vistas;
    for (const Json& cfg : configs) {
        const Json cfg_copia = cfg;
        for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
            Azar g(static_cast<std::uint64_t>(semilla));
            const Json x = al_azar(cfg, g);
            const Json copia = x;
            // The text is kept beside the copy because it also shows a change of number kind or
            // key order, which comparing values may miss.
            const std::string texto = comun::escribir_json(x);
            Json y = mutar(x, cfg, g);
            EXPECT_EQ(comun::escribir_json(x), texto);
            revisar_mutacion(x, y, cfg);
            // Gathers the parts that changed over all seeds and configurations. The check after
            // the loop then shows that the branches of the mutation are really reached.
            for (const auto& k : partes_cambiadas(x, y)) vistas.insert(k);
            // The child owns its records.
            y["p"].push_back(99);
            if (!y["filtros"].empty()) y["filtros"][0]["t"] = "x";
            EXPECT_EQ(x, copia);
        }
        EXPECT_EQ(cfg, cfg_copia);
    }
    for (auto k : {"fam", "p", "filtros", "stop", "barras", "salida", "entrada"})
        EXPECT_TRUE(vistas.count(k)) << k;
}

// With a fixed part in the configuration, family, parameters and filters stay frozen through five
// mutations in a row. Chaining them would reveal a drift that a single step might hide.
TEST(Mutar, ConFijaSoloSalidasStopYEntrada) {
    Json cfg = config({{"entradas", {"mercado", "stop"}}, {"max_filtros", 3}});
    cfg["fija"] = {{"fam", "boll"}, {"p", {20, 2.0}}};
    std::set<std::string> vistas;
    for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla));
        Json x = al_azar(cfg, g);
        for (int paso = 0; paso < 5; ++paso) {
            const Json y = mutar(x, cfg, g);
            EXPECT_EQ(y["fam"], "boll");
            EXPECT_EQ(comun::escribir_json(y["p"]), "[20, 2.0]");
            EXPECT_EQ(y["filtros"], x["filtros"]);
            for (const auto& k : partes_cambiadas(x, y)) vistas.insert(k);
            x = y;
        }
    }
    EXPECT_TRUE(vistas.count("stop"));
    EXPECT_TRUE(vistas.count("salida") || vistas.count("tp"));
    EXPECT_TRUE(vistas.count("entrada"));
}

TEST(Mutar, PasoDeParametro) {
    // Cases of a single parameter step, found by seed: each must come out for some seed.
    // A new signal is always "rsi" here, so a kept family means a parameter step.
    const Json todas = config({{"piezas", {"rsi"}}});
    bool ema_34_39 = false, triple_21_24_61 = false;
    std::set<std::int64_t> rapida;
    for (int semilla = 0; semilla < 3000; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla));
        // The slow period is only 2 above the fast one, so a step of the fast period can break the
        // rule. When 30 moves to 34, the untouched 32 lies below it and is lifted to 34 + 5 = 39.
        const Json ema = {{"fam", "ema"}, {"p", {30, 32}}, {"filtros", Json::array()},
                          {"stop", 2},    {"barras", 24},  {"salida", "fija"},
                          {"tp", 2},      {"be", 0},       {"sesion", false}};
        const Json y = mutar(ema, todas, g);
        if (y["fam"] == "ema" && y["p"][0] == 34) {
            EXPECT_EQ(comun::escribir_json(y["p"]), "[34, 39]");
            ema_34_39 = true;
        }
        Azar h(static_cast<std::uint64_t>(semilla));
        Json triple = ema;
        triple["fam"] = "medias_triple";
        // Here a step of the first period from 20 to 21 leaves the second too close, so it moves
        // to 21 + 3 = 24. The third, 61, is already more than 5 above and stays.
        triple["p"] = {20, 21, 61};
        const Json z = mutar(triple, todas, h);
        triple_21_24_61 |= comun::escribir_json(z["p"]) == "[21, 24, 61]";

        // Integer range (5, 60) from 20: 16 .. 25.
        Azar k(static_cast<std::uint64_t>(semilla));
        Json veinte = ema;
        // A slow period of 200 is far enough away that the gap rule does not interfere, so the
        // fast period shows the bare step. Its limits fit 20 * 0.8 = 16 and 20 * 1.25 = 25.
        veinte["p"] = {20, 200};
        const Json w = mutar(veinte, todas, k);
        if (w["fam"] == "ema" && w["p"][0] != 20) rapida.insert(w["p"][0].get<std::int64_t>());
    }
    EXPECT_TRUE(ema_34_39);
    EXPECT_TRUE(triple_21_24_61);
    ASSERT_FALSE(rapida.empty());
    EXPECT_GE(*rapida.begin(), 16);
    EXPECT_LE(*rapida.rbegin(), 25);

    // Decimal width 2.0 in (1.5, 3.5): 1.6 .. 2.5, one decimal, always decimal.
    const Json solo_boll = config({{"piezas", {"rsi"}}});
    std::set<double> anchos;
    for (int semilla = 0; semilla < 3000; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla));
        const Json boll = {{"fam", "boll"}, {"p", {20, 2.0}}, {"filtros", Json::array()},
                           {"stop", 2},     {"barras", 24},   {"salida", "fija"},
                           {"tp", 2}};
        const Json y = mutar(boll, solo_boll, g);
        // Keeps only the rounds where the width moved: same family, same period of 20 and yet
        // different parameters. The limits checked below fit 2.0 * 0.8 = 1.6 and 2.0 * 1.25 = 2.5.
        if (y["fam"] != "boll" || y["p"][0] != 20 || y["p"] == boll["p"]) continue;
        if (!y["p"][1].is_number_float()) {
            ADD_FAILURE() << y["p"];
        }
        anchos.insert(num(y["p"][1]));
    }
    ASSERT_FALSE(anchos.empty());
    EXPECT_GE(*anchos.begin(), 1.6);
    EXPECT_LE(*anchos.rbegin(), 2.5);
    for (double a : anchos) EXPECT_TRUE(una_decimal(a)) << a;

    // A family without ranges gets a new signal when "p" is picked.
    const Json vela = {
        {"fam", "envolvente"}, {"p", {0}}, {"filtros", Json::array()}, {"stop", 2}, {"barras", 24},
        {"salida", "fija"},    {"tp", 2}};
    // There is nothing to step in a parameter list of [0], so the family either becomes "rsi" or
    // keeps the list unchanged.
    for (int semilla = 0; semilla < 200; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla));
        const Json y = mutar(vela, config({{"piezas", {"rsi"}}}), g);
        if (y["fam"] != "envolvente") {
            EXPECT_EQ(y["fam"], "rsi");
        }
        if (y["fam"] == "envolvente") {
            EXPECT_EQ(y["p"], vela["p"]);
        }
    }
}

TEST(Mutar, RamaDeFiltros) {
    // A full list stays full or is replaced; max_filtros 0 always leaves none.
    const Json dos = config({{"filtros", {"adx", "roc", "nube"}}});
    const Json cero = config({{"max_filtros", 0}});
    for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla)), h(static_cast<std::uint64_t>(semilla));
        Json x = al_azar(dos, g);
        x["filtros"] = {{{"t", "dia"}, {"dias", {0, 1}}}, {{"t", "mes"}, {"meses", {1, 2, 3}}}};
        const Json y = mutar(x, dos, g);
        if (y["filtros"] != x["filtros"]) {
            for (const auto& f : y["filtros"]) EXPECT_NE(f["t"], "dia");
        }
        const Json z = mutar(x, cero, h);
        // Mutation may pick another part and leave the two filters alone, even with a limit of 0.
        // The list must be empty only when the filter branch was the one taken.
        if (partes_cambiadas(x, z).count("filtros")) {
            EXPECT_TRUE(z["filtros"].empty());
        }
    }
    Azar g(1);
    Json sin_fam = al_azar(CONFIG_INICIAL(), g);
    sin_fam.erase("fam");
    EXPECT_THROW(mutar(sin_fam, CONFIG_INICIAL(), g), comun::ErrorClave);
}

// The child takes family and parameters from the first parent, and exit, stop, target, breakeven
// and session from the second. Filters, bars and entry can come from either one.
TEST(Cruzar, HijoDeDosPadres) {
    const Json cfg = config({{"tf", "15m"}, {"entradas", {"stop", "limite"}}, {"max_filtros", 3}});
    std::set<std::string> origen_filtros, origen_barras, origen_entrada;
    for (int semilla = 0; semilla < SEMILLAS; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla));
        const Json a = al_azar(cfg, g);
        Json b = al_azar(cfg, g);
        b["barras"] = 7;  // tells the parents apart
        b["filtros"] = {{{"t", "nube"}, {"sobre", true}}};
        // The configuration offers no market entry, so both parents start with one. Removing it
        // from b for odd seeds makes a child without an entry possible.
        if (semilla % 2) b.erase("entrada");
        const Json ca = a, cb = b;
        Json c = cruzar(a, b, g);
        EXPECT_EQ(a, ca);
        EXPECT_EQ(b, cb);
        std::vector<std::string> llaves;
        for (auto it = c.begin(); it != c.end(); ++it) llaves.push_back(it.key());
        // A crossed genome has its own key order, different from a drawn one: "salida" comes
        // before "stop", and "barras" after "tp".
        std::vector<std::string> orden = {"fam", "p",      "filtros", "salida", "stop",
                                          "tp",  "barras", "be",      "sesion"};
        if (c.contains("entrada")) orden.push_back("entrada");
        EXPECT_EQ(llaves, orden);
        EXPECT_EQ(c["fam"], a["fam"]);
        EXPECT_EQ(c["p"], a["p"]);
        for (auto k : {"salida", "stop", "tp", "be", "sesion"})
            EXPECT_EQ(comun::escribir_json(c[k]), comun::escribir_json(b[k]));
        // Filters equal to those of b count as b, even if a had the same ones. Over all seeds both
        // parents must turn up as the source.
        origen_filtros.insert(c["filtros"] == b["filtros"] ? "b" : "a");
        EXPECT_TRUE(c["filtros"] == a["filtros"] || c["filtros"] == b["filtros"]);
        origen_barras.insert(c["barras"] == 7 ? "b" : "a");
        if (c.contains("entrada")) {
            origen_entrada.insert(c["entrada"] == a["entrada"] ? "a" : "b");
        } else {
            origen_entrada.insert("ninguna");
        }
        // Changes the child's lists after the fact; if they were shared with a parent, the
        // comparisons below would fail.
        c["p"].push_back(1);
        c["filtros"].push_back(1);
        EXPECT_EQ(a, ca);
        EXPECT_EQ(b, cb);
    }
    EXPECT_EQ(origen_filtros.size(), 2u);
    EXPECT_EQ(origen_barras.size(), 2u);
    // All three outcomes must occur: the entry of a, the entry of b, and none at all, which here
    // only a b without an entry can give.
    EXPECT_EQ(origen_entrada.size(), 3u);

    // Parents without be and sesion: 0 and false.
    const Json p = {{"fam", "rsi"},     {"p", {14, 20}}, {"filtros", Json::array()},
                    {"salida", "fija"}, {"stop", 1.5},   {"tp", 2},
                    {"barras", 24}};
    Azar g(2);
    const Json c = cruzar(p, p, g);
    // The text comparison requires the integer 0, where a value comparison would also accept 0.0.
    EXPECT_EQ(comun::escribir_json(c["be"]), "0");
    EXPECT_EQ(c["sesion"], false);
    EXPECT_FALSE(c.contains("entrada"));
}

TEST(Cruzar, OrdenDeSorteos) {
    // Filter chance, barras pick, entry chance, in that order.
    const Json a = {{"fam", "rsi"}, {"p", {14, 20}}, {"filtros", {1}}, {"salida", "fija"},
                    {"stop", 1},    {"tp", 2},       {"barras", 6},    {"entrada", {{"tipo", "stop"}}}};
    Json b = a;
    b["filtros"] = {2};
    b["barras"] = 12;
    b.erase("entrada");
    for (int semilla = 0; semilla < 100; ++semilla) {
        Azar g(static_cast<std::uint64_t>(semilla)), r(static_cast<std::uint64_t>(semilla));
        const Json c = cruzar(a, b, g);
        // The sense of the chances differs: below 0.5 takes the filters of b, but below 0.5 on the
        // last draw takes the entry of a. That draw is made even though b has no entry.
        const bool filtros_b = r.uniforme() < 0.5;
        const bool barras_b = r.indice(2) == 1;
        const bool entrada_a = r.uniforme() < 0.5;
        EXPECT_EQ(c["filtros"], filtros_b ? b["filtros"] : a["filtros"]);
        EXPECT_EQ(c["barras"], barras_b ? 12 : 6);
        EXPECT_EQ(c.contains("entrada"), entrada_a);
        // Equal next values show that crossing used these three draws and no more.
        EXPECT_EQ(siguiente(g), siguiente(r));
    }
}

TEST(Genoma, SemillaDorada) {
    // A change here changes every stored run that a seed should reproduce.
    const Json cfg = config({{"tf", "15m"},
                             {"multi_tf", true},
                             {"entradas", {"mercado", "stop", "limite"}},
                             {"_vol", true},
                             {"max_filtros", 3}});
    Azar g(20260101);
    const Json x = al_azar(cfg, g);
    const Json y = mutar(x, cfg, g);
    // The second parent is drawn in full before crossing starts to use the same generator, so the
    // order of draws is fixed: x, its mutation, the other parent, then the crossing.
    const Json z = cruzar(x, al_azar(cfg, g), g);
    Azar otra(20260101);
    EXPECT_EQ(clave(x), clave(al_azar(cfg, otra)));
    // The text lists family, parameters, filters, exit, stop, target, bars, breakeven, session and
    // entry. Keys inside a gene appear in alphabetical order here, though the gene itself starts
    // with "t", so the key does not depend on the order of insertion.
    EXPECT_EQ(clave(x),
              R"(["ultosc", [38], ["{\"k\": 1, \"sobre\": true, \"t\": \"volumen_alto\"}", "{\"lim\": -50, )"
              R"(\"n\": 30, \"sobre\": false, \"t\": \"cci_zona\", \"tf\": \"1h\"}", "{\"sobre\": false, )"
              R"(\"t\": \"vela_grande\"}"], "contraria", 1.5, 0, 24, 0, false, "{\"k\": 0.25, )"
              R"(\"tipo\": \"limite\", \"vence\": 2}"])");
    // Only the family and its parameters differ from x, from "ultosc" with 38 to "rango_apertura"
    // with 26, which is one allowed group of changes.
    EXPECT_EQ(clave(y),
              R"(["rango_apertura", [26], ["{\"k\": 1, \"sobre\": true, \"t\": \"volumen_alto\"}", )"
              R"("{\"lim\": -50, \"n\": 30, \"sobre\": false, \"t\": \"cci_zona\", \"tf\": \"1h\"}", )"
              R"("{\"sobre\": false, \"t\": \"vela_grande\"}"], "contraria", 1.5, 0, 24, 0, false, )"
              R"("{\"k\": 0.25, \"tipo\": \"limite\", \"vence\": 2}"])");
    // Family, parameters and filters match x, while the fixed exit with stop 2, target 1 and
    // breakeven 1 comes from the other parent.
    EXPECT_EQ(clave(z),
              R"(["ultosc", [38], ["{\"k\": 1, \"sobre\": true, \"t\": \"volumen_alto\"}", "{\"lim\": -50, )"
              R"(\"n\": 30, \"sobre\": false, \"t\": \"cci_zona\", \"tf\": \"1h\"}", "{\"sobre\": false, )"
              R"(\"t\": \"vela_grande\"}"], "fija", 2, 1, 24, 1, false, "{\"k\": 0.25, )"
              R"(\"tipo\": \"limite\", \"vence\": 2}"])");
}

}  // namespace
