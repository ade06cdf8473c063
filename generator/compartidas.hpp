#pragma once
// Indicator series that several signal families and filters read with the same parameters,
// from the data object's bounded shared-series table; one key always means one computation.
#include <memory>

#include "engine/datos.hpp"
#include "generator/series.hpp"
#include "ta/ta.hpp"

namespace generador::comp {

using P = std::shared_ptr<const Serie>;

P ema(const motor::Datos& D, int n);       // EMA of the close
P alto_max(const motor::Datos& D, double n);  // rmax of the highs
P bajo_min(const motor::Datos& D, double n);  // rmin of the lows
P estoc_k(const motor::Datos& D, int n);   // slow %K of STOCH(n, 3, 3)
P cci(const motor::Datos& D, int n);
P mas_di(const motor::Datos& D, int n);
P menos_di(const motor::Datos& D, int n);
P adx(const motor::Datos& D, int n);
P mfi(const motor::Datos& D, int n);
P rsi(const motor::Datos& D, int n);
P pendiente(const motor::Datos& D, int n);  // LINEARREG_SLOPE of the close
P media_volumen(const motor::Datos& D);     // SMA of the volume over 20 bars
P obv(const motor::Datos& D);
P ema_obv(const motor::Datos& D, int n);
std::shared_ptr<const ta::Macd> macd(const motor::Datos& D, int rapida, int lenta);  // signal of 9

}  // namespace generador::comp
