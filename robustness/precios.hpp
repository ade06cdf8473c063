#pragma once
// Monte Carlo on prices: the strategy's backtest repeated on copies of its candles shifted at
// random by a share of each bar's average true range, the laboratory's data swapped in place
// for the test and always put back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/lab.hpp"

namespace generador {
class LabGen;
}

namespace robustez {

using comun::Json;

// A copy of D whose four prices of every bar are scaled by 1 + e, e a normal draw of deviation
// `ruido` times the bar's ATR over its close; high and low then bound open and close again.
// Times and volume stay. One draw per bar.
motor::DatosPtr copia_ruidosa(const motor::Datos& D, double ruido, comun::Azar& azar);

// The record (ok, repeticiones, ganadoras, mediana, p5) of the repetitions' annual returns:
// at least 80 % above 0, the median at least half of `base` (0 when absent or 0), the 5th
// percentile above 0. No returns are judged as the single value 0.0.
// Half of `base`, or 0 when absent or 0: the level the median must reach.
double referencia_precios(std::optional<double> base);
Json juzgar_precios(const std::vector<double>& anuales, std::optional<double> base);

// The annual return of one repetition on the data the laboratory holds, nothing without measures.
using AnualRepeticion = std::function<std::optional<double>()>;

// `n` repetitions over the members `mb` in time frame `tf` of `lab`, drawing from `azar`. The
// unaltered data objects come back and the signal memo is emptied on every way out.
Json montecarlo_precios(motor::Lab& lab, const std::string& tf, const std::vector<motor::Clave>& mb,
                        const AnualRepeticion& anual, std::int64_t n, double ruido, std::optional<double> base,
                        comun::Azar& azar);
// The loaded strategy's genome `x` run on [ta, tr) of every copy, drawing from the module's generator.
Json montecarlo_precios(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                        std::int64_t ta, std::int64_t tr, std::int64_t n = 30, double ruido = 0.1,
                        std::optional<double> base = std::nullopt);

}  // namespace robustez
