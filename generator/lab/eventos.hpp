#pragma once
// Event rules shared by the signal families, over series already computed. They take any
// series, so the rules can be checked on series made by hand.
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "engine/mascara.hpp"
#include "generator/lab/series.hpp"

namespace generador {

// Leaving the low zone upward through L: x[i-1] < L and x[i] >= L.
motor::Mascara sale_zona_baja(Valores x, double L);
// Leaving the high zone downward through U: x[i-1] > U and x[i] <= U.
motor::Mascara sale_zona_alta(Valores x, double U);

// Low and high level of a zone family ("mfi", "estocastico", "stochrsi", "cci", "cmo",
// "williams", "ultosc") from its parameters; nothing for any other family.
std::optional<std::pair<double, double>> niveles_zona(std::string_view fam, std::span<const double> p);
// Events of a zone family over the oscillator series x: leaving the low zone when lado > 0,
// the high zone otherwise. comun::ErrorValor for a family that is not a zone family.
motor::Mascara zona(std::string_view fam, Valores x, std::span<const double> p, double lado);

// A direction series (+1, -1, 0) turning to the side asked: to +1 from -1 or 0 for lado > 0,
// to -1 from +1 or 0 otherwise.
motor::Mascara gira(Valores d, double lado);
// The ADX x rising from at-or-below `nivel` to above it with +DI (a) strictly above -DI (b)
// for lado > 0, below for lado <= 0.
motor::Mascara adx_gana(Valores x, Valores a, Valores b, double nivel, double lado);

}  // namespace generador
