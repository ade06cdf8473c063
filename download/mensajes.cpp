/*
 * Builds the Spanish texts that the download code shows or throws. Each function joins its
 * arguments into a new string and neither checks nor translates them, so callers must pass parts
 * that fit the sentence. Some results are whole sentences, while others start in lower case and
 * can stand after a colon inside another text. Apart from one constant suffix there is no shared
 * state.
 */
#include "download/mensajes.hpp"

#include "common/numeros.hpp"

namespace descargar::mensajes {

namespace {
// Shared by the two one-argument forms below, so months and days give the same advice. It is built
// during static initialisation, so those forms must not be called from another file's static
// initialisers.
const std::string COMPLETAR = " (Dukascopy no respondió): vuelve a pulsar «Descargar» y se completan";
}

// `ronda` only decides whether the retry part appears; its number is not shown, and `en_ronda` is
// ignored at 0. Label "EURUSD 1 h · meses" with 4, 121, not slow, pass 1 and 7 chunks gives
// "EURUSD 1 h · meses · 4 de 121 · reintentando 7".
std::string progreso(const std::string& etiqueta, std::size_t hechos, std::size_t total, bool lento, int ronda,
                     std::size_t en_ronda) {
    std::string t = etiqueta + " · " + std::to_string(hechos) + " de " + std::to_string(total);
    if (lento) t += LENTO;
    if (ronda > 0) t += REINTENTANDO + std::to_string(en_ronda);
    return t;
}

std::string faltan_meses(std::int64_t n) { return "faltan " + std::to_string(n) + " meses" + COMPLETAR; }
std::string faltan_dias(std::int64_t n) { return "faltan " + std::to_string(n) + " días" + COMPLETAR; }
// This overload puts the reason where the other puts the advice to press again, so passing a
// reason changes what the user is told to do.
std::string faltan_meses(std::int64_t n, const std::string& motivo) {
    return "faltan " + std::to_string(n) + " meses: " + motivo;
}
std::string faltan_dias(std::int64_t n, const std::string& motivo) {
    return "faltan " + std::to_string(n) + " días: " + motivo;
}
std::string trozo_excesivo(const std::string& clave, std::size_t tope) {
    return "el trozo " + clave + " de Dukascopy pasa de " + std::to_string(tope) + " bytes al descomprimirlo";
}

std::string direccion_no_valida(const std::string& url) { return "dirección de descarga no válida: " + url; }
std::string respuesta_no_valida(const std::string& url, const std::string& detalle) {
    return "respuesta HTTP no válida de " + url + " (" + detalle + ")";
}
std::string respuesta_cortada(const std::string& url) { return "la respuesta de " + url + " llegó cortada"; }
std::string respuesta_grande(const std::string& url, std::int64_t tope) {
    return "la respuesta de " + url + " supera el límite de " + std::to_string(tope) + " bytes";
}
// `url` is the address that sent the redirect, not the refused target.
std::string redireccion_rechazada(const std::string& url) {
    return "redirección rechazada desde " + url + ": solo se sigue a direcciones https";
}
std::string fallo_de_red(const std::string& url, const std::string& detalle) {
    return "no se pudo descargar " + url + " (" + detalle + ")";
}
std::string curl_no_arranca() { return "no se pudo iniciar libcurl"; }

// `causa` continues the sentence after the colon, so it should start in lower case and carry no
// final stop. With `no_contesta` the result reads "No hay conexión con Dukascopy: " followed by
// the host and "no contesta".
std::string sin_conexion(const std::string& fuente, const std::string& causa) {
    return "No hay conexión con " + fuente + ": " + causa;
}
std::string sin_direccion(const std::string& anfitrion) { return "no se encuentra la dirección de " + anfitrion; }
// One text covers both a refused connection and an unreachable host.
std::string conexion_rechazada(const std::string& anfitrion) {
    return anfitrion + " rechaza la conexión o no se puede llegar a él";
}
std::string no_contesta(const std::string& anfitrion) { return anfitrion + " no contesta"; }
std::string tls_fallida(const std::string& anfitrion, const std::string& detalle) {
    return "falló la conexión segura con " + anfitrion + " (" + detalle + ")";
}
std::string conexion_cortada(const std::string& anfitrion, const std::string& detalle) {
    return "se cortó la conexión con " + anfitrion + " (" + detalle + ")";
}
// A complete sentence with its own capital, unlike the causes above, so it is not meant to go
// inside `sin_conexion`.
std::string certificado_no_confiable(const std::string& fuente, const std::string& anfitrion,
                                     const std::string& detalle) {
    return "El certificado de " + fuente + " no es de confianza (" + anfitrion + ": " + detalle + ")";
}

std::string archivo_ilegible(const std::string& ruta) { return "no se puede leer el archivo de velas " + ruta; }
std::string linea_sin_campos(const std::string& ruta, std::int64_t linea) {
    return ruta + ": la línea " + std::to_string(linea) + " no tiene campos";
}
// The quotes make an empty or blank first field visible. `leer` passes the raw field for plain
// lines and the unquoted one for lines with quotes; it counts lines from 1.
std::string linea_sin_tiempo(const std::string& ruta, std::int64_t linea, const std::string& campo) {
    return ruta + ": la línea " + std::to_string(linea) + " no empieza por un tiempo (\"" + campo + "\")";
}
// `guardar` passes the final path here even when the temporary file is what failed, so the user
// sees the name they know.
std::string archivo_no_escrito(const std::string& ruta, const std::string& motivo) {
    return "no se pudo escribir " + ruta + ": " + motivo;
}

std::string linea_larga(const std::string& ruta, std::int64_t linea) {
    return ruta + ": la línea " + std::to_string(linea) + " es demasiado larga para una vela";
}
std::string archivo_grande(const std::string& ruta) {
    return "el archivo de velas " + ruta + " es demasiado grande";
}

// For a row handed to the map in memory, which has no file or line number to name; `linea_larga`
// is the counterpart for rows read from a file.
std::string fila_larga(std::size_t largo) {
    return "una vela de " + std::to_string(largo) + " caracteres no cabe en un archivo de velas";
}
// Raised when the 65,536 text blocks run out, not at a fixed number of rows.
std::string demasiadas_filas() { return "demasiadas velas para un archivo"; }

// `mes` is text and printed as given, so the caller supplies the leading zero: "01" shows 2018-01,
// "1" would show 2018-1.
std::string progreso_binance(const std::string& sim, const std::string& v, int ano, const std::string& mes,
                             std::size_t k, std::size_t n) {
    return sim + " " + v + " · " + std::to_string(ano) + "-" + mes + " · " + std::to_string(k) + " de " +
           std::to_string(n) + " meses";
}
std::string zip_danado(const std::string& detalle) { return "archivo mensual dañado: " + detalle; }
std::string miembro_grande(std::size_t tope) {
    // The shift turns bytes into whole MiB and drops any fraction: 67,108,864 shows as 64. The
    // wording fits as the detail of `zip_danado`.
    return "su contenido supera " + std::to_string(tope >> 20) + " MiB";
}
std::string kline_no_valida(std::size_t linea) {
    // Repeats the opening of `zip_danado`, so a change of wording belongs in both.
    return "archivo mensual dañado: la línea " + std::to_string(linea) + " no es una vela";
}
std::string carpeta_ilegible(const std::string& ruta) { return "no se puede leer la carpeta " + ruta; }
std::string pares_no_validos() { return "la lista de precios de Binance no es una lista de pares"; }
std::string grafico_sin(const std::string& que) { return "respuesta de Yahoo sin " + que; }
std::string progreso_yahoo(const std::string& sim, const std::string& v) { return sim + " " + v; }

std::string otro_origen(const std::string& id, const std::string& archivo, const std::string& fuente) {
    // Every value other than "mt5" is named as Interactive Brokers, so a further origin needs its
    // own case here.
    const char* de = fuente == "mt5" ? "de MetaTrader 5" : "de Interactive Brokers";
    return id + ": el archivo " + archivo + " viene " + de +
           " y tiene otras unidades de precio; no se mezcla con la descarga";
}

// `std::to_string` would write 2.5 as 2.500000, hence `comun::repr`.
std::string anos_no_validos(double anos) { return "años de historia no válidos: " + comun::repr(anos); }
std::string anos_texto_no_valido(const std::string& texto) {
    // Takes the text as typed, since it may not be a number at all. The limit of 100 is spelled
    // out in the sentence and must be kept in step with the check that uses it.
    return "años de historia no válidos: «" + texto + "» (un número finito no mayor que 100, por ejemplo 2.0)";
}
std::string mercado_no_valido(const std::string& clase, const std::string& sim) {
    // Both values are quoted so that an empty one can still be seen.
    return "mercado no válido para descargar: clase \"" + clase + "\", símbolo \"" + sim + "\"";
}

}  // namespace descargar::mensajes
