/*
 * Builds the chart from two simulations on the same trade returns. Resampling with replacement
 * gives the equity lines, their percentile band and the annual returns; reshuffling gives the
 * drawdowns. montecarlo_visual runs the strategy in the laboratory and hands plain returns to
 * grafico_montecarlo, which needs no laboratory. One set of sample points drives curva for the
 * simulated and the real lines, so they share an x axis. One local generator feeds both
 * simulations, so the order of the draws is part of the result.
 */
#include "robustness/grafico.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/azar.hpp"
#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "engine/robusto.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/labgen.hpp"
#include "robustness/estudio.hpp"
#include "robustness/montecarlo.hpp"

namespace robustez {

namespace {

// Simulations per batch: n = 2500 runs as 1000, 1000 and 500. In a batch all resamples draw before
// the reshuffles, so another size can change which draws each run gets, and with them the chart.
constexpr std::int64_t LOTE = 1000;

Json redondeados(const std::vector<double>& v) {
    Json a = Json::array();
    for (double x : v) a.push_back(comun::redondear(x, 2));
    return a;
}

// Worst drawdown in % over the equities after each trade (the start is no peak).
double caida_sin_inicio(std::span<const double> r) {
    // The peak starts below any equity, so the first trade's equity becomes the first peak and a
    // loss on that trade goes uncounted. Returns of -0.1 and -0.1 give equities 0.9 and 0.81 and a
    // result of -10, where _caida gives -19.
    double capital = 1.0, pico = -1.0, peor = 0.0;
    for (double x : r) {
        capital *= 1.0 + x;
        pico = std::max(pico, capital);
        peor = std::min(peor, capital / pico - 1.0);
    }
    return 100.0 * peor;
}

// The curve of returns `r` at the sample points: compounded equity, the start in front, in %.
void curva(std::span<const double> r, const std::vector<std::int64_t>& x, std::vector<double>& out) {
    out.resize(x.size());
    double capital = 1.0;
    std::size_t j = 0;
    // k counts the trades already compounded. The loop ends only when every point is filled, so x
    // must rise strictly within 0..r.size(), or k runs past the end of r. Returns 0.1 and -0.5 at
    // points 0, 1, 2 give 0, 10 and -45.
    for (std::int64_t k = 0; j < x.size(); ++k) {
        if (k > 0) capital *= 1.0 + r[static_cast<std::size_t>(k - 1)];
        if (x[j] == k) out[j++] = (capital - 1.0) * 100.0;
    }
}

}  // namespace

Json hist(const std::vector<double>& v, int bins) {
    double lo = v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    double hi = v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    // A zero range would make the bin width 0 and the division below meaningless. An empty v also
    // comes here and gives zero counts over -0.5 to 0.5.
    if (lo == hi) {
        lo -= 0.5;
        hi += 0.5;
    }
    const double ancho = (hi - lo) / bins;
    std::vector<std::int64_t> cuentas(static_cast<std::size_t>(bins), 0);
    for (double x : v) {
        auto i = static_cast<std::int64_t>(std::floor((x - lo) / ancho));
        // The maximum lands on index `bins`, one past the end, and is pulled back into the last
        // bin.
        i = std::clamp<std::int64_t>(i, 0, bins - 1);
        ++cuentas[static_cast<std::size_t>(i)];
    }
    Json bordes = Json::array();
    for (int i = 0; i <= bins; ++i) bordes.push_back(comun::redondear(i == bins ? hi : lo + ancho * i, 2));
    return Json{{"cuentas", cuentas}, {"bordes", std::move(bordes)}};
}

std::vector<std::int64_t> puntos_muestra(std::int64_t N, std::int64_t puntos) {
    // At most N + 1 points keeps the step at 1 or more, so truncation repeats none. N = 10 with 5
    // points gives 0, 2, 5, 7, 10; a single point is N.
    const std::int64_t P = std::min(puntos, N + 1);
    std::vector<std::int64_t> x;
    for (std::int64_t i = 0; i < P; ++i) {
        const auto k = P == 1 ? N
                       : i == P - 1
                           ? N
                           : static_cast<std::int64_t>(static_cast<double>(N) * static_cast<double>(i) /
                                                       static_cast<double>(P - 1));
        if (x.empty() || x.back() != k) x.push_back(k);
    }
    return x;
}

Json grafico_montecarlo(const std::string& ident, std::span<const double> r_crudo, double anos,
                        const std::string& desde, const std::string& hasta, std::int64_t n, std::int64_t lineas,
                        std::int64_t puntos) {
    std::vector<double> r(r_crudo.begin(), r_crudo.end());
    // The floor keeps equity above zero, as the drawdown's division and the fractional power of
    // the annual return need. The real figures use the floored returns too.
    for (double& x : r) x = std::max(x, -0.99);
    const std::size_t N = r.size();
    if (N < MIN_OPS_MONTECARLO) return Json{{"ok", false}, {"texto", "Pocas operaciones para un Montecarlo."}};
    const double y = std::max(anos, 1e-9);
    comun::Azar azar(7);
    const auto x = puntos_muestra(static_cast<std::int64_t>(N), puntos);
    const std::size_t P = x.size();

    // Sampled points of every line, point-major, so each point's percentiles read one column.
    std::vector<std::vector<double>> columnas(P);
    for (auto& c : columnas) c.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    std::vector<double> anuales, caidas, fila(N), u(N), muestra;
    OrdenPorSorteo barajar;
    Json primeras = Json::array();
    // Each matrix is drawn row after row with nothing drawn in between: every row is used as it
    // is drawn, which gives the same runs as the whole matrix in the space of one row.
    for (std::int64_t k0 = 0; k0 < n; k0 += LOTE) {
        const std::int64_t m = std::min(LOTE, n - k0);
        Indices indice(azar, N);
        for (std::int64_t i = 0; i < m; ++i) {
            for (auto& v : fila) v = r[indice()];
            curva(fila, x, muestra);
            for (std::size_t j = 0; j < P; ++j) columnas[j].push_back(muestra[j]);
            if (static_cast<std::int64_t>(primeras.size()) < lineas) primeras.push_back(redondeados(muestra));
            double capital = 1.0;
            for (double v : fila) capital *= 1.0 + v;
            anuales.push_back((std::pow(capital, 1.0 / y) - 1.0) * 100.0);
        }
        // Reordering changes the path but, rounding aside, not the final equity, so these runs
        // serve the drawdown alone.
        for (std::int64_t i = 0; i < m; ++i) {
            for (auto& v : u) v = azar.uniforme();
            caidas.push_back(caida_sin_inicio(barajar(r, u)));
        }
    }

    Json banda = Json::object();
    for (const auto& [clave, q] : {std::pair{"5", 0.05}, std::pair{"50", 0.5}, std::pair{"95", 0.95}}) {
        Json b = Json::array();
        for (const auto& c : columnas) b.push_back(comun::redondear(motor::percentil(c, q), 2));
        banda[clave] = std::move(b);
    }
    std::vector<double> real;
    curva(r, x, real);
    double capital = 1.0;
    for (double v : r) capital *= 1.0 + v;
    const auto pierden = std::count_if(anuales.begin(), anuales.end(), [](double a) { return a <= 0; });
    // Drawdowns are 0 or below, so their 5th percentile is the bad tail: -30 means about one
    // reshuffle in twenty falls 30% or deeper.
    const double p5 = motor::percentil(caidas, 0.05), a5 = motor::percentil(anuales, 0.05),
                 a50 = motor::percentil(anuales, 0.5);
    return Json{{"ok", true},
                {"id", ident},
                {"operaciones", static_cast<std::int64_t>(N)},
                {"simulaciones", n},
                {"x", x},
                {"real", redondeados(real)},
                {"lineas", std::move(primeras)},
                {"banda", std::move(banda)},
                {"caidas", hist(caidas)},
                {"caida_real", comun::redondear(caida_sin_inicio(r), 2)},
                {"caida_p5", comun::redondear(p5, 2)},
                {"anuales", hist(anuales)},
                {"anual_real", comun::redondear((std::pow(capital, 1.0 / y) - 1.0) * 100.0, 2)},
                {"anual_p5", comun::redondear(a5, 2)},
                {"anual_p50", comun::redondear(a50, 2)},
                {"pierde", comun::redondear(100.0 * static_cast<double>(pierden) / static_cast<double>(n), 1)},
                {"desde", desde},
                {"hasta", hasta}};
}

Json montecarlo_visual(const std::string& ident, std::int64_t n, std::int64_t lineas, std::int64_t puntos) {
    const Cargada s = cargar(ident);
    std::vector<double> r;
    {
        const std::lock_guard cerrojo(generador::CERROJO());
        // Ending at tr keeps the reserve out of the chart.
        r = motor::netos(s.lab->correr(generador::dic(s.cfg, s.x), s.mb, s.t.ta, s.t.tr));
    }
    return grafico_montecarlo(ident, r, static_cast<double>(s.t.tr - s.t.ta) / motor::ANO,
                              generador::fecha_utc(s.t.ta), generador::fecha_utc(s.t.tr), n, lineas, puntos);
}

}  // namespace robustez
