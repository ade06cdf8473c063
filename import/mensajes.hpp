/*
 * Holds the Spanish texts of the candle imports as constants, and builds those that carry a
 * number, a name or a path. The constants are views of string literals and live for the whole
 * program; the functions return strings of their own, which don't depend on the arguments
 * afterwards. Several texts are pieces to be joined, and their outer spaces and punctuation belong
 * to the sentence, so changing one piece means checking its neighbours.
 */
#pragma once
// The user's texts of the candle imports, shared by the code and its tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace importar::mensajes {

inline constexpr std::string_view CLASE_NO_VALIDA = "Clase de mercado no válida.";
inline constexpr std::string_view FALTA_SIMBOLO = "Pon el símbolo (por ejemplo, EURUSD).";
inline constexpr std::string_view VELAS_NO_VALIDAS = "Elige 1 min, 5 min, 1 hora o diario.";
// Ends in a colon and a space because the reason follows, which is why the CSV texts below begin
// in lower case.
inline constexpr std::string_view NO_ENTIENDO_ARCHIVO = "No entiendo el archivo: ";
inline constexpr std::string_view FALTAN_PRECIOS = "Faltan columnas de apertura, máximo, mínimo o cierre.";
inline constexpr std::string_view SIN_FECHA = "No encuentro la columna de fecha.";
inline constexpr std::string_view FECHAS_ILEGIBLES = "No entiendo el formato de las fechas.";

// The minimum comes first and the count found second; swapping them still compiles. With 100 and
// 37 the text is "Hacen falta al menos 100 velas; el archivo tiene 37."
inline std::string pocas_velas(std::size_t minimo, std::size_t filas) {
    return "Hacen falta al menos " + std::to_string(minimo) + " velas; el archivo tiene " + std::to_string(filas) + ".";
}

// Faults of the CSV reader, after NO_ENTIENDO_ARCHIVO.
inline constexpr std::string_view CSV_VACIO = "está vacío o no tiene cabecera.";
inline std::string csv_comilla_abierta(std::size_t linea) {
    return "la comilla abierta en la línea " + std::to_string(linea) + " no se cierra.";
}
// Takes the line, the fields found and the fields of the header, in that order: 5, 7 and 6 give
// "la línea 5 tiene 7 campos y la cabecera 6."
inline std::string csv_demasiados_campos(std::size_t linea, std::size_t campos, std::size_t cabecera) {
    return "la línea " + std::to_string(linea) + " tiene " + std::to_string(campos) + " campos y la cabecera " +
           std::to_string(cabecera) + ".";
}

// A candle file written that the candle reader would not take: the old file stays.
inline std::string velas_escritas_ilegibles(std::string_view destino, std::size_t linea, std::string_view texto) {
    // Quotes at most the first 60 bytes of the line, to keep the message short; a shorter line is
    // quoted whole.
    return "Las velas escritas para «" + std::string(destino) + "» no se podrían leer (línea " + std::to_string(linea) +
           ": «" + std::string(texto.substr(0, 60)) + "»); se conserva el archivo anterior.";
}

// Failures that end an import with an error instead of a reply.
inline constexpr std::string_view SIN_FILAS = "El archivo solo tiene la cabecera: no hay velas que importar.";
inline std::string zona_desconocida(std::string_view zona) {
    return "Zona horaria desconocida: «" + std::string(zona) + "».";
}
inline std::string unix_fuera_de_rango(std::string_view texto) {
    return "Tiempo Unix fuera del intervalo de fechas admitido: " + std::string(texto) + ".";
}

}  // namespace importar::mensajes

namespace pasavelas::mensajes {

// Server clocks told to the user.
inline constexpr std::string_view SIN_AVERIGUAR = "sin averiguar";
inline constexpr std::string_view REGLA_EUROPA = "con horario de verano europeo";
inline constexpr std::string_view REGLA_EEUU = "con horario de verano de EE. UU.";
inline constexpr std::string_view REGLA_NINGUNO = "sin cambio de hora";
// The leading space lets this text follow another directly, as in the next two.
inline constexpr std::string_view POR_REFERENCIA = " (averiguado comparando con Binance)";
inline constexpr std::string_view POR_APERTURA = " (averiguado con la apertura de la semana: compruébalo)";
inline constexpr std::string_view A_MANO = " (elegido a mano)";
inline std::string reloj_sin(std::string_view clave) {
    return "al reloj del servidor le falta «" + std::string(clave) + "»";
}
inline std::string regla_desconocida(std::string_view regla) {
    return "regla de cambio de hora desconocida: «" + std::string(regla) + "»";
}
inline std::string desfase_no_entero(std::string_view valor) {
    return "el desfase del reloj no es un número entero de horas: " + std::string(valor);
}

// The import of export files.
inline constexpr std::string_view SIN_ARCHIVOS = "No hay archivos del script de Orvanta para importar.";
inline constexpr std::string_view SIN_HORA = "hora del servidor sin averiguar";
inline constexpr std::string_view SIN_VELAS_VALIDAS = "sin velas válidas";
inline constexpr std::string_view SERVIDOR_SIN_NOMBRE = "servidor";
inline constexpr std::string_view IMPORTADOS = " archivos importados. ";
// The full stop closes the text before it; a name fits after it, and EXPORTA_PAR, which opens with
// a colon, can end the sentence.
inline constexpr std::string_view NO_SE_PUDO = ". No se pudo averiguar la hora de ";
inline constexpr std::string_view EXPORTA_PAR =
    ": exporta también un par de divisas (por ejemplo EURUSD en H1) o elígela a mano.";
inline std::string ruta_no_listada(std::string_view ruta) {
    return "El archivo «" + std::string(ruta) + "» no es uno de los exportados por el script de Orvanta.";
}
inline std::string sin_simbolo(std::string_view ruta) {
    return "El archivo «" + std::string(ruta) + "» no dice su símbolo (falta «simbolo» en la cabecera).";
}
// No full stop is added, since the reason given in que comes last.
inline std::string filas_ilegibles(std::string_view ruta, std::string_view que) {
    return "No puedo leer las velas de «" + std::string(ruta) + "»: " + std::string(que);
}
// A bar time the candle files cannot hold (the server's time as written, or in UTC).
inline std::string hora_fuera_de_rango(std::size_t linea, std::int64_t hora) {
    // The years lie about 292 either side of 1970, the reach of signed 64-bit nanoseconds. Lower
    // case and no full stop let this text serve as the que of filas_ilegibles.
    return "la hora de la línea " + std::to_string(linea) + " (" + std::to_string(hora) +
           ") cae fuera de las fechas que se pueden guardar (años 1678 a 2262)";
}
// Speaks of a damaged file as distinct from a missing one, a difference _leer alone doesn't show:
// it returns the default for both.
inline std::string json_danado(std::string_view archivo) {
    return "El archivo «" + std::string(archivo) +
           "» está dañado; no importo nada para no borrarlo. Arréglalo o quítalo y vuelve a importar.";
}

// Binance's monthly archives.
inline std::string archivo_binance(std::string_view url, std::string_view que) {
    // In _binance, que is the text of the caught exception; the messages of leer_klines begin in
    // lower case to fit after the colon.
    return "El archivo de Binance " + std::string(url) + " no se puede leer: " + std::string(que);
}
inline constexpr std::string_view SIN_TIEMPOS = "no hay horas del servidor con que comparar";

}  // namespace pasavelas::mensajes
