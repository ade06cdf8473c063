#pragma once
// The generator's laboratory: the engine's laboratory whose signals come from a strategy's
// genome. Market loading, data objects, segments, the multi-market run, the robust bank and
// the reserve attempt stay the engine's. What it computes per market (indicator memo, New-York
// day, masks) hangs on the engine's data object and lives and dies with it. Not thread-safe:
// callers that share one hold CERROJO().
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/lab.hpp"
#include "engine/mascara.hpp"
#include "generator/lab/caches.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/lab/indicadores_lab.hpp"

namespace generador {

class LabGen : public motor::Lab {
public:
    // Markets of asset class `clase`. Both constructors put the generator's trade function
    // and walk in the engine's slots (instalar_simulacion), once per process.
    explicit LabGen(std::string_view clase);
    // Markets given by the caller.
    explicit LabGen(motor::Mercados ms);

    // fn() under `clave` on D, computed once per data object.
    template <class T, class F>
    static std::shared_ptr<const T> m(const motor::Datos& D, const generador::ClaveMemo& clave, F&& fn) {
        return generador::m<T>(D, clave, std::forward<F>(fn));
    }

    static std::shared_ptr<const Serie> supertrend(const motor::Datos& D, int n, double mult);
    static std::shared_ptr<const Ichimoku> ichimoku(const motor::Datos& D);
    static std::shared_ptr<const Diario> diario(const motor::Datos& D);
    static std::shared_ptr<const Serie> vwap(const motor::Datos& D);

    // Entry events of family `fam` with the gene's parameter list p (numbers) for side lado.
    motor::Mascara senal(const motor::Datos& D, std::string_view fam, const comun::Json& p, double lado) const;

    // Mask of one filter gene on D's own bars.
    static motor::Mascara filtro(const motor::Datos& D, const comun::Json& f);
    // Higher-time-frame candles of D, and a gene on them mapped back to D's bars.
    static std::shared_ptr<const Superior> superior(const motor::Datos& D, std::string_view tf);
    static std::shared_ptr<const motor::Mascara> filtro_sup(const motor::Datos& D, const comun::Json& f);
    // Entry mask of genome x on market k for side lado: signal events and every filter.
    std::shared_ptr<const motor::Mascara> mascaras(const motor::Clave& k, const motor::Datos& D, const comun::Json& x,
                                                   int lado) const;

    // A "cartera" list of symbols names the basket: the markets of ms() of the strategy's
    // class whose symbol is listed and that may run in its "tf", in the order of ms(). Any
    // other "cartera" goes to the engine's own rule.
    std::vector<motor::Clave> miembros(const comun::Json& c) override;

    // Position size in slot capitals of a trade signalled on bar i: 1.0 unless "tamano" is
    // "riesgo"; then "riesgo" over the stop distance within the leverage of the strategy's
    // "clase" and "sim".
    static double fraccion(const motor::Datos& D, motor::Barra i, const comun::Json& c);
    // Cost of one trade of f slot capitals on market k in a run of M slots, times mult.
    static double coste_f(const motor::Clave& k, double f, int M, double mult);
    // The engine's run; under risk sizing each trade's net contribution is rebuilt from its
    // gross result with the size its market's leverage allows.
    std::vector<motor::Operacion> correr(const comun::Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                         std::int64_t tb, double mult = 1.0, bool retraso = false) override;
    // The engine's test against chance; under risk sizing the random re-entries are sized and
    // charged as correr sizes and charges the real trades.
    double azar(const comun::Json& c, const std::vector<motor::Clave>& mb, const std::vector<motor::Operacion>& ops,
                std::int64_t ta, std::int64_t tb, double liston, int n = 2000) override;
    // A whole number drawn in [a, b).
    using Sorteo = std::function<std::int64_t(std::int64_t a, std::int64_t b)>;
    // azar under risk sizing with the caller's draws; other sizings get the engine's test.
    double azar_con(const comun::Json& c, const std::vector<motor::Clave>& mb, const std::vector<motor::Operacion>& ops,
                    std::int64_t ta, std::int64_t tb, double liston, int n, const Sorteo& sortear);
    // A trade's result in multiples of what its stop put at risk (costs included); M is the
    // slot count of the run that made it. 0.0 where nothing was at risk.
    virtual double r_mult(const comun::Json& c, const motor::Operacion& o, int M = 1);

    // Builds into the data objects' caches the masks a run of c on mb up to tb would read,
    // walking nothing; a later run finds them there. Failures reach the caller as in a run.
    void preparar_mascaras(const comun::Json& c, const std::vector<motor::Clave>& mb, std::int64_t tb);

    // A strategy with a genome under "gen" gets its entry mask on the side of "lado" and, for
    // the exit "contraria", the other side's mask as the opposite one (all false otherwise);
    // "lado" 0 gets both sides' masks, each the other's opposite. Without "gen" the engine's own
    // families answer.
    motor::SenalesPtr sen(const motor::Clave& k, const comun::Json& c, const motor::Datos& D) override;

private:
    std::vector<motor::Operacion> correr_con_riesgo(const comun::Json& c, const std::vector<motor::Clave>& mb,
                                                    std::int64_t ta, std::int64_t tb, double mult, bool retraso);
    // End of the segment the current run walks: its masks are needed up to there only.
    std::optional<std::int64_t> hasta_;
};

// The data object of D's first m bars, kept on D. Every mask and indicator value at a bar
// depends on that bar and earlier ones only, so on these bars it equals the one made on D.
// The prefixes kept on D hold at most PREFIJOS_POR_DATOS times D's bars together, the least
// recently used going first with their caches: a robustness study asks for a new end per
// walk-forward window, while a generation run's two ends (selection and blind) fit together.
std::shared_ptr<const motor::Datos> prefijo(const motor::Datos& D, motor::Barra m);
inline constexpr std::size_t PREFIJOS_POR_DATOS = 2;

}  // namespace generador
