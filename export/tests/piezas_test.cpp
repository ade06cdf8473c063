// Every code piece against its expected text in tests/datos/piezas.txt, which is kept apart
// from the code: the pieces are the contract between the export and the MQL5 library.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/archivos.hpp"
#include "export/filtros.hpp"
#include "export/literales.hpp"
#include "export/senales.hpp"
#include "generator/genoma/catalogo.hpp"

namespace {

using comun::Json;

// A text of the data file: quoted parts (\n a line break) and tokens, in order.
struct Parte {
    // True for quoted text, which is copied as it stands; false for a bare word, the name of a
    // token to replace.
    bool literal;
    std::string texto;
};
using Texto = std::vector<Parte>;

// Blanks outside quotes only separate: "a(" I0 ")" gives the literal a(, the token I0 and the
// literal ). A quote cannot be escaped inside a literal, which is why the pieces write one through
// the token Q.
Texto leer_texto(const std::string& s) {
    Texto r;
    std::size_t k = 0;
    while (k < s.size()) {
        if (s[k] == ' ') {
            ++k;
        } else if (s[k] == '"') {
            const std::size_t fin = s.find('"', k + 1);
            if (fin == std::string::npos) throw std::runtime_error("comilla sin cerrar: " + s);
            std::string t;
            for (std::size_t j = k + 1; j < fin; ++j) {
                // Only \n becomes a line break; a backslash before another character is kept. The
                // check against fin keeps the look-ahead inside the quotes.
                if (s[j] == '\\' && j + 1 < fin && s[j + 1] == 'n') {
                    t += '\n';
                    ++j;
                } else {
                    t += s[j];
                }
            }
            r.push_back({true, t});
            k = fin + 1;
        } else {
            // A token runs to the next blank, so the data file needs a blank between a token and a
            // quote that follows it, or the quote would join the token's name.
            std::size_t fin = k;
            while (fin < s.size() && s[fin] != ' ') ++fin;
            r.push_back({false, s.substr(k, fin - k)});
            k = fin;
        }
    }
    return r;
}

// Kept apart from forjador::rellenar, so the expected text is not assembled by the function that
// the export itself uses.
std::string rellenar(const Texto& t, const std::function<std::string(const std::string&)>& ficha) {
    std::string r;
    for (const auto& p : t) r += p.literal ? p.texto : ficha(p.texto);
    return r;
}

// For texts that must be fixed, such as the prefix: a token in one throws instead of slipping into
// the expected text.
std::string sin_fichas(const Texto& t) {
    return rellenar(t, [](const std::string& f) -> std::string { throw std::runtime_error("ficha " + f); });
}

// The data file: for each entry its key words (e.g. "senal kama", "filtro roc si") and the rest.
struct Datos {
    std::map<std::string, std::string> entradas;
    // senales gathers the families of the senal, fib_final and velas lines, so a test that wants
    // one kind has to sort them out.
    std::vector<std::string> senales, filtros, fib;
    // The order matters: the position of a pair is the parameter that selects it in a patron
    // signal.
    std::vector<std::pair<std::string, std::string>> patrones;
    std::map<std::string, std::pair<std::string, std::string>> velas;

