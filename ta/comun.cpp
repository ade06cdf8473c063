/*
 * Supplies what the indicator functions lean on before they calculate: parameter checks that throw
 * `Error`, the texts those errors carry, and the search for the first usable bar. Each indicator
 * checks its parameters first, then calls `inicio`, and shifts its data pointers by the bar
 * returned.
 */
#include <cmath>
#include <cstdio>

#include "ta/mensajes.hpp"
#include "ta/nucleo.hpp"

namespace ta {

namespace {
std::string numero(double x) {
    char b[40];
    // Ten significant digits without trailing zeros, so a limit of 100000 prints as "100000" and
    // 3e37 as "3e+37".
    std::snprintf(b, sizeof b, "%.10g", x);
    return b;
}
}  // namespace

std::string mensajes::fuera_de_rango(const char* funcion, const char* parametro, double valor,
                                     double minimo, double maximo) {
    return std::string(funcion) + ": " + parametro + " vale " + numero(valor) +
           ", fuera del rango permitido [" + numero(minimo) + ", " + numero(maximo) + "]";
}

std::string mensajes::todo_nan(const char* funcion) {
    return std::string(funcion) + ": todas las entradas son NaN";
}

std::string mensajes::largos_distintos(const char* funcion, std::size_t a, std::size_t b) {
    return std::string(funcion) + ": las series de entrada tienen largos distintos (" +
           std::to_string(a) + " y " + std::to_string(b) + ")";
}

std::string mensajes::patron_desconocido(const std::string& nombre) {
    return nombre + ": patrón de velas desconocido";
}

namespace detalle {

void comprobar_periodo(const char* funcion, const char* parametro, int valor, int minimo, int maximo) {
    if (valor < minimo || valor > maximo)
        throw Error(mensajes::fuera_de_rango(funcion, parametro, valor, minimo, maximo));
}

void comprobar_real(const char* funcion, const char* parametro, double valor, double minimo,
                    double maximo) {
    // Written as a negated "inside the range" test so that NaN, which fails both comparisons, is
    // rejected too.
    if (!(valor >= minimo && valor <= maximo))
        throw Error(mensajes::fuera_de_rango(funcion, parametro, valor, minimo, maximo));
}

Indice inicio(const char* funcion, std::initializer_list<Serie> entradas) {
    // Reads the first series unconditionally, so the list must hold at least one.
    const std::size_t n = entradas.begin()->size();
    for (Serie s : entradas)
        if (s.size() != n) throw Error(mensajes::largos_distintos(funcion, n, s.size()));
    // Empty input must leave here, or the scan would find nothing and report all NaN.
    if (n == 0) return 0;
    for (std::size_t i = 0; i < n; ++i) {
        bool completa = true;
        // A bar counts only when every series has a value: with NaN in bars 0-1 of one and bar 0
        // of another, the result is 2. NaN after that bar is not looked for.
        for (Serie s : entradas) completa = completa && !std::isnan(s[i]);
        if (completa) return static_cast<Indice>(i);
    }
    throw Error(mensajes::todo_nan(funcion));
}

}  // namespace detalle
}  // namespace ta
