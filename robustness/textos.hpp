#pragma once
// The robustness study's own texts, shared by the code and its tests.

namespace robustez::textos {

// The orderly stop of a load that finds no strategy: "No encuentro G00012".
inline constexpr const char* NO_ENCUENTRO = "No encuentro ";
// One line per combination of the walk-forward matrix.
inline constexpr const char* MATRIZ_LINEA = "    matriz WF ";
inline constexpr const char* MATRIZ_TRAMOS = " tramos × ";
inline constexpr const char* MATRIZ_FUERA = " % fuera: ";
inline constexpr const char* MATRIZ_SI = "✔";
inline constexpr const char* MATRIZ_NO = "✘";
inline constexpr const char* MATRIZ_WFE = " · WFE ";
inline constexpr const char* MATRIZ_ANUAL = " · fuera ";
inline constexpr const char* MATRIZ_AUSENTE = "None";
inline constexpr const char* MATRIZ_FIN = " %/año";

// The robustness report.
inline constexpr const char* CABECERA = "Robustez profesional de ";
inline constexpr const char* DATOS_USADOS = "  Datos usados: ";
inline constexpr const char* RESERVA_FUERA = " (la reserva queda fuera)";
inline constexpr const char* SIN_MEDIDAS = "  Original: sin medidas (la estrategia no se pudo ejecutar).";
inline constexpr const char* SIN_MEDIDAS_ERROR = "La estrategia no se pudo ejecutar: no hay estudio.";
inline constexpr const char* NO_GUARDE = "(no guardé el resultado: ";
inline constexpr const char* USO = "Uso: robustez <ID> [rapido]";

}  // namespace robustez::textos
