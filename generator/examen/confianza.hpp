#pragma once
// The confidence score of a bank strategy: the records its tests left (blind segment, exam,
// stress test, robustness, reserve) weighed into a mark from 0 to 100, a colour, the main
// reason and the tests still missing. Runs nothing and writes nothing.
#include "common/json.hpp"

namespace generador {

using comun::Json;

namespace textos {
// Colours of the score.
inline constexpr const char* VERDE = "verde";
inline constexpr const char* AMBAR = "ambar";
inline constexpr const char* ROJO = "rojo";
inline constexpr const char* GRIS = "gris";
// Reasons of the parts, the worst of which may become the score's reason.
inline constexpr const char* PIERDE_A_CIEGAS = "pierde dinero a ciegas";
inline constexpr const char* GANA_MUCHO_MENOS = "a ciegas gana mucho menos que en el tramo de elección";
inline constexpr const char* GANA_MENOS = "a ciegas gana menos que en elección";
inline constexpr const char* SUSPENDE_EXAMEN = "suspende el examen (azar, costes o tramos)";
inline constexpr const char* ESTRES_NO_PASA = "la prueba de estrés no la deja pasar a demo";
inline constexpr const char* NO_ROBUSTA = "la robustez profesional no la da por robusta";
inline constexpr const char* RAPIDA_FALLA = "la robustez rápida encuentra fallos";
inline constexpr const char* FALLA_RESERVA = "falla en la reserva (datos que nadie había mirado)";
// The other reasons: "solo <n> operaciones a ciegas: ...", "faltan pruebas: a, b", all passed.
inline constexpr const char* SOLO = "solo ";
inline constexpr const char* POCAS_CIEGAS = " operaciones a ciegas: aún no se puede juzgar";
inline constexpr const char* FALTAN_PRUEBAS = "faltan pruebas: ";
inline constexpr const char* SUPERA_TODO = "supera todas las pruebas hechas";
// The tests that may be missing, in the order of "faltan".
inline constexpr const char* FALTA_CIEGAS = "30 operaciones a ciegas";
inline constexpr const char* FALTA_EXAMEN = "examen";
inline constexpr const char* FALTA_ROBUSTEZ = "robustez profesional";
inline constexpr const char* FALTA_RESERVA = "reserva";
}  // namespace textos

// The score of bank entry `x`: {nota (whole number 0..100 or null), color, motivo,
// provisional, faltan}. `res` is the strategy's entry of the results file; null reads the
// results file and takes the entry under x's "id". Each test's record is x's own when present
// and not empty, else res's; the quick robustness summary comes from res only. Missing records
// and keys count as tests not done; values of the wrong type fail with comun::ErrorValor.
Json confianza(const Json& x, const Json& res = nullptr);

}  // namespace generador
