/*
 * Turns MQL5 text into C++ with regular expressions, without parsing it, and reports what falls
 * outside the subset they can handle. The rewrite gives no errors of its own, so the check has to
 * run before it; the check in turn applies the rewrite and reports each unsized array left over.
 * Function names are gathered from all inputs first, so that one file may call another. The Expert
 * Advisor template skips that check: its marks are filled line by line and the result goes through
 * the same array rewrite.
 */
#include "paridad/reescritura.hpp"

#include <algorithm>
#include <regex>

#include "common/errores.hpp"

namespace paridad {

namespace {

// The text with comments and string literals blanked out; line breaks stay, so lines keep
// their numbers.
std::string solo_codigo(std::string_view t) {
    // Works on a copy of the same length, so a position in the blanked text is also valid in the
    // original.
    std::string r(t);
    for (std::size_t i = 0; i < r.size();) {
        if (r.compare(i, 2, "//") == 0) {
            for (; i < r.size() && r[i] != '\n'; ++i) r[i] = ' ';
        } else if (r.compare(i, 2, "/*") == 0) {
            // A comment that is never closed makes find return npos; the minimum then turns it
            // into the end of the text, and all the rest is blanked.
            const std::size_t fin = std::min(r.find("*/", i + 2), r.size() - 2) + 2;
            for (; i < fin; ++i)
                if (r[i] != '\n') r[i] = ' ';
        } else if (r[i] == '"' || r[i] == '\'') {
            // The quotes themselves stay and only the content is blanked. A literal also ends at a
            // line break, so a missing quote spoils no more than its own line.
            const char cierre = r[i++];
            for (; i < r.size() && r[i] != cierre && r[i] != '\n'; ++i) {
                // A backslash takes the next character with it, so \" does not close the literal.
                if (r[i] == '\\' && i + 1 < r.size()) r[i++] = ' ';
                r[i] = ' ';
            }
            ++i;
        } else {
            ++i;
        }
    }
    return r;
}

// Lines count from 1: the number of line breaks before pos, plus one.
std::size_t linea(const std::string& t, std::size_t pos) {
    return 1 + static_cast<std::size_t>(std::count(t.begin(), t.begin() + static_cast<long>(pos), '\n'));
}

// Replaces each match with what nuevo returns for it and copies the text between matches
// unchanged. Replacements are not searched again, so nuevo may return text that matches re.
template <class F>
std::string reemplazar(const std::string& t, const std::regex& re, F&& nuevo) {
    std::string r;
    auto ultimo = t.cbegin();
    for (auto it = std::sregex_iterator(t.begin(), t.end(), re); it != std::sregex_iterator(); ++it) {
        r.append(ultimo, (*it)[0].first);
        r += nuevo(*it);
        ultimo = (*it)[0].second;
    }
    r.append(ultimo, t.cend());
    return r;
}

std::string tipo_array(const std::string& tipo) { return tipo == "int" ? "ArrI" : "Arr"; }

}  // namespace

// Each name here has its C++ counterpart in mql5.hpp. Adding one to this list alone would pass the
// check and then fail to compile.
const std::vector<std::string>& funciones_permitidas() {
    static const std::vector<std::string> f = {"MathMax",  "MathMin",   "MathAbs",     "MathSqrt",
                                               "MathFloor", "MathLog",  "MathPow",     "ArrayResize",
                                               "ArraySize", "ArrayInitialize", "IntegerToString"};
    return f;
}

// Two forms are rewritten: "const double &x[]" becomes "const Arr &x", and "int a[], b[];" becomes
// "ArrI a, b;". Arrays with a size stay as they are. A mixed "double a[], b;" matches neither
// form, so its brackets remain and the check reports them.
std::string a_cpp(std::string_view mql5) {
    static const std::regex parametro(R"(\b(const\s+)?(double|int)\s*&\s*([A-Za-z_]\w*)\s*\[\s*\])");
    static const std::regex declaracion(
        R"(\b(double|int)(\s+)([A-Za-z_]\w*\s*\[\s*\](?:\s*,\s*[A-Za-z_]\w*\s*\[\s*\])*)\s*;)");
    static const std::regex corchetes(R"(\s*\[\s*\])");
    std::string t = reemplazar(std::string(mql5), parametro, [](const std::smatch& m) {
        return m[1].str() + tipo_array(m[2]) + " &" + m[3].str();
    });
    return reemplazar(t, declaracion, [](const std::smatch& m) {
        return tipo_array(m[1]) + m[2].str() + std::regex_replace(m[3].str(), corchetes, "") + ";";
    });
}

std::set<std::string> funciones_definidas(std::string_view mql5) {
    const std::string t = solo_codigo(mql5);
    // Looks for a listed type, a name and an opening parenthesis, so a prototype counts as well as
    // a body. A function that returns another type is not recorded, and calls to it are reported.
    static const std::regex definicion(R"(\b(?:void|bool|int|double|string|long)\s+([A-Za-z_]\w*)\s*\()");
    std::set<std::string> r;
    for (auto it = std::sregex_iterator(t.begin(), t.end(), definicion); it != std::sregex_iterator(); ++it)
        r.insert((*it)[1]);
    return r;
}

std::vector<std::string> fuera_del_subconjunto(std::string_view mql5, const std::set<std::string>& otras) {
    const std::string t = solo_codigo(mql5);
    std::vector<std::string> fallos;
    auto fallo = [&](std::size_t pos, const std::string& que) {
        fallos.push_back("línea " + std::to_string(linea(t, pos)) + ": " + que);
    };
    static const std::regex directiva(R"((^|\n)[ \t]*#[ \t]*(\w+))");
    for (auto it = std::sregex_iterator(t.begin(), t.end(), directiva); it != std::sregex_iterator(); ++it)
        fallo(static_cast<std::size_t>(it->position(2)), "directiva «#" + (*it)[2].str() + "» fuera del subconjunto");

    static const std::set<std::string> prohibidas = {"class",    "struct",  "union",   "interface",
                                                     "template", "typename", "operator", "virtual",
                                                     "new",      "delete",  "ArraySetAsSeries"};
    // Words that may stand before a parenthesis without being a call to a function, such as "if ("
    // or the conversion "int(x)".
    static const std::set<std::string> palabras = {"if",   "for",   "while", "switch", "return", "sizeof",
                                                   "void", "bool",  "int",   "double", "string", "long",
                                                   "uint", "ulong", "char",  "short",  "float",  "datetime"};
    static const std::regex identificador(R"(\b([A-Za-z_]\w*)\b)");
    std::set<std::string> definidas = funciones_definidas(t);
    definidas.insert(funciones_permitidas().begin(), funciones_permitidas().end());
    definidas.insert(otras.begin(), otras.end());
    for (auto it = std::sregex_iterator(t.begin(), t.end(), identificador); it != std::sregex_iterator(); ++it) {
        const std::string n = (*it)[1];
        const auto pos = static_cast<std::size_t>(it->position(1));
        // These words are reported wherever they appear, with or without a parenthesis, and just
        // once for each appearance.
        if (prohibidas.count(n)) {
            fallo(pos, "«" + n + "» no está permitido en la biblioteca");
            continue;
        }
        // Skips blanks and line breaks, since the parenthesis of a call may be on a later line.
        std::size_t k = pos + n.size();
        while (k < t.size() && (t[k] == ' ' || t[k] == '\t' || t[k] == '\n' || t[k] == '\r')) ++k;
        if (k < t.size() && t[k] == '(' && !palabras.count(n) && !definidas.count(n))
            fallo(pos, "llamada a «" + n + "», que no es de la biblioteca ni de las funciones de MQL5 permitidas");
    }
    // Every array without a size must be in one of the forms that the rewrite turns into C++.
    const std::string cpp = a_cpp(t);
    static const std::regex sin_tamano(R"(\[\s*\])");
    for (auto it = std::sregex_iterator(cpp.begin(), cpp.end(), sin_tamano); it != std::sregex_iterator(); ++it)
        fallos.push_back("línea " + std::to_string(linea(cpp, static_cast<std::size_t>(it->position(0)))) +
                         ": array sin tamaño fuera de las formas «double a[];» y «double &x[]»");
    return fallos;
}

std::string plantilla_a_cpp(std::string_view mql5) {
    static const std::regex directiva(R"(^[ \t]*#[ \t]*(property|include)\b.*$)");
    static const std::regex entrada(R"(^([ \t]*)input[ \t]+)");
    // The mark may be bare or quoted, with the same quote on both sides. "const int N = {{P}};"
    // becomes "int N = int();", and the line "N = Constante<int>(valores, "P");" goes into
    // PonerConstantes. The const has to go so that the value can be set at run time.
    static const std::regex constante(R"(^const\s+(\w+)\s+(\w+)\s*=\s*("?)\{\{(\w+)\}\}\3\s*;(.*)$)");
    static const std::regex cotizaciones(R"(\bMqlRates\s+([A-Za-z_]\w*)\s*\[\s*\]\s*;)");
    // A block mark is replaced only when it is the entire line, without indentation. The library's
    // mark is left empty because the library's code already precedes the template in the generated
    // file.
    const std::pair<std::string_view, std::string_view> bloques[] = {
        {"{{REGLAS}}", ""},
        {"{{BIBLIOTECA}}", ""},
        {"{{SENAL}}", "   return SenalArnes(i, lado);"},
        {"{{FILTROS}}", "   if(!FiltrosArnes(i)) return false;"},
    };
    std::string t, poner;
    std::size_t inicio = 0;
    // The <= also handles a last line without a line break. Lines are emptied, not removed, so the
    // template keeps its line numbers.
    while (inicio <= mql5.size()) {
        std::size_t fin = mql5.find('\n', inicio);
        if (fin == std::string_view::npos) fin = mql5.size();
        std::string fila(mql5.substr(inicio, fin - inicio));
        inicio = fin + 1;
        std::smatch m;
        if (std::regex_match(fila, directiva)) {
            fila.clear();
        } else if (std::regex_match(fila, m, constante)) {
            poner += "   " + m[2].str() + " = Constante<" + m[1].str() + ">(valores, \"" + m[4].str() + "\");\n";
            fila = m[1].str() + " " + m[2].str() + " = " + m[1].str() + "();" + m[5].str();
        } else {
            fila = std::regex_replace(fila, entrada, "$1");
            for (const auto& [marca, cuerpo] : bloques)
                if (fila == marca) fila = cuerpo;
        }
        t += fila + "\n";
    }
    // Comments may still mention a mark, since they are blanked before the search. Any "{{" left
    // in code stops the build, even a nested initialiser written that way.
    const std::string codigo = solo_codigo(t);
    if (const auto pos = codigo.find("{{"); pos != std::string::npos)
        throw comun::ErrorValor("línea " + std::to_string(linea(codigo, pos)) +
                                ": marca de la plantilla que el arnés no sabe llenar");
    t = std::regex_replace(t, cotizaciones, "Lista<MqlRates> $1;");
    // PonerConstantes comes after the variables it assigns. Until it is called they hold the empty
    // value of their type, so it has to run before any code that reads them.
    return a_cpp(t) + "\ninline void PonerConstantes(const std::map<std::string, std::string> &valores)\n  {\n" +
           poner + "  }\n";
}

// The passage must occur exactly once, otherwise it would be unclear what was changed. An empty
// one is refused because find would match it at position 0. The second search starts at pos + 1,
// so overlapping copies count too: "aa" is found twice in "aaa".
std::string sustituir_una(std::string_view texto, std::string_view antes, std::string_view despues) {
    const std::size_t pos = texto.find(antes);
    if (antes.empty() || pos == std::string_view::npos)
        throw comun::ErrorValor("el texto que se cambia no está en la biblioteca");
    if (texto.find(antes, pos + 1) != std::string_view::npos)
        throw comun::ErrorValor("el texto que se cambia está más de una vez en la biblioteca");
    std::string r(texto.substr(0, pos));
    r += despues;
    r += texto.substr(pos + antes.size());
    return r;
}

}  // namespace paridad
