/*
 * Builds candle series for tests column by column, either as a random walk or from a chosen list
 * of closes, and wraps a series in a shared, read-only motor::Datos. Both builders append one
 * value to every column per candle, so the columns keep equal length and one index names one
 * candle in all of them. Each candle opens at the previous close, and times are nanoseconds at a
 * fixed step.
 */
#pragma once
// Candle fixtures for the laboratory's tests, built through the engine's real constructors.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "common/azar.hpp"
#include "engine/datos.hpp"
#include "engine/velas.hpp"

namespace prueba {

inline constexpr std::int64_t HORA_NS = 3600LL * 1000000000LL;
inline constexpr std::int64_t MINUTO_NS = 60LL * 1000000000LL;
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// 2024-01-01 00:00 UTC.
inline constexpr std::int64_t ENERO_2024_NS = 1704067200LL * 1000000000LL;

// A random walk of n candles, one every `paso_ns` from `inicio_ns`; volume 0 everywhere when
// `volumen` is false.
inline motor::Velas paseo(std::size_t n, std::uint64_t semilla, bool volumen = true,
                          std::int64_t inicio_ns = ENERO_2024_NS, std::int64_t paso_ns = HORA_NS) {
    comun::Azar g(semilla);
    motor::Velas v;
    double precio = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double abre = precio;
        const double cierra = abre * (1 + g.normal(0, 0.01));
        const double alto = std::max(abre, cierra) * (1 + std::abs(g.normal(0, 0.004)));
        const double bajo = std::min(abre, cierra) * (1 - std::abs(g.normal(0, 0.004)));
        v.t_ns.push_back(inicio_ns + static_cast<std::int64_t>(i) * paso_ns);
        v.open.push_back(abre);
        v.high.push_back(alto);
        v.low.push_back(bajo);
        v.close.push_back(cierra);
        // With `volumen` false, uniforme() is not called, so the generator's later draws, and the
        // prices from the second candle on, need not match those of the same seed with volume.
        v.volume.push_back(volumen ? std::round(1000 + 4000 * g.uniforme()) : 0.0);
        precio = cierra;
    }
    v.tiene_volumen = volumen;
    return v;
}

inline std::shared_ptr<const motor::Datos> datos(const motor::Velas& v) {
    return std::make_shared<const motor::Datos>(v);
}

// Candles from given closes: open = previous close, high / low a touch beyond.
inline motor::Velas de_cierres(const std::vector<double>& cierres, std::int64_t inicio_ns = ENERO_2024_NS,
                               std::int64_t paso_ns = HORA_NS) {
    motor::Velas v;
    for (std::size_t i = 0; i < cierres.size(); ++i) {
        // The first candle has no previous close and opens at its own. Closes 10, 12, 11 give
        // opens 10, 10, 12, highs 10, 12, 12 and lows 10, 10, 11. An empty list never reaches
        // cierres[0].
        const double abre = i ? cierres[i - 1] : cierres[0];
        v.t_ns.push_back(inicio_ns + static_cast<std::int64_t>(i) * paso_ns);
        v.open.push_back(abre);
        v.high.push_back(std::max(abre, cierres[i]));
        v.low.push_back(std::min(abre, cierres[i]));
        v.close.push_back(cierres[i]);
        v.volume.push_back(1000);
    }
    return v;
}

}  // namespace prueba
