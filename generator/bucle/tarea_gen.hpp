#pragma once
// The generator's task entry: the host program's "--tarea generador ..." runs the generation,
// and (once built) the blind exam, the reserve attempt or the automatic examiner.
#include <string>
#include <vector>

namespace generador {

namespace textos {
inline constexpr const char* NO_DISPONIBLE = "La tarea «%s» del generador todavía no está disponible.";
inline constexpr const char* ERROR_GENERADOR = "Error en el generador: %s";
}  // namespace textos

// The task entry: lowers the priority, switches the CPU throttle on and runs one operation;
// the process exit code (0 when it ended normally).
int tarea_generador(const std::vector<std::string>& args);

// The generator's start-up in the host program: loads the module and registers its task entry
// under "generador".
void registrar_generador();

}  // namespace generador
