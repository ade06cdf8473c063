/*
 * Computes a trailing stop that flips sides when price reaches it. Each pass of the loop publishes
 * the stop prepared by the previous one, then prepares the next from the trend's extreme and the
 * acceleration factor. The long and short branches mirror each other.
 */
#include "ta/nucleo.hpp"

namespace ta {

int SAR_lookback(double aceleracion, double maximo) {
    detalle::comprobar_real("SAR", "aceleracion", aceleracion, 0.0, REAL_MAXIMO);
    detalle::comprobar_real("SAR", "maximo", maximo, 0.0, REAL_MAXIMO);
    return 1;
}

// Wilder's parabolic stop. The first direction is short when the second bar's down move beats
// its up move, long otherwise; the stop never enters the last two bars' range.
Reales SAR(Serie alto, Serie bajo, double aceleracion, double maximo) {
    SAR_lookback(aceleracion, maximo);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("SAR", {alto, bajo});
    const Indice n = std::ssize(alto) - b;
    if (n <= 1) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b;
    double* o = out.data() + b;
    // Caps the starting step as well, since every reversal resets `factor` to this value.
    if (aceleracion > maximo) aceleracion = maximo;
    double factor = aceleracion;
    const double baja = l[0] - l[1], sube = h[1] - h[0];
    // Equal moves, or two that are not positive, start long.
    bool largo = !(baja > 0 && sube < baja);
    double extremo = largo ? h[1] : l[1];
    double sar = largo ? l[0] : h[0];
    // Preset to bar 1, so on the first pass the "previous" bar is bar 1 itself.
    double bajo_nuevo = l[1], alto_nuevo = h[1];
    for (Indice i = 1; i < n; ++i) {
        const double bajo_previo = bajo_nuevo, alto_previo = alto_nuevo;
        bajo_nuevo = l[i];
        alto_nuevo = h[i];
        if (largo) {
            // Touching the stop already counts as a reversal.
            if (bajo_nuevo <= sar) {
                largo = false;
                // The new short stop starts at the highest point of the finished rise, raised if
                // needed above the last two highs.
                sar = extremo;
                if (sar < alto_previo) sar = alto_previo;
                if (sar < alto_nuevo) sar = alto_nuevo;
                o[i] = sar;
                factor = aceleracion;
                extremo = bajo_nuevo;
                // Already the stop for the next bar; this bar's value was stored before the
                // update.
                sar = sar + factor * (extremo - sar);
                if (sar < alto_previo) sar = alto_previo;
                if (sar < alto_nuevo) sar = alto_nuevo;
            } else {
                o[i] = sar;
                // The factor grows only on a new high: steps of 0.02 capped at 0.2 reach the cap
                // after about nine of them.
                if (alto_nuevo > extremo) {
                    extremo = alto_nuevo;
                    factor += aceleracion;
                    if (factor > maximo) factor = maximo;
                }
                // Closes a share of the distance to the extreme: stop 10, extreme 20 and factor
                // 0.02 give 10.2.
                sar = sar + factor * (extremo - sar);
                if (sar > bajo_previo) sar = bajo_previo;
                if (sar > bajo_nuevo) sar = bajo_nuevo;
            }
        } else {
            // Short side, with highs and lows swapped: the stop sits above price, and each clamp
            // keeps it from falling below the last two highs.
            if (alto_nuevo >= sar) {
                largo = true;
                sar = extremo;
                if (sar > bajo_previo) sar = bajo_previo;
                if (sar > bajo_nuevo) sar = bajo_nuevo;
                o[i] = sar;
                factor = aceleracion;
                extremo = alto_nuevo;
                sar = sar + factor * (extremo - sar);
                if (sar > bajo_previo) sar = bajo_previo;
                if (sar > bajo_nuevo) sar = bajo_nuevo;
            } else {
                o[i] = sar;
                if (bajo_nuevo < extremo) {
                    extremo = bajo_nuevo;
                    factor += aceleracion;
                    if (factor > maximo) factor = maximo;
                }
                sar = sar + factor * (extremo - sar);
                if (sar < alto_previo) sar = alto_previo;
                if (sar < alto_nuevo) sar = alto_nuevo;
            }
        }
    }
    return out;
}

}  // namespace ta
