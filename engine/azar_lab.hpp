#pragma once
// The core of the test against chance: every real trade is re-entered at a random bar of its
// own market, with its own side, round after round; the p-value is the share of rounds whose
// log growth reaches the real one. The outcome of a re-entry depends only on (market, side,
// bar) within one test, so each is computed once and a round is mostly lookups.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "common/azar.hpp"
#include "common/numeros.hpp"

namespace motor {

// A trade to re-enter: its market (index into the draw ranges) and side.
struct Reentrada {
    std::size_t mercado = 0;
    int lado = 1;
};

// Bars [a, b) of one market that may be drawn.
struct RangoSorteo {
    std::int64_t a = 0, b = 0;
};

// Uniform whole number in [a, b) (a < b) by multiply-and-shift with rejection (Lemire): a
// division only on the rare rejection path, where the general draw pays two on every call.
inline std::int64_t uniforme_en(comun::Azar& azar, std::int64_t a, std::int64_t b) {
#if defined(__SIZEOF_INT128__)
    const std::uint64_t rango = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    unsigned __int128 m = static_cast<unsigned __int128>(azar.bits()) * rango;
    auto bajo = static_cast<std::uint64_t>(m);
    if (bajo < rango) {
        const std::uint64_t umbral = (0 - rango) % rango;
        while (bajo < umbral) {
            m = static_cast<unsigned __int128>(azar.bits()) * rango;
            bajo = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(m >> 64));
#else
    return azar.entero(a, b - 1);
#endif
}

// ln(1 + net) with the net clipped at -0.99, as the run measures clip it: a loss of the whole
// capital or more must not turn the log growth into NaN.
inline double crecimiento_log(double neto) { return std::log(1.0 + (neto < -0.99 ? -0.99 : neto)); }

// p-value of a chance test.
//   reales: net contributions of the real trades; entradas: one re-entry per real trade, in
//   their order; rangos: draw range of each market (a < b, checked by the caller).
//   neto(mercado, lado, barra) -> std::optional<double>: the net contribution of a re-entry, or
//   nothing when the simulator refuses it (it then adds nothing).
//   sortear(a, b) -> a whole number uniform in [a, b).
// Early stop once the count of rounds reaching the real growth exceeds liston * (n + 1).
template <class Neto, class Sortear>
double prueba_azar(std::span<const double> reales, std::span<const Reentrada> entradas,
                   std::span<const RangoSorteo> rangos, double liston, int n, Neto&& neto, Sortear&& sortear) {
    const double tope = liston * (n + 1);
    double real = 0.0;
    for (double r : reales) real += crecimiento_log(r);

    // Outcome cache per (market, side): NaN marks a bar not yet simulated.
    const double FALTA = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<double>> cache(rangos.size() * 2);
    struct Paso {
        double* valores;
        std::int64_t a, b;
        std::size_t mercado;
        int lado;
    };
    std::vector<Paso> pasos;
    pasos.reserve(entradas.size());
    for (const auto& e : entradas) {
        auto& v = cache[e.mercado * 2 + (e.lado > 0 ? 1 : 0)];
        const auto& r = rangos[e.mercado];
        if (v.empty()) v.assign(static_cast<std::size_t>(r.b - r.a), FALTA);
        pasos.push_back({v.data(), r.a, r.b, e.mercado, e.lado});
    }

    long cuenta = 0;
    for (int ronda = 0; ronda < n; ++ronda) {
        double t = 0.0;
        for (const auto& p : pasos) {
            const std::int64_t barra = sortear(p.a, p.b);
            double& x = p.valores[barra - p.a];
            if (std::isnan(x)) {
                const std::optional<double> r = neto(p.mercado, p.lado, barra);
                x = r ? crecimiento_log(*r) : 0.0;
            }
            t += x;
        }
        if (t >= real) ++cuenta;  // a tie reaches the real result
        if (cuenta > tope) return comun::redondear(static_cast<double>(cuenta + 1) / (ronda + 2), 5);
    }
    return static_cast<double>(cuenta + 1) / (n + 1);
}

}  // namespace motor
