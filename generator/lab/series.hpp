#pragma once
// Operations on bar series that the laboratory's indicators, signals and filters share.
// NaN marks an undefined element; every ordered comparison with it is false, so an event
// never fires where a compared value is still undefined. No result at bar i reads a later bar.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/mascara.hpp"

namespace generador {

using Serie = std::vector<double>;
using Valores = std::span<const double>;

// a shifted k bars later: r[i] = a[i-k], NaN for i < k. k at least 1 (comun::ErrorValor else).
Serie ant(Valores a, std::int64_t k = 1);
// A truth series shifted: true 1.0, false 0.0, NaN for the first k bars.
Serie ant(const motor::Mascara& a, std::int64_t k = 1);

// True at bar i when a[i] > b[i] and a[i-1] <= b[i-1]; a crossing downwards swaps the
// arguments. Series of different lengths fail with comun::ErrorValor.
motor::Mascara cruza(Valores a, Valores b);
// The same against a level that holds at every bar.
motor::Mascara cruza(Valores a, double b);
motor::Mascara cruza(double a, Valores b);

// Highest (lowest) of a[i-n+1] .. a[i]; n is cut toward zero and must be at least 1
// (comun::ErrorValor). NaN for the first n-1 bars and wherever the window holds a NaN.
Serie rmax(Valores a, double n);
Serie rmin(Valores a, double n);
Serie rmax(const motor::Mascara& a, double n);
Serie rmin(const motor::Mascara& a, double n);

// A truth series as 1.0 / 0.0.
Serie numeros(const motor::Mascara& a);

}  // namespace generador
