#pragma once
// The generator's laboratory: the engine's laboratory whose signals come from a strategy's
// genome. Market loading, data objects, segments, the multi-market run, the robust bank and
// the reserve attempt stay the engine's. What it computes per market (indicator memo, New-York
// day, masks) hangs on the engine's data object and lives and dies with it. Not thread-safe:
// callers that share one hold CERROJO().
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/lab.hpp"
#include "engine/mascara.hpp"
#include "generator/caches.hpp"
#include "generator/indicadores_lab.hpp"

namespace generador {

class LabGen : public motor::Lab {
public:
    // Markets of the engine's class motor::CLASE(), set by the caller before.
    LabGen();
    // Markets given by the caller.
    explicit LabGen(motor::Mercados ms);

    // fn() under `clave` on D, computed once per data object.
    template <class T, class F>
    static std::shared_ptr<const T> m(const motor::Datos& D, const ClaveMemo& clave, F&& fn) {
        return generador::m<T>(D, clave, std::forward<F>(fn));
    }

    static std::shared_ptr<const Serie> supertrend(const motor::Datos& D, int n, double mult);
    static std::shared_ptr<const Ichimoku> ichimoku(const motor::Datos& D);
    static std::shared_ptr<const Diario> diario(const motor::Datos& D);
    static std::shared_ptr<const Serie> vwap(const motor::Datos& D);

    // Entry events of family `fam` with the gene's parameter list p (numbers) for side lado.
    motor::Mascara senal(const motor::Datos& D, std::string_view fam, const comun::Json& p, double lado) const;

    // A "cartera" list of symbols names the basket: the markets of ms() of the strategy's
    // class whose symbol is listed and that may run in its "tf", in the order of ms(). Any
    // other "cartera" goes to the engine's own rule.
    std::vector<motor::Clave> miembros(const comun::Json& c) override;
};

}  // namespace generador
