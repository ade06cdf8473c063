// Measures, weights and the daily rebalanced portfolio over plain arrays of daily returns.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "common/numeros.hpp"
#include "portfolio/cartera.hpp"

namespace cartera {

namespace {

constexpr double DIAS_ANO = 252.0;
// Stands in for an unset measure in both `valor` overloads, so a comparison by size places it
// below ordinary results.
constexpr double SIN_VALOR = -1000000000.0;

// NaN and infinities become an empty optional here, which `Medidas::json` then writes as null.
std::optional<double> redondeo(double x, int decimales) {
    if (!std::isfinite(x)) return std::nullopt;
    return comun::redondear(x, decimales);
}

// The position found is used directly as an index into `Medidas::v`, so the order of
// `CLAVES_MEDIDAS` must match the order in which `medidas` fills `v[0]` to `v[6]`. An unknown name
// gives -1.
int indice_objetivo(std::string_view objetivo) {
    for (std::size_t i = 0; i < CLAVES_MEDIDAS.size(); ++i)
        if (CLAVES_MEDIDAS[i] == objetivo) return static_cast<int>(i);
    return -1;
}

// Sum of squared deviations from `media`. A series without variation gives exactly 0: its mean,
// rounded through the sum, can miss the value by a unit in the last place and leave a
// deviation of 1e-18 that would rank it as the least risky series there is.
double cuadrados(std::span<const double> x, double media) {
    if (std::all_of(x.begin(), x.end(), [&x](double v) { return v == x.front(); })) return 0.0;
    double var = 0.0;
    for (const double v : x) var += (v - media) * (v - media);
    return var;
}

}  // namespace

Json Medidas::json() const {
    Json j = Json::object();
    for (std::size_t i = 0; i < CLAVES_MEDIDAS.size(); ++i)
        j[std::string(CLAVES_MEDIDAS[i])] = v[i] ? Json(*v[i]) : Json(nullptr);
    return j;
}

// One pass compounds the returns into the equity `q` and gathers drawdowns and log equity; a
// second pass correlates log equity with time. With fewer than 20 days all measures stay unset.
Medidas medidas(std::span<const double> r) {
    Medidas m;
    const std::size_t n = r.size();
    if (n < 20) return m;
    const double nd = static_cast<double>(n);

    // The peak starts at the initial capital of 1, so a loss on the first day already counts as
    // drawdown: a return of -0.1 gives q = 0.9 and dd = -0.1.
    double q = 1.0, pico = 1.0, peor = 0.0, dd2 = 0.0, suma = 0.0;
    double lq_min = INFINITY, lq_max = -INFINITY;
    double s_lq = 0.0;
    std::vector<double> lqs(n);
    for (std::size_t t = 0; t < n; ++t) {
        q *= 1.0 + r[t];
        pico = std::max(pico, q);
        const double dd = q / pico - 1.0;
        peor = std::min(peor, dd);
        dd2 += dd * dd;
        suma += r[t];
        const double lq = std::log(q);
        lqs[t] = lq;
        lq_min = std::min(lq_min, lq);
        lq_max = std::max(lq_max, lq);
        s_lq += lq;
    }
    const double media = suma / nd;
    const double sd = std::sqrt(cuadrados(r, media) / nd);

    double rho = 0.0;
    // Flat log equity would make `syy` zero and the division below 0/0; skipping it leaves `rho`
    // at 0.
    if (lq_max - lq_min > 0) {
        // Centred second pass: the day numbers' moments are exact, the log equity's are not.
        const double media_t = (nd - 1.0) / 2.0, media_lq = s_lq / nd;
        double sxy = 0.0, syy = 0.0, sxx = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            const double dx = static_cast<double>(t) - media_t, dy = lqs[t] - media_lq;
            sxy += dx * dy;
            syy += dy * dy;
            sxx += dx * dx;
        }
        rho = sxy / std::sqrt(sxx * syy);
    }

