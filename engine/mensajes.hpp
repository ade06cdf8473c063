#pragma once
// The engine's Spanish texts for the user: why the market scan leaves a candle file out.
namespace motor::textos {

inline constexpr const char* VACIO = "archivo vacío";
inline constexpr const char* ILEGIBLE = "no se puede leer";
inline constexpr const char* SIN_VELAS = "no tiene ninguna vela";
inline constexpr const char* NOMBRE_MALO = "el nombre no es clase_SÍMBOLO.csv";
inline constexpr const char* NOMBRE_MINUTOS = "el nombre no acaba en _1m.csv ni en _5m.csv";
inline constexpr const char* CLASE_DESCONOCIDA = "clase «%s» desconocida";
inline constexpr const char* LINEA_MALA = "línea %zu no es una vela";
inline constexpr const char* PISTA_CABECERA = " (¿cabecera?)";
inline constexpr const char* PISTA_SEPARADOR = " (¿separador «%s»? los campos van separados por comas)";
inline constexpr const char* POCAS_VELAS = "solo %zu velas; hacen falta más de %zu";
inline constexpr const char* PRECIO_MALO = "el %s de la vela de tiempo %lld no es un número mayor que 0";

}  // namespace motor::textos
