#pragma once
// The gate between a genome built by hand in the page's editor and the rest of the system: it
// cleans the object into the form the search produces, or gives the first reason to refuse it.
#include <string>

#include "common/json.hpp"

namespace generador {

using comun::Json;

// The editor's reasons, shown to the user unchanged.
namespace textos {
inline constexpr const char* ELIGE_SENAL = "Elige una señal de entrada.";
inline constexpr const char* SENAL_SOLO_MINUTOS = "«%s» solo funciona en 1 y 5 minutos.";
inline constexpr const char* FALTAN_PARAMETROS = "Faltan parámetros de la señal.";
inline constexpr const char* PARAMETRO_FUERA = "Un parámetro de la señal está fuera de su rango (%s\u2013%s).";
inline constexpr const char* MEDIA_LENTA = "La media lenta tiene que ser mayor que la rápida.";
inline constexpr const char* TRES_MEDIAS = "Las tres medias tienen que ir de menor a mayor.";
inline constexpr const char* HAY_FILTRO_DESCONOCIDO = "Hay un filtro desconocido.";
inline constexpr const char* FILTRO_SOLO_MINUTOS = "El filtro «%s» solo funciona en 1 y 5 minutos.";
inline constexpr const char* ELIGE_ALGUN = "Elige algún %s en el filtro «%s».";
inline constexpr const char* FALTA_CAMPO = "Falta «%s» en el filtro «%s».";
inline constexpr const char* CAMPO_FUERA = "«%s» del filtro «%s» va de %s a %s.";
inline constexpr const char* HORA_AL_REVES = "En el filtro de hora, «hasta» tiene que ser mayor que «desde».";
inline constexpr const char* TF_NO_ADMITIDO = "El filtro «%s» no admite esa temporalidad superior.";
inline constexpr const char* CUATRO_FILTROS = "Como mucho 4 filtros.";
inline constexpr const char* STOP_FUERA = "El stop va de 0,25 a 10 ATR.";
inline constexpr const char* BARRAS_FUERA = "El tiempo máximo va de 1 a 1.000 velas.";
inline constexpr const char* TP_FUERA = "El objetivo va de 0,25 a 20 veces el stop.";
inline constexpr const char* BE_FUERA = "El breakeven va de 0,25 a 10 veces el riesgo (y no con stop que acompaña).";
inline constexpr const char* ENTRADA_FUERA = "La orden de entrada va de 0,05 a 3 ATR y de 1 a 20 velas.";
// Followed inside the brackets by what the number reader could not read.
inline constexpr const char* NUMERO_NO_VALIDO = "Algún número no es válido (%s).";
}  // namespace textos

// Accepted: `gen` holds the cleaned genome and `motivo` is empty. Refused: `gen` is null and
// `motivo` the first reason.
struct GenomaRevisado {
    Json gen;
    std::string motivo;
    bool aceptado() const { return motivo.empty(); }
};

// Checks hand-made genome `x` for generator configuration `cfg` (only its "tf" is read, and only
// where a check needs it). The genome keeps the keys fam, p, filtros, stop, barras, salida, tp,
// be, sesion and, for a stop or limit order, entrada; numbers are converted and rounded to the
// kinds the search gives. Bad page input is a reason, never a failure; a genome or filter that
// is not an object, or a missing "tf" where one is needed, fails with comun::Error.
GenomaRevisado validar_gen(const Json& x, const Json& cfg);

}  // namespace generador
