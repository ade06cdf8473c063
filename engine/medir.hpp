#pragma once
// The four measures of a run: trades, compounded annual return, profit factor, drawdown; and
// the run cut into four parts in time.
#include <array>
#include <cstdint>
#include <span>

#include "common/json.hpp"

namespace motor {

struct Medidas {
    std::int64_t ops = 0;
    double anual = -100;  // % a year, 2 decimals
    double pf = 0;        // profit factor, 2 decimals; 99 when no trade lost
    double caida = -100;  // deepest drawdown in %, 2 decimals
    bool sin_perdidas = false;  // some trades and none lost: pf is the whole number 99

    // {"ops", "anual", "pf", "caida"}: all integers without trades ({"ops": 0, "anual": -100,
    // "pf": 0, "caida": -100}); with trades the return, factor and drawdown are decimals, but
    // the factor of a run without losses is the integer 99.
    comun::Json json() const;
};

// r: net trade results as fractions of capital, compounded in order; anos: span in years.
// Results below -0.99 count as -0.99.
Medidas medir(std::span<const double> r, double anos);

// Net results cut in order into 4 parts whose sizes differ by at most one, the larger first
// (30 give 8, 8, 7, 7). A part's score is its sum of ln(1 + r), so a result of -1 or less
// leaves it at -inf or NaN, never positive.
struct Tramos {
    std::array<double, 4> puntos{};  // scores in time order; all 0 with fewer than 4 results
    int positivos = 0;               // parts scoring above 0; 0 with fewer than 4 results
    double ultimo = -1.0;            // score of the last part; -1.0 with fewer than 4 results
};
Tramos tramos(std::span<const double> r);

}  // namespace motor
