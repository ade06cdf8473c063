#pragma once
// The four measures of a run: trades, compounded annual return, profit factor, drawdown.
#include <span>

#include "common/json.hpp"

namespace motor {

// r: net trade results as fractions of capital, compounded in order; anos: span in years.
// {"ops", "anual", "pf", "caida"}; with no trade {"ops": 0, "anual": -100, "pf": 0,
// "caida": -100}, all integers. Results below -0.99 count as -0.99.
comun::Json medir(std::span<const double> r, double anos);

}  // namespace motor