    // Throws with the missing key, so a gap in the data file is not taken for an empty text.
    const std::string& at(const std::string& clave) const {
        auto it = entradas.find(clave);
        if (it == entradas.end()) throw std::runtime_error("falta " + clave);
        return it->second;
    }
    Texto texto(const std::string& clave) const { return leer_texto(at(clave)); }
};

// The first word of a line decides how many more words belong to the key; what remains is stored
// raw and is only split into parts when a test asks for it.
Datos datos() {
    const auto bytes = comun::leer_texto(std::filesystem::path(ORVANTA_DATOS_EXPORT) / "piezas.txt");
    if (!bytes) throw std::runtime_error("no se puede leer piezas.txt");
    Datos d;
    std::istringstream in(*bytes);
    std::string linea;
    // Takes the first word off resto and returns it. Without a blank left, the whole text is the
    // word and resto becomes empty, which ends the while loops below. Two blanks in a row would
    // yield an empty word.
    const auto palabra = [](std::string& resto) {
        const std::size_t sp = resto.find(' ');
        std::string p = resto.substr(0, sp);
        resto = sp == std::string::npos ? "" : resto.substr(sp + 1);
        return p;
    };
    while (std::getline(in, linea)) {
        if (linea.empty() || linea[0] == '#') continue;
        std::string resto = linea;
        const std::string tipo = palabra(resto);
        if (tipo == "senal" || tipo == "fib_final") {
            const std::string fam = palabra(resto);
            // The kind stays in the key, so a test can tell from fib_final that the family's piece
            // starts with the shared head.
            d.entradas[tipo + " " + fam] = resto;
            d.senales.push_back(fam);
        } else if (tipo == "filtro") {
            // Declarators in one statement are evaluated left to right, so t gets the first word
            // and que the second. As two arguments of one call, their order would not be
            // guaranteed.
            const std::string t = palabra(resto), que = palabra(resto);
            d.entradas["filtro " + t + " " + que] = resto;
            // Only the pre line adds the type, so its other lines do not list it again. A filter
            // with an empty prelude still needs that line.
            if (que == "pre") d.filtros.push_back(t);
        } else if (tipo == "velas") {
            const std::string fam = palabra(resto), alcista = palabra(resto), bajista = palabra(resto);
            d.velas[fam] = {alcista, bajista};
            d.senales.push_back(fam);
        } else if (tipo == "patrones") {
            while (!resto.empty()) {
                const std::string a = palabra(resto), b = palabra(resto);
                d.patrones.emplace_back(a, b);
            }
        } else if (tipo == "fib_niveles") {
            while (!resto.empty()) d.fib.push_back(palabra(resto));
        } else {
            // Texts with a one-word key, such as prefijo, vela or sentencia. A misspelt kind also
            // lands here and shows up later, when at does not find the expected key.
            d.entradas[tipo] = resto;
        }
    }
    return d;
}

// A list that is too short reads as 0. The zero is static because a reference to it is returned.
const Json& param(const Json& p, std::size_t k) {
    static const Json cero = 0;
    return p.size() > k ? p[k] : cero;
}

// The signal token values for parameters p.
std::string ficha_senal(const std::string& f, const Json& p, const Datos& d) {
    if (f == "I0" || f == "I1" || f == "I2") return forjador::_i(param(p, static_cast<std::size_t>(f[1] - '0')));
    if (f == "D0" || f == "D1") return forjador::f(param(p, static_cast<std::size_t>(f[1] - '0')));
    // The level index is cut, not rounded: 0.9 picks level 0 and 3.9 picks level 3. An index past
    // the list throws.
    if (f == "LEVEL") return d.fib.at(static_cast<std::size_t>(std::trunc(param(p, 1).get<double>())));
    if (f == "Q") return "\"";
    throw std::runtime_error("ficha de señal " + f);
}

TEST(PiezasEscritas, CadaSenalEsSuTexto) {
    const Datos d = datos();
    const std::string prefijo = sin_fichas(d.texto("prefijo"));
    // Whole parameters, halves to even, decimals, and a list too short for the piece.
    const Json listas[] = {Json::array({12, 2.5, 31}), Json::array({7.5, 0.25, 60.6}), Json::array()};
    for (const std::string& fam : d.senales) {
        // Candle families have no senal text; the next test builds theirs from a pair of names.
        if (d.velas.count(fam)) continue;
        const bool fib = d.entradas.count("fib_final " + fam) > 0;
        // Head and ending are joined with a blank before they are split, so the last token of one
        // cannot fuse with the first of the other.
        const Texto pieza = fib ? leer_texto(d.at("fib_cabeza") + " " + d.at("fib_final " + fam))
                                : d.texto("senal " + fam);
        // Fib families get lists of their own because the second value is an index into the
        // levels, and 0.9 and 3.9 show that it is cut. Both branches build a vector so that the
        // conditional has a single type.
        for (const Json& p : fib ? std::vector<Json>{Json::array({50, 2}), Json::array({20, 0.9}),
                                                     Json::array({150, 3.9}), Json::array()}
                                 : std::vector<Json>(std::begin(listas), std::end(listas))) {
            SCOPED_TRACE(fam + " " + p.dump());
            const auto escrita = forjador::senal(fam, p);
            ASSERT_TRUE(escrita);
            EXPECT_EQ(*escrita, prefijo + rellenar(pieza, [&](const std::string& f) { return ficha_senal(f, p, d); }));
        }
    }
}

TEST(PiezasEscritas, VelasYPatronesConSusNombres) {
    const Datos d = datos();
    const std::string prefijo = sin_fichas(d.texto("prefijo"));
    const Texto vela = d.texto("vela");
    // Candle families and patterns share one text and differ only in the names put in for BULL and
    // BEAR.
    const auto esperada = [&](const std::pair<std::string, std::string>& par) {
        return prefijo + rellenar(vela, [&](const std::string& f) -> std::string {
                   if (f == "BULL") return par.first;
                   if (f == "BEAR") return par.second;
                   if (f == "Q") return "\"";
                   throw std::runtime_error("ficha de vela " + f);
               });
    };
    // The fixed counts catch a data file that has lost lines; without them the loops would simply
    // compare less and still pass.
    ASSERT_EQ(d.velas.size(), 12u);
    // An empty optional never equals a string, so a family without a piece fails here without a
    // separate check.
    for (const auto& [fam, par] : d.velas) EXPECT_EQ(forjador::senal(fam, Json::array()), esperada(par)) << fam;
    ASSERT_EQ(d.patrones.size(), 5u);
    for (std::size_t k = 0; k < d.patrones.size(); ++k)
        EXPECT_EQ(forjador::senal("patron", Json::array({k})), esperada(d.patrones[k])) << k;
    // Without a parameter the pattern is number 0.
    EXPECT_EQ(forjador::senal("patron", Json::array()), esperada(d.patrones[0]));

    // The file and the module name the same families.
    std::set<std::string> familias(d.senales.begin(), d.senales.end());
    // The patrones line adds no family to senales, so patron is named by hand.
    familias.insert("patron");
    const auto& soportadas = forjador::SOPORTADAS();
    // Equality works both ways: a supported family without a text fails, and so does a text whose
    // family is no longer supported.
    EXPECT_EQ(familias, std::set<std::string>(soportadas.begin(), soportadas.end()));
}

// The gene of type t with every field a piece may read.
Json gen(const std::string& t, bool sobre) {
    // racha writes one term per candle, so n is kept at 3 for it. pct is whole on purpose: it must
    // still come out as 2.0.
    return {{"t", t},     {"sobre", sobre}, {"n", t == "racha" ? 3 : 14},
            {"lim", 30.5}, {"pct", 2},      {"k", 1.5},
            {"dias", {0, 4}}, {"meses", {3, 12}}, {"desde", 1}, {"hasta", 3}};
}

// DESDE and HASTA are written as the gene has them, so the hour 1 stays 1, while LIM, PCT and KF
// pass through f and always carry a decimal point or an exponent.
std::string ficha_filtro(const std::string& f, const Json& z) {
    if (f == "NI") return forjador::_i(z["n"]);
    if (f == "LIM") return forjador::f(z["lim"]);
    if (f == "PCT") return forjador::f(z["pct"]);
    if (f == "KF") return forjador::f(z["k"]);
    if (f == "DESDE") return z["desde"].dump();
    if (f == "HASTA") return z["hasta"].dump();
    throw std::runtime_error("ficha de filtro " + f);
}

// The condition the data file gives for gene z.
std::string condicion(const Datos& d, const std::string& t, const Json& z) {
    const bool sobre = z["sobre"].get<bool>();
    const std::string base = "filtro " + t + " ";
    if (d.entradas.count(base + "termino")) {
        const Texto termino = d.texto(base + "termino");
        const std::string union_ = sin_fichas(d.texto(base + "union"));
        // For racha the values are candle offsets, 0, 1 and 2 when n is 3. For dia and mes they
        // are the gene's own list, so days 0 and 4 give two terms with the union between them.
        std::vector<Json> valores;
        if (t == "racha")
            for (int j = 0; j < z["n"].get<int>(); ++j) valores.push_back(j);
        else
            for (const Json& v : z[t == "dia" ? "dias" : "meses"]) valores.push_back(v);
        std::string r;
        for (const Json& v : valores) {
            if (!r.empty()) r += union_;
            r += rellenar(termino, [&](const std::string& f) -> std::string {
                // A term without OP comes out the same for both values of sobre.
                if (f == "OP") return sobre ? ">" : "<";
                return v.dump();  // J, WD, MO
            });
        }
        return r;
    }
    const auto llenar = [&](const std::string& clave) {
        return rellenar(d.texto(clave), [&](const std::string& f) { return ficha_filtro(f, z); });
    };
    const std::string si = llenar(base + "si");
    // The no entry is either a bare word or a text of its own: igual means that sobre changes
    // nothing, negada wraps the si text in !( ). The word is compared raw, so a trailing blank in
    // the file would make it count as a text.
    const std::string& no = d.at(base + "no");
    if (sobre || no == "igual") return si;
    if (no == "negada") return "!(" + si + ")";
    return llenar(base + "no");
}

TEST(PiezasEscritas, CadaFiltroEsSuTexto) {
    const Datos d = datos();
    // Equal sizes tie the data file to the catalogue, so a new filter type needs its lines there
    // too.
    ASSERT_EQ(d.filtros.size(), generador::FILTROS.size());
    for (const std::string& t : d.filtros)
        for (bool sobre : {true, false}) {
            const Json z = gen(t, sobre);
            SCOPED_TRACE(z.dump());
            const std::string pre =
                rellenar(d.texto("filtro " + t + " pre"), [&](const std::string& f) { return ficha_filtro(f, z); });
            const std::string cond = condicion(d, t, z);
            const auto pieza = forjador::filtro(z);
            ASSERT_TRUE(pieza);
            EXPECT_EQ(pieza->preludio, pre);
            EXPECT_EQ(pieza->condicion, cond);

            const auto tokens = [&](const std::string& f) -> std::string {
                if (f == "PRE") return pre;
                if (f == "COND") return cond;
                // FJ must match the 2 passed to filtro_completo below, and SEG is the 4h of TFT in
                // seconds.
                if (f == "FJ") return "2";
                if (f == "TT") return t;
                if (f == "TFT") return "4h";
                if (f == "SEG") return "14400";
                throw std::runtime_error("ficha de sentencia " + f);
            };
            const auto propia = forjador::filtro_completo(z, 2);
            ASSERT_TRUE(propia);
            // An empty prelude selects the statement without braces.
            EXPECT_EQ(propia->sentencia, rellenar(d.texto(pre.empty() ? "sentencia" : "sentencia_pre"), tokens));
            EXPECT_FALSE(propia->funcion);

            // The copy differs from z in tf alone, so prelude and condition must be the same as
            // before and only what surrounds them changes.
            Json sup = z;
            sup["tf"] = "4h";
            const auto superior = forjador::filtro_completo(sup, 2);
            ASSERT_TRUE(superior);
            EXPECT_EQ(superior->sentencia, rellenar(d.texto("llamada_sup"), tokens));
            EXPECT_EQ(superior->funcion, rellenar(d.texto("funcion_sup"), tokens));
        }
}

// A gene with nothing but its type counts as having an empty list, and must give the fixed vacia
// text instead of an empty condition.
TEST(PiezasEscritas, ListasVaciasNoDejanPasar) {
    const Datos d = datos();
    for (const char* t : {"dia", "mes"}) {
        const auto pieza = forjador::filtro({{"t", t}});
        ASSERT_TRUE(pieza);
        EXPECT_EQ(pieza->condicion, sin_fichas(d.texto("filtro " + std::string(t) + " vacia"))) << t;
    }
}

}  // namespace
