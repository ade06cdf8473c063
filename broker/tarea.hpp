#pragma once
// The task "corredor": the probe and the contract search, answered through
// corredor_resultado.json, and the download order.
#include <filesystem>
#include <string>
#include <vector>

namespace corredor {

// The answer file of the probe and the search, in the data folder.
std::filesystem::path RESULTADO();
// Characters kept of a failure in the answer.
inline constexpr std::size_t RESPUESTA_MAX = 300;

// "orvanta --tarea corredor probar [puerto] | buscar [puerto] [texto] | descargar <orden JSON>".
// Exit code 0; a failure of the download order leaves as an exception (the task's log).
int tarea(const std::vector<std::string>& args);

// Registers the task "corredor".
void registrar_corredor();

}  // namespace corredor
