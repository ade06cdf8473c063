#pragma once
// The per-user data folder, every folder inside it, and the settings file.
// Values are fixed once per process by iniciar() (called first by the host program).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/plataforma.hpp"

namespace rutas {

using comun::Json;

inline constexpr const char* NOMBRE = "Orvanta";
inline constexpr const char* VERSION = "1.0.1";
inline constexpr int PUERTO = 8710;

// The data-folder rule as a pure function of the system, the environment and the home folder.
using LectorEntorno = std::function<std::optional<std::string>(const char*)>;
std::filesystem::path base_usuario(comun::Sistema sistema, const LectorEntorno& entorno,
                                   const std::filesystem::path& casa);

// Decides the data folder from this process's environment, makes a relative ORVANTA_DATOS
// absolute (and exports it for task processes), creates the folders. Runs once; later calls
// do nothing.
void iniciar();
// Decides again from the current environment (for tests that point at a new folder).
void reiniciar();

std::filesystem::path USUARIO();
std::filesystem::path MERCADOS();
std::filesystem::path MINUTOS();
std::filesystem::path BANCO();
std::filesystem::path ROBUSTEZ();
std::filesystem::path FLUJOS();
std::filesystem::path CARTERAS();
std::filesystem::path TAREAS();
std::filesystem::path REGISTROS();
std::filesystem::path AJUSTES();
std::filesystem::path RECURSOS();
bool CONGELADO();

// Settings defaults: {"capital": 10000.0, "cpu_generador": 1.0, "cpu_examinador": 0.6}.
const Json& AJUSTES_INICIALES();
// The defaults with the file's members laid over them; never fails.
Json ajustes();
// Stores the known keys of `d` over the current settings; returns what was written.
// Throws comun::ErrorArchivo when the file cannot be written (the old file stays).
Json guardar_ajustes(const Json& d);

}  // namespace rutas
