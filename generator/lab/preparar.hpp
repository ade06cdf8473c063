#pragma once
// A bank entry made ready to run again: the shared laboratory of its asset class, its strategy
// dict, its member markets and its data segments; and the laboratories the generator builds,
// which measure the CPU throttle around their runs and chance tests.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "engine/segmentos.hpp"
#include "generator/lab/labgen.hpp"

namespace generador {

using comun::Json;

// The genome laboratory whose runs and chance tests pass through the CPU throttle.
class LabGenFrenado : public LabGen {
public:
    using LabGen::LabGen;
    std::vector<motor::Operacion> correr(const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                         std::int64_t tb, double mult = 1.0, bool retraso = false) override;
    double azar(const Json& c, const std::vector<motor::Clave>& mb, const std::vector<motor::Operacion>& ops,
                std::int64_t ta, std::int64_t tb, double liston, int n = 2000) override;
};

// A new laboratory of asset class `clase`.
std::shared_ptr<LabGen> nuevo_lab(const std::string& clase);

// The process's laboratory of asset class `clase`, built on first use; leaves the engine's
// current class at `clase`. The laboratory never reads that class (it is built for `clase` by
// name), so request threads may call it while others set the class.
std::shared_ptr<LabGen> lab_de(const std::string& clase);
// Forgets every laboratory (after a rescan of the candle files); callers keep theirs alive.
void vaciar_labs();

struct Preparada {
    std::shared_ptr<LabGen> lab;
    Json c;                        // the strategy dict
    std::vector<motor::Clave> mb;  // member markets
    motor::Segmentos seg;          // selection [t0, corte), blind [corte, tr), reserve [tr, tb)
};
// The run configuration of bank entry `b`: clase, sim (its mercado), tf, lado, tamano
// ("capital" when absent), riesgo_pct (1.0) and cartera (null). A missing clase, mercado, tf or
// lado fails with comun::ErrorClave.
Json configuracion_de(const Json& b);

// Bank entry `b` ready to run. A missing clase, mercado, tf, lado or gen fails with
// comun::ErrorClave; the laboratory's failures reach the caller.
Preparada preparar(const Json& b);
// The same without the segments (seg left empty), for a caller that must check the members
// first: forming the segments of no member fails.
Preparada preparar_miembros(const Json& b);

// Buy and hold of the share, index and ETF members over [ta, tb): (mean annual return %,
// mean maximum drawdown %), or (0.0, -1.0) when no member has more than 51 candles there.
std::pair<double, double> bh_caida(LabGen& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                   std::int64_t tb);

}  // namespace generador
