#pragma once
// The generator's trade function and signal walk, installed in the engine's slots for the
// whole process (instalar_simulacion). They add stop and limit entry orders, the breakeven
// move of the stop and the close at the end of the New-York day; strategies without any of
// these go to the functions the engine had installed before (operar_previo / simular_previo).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"
#include "engine/simulador.hpp"
#include "generator/genoma/estadisticas.hpp"

namespace motor {
class Lab;
}  // namespace motor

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

// What the generator adds to the engine's trade, read once per walk and handed to every trade
// of it as the Operativa's extension.
struct Extras final : motor::Extension {
    Extras() = default;
    Extras(double be_, bool sesion_, std::optional<OrdenEntrada> entrada_)
        : be(be_), sesion(sesion_), entrada(entrada_) {}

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

// A strategy's exits with its extras as their extension, read once (the extras first).
// Pinned in place: the Operativa points into it.
struct OperativaGen {
    explicit OperativaGen(const comun::Json& c);
    OperativaGen(const OperativaGen&) = delete;
    OperativaGen& operator=(const OperativaGen&) = delete;

    const Extras extras;
    const motor::Operativa op;
};

// Keeps the functions the engine's slots hold now (operar_previo / simular_previo) and puts
// operar2 and simular2 there; once per process, later calls do nothing. The module's start-up
// and every laboratory's construction call it, so no laboratory of the generator runs on the
// engine's own trade function.
void instalar_simulacion();
// The engine's trade function and walk as installed before instalar_simulacion(); the
// engine's own until then.
motor::FuncionOperar operar_previo();
motor::FuncionSimular simular_previo();

// Runs the laboratory over a..b with its own cost and delay defaults and measures the trades
// (without R multiples): (statistics, trades). Failures of the run reach the caller.
std::pair<Estadisticas, std::vector<motor::Operacion>> medir_tramo(motor::Lab& lab, const Json& c,
                                                                   const std::vector<motor::Clave>& mb,
                                                                   std::int64_t a, std::int64_t b);

}  // namespace generador
