#pragma once
// The generator's task entry: the host program's "--tarea generador ..." runs the generation,
// the blind exam, the reserve attempt or the automatic examiner.
#include <string>
#include <vector>

#include "common/json.hpp"

namespace generador {

namespace textos {
inline constexpr const char* ERROR_GENERADOR = "Error en el generador: %s";
inline constexpr const char* ERROR_EXAMINADOR = "Error en el examinador: %s";
inline constexpr const char* CPU_EXAMINADOR_MALA =
    "El ajuste cpu_examinador (%s) no es un número: el examinador no arranca.";
inline constexpr const char* OCUPADO =
    "Ya hay un generador en marcha en la carpeta de datos %s: este no arranca (solo uno por carpeta).";
inline constexpr const char* CONFIG_AUSENTE = "config.json no existe";
inline constexpr const char* CONFIG_DANADO = "config.json está dañado";
inline constexpr const char* CONFIG_NO_OBJETO = "config.json no es un objeto";
inline constexpr const char* CONFIG_DEFECTOS = "%s: se usan los valores por defecto (%s %s)";
inline constexpr const char* CLAVE_DESCONOCIDA = "clave desconocida en config.json: «%s»";
inline constexpr const char* AVANCE = "Generación %s/%s · evaluadas %s · mejor %s · media %s · en banco %s";
inline constexpr const char* CIERRE = "Fin: %s %s · %s %s en el banco (%s en total) · %s s · banco en %s";
inline constexpr const char* GENERACION = "generación";
inline constexpr const char* GENERACIONES = "generaciones";
inline constexpr const char* NUEVA = "estrategia nueva";
inline constexpr const char* NUEVAS = "estrategias nuevas";
inline constexpr const char* DESCARTE = "%s: %s";
}  // namespace textos

// The task entry: lowers the priority, switches the CPU throttle on and runs one operation;
// the process exit code (0 when it ended normally). The generation takes the data folder's
// generator lock first and says on standard output what it assumes, what it skips and how it
// goes; a run that ends without data or by a failure exits 1 with the reason on standard error.
int tarea_generador(const std::vector<std::string>& args);

// The progress line of one generation from the status record as the loop wrote it.
std::string linea_avance(const comun::Json& estado);

// The lines about config.json that a run starts with, from the file as read: the defaults it
// falls back to, or each key that the defaults do not know.
std::vector<std::string> avisos_config(const comun::LecturaJson& lectura);

// The generator's start-up in the host program: loads the module and registers its task entry
// under "generador".
void registrar_generador();

}  // namespace generador
