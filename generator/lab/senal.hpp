#pragma once
// Entry events of a signal gene: family name and parameters into a truth series over the
// bars of one data object, true where the bar's close gives the family's entry for the side.
#include <span>
#include <string_view>
#include <vector>

#include "engine/datos.hpp"
#include "engine/mascara.hpp"

namespace generador {

// Events of family `fam` with parameters p for side lado (> 0 buys, anything else sells).
// Counts of bars in p are cut toward zero; levels and factors keep their decimals; the
// engine's own families get p unchanged. An unknown name throws comun::ErrorValor with
// "señal desconocida " and the name; a short p comun::ErrorIndice; a period the indicator
// refuses ta::Error.
motor::Mascara senal(const motor::Datos& D, std::string_view fam, std::span<const double> p, double lado);

// The family names the dispatch knows, in the order it tries them.
std::vector<std::string_view> familias_conocidas();

}  // namespace generador
