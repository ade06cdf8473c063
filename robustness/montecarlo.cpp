#include "robustness/montecarlo.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeros.hpp"
#include "engine/robusto.hpp"
#include "robustness/estudio.hpp"

namespace robustez {

namespace {

double log_retorno(double r) { return std::log1p(std::max(r, -0.99)); }

// A sum of log returns taken as the log of a running product, a logarithm every 32 factors
// instead of one per trade; the factors stay in [0.01, ...), so 32 of them keep the product finite.
class SumaLog {
public:
    void sumar(double r) {
        producto_ *= 1.0 + std::max(r, -0.99);
        if (++k_ == 32) {
            suma_ += std::log(producto_);
            producto_ = 1.0;
            k_ = 0;
        }
    }
    double total() const { return suma_ + std::log(producto_); }

private:
    double producto_ = 1.0, suma_ = 0.0;
    int k_ = 0;
};

}  // namespace

std::span<const double> OrdenPorSorteo::operator()(std::span<const double> r, std::span<const double> u) {
    pares_.resize(r.size());
    for (std::size_t j = 0; j < r.size(); ++j) pares_[j] = {u[j], static_cast<std::uint32_t>(j)};
    // Pairs compare by draw, then by position: the order a stable sort of the draws gives.
    std::sort(pares_.begin(), pares_.end());
    orden_.resize(r.size());
    for (std::size_t j = 0; j < r.size(); ++j) orden_[j] = r[pares_[j].second];
    return orden_;
}

double _caida(std::span<const double> r) {
    double capital = 1.0, pico = 1.0, peor = 0.0;
    for (double x : r) {
        capital *= 1.0 + x;
        pico = std::max(pico, capital);
        peor = std::min(peor, capital / pico - 1.0);
    }
    return 100.0 * peor;
}

double referencia_montecarlo(std::span<const double> r, double anos, std::optional<double> base) {
    if (base && *base != 0) return *base / 2;
    double producto = 1.0;
    for (double x : r) producto *= 1.0 + x;
    return 100.0 * (std::pow(producto, 1.0 / std::max(anos, 1e-9)) - 1.0) / 2;
}

bool pasa_montecarlo(const PercentilesMontecarlo& p, double caida_real, double referencia) {
    return p.caida_95 > std::max(2.5 * caida_real, -40.0) && p.saltando >= referencia && p.desliz >= referencia &&
           p.remuestreo_anual > 0 && p.remuestreo_caida > -40.0;
}

Json montecarlo_operaciones(std::span<const double> r, double anos, comun::Azar& azar, std::int64_t n, double coste,
                            std::optional<double> base) {
    if (r.size() < MIN_OPS_MONTECARLO) return Json{{"ok", false}, {"motivo", "pocas operaciones"}};
    const std::size_t N = r.size();
    std::vector<double> lr(N);
    std::transform(r.begin(), r.end(), lr.begin(), log_retorno);
    const double caida_real = _caida(r);
    const double A = 1.0 / std::max(anos, 1e-9);
    const auto anual = [A](double suma) { return 100.0 * (std::exp(suma * A) - 1.0); };

    const auto total = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    std::vector<double> barajadas, saltando, desliz, remuestreo, remuestreo_caida;
    for (auto* v : {&barajadas, &saltando, &desliz, &remuestreo, &remuestreo_caida}) v->reserve(total);

    // The matrices are drawn row after row and nothing else draws in between, so each row is
    // used as it is drawn: the same draws as the whole matrix, in the space of one row.
    std::vector<double> fila(N);
    std::vector<double> elegidas(N);
    OrdenPorSorteo barajar;
    for (std::int64_t k0 = 0; k0 < n; k0 += LOTE_MONTECARLO) {
        const std::int64_t m = std::min(LOTE_MONTECARLO, n - k0);
        // Reshuffled order: the trades sorted by each row's draws.
        for (std::int64_t i = 0; i < m; ++i) {
            for (auto& u : fila) u = azar.uniforme();
            barajadas.push_back(_caida(barajar(r, fila)));
        }
        // Each trade skipped where its draw is 0.1 or below.
        for (std::int64_t i = 0; i < m; ++i) {
            double suma = 0;
            for (std::size_t j = 0; j < N; ++j)
                if (azar.uniforme() > 0.1) suma += lr[j];
            saltando.push_back(anual(suma));
        }
        // An extra cost on every trade, in the real order.
        for (std::int64_t i = 0; i < m; ++i) {
            SumaLog suma;
            for (std::size_t j = 0; j < N; ++j) suma.sumar(r[j] - azar.uniforme(0.0, 2.0 * coste));
            desliz.push_back(anual(suma.total()));
        }
        // N trades drawn with replacement.
        Indices indice(azar, N);
        for (std::int64_t i = 0; i < m; ++i) {
            double suma = 0;
            for (std::size_t j = 0; j < N; ++j) {
                const std::size_t k = indice();
                elegidas[j] = r[k];
                suma += lr[k];
            }
            remuestreo.push_back(anual(suma));
            remuestreo_caida.push_back(_caida(elegidas));
        }
    }

    const auto p5 = [](std::vector<double>& v) { return v.empty() ? 0.0 : motor::percentil(std::move(v), 0.05); };
    const double caida_95 = p5(barajadas), anual_saltando = p5(saltando), anual_desliz = p5(desliz),
                 anual_remuestreo = p5(remuestreo), caida_remuestreo = p5(remuestreo_caida);

    const bool ok = pasa_montecarlo({caida_95, anual_saltando, anual_desliz, anual_remuestreo, caida_remuestreo},
                                    caida_real, referencia_montecarlo(r, anos, base));
    return Json{{"ok", ok},
                {"caida_real", comun::redondear(caida_real, 2)},
                {"caida_95", comun::redondear(caida_95, 2)},
                {"remuestreo_anual_p5", comun::redondear(anual_remuestreo, 2)},
                {"remuestreo_caida_95", comun::redondear(caida_remuestreo, 2)},
                {"anual_saltando_10pct_p5", comun::redondear(anual_saltando, 2)},
                {"anual_desliz_p5", comun::redondear(anual_desliz, 2)},
                {"repeticiones", n}};
}

Json montecarlo_operaciones(const std::vector<motor::Operacion>& ops, double anos, std::int64_t n, double coste,
                            std::optional<double> base) {
    const std::vector<double> r = motor::netos(ops);
    return montecarlo_operaciones(r, anos, rng(), n, coste, base);
}

}  // namespace robustez
