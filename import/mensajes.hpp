#pragma once
// The user's texts of the candle imports, shared by the code and its tests.
#include <cstddef>
#include <string>
#include <string_view>

namespace importar::mensajes {

inline constexpr std::string_view CLASE_NO_VALIDA = "Clase de mercado no válida.";
inline constexpr std::string_view FALTA_SIMBOLO = "Pon el símbolo (por ejemplo, EURUSD).";
inline constexpr std::string_view VELAS_NO_VALIDAS = "Elige 1 min, 5 min, 1 hora o diario.";
inline constexpr std::string_view NO_ENTIENDO_ARCHIVO = "No entiendo el archivo: ";
inline constexpr std::string_view FALTAN_PRECIOS = "Faltan columnas de apertura, máximo, mínimo o cierre.";
inline constexpr std::string_view SIN_FECHA = "No encuentro la columna de fecha.";
inline constexpr std::string_view FECHAS_ILEGIBLES = "No entiendo el formato de las fechas.";

inline std::string pocas_velas(std::size_t minimo, std::size_t filas) {
    return "Hacen falta al menos " + std::to_string(minimo) + " velas; el archivo tiene " + std::to_string(filas) + ".";
}

// Faults of the CSV reader, after NO_ENTIENDO_ARCHIVO.
inline constexpr std::string_view CSV_VACIO = "está vacío o no tiene cabecera.";
inline std::string csv_comilla_abierta(std::size_t linea) {
    return "la comilla abierta en la línea " + std::to_string(linea) + " no se cierra.";
}
inline std::string csv_demasiados_campos(std::size_t linea, std::size_t campos, std::size_t cabecera) {
    return "la línea " + std::to_string(linea) + " tiene " + std::to_string(campos) + " campos y la cabecera " +
           std::to_string(cabecera) + ".";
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
