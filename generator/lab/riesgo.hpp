#pragma once
// Position sizing by risk: a stop-out costs the fraction "riesgo" of the slot's capital, never
// more than the market's leverage ceiling allows. Typed once per run; the per-trade
// functions only do arithmetic.
#include <string_view>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"

namespace generador {

// Highest leverage for a market: its symbol's entry (the daily mark "Y-" removed) before its
// class's, 1.0 when neither table has it.
double apalancamiento(std::string_view clase, std::string_view sim);

// True when the strategy's "tamano" is "riesgo".
bool por_riesgo(const comun::Json& c);

// A strategy's sizing on one market.
struct Tamano {
    bool riesgo = false;
    double fraccion_riesgo = 0;  // share of the slot a stop-out costs (0.01 is 1 %)
    double stop = 0;             // stop distance in ATRs
    double tope = 1;             // leverage ceiling of the market
    // Under risk sizing reads "stop" and "riesgo" (a missing key throws comun::ErrorClave).
    static Tamano de(const comun::Json& c, std::string_view clase, std::string_view sim);
};

// Stop distance as a fraction of the entry price: stop x atr[i] over the next bar's open (the
// signal bar's own open when i is the last bar); NaN where the ATR is undefined.
double distancia_stop(const motor::Datos& D, motor::Barra i, double stop);
// Position in slot capitals: 1.0 under capital sizing; under risk sizing the risk over the
// stop distance, capped by the leverage, and 0.0 when the distance is not positive.
double fraccion(const motor::Datos& D, motor::Barra i, const Tamano& t);
// Cost of one trade as a fraction of the slot capital: the proportional cost of f slots and
// the commission on a slot of CAP / M, times `mult`. Throws for a class without costs.
double coste_f(std::string_view clase, double f, int M, double mult);

// coste_f with the class's numbers looked up once, for loops over many trades of a market.
struct CosteMercado {
    double base = 0;  // BASE_COSTE of the class
    double fijo = 0;  // COMISION x M / CAP
    CosteMercado(std::string_view clase, int M);
    double operator()(double f, double mult) const { return (base * f + fijo) * mult; }
};

}  // namespace generador
