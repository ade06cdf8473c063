/*
 * Holds the message texts as inline constants, so every includer shares one definition. The
 * callers fill each %s in order, so changing their number or order here means changing the
 * arguments there.
 */
#pragma once
// The portfolio builder's user texts.
#include <string>

namespace cartera::textos {

// tarea_test.cpp compares this text word for word, both in the result file and on stdout.
inline constexpr const char* POCAS = "Hacen falta al menos dos estrategias con datos.";
inline constexpr const char* PERIODO_CORTO = "El periodo común es demasiado corto (%s → %s).";
// Goes before the error's type name, as in "Error: ErrorCartera: ", which the task's test expects.
inline constexpr const char* ERROR = "Error: ";
inline constexpr const char* USO = "Uso: orvanta --tarea cartera <nombre>.peticion.json <nombre>.json";
inline constexpr const char* FUERA_DE_CARPETA =
    "La petición y el resultado de una cartera deben estar en %s: «%s» no vale.";
inline constexpr const char* SIN_PETICION = "No puedo leer la petición %s.";
inline constexpr const char* PETICION_MALA = "La petición %s no es JSON válido: %s";
inline constexpr const char* ENTRADA_INCOMPLETA = "La entrada de la caché de series «%s» no tiene «%s».";
inline constexpr const char* FECHA_MALA = "Fecha no válida en la caché de series: «%s».";
inline constexpr const char* NO_NUMERO = "«%s» de la petición no es un número: %s";
inline constexpr const char* SERIE_VACIA = "La serie de %s no tiene ningún día.";
inline constexpr const char* NO_OBJETO = "La petición no es un objeto JSON.";
inline constexpr const char* NO_LISTA = "«%s» de la petición no es una lista.";

}  // namespace cartera::textos
