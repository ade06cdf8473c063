#pragma once
// Event rules of the moving-average and breakout families over series already computed, so
// they can be checked on series made by hand.
#include "engine/mascara.hpp"
#include "generator/lab/series.hpp"

namespace generador {

// The Hull average turns: d = hm - hm one bar earlier, da = d one bar earlier; d > 0 and
// da <= 0 for a buy, d < 0 and da >= 0 for a sell.
motor::Mascara hull_gira(const Serie& hm, bool compra);
// First bar of each run of fast > middle > slow (buy) or fast < middle < slow (sell).
motor::Mascara primeras_alineadas(const Serie& a, const Serie& b, const Serie& d, bool compra);
// Squeeze breakout: `on` held on one of the five bars before and the close crosses out of
// the bands (above u for a buy, below d for a sell).
motor::Mascara sale_de_compresion(const Serie& c, const Serie& u, const Serie& d, const motor::Mascara& on,
                                  bool compra);

}  // namespace generador
