#pragma once
// MetaTrader 5 installations on this computer, our export script copied into them, and the two
// JSON files the terminal import keeps in the data folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/plataforma.hpp"

namespace pasavelas {

using comun::Json;

// Base name of the script files: the source ".mq5" and the compiled ".ex5".
inline constexpr const char* SCRIPT = "Orvanta_Exportar";

// The folder that holds the script files: "mql5" beside the web resources folder, or else
// beside this module's library. Fixed at the first call.
const std::filesystem::path& CARPETA_SCRIPT();

// One search pattern: a base folder, then components in which "*" matches any run of
// characters of one name (never a name that begins with a dot).
struct Patron {
    std::filesystem::path base;
    std::vector<std::string> partes;
    bool operator==(const Patron&) const = default;
};

using LectorEntorno = std::function<std::optional<std::string>(const char*)>;
// The patterns of MQL5 folders for a system, its environment and the home folder, in order.
std::vector<Patron> patrones(comun::Sistema sistema, const LectorEntorno& entorno, const std::filesystem::path& casa);

// Existing folders that match a pattern ("*" ignores case when `sin_mayusculas`).
std::vector<std::filesystem::path> buscar(const Patron& patron, bool sin_mayusculas);

// Installation folders (their "MQL5" folder, which holds "Scripts"), each once, as real paths
// with every link resolved, in ascending order. Searches again at every call.
std::vector<std::string> instalaciones();

// Copies the script files into each installation's "Scripts" (time stamps and mode kept) and
// creates its export folder "Files/Orvanta"; returns the installations where all of it worked.
std::vector<std::string> instalar_script();

// The JSON value of a file, or `defecto` when it is missing, not UTF-8 or not JSON.
Json _leer(const std::filesystem::path& p, Json defecto);
// Writes d indented by one, non-ASCII kept, atomically; writes are serialised in this process.
// comun::ErrorArchivo on failure (the old file stays).
void _guardar(const std::filesystem::path& p, const Json& d);

}  // namespace pasavelas
