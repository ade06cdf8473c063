/*
 * Measures how much a strategy's annual return depends on the exact candles it was tested on. One
 * overload wraps the evaluation of a loaded strategy in a callback; the other saves the
 * laboratory's data, swaps in noisy copies, runs the callback on them and judges the collected
 * returns. The laboratory is changed in place, so while the loop runs it holds altered candles and
 * nothing else should read from it. A guard object restores it when the loop ends or throws.
 */
#include "robustness/precios.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/numeros.hpp"
#include "engine/robusto.hpp"
#include "generator/lab/labgen.hpp"
#include "robustness/estudio.hpp"

namespace robustez {

// Bars without an ATR take the median of the defined ones. With close 100, ATR 2 and a draw of
// 0.1, f is 1.002 and the bar moves by 0.2, a tenth of its ATR.
motor::DatosPtr copia_ruidosa(const motor::Datos& D, double ruido, comun::Azar& azar) {
    const auto n = static_cast<std::size_t>(D.n);
    std::vector<double> definidos;
    for (std::size_t i = 0; i < n && i < D.atr.size(); ++i)
        if (!std::isnan(D.atr[i])) definidos.push_back(D.atr[i]);
    // Too short a history for any ATR: no bar moves.
    const double mediana = definidos.empty() ? 0.0 : motor::percentil(std::move(definidos), 0.5);

    motor::Velas v;
    v.t_ns = D.ts;
    v.volume = D.v;
    v.open.resize(n);
    v.high.resize(n);
    v.low.resize(n);
    v.close.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double atr = i < D.atr.size() && !std::isnan(D.atr[i]) ? D.atr[i] : mediana;
        // The draw is made even when atr is 0, so the random sequence advances by n whatever the
        // data. The floor of 1e-9 keeps a zero close from dividing by zero.
        const double f = 1.0 + azar.normal(0.0, ruido) * atr / std::max(D.c[i], 1e-9);
        const double o = D.o[i] * f, h = D.h[i] * f, l = D.l[i] * f, c = D.c[i] * f;
        v.open[i] = o;
        v.close[i] = c;
        v.high[i] = std::max({h, o, c});
        v.low[i] = std::min({l, o, c});
    }
    return std::make_shared<const motor::Datos>(v);
}

double referencia_precios(std::optional<double> base) { return base && *base != 0 ? *base * 0.5 : 0.0; }

Json juzgar_precios(const std::vector<double>& anuales, std::optional<double> base) {
    const std::vector<double> a = anuales.empty() ? std::vector<double>{0.0} : anuales;
    const double referencia = referencia_precios(base);
    const auto arriba = std::count_if(a.begin(), a.end(), [](double x) { return x > 0; });
    const double ganadoras = static_cast<double>(arriba) / static_cast<double>(a.size());
    const double mediana = motor::percentil(a, 0.5);
    const double p5 = motor::percentil(a, 0.05);
    // Judged before rounding: a p5 of 0.004 passes although the record shows 0.0.
    const bool ok = ganadoras >= 0.8 && mediana >= referencia && p5 > 0;
    return Json{{"ok", ok},
                {"repeticiones", static_cast<std::int64_t>(anuales.size())},
                {"ganadoras", comun::redondear(ganadoras, 3)},
                {"mediana", comun::redondear(mediana, 2)},
                {"p5", comun::redondear(p5, 2)}};
}

namespace {

// Puts the saved data objects back and empties the signal memo, on every way out.
class Restaurar {
public:
    Restaurar(motor::Lab& lab, std::string tf, std::vector<std::pair<motor::Clave, motor::DatosPtr>> guardados)
        : lab_(lab), tf_(std::move(tf)), guardados_(std::move(guardados)) {}
    // Data first, memo last: signals computed on noisy candles must not be reused with the
    // original ones.
    ~Restaurar() {
        for (const auto& [k, D] : guardados_) lab_.poner_datos(k, tf_, D);
        lab_.vaciar_memo();
    }
    Restaurar(const Restaurar&) = delete;
    Restaurar& operator=(const Restaurar&) = delete;
    const std::vector<std::pair<motor::Clave, motor::DatosPtr>>& guardados() const { return guardados_; }

private:
    motor::Lab& lab_;
    std::string tf_;
    std::vector<std::pair<motor::Clave, motor::DatosPtr>> guardados_;
};

}  // namespace

Json montecarlo_precios(motor::Lab& lab, const std::string& tf, const std::vector<motor::Clave>& mb,
                        const AnualRepeticion& anual, std::int64_t n, double ruido, std::optional<double> base,
                        comun::Azar& azar) {
    std::vector<std::pair<motor::Clave, motor::DatosPtr>> guardados;
    for (const auto& k : mb) guardados.emplace_back(k, lab.datos(k, tf));
    const Restaurar restaurar(lab, tf, std::move(guardados));

    std::vector<double> anuales;
    for (std::int64_t i = 0; i < n; ++i) {
        // Each copy starts from the saved originals, so the noise does not build up from one
        // repetition to the next.
        for (const auto& [k, D] : restaurar.guardados()) lab.poner_datos(k, tf, copia_ruidosa(*D, ruido, azar));
        lab.vaciar_memo();
        // A repetition without measures drops out of the sample: 30 runs with 2 unmeasured are
        // judged as 28.
        if (const auto a = anual()) anuales.push_back(*a);
    }
    return juzgar_precios(anuales, base);
}

Json montecarlo_precios(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                        std::int64_t ta, std::int64_t tr, std::int64_t n, double ruido, std::optional<double> base) {
    const AnualRepeticion anual = [&]() -> std::optional<double> {
        const Evaluacion e = evaluar(lab, cfg, x, mb, ta, tr);
        if (!e.m) return std::nullopt;
        return e.m->anual;
    };
    return montecarlo_precios(lab, comun::texto(cfg.at("tf"), "tf"), mb, anual, n, ruido, base, rng());
}

}  // namespace robustez
