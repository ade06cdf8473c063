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
inline constexpr std::string_view GENERACION_TERMINADA = "Generación terminada: ";
inline constexpr std::string_view NUEVAS_EN_BANCO = " estrategias nuevas en el banco";
inline constexpr std::string_view FILTRO_PASAN = "Filtro a ciegas: pasan ";
inline constexpr std::string_view DE = " de ";

}  // namespace flujo::textos
