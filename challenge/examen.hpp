#pragma once
// The rules of a funding-firm challenge played day by day: one phase from one start day
// (`fase`), and every start day of a series condensed into challenge statistics (`examen`).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace fondeo {

using comun::Json;

// Outcome of a phase or an attempt; 0 to 3 carry the names of NOMBRES.
enum class Codigo : std::uint8_t { aprueba = 0, diaria = 1, maxima = 2, tiempo = 3, sin_terminar = 4 };
std::string_view nombre_codigo(Codigo c);  // "aprueba" ... "tiempo", "sin_terminar"

// A rule record converted once for the replay (limits in percent of the capital).
struct Regla {
    std::string id;  // empty when the record has none
    double capital = 0;
    double precio = 0;
    std::vector<double> fases;
    std::optional<double> perdida_diaria;
    double perdida_max = 0;
    bool cierre = false;  // the floor trails the highest close
    std::optional<double> bloqueo;
    std::optional<double> consistencia;
    double dias_min = 0;
};
// Throws ErrorFondeo naming "capital", "fases" or "perdida_max" when the record lacks it.
Regla leer_regla(const Json& r);

// How a phase ended and the index of the day after its deciding day (after the last day played
// for "tiempo" and "sin_terminar"; `ini` itself when it starts beyond the series).
struct FinFase {
    Codigo codigo;
    std::int64_t siguiente;
    bool operator==(const FinFase&) const = default;
};
// One phase over daily values in money, from day `ini`, with the target in percent of `capital`.
FinFase fase(std::span<const double> v, std::int64_t ini, double capital, double objetivo, const Regla& r);

// Challenge statistics of one account at one size multiplier.
struct Estadistica {
    double multiplicador = 1.0;
    std::int64_t intentos = 0;
    double aprueba = 0, diaria = 0, maxima = 0, tiempo = 0;
    std::optional<std::int64_t> dias_mediana;
    std::optional<std::int64_t> coste_por_aprobada;
    bool operator==(const Estadistica&) const = default;
};
Json a_json(const Estadistica& e);

// Fewest counted attempts for statistics.
inline constexpr std::size_t MIN_INTENTOS = 20;

// Statistics of the counted attempts (codes 0 to 3 and their durations); nothing below 20.
std::optional<Estadistica> resumir(std::span<const Codigo> codigos, std::span<const std::int64_t> duraciones,
                                   double precio, double multiplicador);

// Times the series is laid end to end in the circular replay so that every start day finishes.
std::int64_t repeticiones(std::int64_t n, std::size_t fases);

// Every start day of a daily series (fractions of the capital) played day by day.
std::optional<Estadistica> examen(std::span<const double> diario_pct, const Regla& r, double multiplicador,
                                  bool circular = false);
std::optional<Estadistica> examen(std::span<const double> diario_pct, const Json& regla, double multiplicador,
                                  bool circular = false);

}  // namespace fondeo
