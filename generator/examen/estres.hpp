#pragma once
// The stress test of a bank strategy over everything but the reserve: the blind segment
// against the selection, every movable number moved, doubled costs, the run without its best
// trades and resampled trade sequences for the risk of ruin, with the verdict of the five.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "generator/examen/rapida.hpp"

namespace motor {
struct Clave;
}

namespace generador {

using comun::Json;
class LabGen;

namespace textos {
inline constexpr std::string_view VEREDICTO_DEMO = "Pasar a demo";
inline constexpr std::string_view VEREDICTO_VOLVER = "Volver al paso 2";
inline constexpr std::string_view VEREDICTO_DESCARTAR = "Descartar";
}  // namespace textos

inline constexpr std::array<double, 4> FACTORES_ESTRES = {0.8, 0.9, 1.1, 1.2};
inline constexpr std::int64_t OPS_CIEGAS_MIN = 30;  // blind trades that make the blind trial count
inline constexpr int SECUENCIAS_RACHA = 1000;
inline constexpr double RUINA = 0.5;  // equity at or below half the capital

// The run with doubled costs: the quick measure's figures, but 0.0, 99.0, 0.0 without trades.
Medida medida_costes(std::span<const double> r2);

struct SinMejores {
    std::int64_t quitadas = 0;  // the best 5 % of the trades, rounded up
    double neto = 0.0;          // compounded net of the rest, %, 2 decimals
    bool pasa = false;
    Json json() const;  // {"quitadas", "neto", "pasa"}
};
SinMejores sin_mejores(std::span<const double> r);

struct Racha {
    std::int64_t ruinas = 0;   // sequences that reached RUINA
    double ruina = 0.0;        // their percent, 1 decimal
    double caida_peor5 = 0.0;  // 5th percentile of the sequences' worst drawdowns, %, 1 decimal
    bool pasa = false;         // fewer than 5.0 % ruins
    Json json() const;         // {"ruina", "caida_peor5", "pasa"}
};
// `secuencias` sequences of pool.size() values drawn from `pool` with replacement, one
// g.indice(pool.size()) per value in sequence order, each times `escala` when it is not 0,
// compounded from a capital of 1 and folded as drawn. comun::ErrorValor for an empty pool.
Racha racha(std::span<const double> pool, double escala, comun::Azar& g, int secuencias = SECUENCIAS_RACHA);

// "Pasar a demo" without failures; "Descartar" when a blind segment that counts failed or
// three trials failed; "Volver al paso 2" otherwise.
std::string_view veredicto(bool fuera_pasa, bool fuera_cuenta, int fallos);

// The stress result {"base", "eleccion", "fuera", "sensibilidad", "costes", "sin_mejores",
// "racha", "veredicto", "fallos"} of bank entry `b`, whose strategy dict `c` runs on `lab`
// over the members `mb`; selection [ta, corte), blind [corte, tr). `r` and `Rs`: net results
// and R multiples of the trades of [ta, tr), same length, at least one. The resampling draws
// from ALEA(): the caller holds CERROJO() around the whole call. Failures of the runs, the
// moves and the strategy dicts reach the caller; comun::ErrorValor for bad `r`/`Rs`.
Json estres(LabGen& lab, const Json& b, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
            std::int64_t corte, std::int64_t tr, std::span<const double> r, std::span<const double> Rs);

}  // namespace generador
