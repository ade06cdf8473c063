#pragma once
// Indicator series that several signal families and filters read with the same parameters,
// from the data object's bounded shared-series table; one key always means one computation.
#include <limits>
#include <memory>
#include <utility>

#include "engine/datos.hpp"
#include "generator/lab/series.hpp"
#include "ta/ta.hpp"

namespace generador::comp {

using P = std::shared_ptr<const Serie>;

P ema(const motor::Datos& D, int n);       // EMA of the close
P wma(const motor::Datos& D, int n);       // WMA of the close
P atr(const motor::Datos& D, int n);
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

// The highest high (lowest low) of the w bars ending at each bar, read bar by bar: the values
// of `rmax` of the highs (`rmin` of the lows), without making the series. NaN before bar w-1.
template <bool Maximo>
class Ventana {
public:
    double operator[](motor::Barra i) const {
        if (serie_) return base_[i];
        if (i + 1 < w_) return std::numeric_limits<double>::quiet_NaN();
        const double a = base_[i + 1 - w_], b = base_[i + 1 - tramo_];
        if constexpr (Maximo)
            return a < b ? b : a;
        else
            return b < a ? b : a;
    }

    // Over the spans of a table: base = the extremes of `tramo` bars starting at each bar.
    Ventana(std::shared_ptr<const void> dueno, const double* base, motor::Barra w, motor::Barra tramo)
        : dueno_(std::move(dueno)), base_(base), w_(w), tramo_(tramo) {}
    // Over a whole series.
    explicit Ventana(std::shared_ptr<const Serie> serie) : dueno_(serie), base_(serie->data()), serie_(true) {}

private:
    std::shared_ptr<const void> dueno_;  // keeps the table or the series alive
    const double* base_ = nullptr;
    motor::Barra w_ = 0, tramo_ = 0;
    bool serie_ = false;
};

// n is cut toward zero and must be at least 1 (comun::ErrorValor).
Ventana<true> alto_max(const motor::Datos& D, double n);
Ventana<false> bajo_min(const motor::Datos& D, double n);

}  // namespace generador::comp
