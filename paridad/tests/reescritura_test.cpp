// The rewrite of the library's MQL5 subset to C++ and the check that refuses what leaves it.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "paridad/reescritura.hpp"

namespace {

// Each pair is one MQL5 fragment and the exact text a_cpp must return. Arrays without a size
// become Arr (double) or ArrI (int) and lose their brackets, as parameters and as locals; sized
// arrays and scalars come back unchanged. Spacing is compared too, so "int    NYDOW[]" keeps its
// four spaces after ArrI.
TEST(Reescritura, TablaDeFormas) {
    const std::pair<const char*, const char*> casos[] = {
        {"double a[], b[], m[], s[];", "Arr a, b, m, s;"},
        {"void F(const double &x[])", "void F(const Arr &x)"},
        {"void F(double &out[])", "void F(Arr &out)"},
        {"void F(int &k[])", "void F(ArrI &k)"},
        {"void F(const int &k[], double &y)", "void F(const ArrI &k, double &y)"},
        {"double nv[2];", "double nv[2];"},
        {"int    NYDOW[], NYMES[];", "ArrI    NYDOW, NYMES;"},
        {"   double x[]; x[0] = 1;", "   Arr x; x[0] = 1;"},
        {"double sp[3] = {0, 0, 0}, sr[3];", "double sp[3] = {0, 0, 0}, sr[3];"},
        {"double total = 0;", "double total = 0;"},
    };
    for (const auto& [mql5, cpp] : casos) EXPECT_EQ(paridad::a_cpp(mql5), cpp) << mql5;
}

TEST(Subconjunto, LaBibliotecaEntregadaLoCumple) {
    const auto t = comun::leer_texto(std::string(ORVANTA_FUENTES) + "/mql5/biblioteca.mqh");
    // An assertion and not an expectation, because the next line dereferences the text.
    ASSERT_TRUE(t);
    const auto fallos = paridad::fuera_del_subconjunto(*t);
    // The message is evaluated only when the check fails, so front() is reached only with at least
    // one fault in the list.
    EXPECT_TRUE(fallos.empty()) << fallos.front();
}

TEST(Subconjunto, RechazaLoQueQuedaFuera) {
    const std::string base = "double X[];\nint N = 0;\nvoid F(double &x[])\n  {\n   ArrayResize(x, N);\n  }\n";
    struct {
        const char* texto;
        const char* mensaje;
    } const casos[] = {
        {"class Caja { };", "«class»"},
        {"struct Par { double a; };", "«struct»"},
        {"void G() { ArraySetAsSeries(X, true); }", "«ArraySetAsSeries»"},
        {"void G() { double c = iClose(NULL, 0, 1); }", "«iClose»"},
        {"void G() { Print(\"hola\"); }", "«Print»"},
        {"void G() { double x[]; CopyBuffer(1, 0, 0, 10, x); }", "«CopyBuffer»"},
        {"#include <Trade\\Trade.mqh>", "«#include»"},
        {"void G() { string s[]; }", "array sin tamaño"},
    };
    // The base alone must pass; otherwise a fault below could come from it and not from the
    // appended line.
    EXPECT_TRUE(paridad::fuera_del_subconjunto(base).empty());
    for (const auto& c : casos) {
        const auto fallos = paridad::fuera_del_subconjunto(base + c.texto + "\n");
        ASSERT_FALSE(fallos.empty()) << c.texto;
        // Only the first fault is looked at, so the forbidden construct must be the first thing
        // reported.
        EXPECT_NE(fallos.front().find(c.mensaje), std::string::npos) << fallos.front();
        EXPECT_NE(fallos.front().find("línea 7"), std::string::npos) << fallos.front();
    }
    // Comments and strings are not code.
    EXPECT_TRUE(paridad::fuera_del_subconjunto(base + "// class, Print(x), #include\nstring s = \"iClose(\";\n").empty());
}

TEST(Subconjunto, UnArchivoPuedeLlamarALaBibliotecaConLaQueSeUne) {
    const std::string pieza = "bool Senal(int i, int lado)\n  {\n   double e[]; EMA(C, 9, e);\n   return Mayor(C[i], e[i]);\n  }\n";
    // The piece calls EMA and Mayor without defining either, and exactly two faults are expected,
    // EMA's first because it is called first.
    const auto sola = paridad::fuera_del_subconjunto(pieza);
    ASSERT_EQ(sola.size(), 2u);
    EXPECT_NE(sola[0].find("«EMA»"), std::string::npos);
    const auto t = comun::leer_texto(std::string(ORVANTA_FUENTES) + "/mql5/biblioteca.mqh");
    ASSERT_TRUE(t);
    // With the library's function names passed as known, the same piece gives no faults.
    EXPECT_TRUE(paridad::fuera_del_subconjunto(pieza, paridad::funciones_definidas(*t)).empty());
}

// The passage must occur exactly once: none or two throw. A mutation that changed nothing, or more
// than intended, would make the tests that rely on it meaningless.
TEST(Subconjunto, LaMutacionCambiaUnSoloPasaje) {
    EXPECT_EQ(paridad::sustituir_una("a b c", "b", "x"), "a x c");
    EXPECT_THROW(paridad::sustituir_una("a b c", "z", "x"), comun::ErrorValor);
    EXPECT_THROW(paridad::sustituir_una("a b b", "b", "x"), comun::ErrorValor);
}

// The template for the harness: its constants set from the export's texts, its terminal glue
// kept as written, the library and the signal's place filled for the harness.
TEST(Plantilla, LaReescrituraParaElArnes) {
    // A small template with one example of each form the rewrite handles: placeholders in comments
    // and constants, directives, whole-line placeholders, an input and unsized arrays.
    const std::string mql5 =
        "//| {{NOMBRE}}\n"
        "{{REGLAS}}\n"
        "#property copyright \"Orvanta\"\n"
        "#include <Trade\\Trade.mqh>\n"
        "const string          NOMBRE_EA     = \"{{NOMBRE}}\";\n"
        "const int             LADO          = {{LADO}};  // 1 compras\n"
        "{{BIBLIOTECA}}\n"
        "bool Senal(int i, int lado)\n  {\n{{SENAL}}\n  }\n"
        "bool Filtros(int i)\n  {\n{{FILTROS}}\n   return true;\n  }\n"
        "input int        RelojInvierno = 2;\n"
        "bool Cargar()\n  {\n   MqlRates r[];\n   double atr[];\n   return true;\n  }\n";
    // Constants lose const and start with an empty value, to be assigned later from the map. The
    // key is the placeholder's name and not the constant's: NOMBRE_EA reads "NOMBRE". The first
    // expected piece shows the rules, #property and #include lines each left as an empty line,
    // while the placeholder inside the comment stays.
    const std::string cpp = paridad::plantilla_a_cpp(mql5);
    for (const char* trozo :
         {"//| {{NOMBRE}}\n\n\n\n", "string NOMBRE_EA = string();\n", "int LADO = int();  // 1 compras\n",
          "  {\n   return SenalArnes(i, lado);\n  }", "  {\n   if(!FiltrosArnes(i)) return false;\n   return true;",
          "\nint        RelojInvierno = 2;\n", "   Lista<MqlRates> r;\n   Arr atr;\n",
          "   NOMBRE_EA = Constante<string>(valores, \"NOMBRE\");\n   LADO = Constante<int>(valores, \"LADO\");\n"})
        EXPECT_NE(cpp.find(trozo), std::string::npos) << trozo << "\n" << cpp;
    // The directive has to be gone from the text, since a C++ compiler has no use for it.
    EXPECT_EQ(cpp.find("#property"), std::string::npos);
    // Lines keep their numbers, so the compiler's messages point into the template.
    EXPECT_EQ(std::count(cpp.begin(), cpp.begin() + static_cast<long>(cpp.find("Lista<MqlRates>")), '\n'),
              std::count(mql5.begin(), mql5.begin() + static_cast<long>(mql5.find("MqlRates")), '\n'));
    // A placeholder in the code that the harness cannot fill stops the build.
    EXPECT_THROW(paridad::plantilla_a_cpp("double x = {{NUEVA}};\n"), comun::ErrorValor);
}

}  // namespace
