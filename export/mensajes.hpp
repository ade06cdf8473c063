/*
 * Builds each message as a new string from text and counts the caller has already prepared, with
 * no state and no checking of the values. exportable returns the reasons in its result and
 * negativa puts the full sentence around them; the error texts are written to be carried by an
 * exception. Text arrives as string views, which are copied into std::string because the two types
 * are not joined by a plain `+`.
 */
#pragma once
// The export's Spanish texts: the user's messages, the lines of the rules comment written into
// the Expert Advisor, and the error texts. Code and tests share one spelling of each.
#include <string>
#include <string_view>

namespace forjador::mensajes {

// ---- reasons of the exportability check
inline std::string senal_fase_2(std::string_view fam) {
    // A "fam" that is not text ends up here too, shown as JSON: the number 7 reads «7».
    return "la señal «" + std::string(fam) + "» llega en la fase 2";
}
inline std::string tf_no_admitida(std::string_view tf) {
    return "temporalidad superior «" + std::string(tf) + "» no admitida";
}
inline std::string filtro_no_se_exporta(std::string_view t) {
    return "el filtro «" + std::string(t) + "» todavía no se exporta";
}
inline std::string cartera_sin_plazas(std::size_t mercados, int plazas) {
    // Both arguments are whole numbers that convert to each other, so swapping them would compile:
    // the basket's size comes first, then the slots.
    return "la cartera tiene " + std::to_string(mercados) + " mercados y el backtest no tiene más de " +
           std::to_string(plazas) +
           " posiciones abiertas a la vez (descarta la operación que llega con todas ocupadas), algo que un Expert "
           "Advisor por mercado no puede repetir";
}
inline std::string no_exportable(std::string_view id, std::string_view razon) {
    // The reason stands after a colon and gets its period here, so the reason texts above start in
    // lower case and carry no final period.
    return std::string(id) + " todavía no se puede exportar a MetaTrader 5: " + std::string(razon) + ".";
}

// ---- results
inline std::string ea_creado(std::string_view nombre) {
    return "Expert Advisor creado: " + std::string(nombre) +
           ". Cópialo en MQL5/Experts de MetaTrader 5, compílalo (F7) y pruébalo en el probador de "
           "estrategias.";
}
inline std::string cartera_exportada(std::size_t n, std::string_view nombres) {
    // The same n is the count and the divisor: 4 gives "4 Expert Advisors" and "1/4 del capital",
    // which matches the 1.0 / n that exportar hands to each market.
    const std::string cuantos = std::to_string(n);
    return "Cartera exportada: " + cuantos + " Expert Advisors (" + std::string(nombres) +
           "). Pon cada uno en el gráfico de su mercado: cada uno usa 1/" + cuantos +
           " del capital, como en el backtest.";
}

// ---- the Expert Advisor's name and rules comment
inline constexpr std::string_view COMPRAS = "compras";
inline constexpr std::string_view VENTAS = "ventas";
inline constexpr std::string_view AMBOS = "compras y ventas";
// The slashes make the line an MQL5 comment, which ends at the line break, so text placed after it
// has to stay on one line.
inline constexpr std::string_view LINEA_REGLAS = "//| ";
inline constexpr std::string_view ENTRADA = "Entrada: ";
inline constexpr std::string_view Y_SI = "  y si ";
inline constexpr std::string_view SALIDA = "Salida: ";
// lado: 1 compras, -1 ventas, 0 las dos.
inline std::string nombre_ea(std::string_view id, std::string_view mercado, std::string_view tf, int lado) {
    return "Orvanta · " + std::string(id) + " · " + std::string(mercado) + " " + std::string(tf) + " · " +
           std::string(lado > 0 ? COMPRAS : lado < 0 ? VENTAS : AMBOS);
}
inline std::string mercado_backtest(std::string_view mercado, std::string_view tf) {
    return "Mercado del backtest: " + std::string(mercado) + " · velas de " + std::string(tf);
}
inline std::string linea_cartera(std::string_view mercados, std::string_view mercado, std::size_t n) {
    // `mercados` is the text naming all the markets and `mercado` the single one; both have the
    // same type, so the compiler does not notice a swap.
    return "Cartera: la misma regla en " + std::string(mercados) +
           " a la vez; este Expert Advisor es el de " + std::string(mercado) + " y usa 1/" +
           std::to_string(n) + " del capital.";
}

// ---- errors
inline std::string no_es_numero(std::string_view que) {
    // como_numero can append ": " and the value to this text, so it ends without a period.
    return "«" + std::string(que) + "» no es un número";
}
inline std::string no_es_lista(std::string_view que, std::string_view valor) {
    return "«" + std::string(que) + "» no es una lista: " + std::string(valor);
}
inline std::string sin_literal(std::string_view valor) {
    return "el valor " + std::string(valor) + " no tiene forma de número en MQL5";
}
inline std::string fib_fuera(std::string_view indice) {
    // The limits are part of the text, not taken from a constant, so a change of the accepted
    // indexes has to be repeated here.
    return "el nivel de Fibonacci " + std::string(indice) + " no está entre 0 y 3";
}
inline std::string patron_fuera(std::string_view indice) {
    return "el patrón de velas " + std::string(indice) + " no está entre 0 y 4";
}
inline std::string parametros_no_lista(std::string_view p) {
    return "los parámetros de la señal no son una lista: " + std::string(p);
}
inline std::string filtros_no_lista(std::string_view f) {
    // exportable throws this one and does not return it as a reason: the genome has the wrong
    // shape, which is different from a filter that has no piece.
    return "los filtros del genoma no son una lista: " + std::string(f);
}
inline std::string tf_filtro_no_admitida(std::string_view tf) {
    // filtro_completo throws this for the condition that exportable reports with tf_no_admitida.
    return "el filtro usa la temporalidad superior «" + std::string(tf) + "», que no se exporta";
}
inline std::string tf_desconocida(std::string_view tf) {
    return "temporalidad «" + std::string(tf) + "» desconocida para MetaTrader 5";
}
inline std::string salida_desconocida(std::string_view salida) {
    return "salida «" + std::string(salida) + "» desconocida (fija, arrastre o contraria)";
}
inline std::string entrada_no_registro(std::string_view entrada) {
    return "la orden de entrada del genoma no es un registro: " + std::string(entrada);
}
inline std::string mercado_fuera_cartera(std::string_view mercado) {
    return "el mercado «" + std::string(mercado) + "» no está en la cartera";
}
inline std::string cartera_no_lista(std::string_view cartera) {
    return "la cartera no es una lista de mercados: " + std::string(cartera);
}
inline std::string sin_pieza(std::string_view que) {
    return std::string(que) + " no tiene código MQL5";
}
inline std::string id_demasiado_largo(std::string_view id) {
    return "el identificador «" + std::string(id) + "» tiene demasiadas cifras para el número mágico";
}
inline std::string falta_recurso(std::string_view ruta) {
    return "no se puede leer " + std::string(ruta) + "; reinstala el programa";
}
inline std::string recurso_no_utf8(std::string_view ruta) {
    return "el archivo " + std::string(ruta) + " no es texto UTF-8";
}
inline std::string carpeta_no_creada(std::string_view ruta, std::string_view causa) {
    return "no se puede crear la carpeta " + std::string(ruta) + ": " + std::string(causa);
}
inline std::string fuera_de_carpeta(std::string_view nombre) {
    return "el nombre de archivo «" + std::string(nombre) + "» sale de la carpeta de exportación";
}
inline std::string ficha_desconocida(std::string_view ficha) {
    // The name comes without its "$", as rellenar cuts it off: a piece with $NX would give «NX».
    // The cause is a piece whose token its filling function does not handle, not a value in the
    // gene.
    return "ficha «" + std::string(ficha) + "» desconocida en una pieza de código";
}

}  // namespace forjador::mensajes