    // Compounded to a year of 252 days: q = 1.1 after 126 days gives 1.1^2 - 1, or 21 %.
    const double anual = (std::pow(q, 1.0 / (nd / DIAS_ANO)) - 1.0) * 100.0;
    const double caida = peor * 100.0;
    m.v[0] = redondeo(anual, 2);
    m.v[1] = redondeo(caida, 2);
    // Without variation the ratio has no value and stays unset.
    if (sd > 0) m.v[2] = redondeo(media / sd * std::sqrt(DIAS_ANO), 2);
    // The divisor is at least one percentage point, so a tiny drawdown cannot inflate the ratio:
    // 12 % a year with a fall of 0.4 % gives 12, not 30.
    m.v[3] = redondeo(anual / std::max(std::abs(caida), 1.0), 2);
    // Squaring loses the direction, so the sign is put back: a `rho` of -0.9 gives -0.81.
    m.v[4] = redondeo((rho > 0 ? 1.0 : rho < 0 ? -1.0 : 0.0) * rho * rho, 3);
    m.v[5] = redondeo(std::sqrt(dd2 / nd) * 100.0, 2);
    m.v[6] = redondeo(sd * std::sqrt(DIAS_ANO) * 100.0, 2);
    return m;
}

double valor(const Medidas& m, std::string_view objetivo) {
    const int i = indice_objetivo(objetivo);
    return i < 0 || !m.v[static_cast<std::size_t>(i)] ? SIN_VALOR : *m.v[static_cast<std::size_t>(i)];
}

// Null, the form `Medidas::json` gives an unset measure, ranks the same as an empty optional does
// in the overload above.
double valor(const Json& m, std::string_view objetivo) {
    const Json v = comun::valor_o(m, objetivo, nullptr);
    return v.is_null() ? SIN_VALOR : comun::numero(v, objetivo);
}

// Weights are equal unless `modo` is "volatilidad", which uses the inverse of each sample
// deviation: sigmas of 0.01 and 0.02 give 100 and 50, so weights of 2/3 and 1/3.
std::vector<double> pesos_de(const std::vector<const std::vector<double>*>& columnas, std::string_view modo) {
    const std::size_t k = columnas.size();
    std::vector<double> w(k, k ? 1.0 / static_cast<double>(k) : 0.0);
    if (modo != "volatilidad") return w;
    std::vector<double> crudo(k, 0.0);
    double total = 0.0;
    for (std::size_t j = 0; j < k; ++j) {
        const auto& c = *columnas[j];
        const std::size_t n = c.size();
        // A column skipped here or at the sigma check keeps a raw weight of 0, and the others
        // share the whole.
        if (n < 2) continue;
        double suma = 0.0;
        for (const double x : c) suma += x;
        const double media = suma / static_cast<double>(n);
        const double sigma = std::sqrt(cuadrados(c, media) / static_cast<double>(n - 1));
        if (!(sigma > 0) || !std::isfinite(sigma)) continue;
        crudo[j] = 1.0 / sigma;
        total += crudo[j];
    }
    // When no column has a usable deviation, the equal weights remain.
    if (!(total > 0)) return w;
    for (std::size_t j = 0; j < k; ++j) w[j] = crudo[j] / total;
    return w;
}

// Fixed weights applied to each day's returns amount to rebalancing daily. Columns are aligned by
// index, and one that ends early adds nothing afterwards; its weight is not shared out.
std::pair<std::vector<double>, std::vector<double>> combinar(const std::vector<const std::vector<double>*>& columnas,
                                                             std::string_view modo) {
    auto w = pesos_de(columnas, modo);
    std::size_t n = 0;
    for (const auto* c : columnas) n = std::max(n, c->size());
    std::vector<double> cartera(n, 0.0);
    for (std::size_t j = 0; j < columnas.size(); ++j) {
        const auto& c = *columnas[j];
        for (std::size_t d = 0; d < c.size(); ++d) cartera[d] += w[j] * c[d];
    }
    return {std::move(cartera), std::move(w)};
}

}  // namespace cartera
