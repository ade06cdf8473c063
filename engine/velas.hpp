#pragma once
// Candle tables: one market's candles in time order, read from a candle file or built by
// resampling into a coarser time frame.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace motor {

// Candle table: rows sorted by time, one row per time. Prices are the writer's own units.
struct Velas {
    std::vector<std::int64_t> t_ns;  // bar start, nanoseconds since 1970-01-01 UTC
    std::vector<double> open, high, low, close;
    std::vector<double> volume;  // NaN where a line had no volume; empty without the column
    bool tiene_volumen = true;

    std::size_t filas() const { return t_ns.size(); }
};
using TablaVelas = std::shared_ptr<const Velas>;

// Why a text gave no candle table: the file could not be read, it holds no candle at all, or
// `linea` (counted from 1) is the first line that is not a candle; `texto` is that line.
struct FalloVelas {
    bool ilegible = false;
    std::size_t linea = 0;
    std::string texto;
};

// Candle file text (t,open,high,low,close[,volume] per line, no header) into a table: sorted
// by time, repeated times dropped (the first row of each time survives). Nothing when the text
// has no row or a line that is not numbers; `fallo`, when given, then says which.
std::optional<Velas> leer_velas_texto(std::string_view texto, FalloVelas* fallo = nullptr);
// The same for a file; nothing when it cannot be read either.
std::optional<Velas> leer_velas(const std::filesystem::path& ruta, FalloVelas* fallo = nullptr);

// Market key: class code and symbol ("Y-" in front for daily candles).
struct Clave {
    std::string clase;
    std::string simbolo;
    auto operator<=>(const Clave&) const = default;
};
std::string texto_clave(const Clave& k);  // "clase:símbolo", for messages

// Market map: market key -> candle table, keys in the order they were first added.
class Mercados {
public:
    using Entrada = std::pair<Clave, TablaVelas>;

    bool contiene(const Clave& k) const { return indice_.count(k) != 0; }
    // The table of k; comun::ErrorClave when k is not held.
    const TablaVelas& en(const Clave& k) const;
    // Adds k at the end, or replaces its table in place when k is already held.
    void poner(const Clave& k, TablaVelas tabla);

    std::size_t size() const { return entradas_.size(); }
    bool empty() const { return entradas_.empty(); }
    auto begin() const { return entradas_.begin(); }
    auto end() const { return entradas_.end(); }

private:
    std::vector<Entrada> entradas_;
    std::map<Clave, std::size_t> indice_;
};

// How a bin of candles becomes one candle: column -> "first", "max", "min", "last", "sum";
// "volume" only when the table has that column.
std::vector<std::pair<std::string, std::string>> AGREGA(const Velas& d);

// Bins of `paso_ns` counted from midnight UTC, each reduced by AGREGA and labelled by its
// start; bins without candles (or without a price) give no row.
Velas remuestrear(const Velas& d, std::int64_t paso_ns);
// Length of a resampling rule of TF ("4h", "1D", "5min", ...) in nanoseconds.
std::int64_t paso_de_regla(std::string_view regla);

}  // namespace motor
