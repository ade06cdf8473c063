#pragma once
// User texts of the ta module, shared by code and tests.
#include <string>

namespace ta::mensajes {

// "EMA: periodo vale 1, fuera del rango permitido [2, 100000]"
std::string fuera_de_rango(const char* funcion, const char* parametro, double valor, double minimo,
                           double maximo);
// "EMA: todas las entradas son NaN"
std::string todo_nan(const char* funcion);
// "ATR: las series de entrada tienen largos distintos (10 y 9)"
std::string largos_distintos(const char* funcion, std::size_t a, std::size_t b);
// "CDLFOO: patrón de velas desconocido"
std::string patron_desconocido(const std::string& nombre);

}  // namespace ta::mensajes
