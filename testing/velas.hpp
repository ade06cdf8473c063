#pragma once
// Candles for tests and benchmarks: seeded random walks built through the engine's own types,
// and the candle-file writer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/datos.hpp"
#include "engine/velas.hpp"

namespace prueba {

inline constexpr std::int64_t SEGUNDO_NS = 1000000000LL;
inline constexpr std::int64_t MINUTO_NS = 60 * SEGUNDO_NS;
inline constexpr std::int64_t HORA_NS = 60 * MINUTO_NS;
inline constexpr std::int64_t DIA_NS = 24 * HORA_NS;
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// 2024-01-01 00:00 UTC, a Monday.
inline constexpr std::int64_t ENERO_2024_NS = 1704067200LL * SEGUNDO_NS;
// 2015-01-01 00:00 UTC.
inline constexpr std::int64_t ENERO_2015_NS = 1420070400LL * SEGUNDO_NS;

// A random walk of n candles from 100, one every `paso_ns` from `inicio_ns`: closes move by
// normal(0, 1 %), wicks by |normal(0, 0.4 %)|; volume 0 everywhere when `volumen` is false.
motor::Velas paseo(std::size_t n, std::uint64_t semilla, bool volumen = true, std::int64_t inicio_ns = ENERO_2024_NS,
                   std::int64_t paso_ns = HORA_NS);

// A random walk with volume and no gaps in time that makes every signal family fire: opens off
// the previous close now and then, some near-doji bars and some volume spikes.
motor::Velas paseo_con_eventos(std::size_t n, std::uint64_t semilla = 7, std::int64_t inicio_ns = ENERO_2024_NS,
                               std::int64_t paso_ns = HORA_NS);

// What a log-normal walk adds: each open off the previous close by uniform(-salto, salto) (0:
// the previous close), and volume 1000 + round(uniform(0, 4000)) when `volumen`.
struct ExtrasPaseo {
    double salto = 0;
    bool volumen = false;
};

// A log-normal walk from 100: each close the open times exp(normal(0, 0.4 %)), wicks
// |normal(0, 0.2 %)| beyond the body; without volume unless `extras` says so. The benchmarks'
// hourly markets.
motor::Velas paseo_lognormal(std::size_t n, std::uint64_t semilla, std::int64_t inicio_ns, std::int64_t paso_ns = HORA_NS,
                             ExtrasPaseo extras = {});

// A minute walk from 1.1 (2017-01-04 06:00 UTC on): each close the open times
// 1 + normal(0, 0.05 %), high and low 0.02 % beyond the body, volume the row number modulo 97.
// The candle-file benchmarks' market.
motor::Velas paseo_minutos(std::size_t n, std::uint64_t semilla);

// The hourly market the generation loop's tests run on: from 1.1 at `inicio_ns`, each close the
// open times 1 + normal(deriva, 0.2 %); high and low are the body's ends times `sube` and
// `baja`, volume volumen(bar). Prices are kept to 6 decimals, as a candle file of such a market
// holds them; the walk itself goes on unrounded.
struct MercadoHorario {
    std::uint64_t semilla = 11;
    std::size_t barras = 3 * 365 * 24;
    double deriva = 0.00002;
    double sube = 1.0005, baja = 0.9995;
    std::function<double(std::size_t)> volumen = [](std::size_t) { return 500.0; };
    std::int64_t inicio_ns = ENERO_2015_NS;
};
motor::Velas mercado_horario(const MercadoHorario& m);

// Candles from given closes: open = previous close, high / low the body's ends.
motor::Velas de_cierres(const std::vector<double>& cierres, std::int64_t inicio_ns = ENERO_2024_NS,
                        std::int64_t paso_ns = HORA_NS);

// The engine's data object of a candle table.
inline std::shared_ptr<const motor::Datos> datos(const motor::Velas& v) {
    return std::make_shared<const motor::Datos>(v);
}

// A candle table as candle-file text that reads back as the same table, bit for bit: times as
// exact decimal seconds, prices in shortest round-trip digits, a missing value (NaN, or a
// column shorter than the table) as an empty field.
std::string texto_velas(const motor::Velas& v);
// Writes texto_velas(v) to `ruta`, making its folder.
void escribir_velas(const std::filesystem::path& ruta, const motor::Velas& v);

}  // namespace prueba
