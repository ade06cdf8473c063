#pragma once
// The task "descargar": a list of download ids, one after the other, with the download status
// file kept up to date. The status record and its writer serve every download task.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace descargar {

// The download status record "descarga.json", keys in this order: en_marcha, total, hechos,
// actual, errores, inicio (absent in the interface action's first record), fin (only in the
// final record).
struct EstadoDescarga {
    bool en_marcha = true;
    std::int64_t total = 0, hechos = 0;
    std::string actual;
    std::vector<std::string> errores;
    std::optional<std::string> inicio, fin;

    comun::Json json() const;
};
// Replaces the whole file atomically with the record on one line (", ", ": ", UTF-8 raw), so
// that the server never reads half a record. ErrorArchivo when it cannot be written.
void escribir_estado(const EstadoDescarga& e, const std::filesystem::path& ruta);
void escribir_estado(const EstadoDescarga& e);

// Local time as "%d/%m/%Y %H:%M".
std::string hora_estado();

// The years argument: a finite decimal number of at most 100; nothing otherwise.
std::optional<double> leer_anos(const std::string& texto);

// Error line of a failure inside one id: "<id>: <kind>: <message>", at most 160 characters.
std::string linea_fallo(const std::string& id, std::exception_ptr e);

// "orvanta --tarea descargar <ids> [<años>]": ids joined by ","; years of minute history,
// 2.0 when absent. Binance and Yahoo ids run first, then Dukascopy's. The status is written
// when the task starts; once a source proves unreachable (ErrorDescarga sin_conexion), its
// later ids end with the same error line without asking again. Exit code 0, or 2 when the
// years are no number (before any write).
int tarea(const std::vector<std::string>& args);

// Registers the task "descargar".
void registrar_descargar();

}  // namespace descargar
