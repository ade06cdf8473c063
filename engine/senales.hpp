#pragma once
// The engine's own signal families: buy and sell masks of one market in one time frame.
#include <span>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"

namespace motor {

// Buy and sell masks: true at the bar whose close completes the signal (bars 0..i only).
struct Senales {
    Mascara compra, venta;
};

// Families "rsi", "boll", "donchian", "ema", "momento", "keltner", "interior"; any other name
// takes the engulfing pattern. p is read by position (periods truncated to whole numbers);
// too short a p throws comun::ErrorIndice, a period the indicator refuses ta::Error.
Senales senales(const Datos& D, std::string_view fam, std::span<const double> p);
// The parameters of a strategy dictionary (its list `p` of numbers) as the sequence above.
std::vector<double> parametros(const comun::Json& p);

}  // namespace motor
