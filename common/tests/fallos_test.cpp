/*
 * Checks how comun::texto_fallo turns a failure into one line of class name and message, and how
 * comun::cortar_utf8 shortens text by characters rather than bytes. Failures reach texto_fallo
 * either as objects or as an exception_ptr, which de_lanzado gets by really throwing. Both tests
 * walk a table of named cases, and SCOPED_TRACE adds the name to a failed check.
 */
#include "common/fallos.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "common/errores.hpp"

namespace otro {
// Lives outside comun to show that the namespace is dropped: otro::ErrorPropio is reported as
// ErrorPropio.
class ErrorPropio : public comun::Error {
public:
    using comun::Error::Error;
};
}  // namespace otro

namespace {

// Derives from ErrorValor, yet the text must carry its own name, with no trace of the unnamed
// namespace.
class ErrorLocal : public comun::ErrorValor {
public:
    using comun::ErrorValor::ErrorValor;
};

// E is deduced from the argument, so the throw copies the whole object; a parameter of a base type
// would slice ErrorClave and lose its kind.
template <class E>
std::string de_lanzado(const E& e) {
    try {
        throw e;
    } catch (...) {
        return comun::texto_fallo(std::current_exception());
    }
}

TEST(TextoFallo, ClaseSinEspacioYMensaje) {
    struct Caso {
        const char* nombre;
        std::string texto;
        std::string esperado;
    };
    // Each line break character becomes one blank, so "\r\n" leaves two. A thrown int and an empty
    // exception_ptr share one fallback text.
    const Caso casos[] = {
        {"missing key", comun::texto_fallo(comun::ErrorClave("gen")), "ErrorClave: falta la clave 'gen'"},
        {"the base class itself", comun::texto_fallo(comun::Error("algo")), "Error: algo"},
        {"file error", comun::texto_fallo(comun::ErrorArchivo("no se lee")), "ErrorArchivo: no se lee"},
        {"another module's class", comun::texto_fallo(otro::ErrorPropio("p")), "ErrorPropio: p"},
        {"class in an unnamed namespace", comun::texto_fallo(ErrorLocal("v")), "ErrorLocal: v"},
        {"outside the family", comun::texto_fallo(std::runtime_error("r")), "ErrorInterno: r"},
        {"outside the family, in flight", de_lanzado(std::logic_error("l")), "ErrorInterno: l"},
        {"in flight keeps the kind", de_lanzado(comun::ErrorClave("x")), "ErrorClave: falta la clave 'x'"},
        {"line breaks become blanks", comun::texto_fallo(comun::ErrorValor("uno\ndos\r\ntres")),
         "ErrorValor: uno dos  tres"},
        {"not an exception class", de_lanzado(42), "ErrorInterno: excepción desconocida"},
        {"no exception", comun::texto_fallo(std::exception_ptr{}), "ErrorInterno: excepción desconocida"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(caso.texto, caso.esperado);
    }
}

TEST(CortarUtf8, NuncaPartaUnCaracter) {
    struct Caso {
        const char* nombre;
        std::string texto;
        std::size_t n;
        std::string esperado;
    };
    const std::string largo(300, 'a');
    std::string enes;
    // Each ñ takes two bytes: 250 make 500 bytes, and a cut at 200 characters must keep 400 of
    // them.
    for (int i = 0; i < 250; ++i) enes += "ñ";
    std::string enes_200;
    for (int i = 0; i < 200; ++i) enes_200 += "ñ";
    const Caso casos[] = {
        {"shorter than n", "abc", 5, "abc"},
        {"exactly n", "abc", 3, "abc"},
        {"two-byte characters", "añoñ", 2, "añ"},
        {"three-byte characters", "€x€", 2, "€x"},
        {"four-byte characters", "a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80"},
        {"nothing asked", "abc", 0, ""},
        {"empty", "", 4, ""},
        {"200 of ASCII", largo, 200, std::string(200, 'a')},
        {"200 of two-byte characters", enes, 200, enes_200},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(comun::cortar_utf8(caso.texto, caso.n), caso.esperado);
    }
}

}  // namespace
