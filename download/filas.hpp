#pragma once
// The candle-file store of every download: a row map from Unix second to the row's CSV line,
// read from a candle file, merged with downloaded rows and written back whole and atomically.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace descargar {

// Row map: time -> one candle line (time, open, high, low, close, volume) as its CSV text.
// Lines read from a file keep their fields' text; the key only orders the rows. Rows are
// kept as keys and line text in large blocks, merged lazily: a ten-year minute file holds
// some 3.7 million rows. One owner thread; not safe to share.
class Filas {
public:
    bool empty() const { return filas_.empty() && nuevas_.empty(); }
    std::size_t size() const;
    // Sets the row of `t` (a later row of the same time wins). `linea` is one CSV line
    // without its end.
    void poner(std::int64_t t, std::string_view linea);
    // The line of `t`, valid until the map changes.
    std::optional<std::string_view> en(std::int64_t t) const;
    // Visits (time, line) in ascending time order.
    template <class F>
    void recorrer(F&& f) const {
        asentar();
        for (const auto& e : filas_) f(e.t, linea_de(e));
    }
    // Bytes held, for the benchmarks.
    std::size_t memoria() const;

private:
    struct Entrada {
        std::int64_t t;
        std::uint64_t ref;  // block 16 bits | offset 32 bits | length 16 bits
    };
    friend Filas leer(const std::filesystem::path& ruta);
    void asentar() const;
    void compactar() const;
    std::string_view linea_de(const Entrada& e) const;
    std::uint64_t guardar_texto(std::string_view linea);

    struct Bloque {
        std::unique_ptr<char[]> datos;  // not zero-filled: a whole candle file is read into one
        std::size_t usado = 0, capacidad = 0;
    };
    static Bloque bloque_nuevo(std::size_t capacidad);
    static Bloque leer_bloque(const std::filesystem::path& ruta);

    mutable std::vector<Bloque> bloques_;
    mutable std::vector<Entrada> filas_;   // sorted, one per time
    mutable std::vector<Entrada> nuevas_;  // in order of arrival
    mutable std::size_t vivos_ = 0;        // bytes of text the rows in use point at
};

// One cell of a candle line as the file stores it: a whole number in digits, a real number
// as its shortest round-trip text with a point (1.0, 0.0001, 1e-05, 1e+16), text unchanged
// (quoted when it holds a comma, a double quote or a line break).
using Celda = std::variant<std::int64_t, double, std::string_view>;
void anexar_celda(std::string& linea, const Celda& c);
std::string linea_csv(std::initializer_list<Celda> celdas);

// The row map of the candle file at `ruta`; empty when nothing exists there. Lines end in
// LF, CR LF or CR; a line's key is its first field read as a number, cut toward zero; a later
// line of the same time wins. ErrorDescarga for an unreadable file, an empty line or a first
// field that is no number.
Filas leer(const std::filesystem::path& ruta);
// Writes the rows in time order, each line ended by CR LF, to a unique temporary name beside
// `ruta`, then replaces `ruta` in one step. On failure the old file stays, the temporary
// file is removed and ErrorDescarga is thrown.
void guardar(const std::filesystem::path& ruta, const Filas& filas);

// Calendar months (year, month 1-12).
struct Mes {
    int ano, mes;
    auto operator<=>(const Mes&) const = default;
};
// From `ini` through `fin`, both included; nothing when `ini` is after `fin`.
std::vector<Mes> meses(Mes ini, Mes fin);

// The sidecar of a candle file: its path with ".vacios" appended.
std::filesystem::path ruta_vacios(const std::filesystem::path& ruta);
// The chunk keys of the sidecar; empty when it is missing, unreadable or not a JSON array.
std::set<std::string> vacios(const std::filesystem::path& ruta);
// Writes the keys, sorted, as one JSON line without an end of line (["2016-01", "2016-02"]),
// atomically. ErrorDescarga on failure.
void escribir_vacios(const std::filesystem::path& ruta, const std::set<std::string>& claves);

}  // namespace descargar
