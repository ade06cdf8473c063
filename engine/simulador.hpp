#pragma once
// The trade simulator: `operar` plays one trade, `simular` walks the signals of one market.
// Both are reached through replaceable slots read at every call; the engine's own versions
// stay callable as operar_motor / simular_motor for a replacement to use.
#include <optional>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"

namespace motor {

enum class TipoSalida { fija, arrastre, contraria };

// What a replacement trade function reads beyond the engine's exits: its own typed values,
// prepared once per walk by the code that builds the Operativa. The engine never reads it.
struct Extension {
    virtual ~Extension() = default;
};

// The exit keys of a strategy dictionary as typed values, converted once per walk.
struct Operativa {
    double stop = 0;          // stop distance in ATRs of the signal bar
    Barra barras = 0;         // most bars after the entry bar
    TipoSalida salida = TipoSalida::fija;
    double tp = 0;            // target in stop distances (fixed exit only)
    // The replacement's extension, or nothing; not owned, valid for the duration of the call.
    const Extension* extension = nullptr;

    // Reads "stop", "barras", "salida" and, for the fixed exit, "tp"; a missing key throws
    // comun::ErrorClave. Any "salida" but "arrastre" and "contraria" is the fixed exit.
    static Operativa de(const comun::Json& c);
};

// Result of one trade: gross return signed by the side, and the exit bar (at least i + 1).
struct Resultado {
    double bruto = 0;
    Barra salida = 0;
    bool operator==(const Resultado&) const = default;
};

// A trade of the walk: signal bar, side, gross return, exit bar.
struct Simulada {
    Barra barra = 0;
    int lado = 0;
    double bruto = 0;
    Barra salida = 0;
    bool operator==(const Simulada&) const = default;
};

using FuncionOperar = std::optional<Resultado> (*)(const Datos& D, Barra i, int lado, const Operativa& c,
                                                   const Mascara& opuesta);
using FuncionSimular = std::vector<Simulada> (*)(const Datos& D, const Mascara& compra, const Mascara& venta,
                                                 const comun::Json& c, Barra ini, Barra fin);

// The engine's own trade: entry at the open of bar i + 1, stop at `stop` x atr[i], exit by
// stop, target, trailing stop, opposite signal (read on bars e..fin-1) or the close of the last
// bar. Nothing for a signal on the last bar or a stop distance that is not positive.
std::optional<Resultado> operar_motor(const Datos& D, Barra i, int lado, const Operativa& c, const Mascara& opuesta);
// First bar j in [desde, hasta) where D.l[j] <= bajo or D.h[j] >= alto, hasta when none. A NaN
// never matches, so a NaN level leaves its side out. Several bars per compare: the search of a
// trade's exit bar.
Barra primer_toque(const Datos& D, double bajo, double alto, Barra desde, Barra hasta);

// The engine's own walk over signal bars [ini, fin): one position at a time, shorts before
// longs on one bar, no trade where e200 is undefined, the trend filter when "filtro" is
// truthy, and only trades that exit before fin. Reads "lado" and "filtro".
std::vector<Simulada> simular_motor(const Datos& D, const Mascara& compra, const Mascara& venta,
                                    const comun::Json& c, Barra ini, Barra fin);

// The walk of signal bars [ini, fin) through `jugar`, one position at a time, shorts before
// longs on one bar, no trade where e200 is undefined, the trend filter when `filtro`, and only
// trades that exit before fin. With `bloqueo` (an entry order's validity) a signal without a
// trade keeps later signals out up to its bar plus `bloqueo`.
std::vector<Simulada> caminar(const Datos& D, const Mascara& compra, const Mascara& venta, const Operativa& op,
                              double lado, bool filtro, std::optional<std::int64_t> bloqueo, Barra ini, Barra fin,
                              FuncionOperar jugar);

// Calls through the slots (the installed function, the engine's own by default).
std::optional<Resultado> operar(const Datos& D, Barra i, int lado, const Operativa& c, const Mascara& opuesta);
std::vector<Simulada> simular(const Datos& D, const Mascara& compra, const Mascara& venta, const comun::Json& c,
                              Barra ini, Barra fin);

// Replace the slots; meant for module start-up, before other threads run. nullptr restores
// the engine's own function.
void instalar_operar(FuncionOperar f);
void instalar_simular(FuncionSimular f);
FuncionOperar operar_instalado();
FuncionSimular simular_instalado();

}  // namespace motor
