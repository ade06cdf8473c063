#pragma once
// The automatic examiner, body of the task "generador examinador": cycle after cycle it gives
// the post-exam to approved strategies without a stress record, then examines the blind
// winner with the best mark that has no exam yet, one a cycle, and archives what is fully
// tested. It never tries the reserve. Workflows and the server's keep-alive start it as a task.
#include <functional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "generator/examen/examen.hpp"
#include "generator/examen/postexamen.hpp"

namespace generador {

using comun::Json;

namespace textos {
inline constexpr const char* EXAMINADOR_EN_MARCHA = "%s examinador en marcha";
inline constexpr const char* LINEA_EXAMEN = "%s examen %s %s %s %s p %s";  // time, id, market, tf, verdict, p
inline constexpr const char* EXAMEN_APROBADO = "APROBADO";
inline constexpr const char* EXAMEN_SUSPENDE = "suspende";
inline constexpr const char* LINEA_ERROR_EXAMEN = "%s error en el examen de %s %s";  // time, id, failure
inline constexpr const char* EXAMEN_NO_HECHO = "el examen no se pudo hacer";
}  // namespace textos

inline constexpr double PAUSA_OCIOSA = 30.0;  // seconds, when no strategy waits for its exam
inline constexpr double PAUSA_EXAMEN = 1.0;   // seconds, after each exam step

// What the examiner needs from outside; empty members take the system clock, standard output,
// a real sleep and the blind exam, so tests never wait and can say how an exam ends.
struct EntornoExaminador {
    Ahora ahora;
    Decir decir;
    std::function<void(double segundos)> esperar;
    std::function<void(const std::string& ident)> examen;
};

// The error form of the exam record: {"hora", "criterios": [[EXAMEN_NO_HECHO, false]],
// "aprobado": false, "p": null, "error": the failure text cut to CORTE_FALLO}.
Json registro_error_examen(const std::string& hora, const std::string& fallo);

// The ids of the entries of `banco` waiting for an exam (a blind "anual" above 0, no exam
// record), the highest "nota" first (missing counts 0), equal marks in bank order. A "nota"
// or "anual" that is present but not a number fails with comun::ErrorValor.
std::vector<std::string> candidatas(const Json& banco);

// One cycle: the stress pass, then the exam step of the first candidate. Returns the pause to
// wait before the next one (PAUSA_OCIOSA or PAUSA_EXAMEN). Failures of one strategy are said
// and recorded, never thrown; a damaged bank or results file is.
double ciclo_examinador(const EntornoExaminador& entorno = {});

// The start line, then cycles for ever; returns only by a failure (which the task reports).
[[noreturn]] void examinador(const EntornoExaminador& entorno = {});

}  // namespace generador
