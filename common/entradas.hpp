#pragma once
// Registry of task entries: "--tarea <nombre> ..." of the host program runs the entry
// registered under <nombre>. Modules register theirs from their start-up function.
#include <functional>
#include <string>
#include <vector>

namespace comun {

// Receives the arguments after the task name; returns the process exit code.
using EntradaTarea = std::function<int(const std::vector<std::string>& argumentos)>;

// A registered entry first watches the parent it was tied to and its data folder
// (vigilar_tarea), then runs.
void registrar_entrada(const std::string& nombre, EntradaTarea entrada);
// The entry registered under `nombre`, or nullptr.
const EntradaTarea* buscar_entrada(const std::string& nombre);
// The registered names, in alphabetical order.
std::vector<std::string> nombres_entradas();

}  // namespace comun
