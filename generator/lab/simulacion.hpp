#pragma once
// The generator's trade function and signal walk, installed in the engine's slots for the
// whole process by the module's start-up. They add stop and limit entry orders, the breakeven
// move of the stop and the close at the end of the New-York day; strategies without any of
// these go to the functions the engine had installed before (operar_previo / simular_previo).
#include <cstdint>
#include <optional>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"
#include "engine/simulador.hpp"

namespace generador {

enum class TipoOrden { stop, limite };

// An entry-order gene as typed values: placed at the signal bar's close, k ATRs away, valid
// for `vence` bars.
struct OrdenEntrada {
    TipoOrden tipo = TipoOrden::stop;
    double k = 0;
    std::int64_t vence = 0;
    // Reads "tipo", "k" and "vence" (truncated); a missing "k" or "vence" throws comun::ErrorClave.
    static OrdenEntrada de(const comun::Json& gen);
};

// Bar on which an order fills and its price.
struct Llenado {
    motor::Barra barra = 0;
    double precio = 0;
    bool operator==(const Llenado&) const = default;
};

// What the generator adds to the engine's trade, read once per walk.
struct Extras {
    double be = 0;       // breakeven trigger in risk distances; 0 none
    bool sesion = false;  // close at the end of the entry bar's New-York day
    std::optional<OrdenEntrada> entrada;
    bool ninguno() const { return be == 0 && !sesion && !entrada; }
    // Reads "be", "sesion" and the entry-order gene of a strategy dictionary.
    static Extras de(const comun::Json& c);
};

// The entry-order gene of a strategy dictionary (its genome under "gen") or of a genome
// itself; nullptr for a market entry.
const comun::Json* entrada_de(const comun::Json& c);

// Fill of an order placed at the close of signal bar i; nothing when the ATR of i is not
// positive or no bar of the next `vence` (before the end of the data) reaches the level.
std::optional<Llenado> ejecutar_entrada(const motor::Datos& D, motor::Barra i, int lado, const OrdenEntrada& en);

// One trade with the extras: entry at market or by order, stop, target, trailing stop,
// opposite signal, breakeven and session close. With no extras it gives the engine's trade.
std::optional<motor::Resultado> operar_con(const motor::Datos& D, motor::Barra i, int lado, const motor::Operativa& c,
                                           const Extras& x, const motor::Mascara& opuesta);

// The engine's walk, which also serves walks with entry orders.
using motor::caminar;

// The replacements of the engine's slots.
std::optional<motor::Resultado> operar2(const motor::Datos& D, motor::Barra i, int lado, const motor::Operativa& c,
                                        const motor::Mascara& opuesta);
std::vector<motor::Simulada> simular2(const motor::Datos& D, const motor::Mascara& compra, const motor::Mascara& venta,
                                      const comun::Json& c, motor::Barra ini, motor::Barra fin);

// While alive, operar2 takes the extras of strategy dictionary `c` (the one the Operativa's
// `dic` points to) from here instead of reading its keys on every trade. Scoped to the
// calling thread; nests.
class AmbitoExtras {
public:
    AmbitoExtras(const comun::Json& c, const Extras& x);
    ~AmbitoExtras();
    AmbitoExtras(const AmbitoExtras&) = delete;
    AmbitoExtras& operator=(const AmbitoExtras&) = delete;

private:
    const comun::Json* dic_previo_;
    const Extras* extras_previas_;
};

}  // namespace generador
