#pragma once
// What every candle importer shares: the cleaned symbol that names the candle files, and the
// candle-file writer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace importar {

// Upper case with its expansions (ß -> SS), then only ASCII letters, digits, "." and "-",
// at most 20 characters.
std::string simbolo_limpio(std::string_view simbolo);

// One price or volume column. `entera`: every cell of the source column was an integer
// numeral, so the values are written in whole digits; otherwise each as comun::repr.
struct Columna {
    std::vector<double> valores;
    bool entera = false;
};

// Candles by row: t in Unix seconds, four prices, and the volume when the source had one.
struct VelasImportadas {
    std::vector<std::int64_t> t;
    Columna open, high, low, close;
    std::optional<Columna> volumen;  // none: "0.0" on every line
};

// comun::repr's text of x, appended without its general search, when x is a decimal of at
// most 15 significant digits from 1e-4 to below 1e15 (every price read from text is); false,
// with nothing appended, otherwise.
bool anexar_decimal_corto(std::string& out, double x);

// The platform's line end ("\r\n" on Windows, "\n" elsewhere).
std::string_view fin_de_linea_local();

// Writes the rows `filas` of `velas` in that order (every row when `filas` is empty) as a
// candle file: "t,open,high,low,close,volume" and `fin_linea` per line, no header. The text
// goes to a unique temporary name beside `destino` (never ending in ".csv"), is read back with
// the candle reader, and then replaces it; on failure (the reader refuses it too) the old file
// stays, the temporary one is removed and comun::ErrorArchivo is thrown.
void escribir_velas(const std::filesystem::path& destino, const VelasImportadas& velas, std::string_view fin_linea,
                    std::span<const std::uint32_t> filas = {});

}  // namespace importar
