#pragma once
// The two bank archives: strategies whose fate is settled leave the bank for
// archivo_suspendidas.jsonl (failed exam, no reserve) or archivo_probadas.jsonl (tests done),
// and their ids join archivadas_ids.json, so no bank rewrite brings them back.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"

namespace generador {

using comun::Json;

namespace textos {
inline constexpr const char* RESERVA_MOTIVO = "reserva ";
inline constexpr const char* RESERVA_APROBADA = "aprobada";
inline constexpr const char* RESERVA_FALLIDA = "fallida";
inline constexpr const char* ROBUSTEZ_MOTIVO = "robustez profesional: ";
}  // namespace textos

// (failed-exam archive, archived-ids file) in the current bank folder.
std::pair<std::filesystem::path, std::filesystem::path> _arch();
// The tested-strategies archive in the current bank folder.
std::filesystem::path archivo_probadas();

// How a lookup by id reads the archives. The readers differ in which lines they parse and
// which line wins; the defaults are the rule export's.
struct BusquedaArchivo {
    // Parse only the lines that hold the id between double quotes within their first
    // `ventana` characters (code points; the whole line by default); false parses every line.
    bool cribar = true;
    std::size_t ventana = std::string::npos;
    // A parsed line is the entry only when its "id" equals the id (else any parsed record).
    bool mismo_id = true;
    // The last such line of a file wins (else the first ends the search).
    bool ultima = false;
    // A parsed line that is not JSON is passed over (else comun::ErrorJson reaches the caller).
    bool saltar_danadas = false;
};
// The entry of strategy `ident` in archivo_probadas.jsonl, else in archivo_suspendidas.jsonl
// (the second is read only when the first gives nothing); nothing when neither holds it or
// the files are missing.
std::optional<Json> buscar_archivada(std::string_view ident, const BusquedaArchivo& como = {});

// An archive line: one JSON object in the store's form, then a line end.
std::string linea_archivo(const Json& entrada);
// The entry as an archive line holds it: without "curva", then the reason (when given),
// then "archivada" with the local time `hora`.
Json entrada_archivada(const Json& entrada, const std::string* motivo, const std::string& hora);

// A record that is present: an object with at least one key.
bool presente(const Json& entrada, const char* clave);

struct Archivadas {
    std::set<std::string> ids;
    std::set<std::string> claves;  // bank keys of the failed-exam archive
};
// Archived ids and the keys of the failed-exam archive; missing or unreadable files give none.
Archivadas archivadas();

// Moves failed-exam entries without a reserve record to the failed-exam archive; the number moved.
int archivar_suspendidas();
// Moves approved entries whose stress test ran and whose reserve or full robustness study
// is done to the tested archive, each with its reason; the number moved.
int archivar_probadas();

}  // namespace generador
