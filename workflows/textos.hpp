/*
 * Holds the wording of the workflow's errors, steps and log lines as compile-time constants. Some
 * are whole messages with one `%s` for a value, while others are fragments joined around numbers
 * and names. The spaces at the ends of a fragment are therefore part of the text. The tests
 * compare finished lines literally, so a change of wording or spacing here shows up there.
 */
#pragma once
// Every user-facing text of the workflow module.
#include <string_view>

namespace flujo::textos {

inline constexpr std::string_view NOMBRE_NO_VALIDO =
    "Nombre de flujo no válido: «%s» (solo minúsculas, cifras, «_» y «-», de 1 a 40 caracteres).";
inline constexpr std::string_view DEFINICION_NO_OBJETO = "La definición del flujo %s no es un objeto.";
inline constexpr std::string_view FILTRO_NO_OBJETO = "El filtro del flujo %s no es un objeto.";
inline constexpr std::string_view UMBRAL_NO_NUMERO = "El umbral %s del filtro no es un número.";
inline constexpr std::string_view NOTA_NO_NUMERO = "La nota de %s no es un número.";

inline constexpr std::string_view OCUPADO = "El generador está ocupado con otra búsqueda: espero a que termine…";
inline constexpr std::string_view GENERANDO = "Generando ";
inline constexpr std::string_view DURANTE = "durante ";
inline constexpr std::string_view MIN = " min";
inline constexpr std::string_view GENERACIONES = " generaciones";
inline constexpr std::string_view RANKING = " · ranking ";
inline constexpr std::string_view PASO_GENERANDO = "generando · ";
inline constexpr std::string_view PASO_GENERACION = " min · generación ";
// Joined with the count and the next text: "Generación terminada: 2 estrategias nuevas en el
// banco". The plural stays for a count of one.
inline constexpr std::string_view GENERACION_TERMINADA = "Generación terminada: ";
inline constexpr std::string_view NUEVAS_EN_BANCO = " estrategias nuevas en el banco";
inline constexpr std::string_view FILTRO_PASAN = "Filtro a ciegas: pasan ";
inline constexpr std::string_view DE = " de ";

inline constexpr std::string_view EXAMINADOR_ARRANCADO = "Examinador arrancado";
inline constexpr std::string_view SALIO_DEL_BANCO = " salió del banco (lleno) antes del examen: no cuenta";
inline constexpr std::string_view PASO_EXAMEN = "examen · faltan ";
inline constexpr std::string_view SIN_VEREDICTO = "Sin veredicto a tiempo: ";
inline constexpr std::string_view QUEDAN = " (quedan para la próxima revisión)";
inline constexpr std::string_view EXAMEN = "Examen (7 criterios + azar p < ";
inline constexpr std::string_view APRUEBAN = "): aprueban ";
inline constexpr std::string_view ESTRES_PASAN = "Prueba de estrés («Pasar a demo»): pasan ";
// The tests store this exact wording as the stress verdict of a strategy that passes, so it is
// data as well as display text.
inline constexpr std::string_view PASAR_A_DEMO = "Pasar a demo";

inline constexpr std::string_view PASO_ROBUSTEZ_ESPERA = "robustez · esperando a otra prueba en curso";
inline constexpr std::string_view ROBUSTEZ = "Robustez ";
// Logged where the verdict would go, as in "Robustez completa de G00013: error".
inline constexpr std::string_view SIN_VEREDICTO_ROBUSTEZ = "error";

inline constexpr std::string_view FALTA_NOMBRE = "Falta el nombre del flujo: orvanta --tarea flujo <nombre>.";
inline constexpr std::string_view NO_EXISTE = "No existe el flujo «%s»";
// Starts with the quote that closes the workflow's name, as in "Flujo «w» en marcha · ".
inline constexpr std::string_view EN_MARCHA = "» en marcha · ";
// Takes the place of the number of rounds. It has no space at the end because the next text begins
// with one.
inline constexpr std::string_view SIN_LIMITE = "sin límite de";
inline constexpr std::string_view RONDAS_ROBUSTEZ = " rondas · robustez ";
inline constexpr std::string_view RONDA = "── Ronda ";
inline constexpr std::string_view RONDA_FIN = " ──";
inline constexpr std::string_view RONDA_TERMINADA = " terminada: ";
inline constexpr std::string_view FINALISTAS_NUEVAS = " finalistas nuevas · ";
inline constexpr std::string_view EN_TOTAL = " en total";
// Its 7 characters count towards the 300 allowed for a log line.
inline constexpr std::string_view ERROR = "ERROR: ";
// Serves both as the final step in the state and inside the last log line, "Flujo parado · 2
// finalistas"; the same holds for the next one.
inline constexpr std::string_view PARADO = "parado";
inline constexpr std::string_view TERMINADO = "terminado";
inline constexpr std::string_view FINALISTAS = " finalistas";

}  // namespace flujo::textos
