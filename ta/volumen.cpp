// Volume indicators: OBV, MFI and the Chaikin A/D oscillator.
#include <algorithm>
#include <vector>

#include "ta/nucleo.hpp"

namespace ta {

int OBV_lookback() { return 0; }

// Running volume, added on up closes and taken off on down closes, from the first bar's volume.
Reales OBV(Serie cierre, Serie volumen) {
    Reales out = detalle::nans(cierre.size());
    const Indice b = detalle::inicio("OBV", {cierre, volumen});
    const Indice n = std::ssize(cierre) - b;
    if (n == 0) return out;
    const double *c = cierre.data() + b, *v = volumen.data() + b;
    double* o = out.data() + b;
    double obv = v[0], previo = c[0];
    for (Indice i = 0; i < n; ++i) {
        if (c[i] > previo)
            obv += v[i];
        else if (c[i] < previo)
            obv -= v[i];
        o[i] = obv;
        previo = c[i];
    }
    return out;
}

int MFI_lookback(int periodo) {
    detalle::comprobar_periodo("MFI", "periodo", periodo, 2);
    return periodo;
}

// Share of the money flow (typical price x volume) of the last `periodo` bars that came on a
// rising typical price; 0 when the window's flow is below 1.
Reales MFI(Serie alto, Serie bajo, Serie cierre, Serie volumen, int periodo) {
    MFI_lookback(periodo);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("MFI", {alto, bajo, cierre, volumen});
    const Indice n = std::ssize(alto) - b;
    if (n <= periodo) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b, *v = volumen.data() + b;
    double* o = out.data() + b;
    // Flow of each bar by direction; the sums take off the bar that leaves before adding the new one.
    std::vector<double> positivo(periodo, 0.0), negativo(periodo, 0.0);  // rings
    double sp = 0.0, sn = 0.0;
    double previo = (h[0] + l[0] + c[0]) / 3.0;
    for (Indice i = 1, r = 1 % periodo; i < n; ++i, r = r + 1 == periodo ? 0 : r + 1) {
        if (i > periodo) {
            sp -= positivo[r];
            sn -= negativo[r];
        }
        const double tipico = (h[i] + l[i] + c[i]) / 3.0;
        const double cambio = tipico - previo;
        previo = tipico;
        const double flujo = tipico * v[i];
        // Without branches: the side that does not move takes +0.0, which leaves its sum as it
        // is (neither sum is ever -0.0).
        const double baja = cambio < 0 ? flujo : 0.0, sube = cambio > 0 ? flujo : 0.0;
        negativo[r] = baja;
        positivo[r] = sube;
        sn += baja;
        sp += sube;
        if (i < periodo) continue;
        const double total = sp + sn;
        o[i] = total < 1.0 ? 0.0 : 100.0 * (sp / total);
    }
    return out;
}

int ADOSC_lookback(int rapida, int lenta) {
    detalle::comprobar_periodo("ADOSC", "rapida", rapida, 2);
    detalle::comprobar_periodo("ADOSC", "lenta", lenta, 2);
    return std::max(rapida, lenta) - 1;
}

// Fast minus slow exponential average of the accumulation/distribution line, both seeded
// with its first value.
Reales ADOSC(Serie alto, Serie bajo, Serie cierre, Serie volumen, int rapida, int lenta) {
    const Indice lb = ADOSC_lookback(rapida, lenta);
    Reales out = detalle::nans(alto.size());
    const Indice b = detalle::inicio("ADOSC", {alto, bajo, cierre, volumen});
    const Indice n = std::ssize(alto) - b;
    if (n <= lb) return out;
    const double *h = alto.data() + b, *l = bajo.data() + b, *c = cierre.data() + b, *v = volumen.data() + b;
    double* o = out.data() + b;
    const double kr = detalle::k_ema(rapida), kl = detalle::k_ema(lenta);
    const double resto_r = 1.0 - kr, resto_l = 1.0 - kl;
    double ad = 0.0;
    auto acumular = [&](Indice i) {
        const double rango = h[i] - l[i];
        if (rango > 0.0) ad += (((c[i] - l[i]) - (h[i] - c[i])) / rango) * v[i];
    };
    acumular(0);
    double er = ad, el = ad;
    for (Indice i = 1; i < n; ++i) {
        acumular(i);
        er = (kr * ad) + (resto_r * er);
        el = (kl * ad) + (resto_l * el);
        if (i >= lb) o[i] = er - el;
    }
    return out;
}

}  // namespace ta
