#pragma once
// The portfolio builder: measures and weights of daily return series, each strategy's daily
// result series with its cache, the greedy builder, its task entry and the candidate list.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"

namespace cartera {

using comun::Json;

class ErrorCartera : public comun::Error {
public:
    using Error::Error;
};

// The portfolio folder and the series cache in it.
std::filesystem::path CARPETA();
std::filesystem::path CACHE();

// Objective key -> label, in the order the page offers them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> OBJETIVOS{{
    {"sharpe", "Sharpe"},
    {"ret_dd", "Rentabilidad / caída"},
    {"estabilidad", "Estabilidad de la curva"},
    {"anual", "Rentabilidad anual"},
}};

// Measures record: keys in this order, each rounded, nothing when undefined.
inline constexpr std::array<std::string_view, 7> CLAVES_MEDIDAS{"anual",  "caida", "sharpe",     "ret_dd",
                                                               "estabilidad", "ulcer", "volatilidad"};
struct Medidas {
    std::array<std::optional<double>, 7> v;
    Json json() const;
};
// Measures of a daily return series (fractions); every value missing below 20 values.
Medidas medidas(std::span<const double> r);
// The objective's value, higher better; -1e9 when the measure is missing or null.
double valor(const Medidas& m, std::string_view objetivo);
double valor(const Json& m, std::string_view objetivo);

// Table of daily returns: one column per strategy, every column as long as `dias`.
struct Tabla {
    std::vector<std::int32_t> dias;  // days since 1970-01-01, ascending
    std::vector<std::string> ids;
    std::vector<std::vector<double>> columnas;
};
// Weights of the columns: inverse sample volatility for "volatilidad", equal otherwise.
std::vector<double> pesos_de(const std::vector<const std::vector<double>*>& columnas, std::string_view modo);
// The daily rebalanced portfolio of the columns and its weights.
std::pair<std::vector<double>, std::vector<double>> combinar(const std::vector<const std::vector<double>*>& columnas,
                                                             std::string_view modo);

// A daily result series: days since 1970-01-01 ascending, one simple return per day.
struct Serie {
    std::vector<std::int32_t> dias;
    std::vector<double> v;
};
// The UTC day of a time in ns; ISO dates of days and back.
std::int32_t dia_de_ns(std::int64_t ns);
std::string fecha_iso(std::int32_t dia);
std::int32_t dia_de_fecha(const std::string& fecha);

// The series cache of one build: read once, read again only when the file changed, written
// once by guardar() with every entry made since.
class CacheSeries {
public:
    explicit CacheSeries(std::filesystem::path ruta = CACHE());
    // (series, blind start date) of strategy `ident`: loaded every time, run on a miss.
    std::pair<Serie, std::string> serie(const std::string& ident);
    // Writes the file when entries were made; a failure reaches the caller, the file stays.
    void guardar();
    int corridas() const { return corridas_; }

private:
    void refrescar();
    std::filesystem::path ruta_;
    Json datos_ = Json::object();
    std::optional<comun::Huella> huella_;
    bool leida_ = false;
    std::vector<std::tuple<std::string, std::string, Json>> nuevas_;
    int corridas_ = 0;
};
// One series through the cache, written at once when it missed.
std::pair<Serie, std::string> serie(const std::string& ident);

// Where a build takes its series: each id in turn, then `fin` once after the last one.
struct FuenteSeries {
    std::function<std::pair<Serie, std::string>(const std::string&)> serie;
    std::function<void()> fin;
};
// The portfolio result record or a refusal record for request `p`.
Json construir(const Json& p);
Json construir(const Json& p, const FuenteSeries& fuente);

// The task "cartera <peticion> <resultado>"; returns the exit code.
int tarea(const std::vector<std::string>& args);
// Registers the task entry "cartera".
void registrar_cartera();

// Exam-approved strategies of the bank and the tested archive, ascending by id.
Json candidatas();

}  // namespace cartera
