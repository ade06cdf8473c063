#pragma once
// The import of terminal export files: the clock of every broker server named in them, bar
// times turned into UTC, one candle file per export file, and the two JSON files kept in the
// data folder (server clocks; origin of the candle files). Runs on the server's request thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "import/referencia.hpp"
#include "import/reloj.hpp"

namespace pasavelas {

using comun::Json;

// "servidores_mt5.json" and "fuentes_datos.json" in the data folder.
std::filesystem::path SERVIDORES();
std::filesystem::path FUENTES();

// Puts `entradas` (stem -> origin entry) into fuentes_datos.json, replacing those stems and
// keeping every other entry, under the file's lock across processes. Nothing is written for
// no entries. ErrorPasavelas when the file is damaged (it stays as it is); comun::ErrorArchivo
// when it cannot be written.
void anotar_fuentes(const Json& entradas);

struct ResultadoImportacion {
    bool ok = false;     // at least one candle file written
    std::string mensaje;
    Json detalle = Json::array();  // one item per export file written or refused, in file order
};

// The two clock finders, replaceable in tests.
struct Detectores {
    std::function<std::optional<ResultadoReferencia>(std::span<const std::int64_t>, std::span<const double>,
                                                     const std::string&)>
        referencia = detectar_referencia;
    std::function<std::optional<Apertura>(std::span<const std::int64_t>, int)> apertura = detectar;
};

// Imports the export files `rutas_csv` (each one listed by `exportados` now) with the clocks
// set by hand in `manual` (server -> {"desfase", "regla"}; null for none). One import at a time
// per process. Throws ErrorPasavelas for a path that is not listed, a header without
// "simbolo", rows that cannot be read or a damaged JSON file, before anything is written, and
// comun::ErrorArchivo when a file cannot be written.
ResultadoImportacion importar(const std::vector<std::string>& rutas_csv, const Json& manual = Json(),
                              const Detectores& detectores = {});

}  // namespace pasavelas
