#pragma once
// The laboratory of one asset class: its markets, cached market data and signal masks, the
// members of a strategy and their data segments, the multi-market run, buy-and-hold, the test
// against chance, the robust bank, the evaluation and the reserve attempt.
//
// A derived laboratory overrides sen, miembros, correr and azar (calling these versions); every
// operation here reaches the others through the object, so the overrides apply everywhere.
// A laboratory serves one thread at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/mascara.hpp"
#include "engine/segmentos.hpp"
#include "engine/senales.hpp"
#include "engine/simulador.hpp"
#include "engine/velas.hpp"

namespace motor {

using DatosPtr = std::shared_ptr<const Datos>;

// Buy and sell masks of one strategy signal on one data object, shared with the memo.
using SenalesPtr = std::shared_ptr<const Senales>;

// One trade of a run.
struct Operacion {
    std::int64_t entrada = 0;  // start of the signal bar, ns UTC (the fill is at the next open)
    std::int64_t salida = 0;   // start of the exit bar, ns UTC
    double neto = 0;           // (gross - cost) / M, a fraction of the account's capital
    Clave mercado;
    int lado = 0;              // 1 long, -1 short
    Barra vela = 0;            // signal bar in the member's data object
    double bruto = 0;          // gross return signed by the side
};

// Net contributions of a run, in its order.
std::vector<double> netos(const std::vector<Operacion>& ops);

class Lab {
public:
    // Markets of the class CLASE() names now (every class when none).
    Lab();
    // Markets of asset class `clase`; the process-wide CLASE() is neither read nor set.
    explicit Lab(std::string_view clase);
    // Markets given by the caller.
    explicit Lab(Mercados ms);
    virtual ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    const Mercados& ms() const { return ms_; }

    // Data of market k in time frame tf, built on first request and kept.
    DatosPtr datos(const Clave& k, std::string_view tf);
    // Puts another data object in the cache (altered candles); empties the signal memo, whose
    // masks were computed on the old objects.
    void poner_datos(const Clave& k, std::string_view tf, DatosPtr D);
    void vaciar_memo() { memo_.clear(); }
    std::size_t tam_memo() const { return memo_.size(); }

    // Buy and sell masks of the strategy's signal on D, the data of k in the strategy's "tf".
    virtual SenalesPtr sen(const Clave& k, const comun::Json& c, const Datos& D);
    // Markets the strategy trades, in the order of ms().
    virtual std::vector<Clave> miembros(const comun::Json& c);
    // Data segments of the strategy over its members (not empty).
    Segmentos tiempos(const comun::Json& c, const std::vector<Clave>& mb);

    // The strategy over its members in [ta, tb): at most min(members, PLAZAS) positions open,
    // costs times `mult`, signals acted one bar late with `retraso`. Trades in entry order.
    virtual std::vector<Operacion> correr(const comun::Json& c, const std::vector<Clave>& mb, std::int64_t ta,
                                          std::int64_t tb, double mult = 1.0, bool retraso = false);
    // Mean annual return in percent (2 decimals) of holding the share, index and ETF members
    // over [ta, tb); nothing when no member qualifies.
    std::optional<double> comprar_y_mantener(const comun::Json& c, const std::vector<Clave>& mb, std::int64_t ta,
                                             std::int64_t tb);
    // Share of n rounds of random re-entries that reach the real trades' log growth (a p-value).
    virtual double azar(const comun::Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& ops,
                        std::int64_t ta, std::int64_t tb, double liston, int n = 2000);
    // The robust bank of seven tests over all trades of [ta, tb).
    comun::Json robusto(const comun::Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& todas,
                        std::int64_t ta, std::int64_t corte, std::int64_t tb);
    // Selection, blind run, chance test and robust bank; appends the row to REGISTRO().
    // (row or nothing, judged).
    std::pair<std::optional<comun::Json>, bool> evaluar(const comun::Json& c, comun::Json& est);
    // The one attempt on the reserve; appends the completed row to REGISTRO() and returns it.
    comun::Json confirmar(const comun::Json& fila);

protected:
    // Bar range and cost of one market in a chance test; built once per call.
    struct PreparacionAzar {
        DatosPtr D;
        SenalesPtr s;
        Barra a = 0;  // first bar that may be drawn
        Barra b = 0;  // draw bound, itself never drawn
    };
    PreparacionAzar preparar_azar(const Clave& k, const comun::Json& c, std::int64_t ta, std::int64_t tb);
    // azar with the exits and the trade function given: a derived laboratory hands down its
    // own extension of the exits. `jugar` plays every re-entry.
    double azar_operando(const comun::Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& ops,
                         std::int64_t ta, std::int64_t tb, double liston, int n, const Operativa& op,
                         FuncionOperar jugar);

private:
    std::optional<double> mercado(const comun::Json& c, const std::vector<Clave>& mb, std::int64_t ta, std::int64_t tb);

    using ClaveMemo = std::tuple<Clave, std::string, std::string, std::vector<double>>;

    Mercados ms_;
    std::map<std::pair<Clave, std::string>, DatosPtr> cache_;
    std::map<ClaveMemo, SenalesPtr> memo_;
};

// Idea of a strategy: "sim|tf|fam|lado|salida", numbers in plain form (EURUSD|1h|rsi|1|fija).
std::string clave_idea(const comun::Json& c);

// Index of the first bar at or after time t (n when none).
Barra primera_barra(const Datos& D, std::int64_t t);

// A member runs a segment only when it holds at least this many bars of it after the warm-up.
inline constexpr Barra BARRAS_MIN_TRAMO = 50;
// The bars of [ta, tb) that a run of D may trade: those after the warm-up (none is negative).
Barra barras_del_tramo(const Datos& D, std::int64_t ta, std::int64_t tb);

}  // namespace motor
