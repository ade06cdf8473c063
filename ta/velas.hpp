#pragma once
// Internal to the ta module: candle measures, TA-Lib's default candle settings and the running
// averages the pattern functions compare against.
#include <algorithm>
#include <cmath>

#include "ta/nucleo.hpp"

namespace ta::velas {

enum class Rango { cuerpo, alto_bajo, sombras };

// What a setting measures, over how many earlier candles it averages (0: the candle itself)
// and the factor applied to the average.
struct Ajuste {
    Rango rango;
    int periodo;
    double factor;
};

inline constexpr Ajuste CUERPO_LARGO{Rango::cuerpo, 10, 1.0};
inline constexpr Ajuste CUERPO_CORTO{Rango::cuerpo, 10, 1.0};
inline constexpr Ajuste CUERPO_DOJI{Rango::alto_bajo, 10, 0.1};
inline constexpr Ajuste SOMBRA_LARGA{Rango::cuerpo, 0, 1.0};
inline constexpr Ajuste SOMBRA_MUY_CORTA{Rango::alto_bajo, 10, 0.1};
inline constexpr Ajuste CERCA{Rango::alto_bajo, 5, 0.2};
inline constexpr Ajuste LEJOS{Rango::alto_bajo, 5, 0.6};

struct Velas {
    const double *o, *h, *l, *c;

    double cuerpo(Indice i) const { return std::fabs(c[i] - o[i]); }
    int color(Indice i) const { return c[i] >= o[i] ? 1 : -1; }
    double cuerpo_alto(Indice i) const { return c[i] >= o[i] ? c[i] : o[i]; }
    double cuerpo_bajo(Indice i) const { return c[i] >= o[i] ? o[i] : c[i]; }
    double sombra_superior(Indice i) const { return h[i] - cuerpo_alto(i); }
    double sombra_inferior(Indice i) const { return cuerpo_bajo(i) - l[i]; }
    bool hueco_cuerpo_arriba(Indice i, Indice antes) const { return cuerpo_bajo(i) > cuerpo_alto(antes); }
    bool hueco_cuerpo_abajo(Indice i, Indice antes) const { return cuerpo_alto(i) < cuerpo_bajo(antes); }
    bool hueco_arriba(Indice i, Indice antes) const { return l[i] > h[antes]; }
    bool hueco_abajo(Indice i, Indice antes) const { return h[i] < l[antes]; }

    template <Ajuste A>
    double rango(Indice i) const {
        if constexpr (A.rango == Rango::cuerpo) return cuerpo(i);
        if constexpr (A.rango == Rango::alto_bajo) return h[i] - l[i];
        if constexpr (A.rango == Rango::sombras) return sombra_superior(i) + sombra_inferior(i);
    }
};

// Average of setting A for the candle `desfase` bars before the current bar i, over the
// A.periodo candles before that one. Primed at the pattern's first bar and moved after each
// bar, in the same order as TA-Lib so that comparisons tie the same way.
template <Ajuste A>
class Promedio {
public:
    Promedio(const Velas& v, Indice primera, int desfase) : v_(v), desfase_(desfase) {
        for (Indice j = primera - desfase - A.periodo; j < primera - desfase; ++j) total_ += v.rango<A>(j);
    }
    double en(Indice i) const {
        const double base = A.periodo != 0 ? total_ / A.periodo : v_.rango<A>(i - desfase_);
        return A.factor * base / (A.rango == Rango::sombras ? 2.0 : 1.0);
    }
    void avanzar(Indice i) {
        if constexpr (A.periodo != 0)
            total_ += v_.rango<A>(i - desfase_) - v_.rango<A>(i - desfase_ - A.periodo);
    }

private:
    const Velas& v_;
    int desfase_;
    double total_ = 0.0;
};

template <class... A>
constexpr int mayor_periodo(A... a) {
    return std::max({a.periodo...});
}

// Lookbacks of the patterns.
inline constexpr int LB_ENGULFING = 2;
inline constexpr int LB_HARAMI = mayor_periodo(CUERPO_CORTO, CUERPO_LARGO) + 1;
inline constexpr int LB_PIERCING = CUERPO_LARGO.periodo + 1;
inline constexpr int LB_DARKCLOUDCOVER = CUERPO_LARGO.periodo + 1;
inline constexpr int LB_KICKING = mayor_periodo(SOMBRA_MUY_CORTA, CUERPO_LARGO) + 1;
inline constexpr int LB_HAMMER = mayor_periodo(CUERPO_CORTO, SOMBRA_LARGA, SOMBRA_MUY_CORTA, CERCA) + 1;
inline constexpr int LB_SHOOTINGSTAR = mayor_periodo(CUERPO_CORTO, SOMBRA_LARGA, SOMBRA_MUY_CORTA) + 1;
inline constexpr int LB_MARUBOZU = mayor_periodo(CUERPO_LARGO, SOMBRA_MUY_CORTA);
inline constexpr int LB_BELTHOLD = mayor_periodo(CUERPO_LARGO, SOMBRA_MUY_CORTA);
inline constexpr int LB_STAR = mayor_periodo(CUERPO_CORTO, CUERPO_LARGO) + 2;
inline constexpr int LB_DOJISTAR = mayor_periodo(CUERPO_DOJI, CUERPO_LARGO, CUERPO_CORTO) + 2;
inline constexpr int LB_3WHITESOLDIERS = mayor_periodo(SOMBRA_MUY_CORTA, CUERPO_CORTO, LEJOS, CERCA) + 2;
inline constexpr int LB_3BLACKCROWS = SOMBRA_MUY_CORTA.periodo + 3;
inline constexpr int LB_3INSIDE = mayor_periodo(CUERPO_CORTO, CUERPO_LARGO) + 2;
inline constexpr int LB_3OUTSIDE = 3;

// Fills a pattern output: zeros, then `cuerpo`(velas, n, out) on the bars after the leading NaNs
// when there are more than `lookback` of them.
template <class F>
Enteros calcular(const char* nombre, int lookback, Serie o, Serie h, Serie l, Serie c, F&& cuerpo) {
    Enteros out(o.size(), 0);
    const Indice b = detalle::inicio(nombre, {o, h, l, c});
    const Indice n = std::ssize(o) - b;
    if (n <= lookback) return out;
    const Velas v{o.data() + b, h.data() + b, l.data() + b, c.data() + b};
    cuerpo(v, n, out.data() + b);
    return out;
}

}  // namespace ta::velas
