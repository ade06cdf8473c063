// One-candle patterns.
#include "ta/velas.hpp"

namespace ta {

using namespace velas;

// Small body at the low end, long lower shadow, almost no upper shadow, body near the
// previous low.
Enteros CDLHAMMER(Serie o, Serie h, Serie l, Serie c) {
    return calcular("CDLHAMMER", LB_HAMMER, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        Promedio<CUERPO_CORTO> corto(v, LB_HAMMER, 0);
        Promedio<SOMBRA_LARGA> larga(v, LB_HAMMER, 0);
        Promedio<SOMBRA_MUY_CORTA> muy_corta(v, LB_HAMMER, 0);
        Promedio<CERCA> cerca(v, LB_HAMMER, 1);
        for (Indice i = LB_HAMMER; i < n; ++i) {
            if (v.cuerpo(i) < corto.en(i) && v.sombra_inferior(i) > larga.en(i) &&
                v.sombra_superior(i) < muy_corta.en(i) && v.cuerpo_bajo(i) <= v.l[i - 1] + cerca.en(i))
                out[i] = 100;
            corto.avanzar(i);
            muy_corta.avanzar(i);
            cerca.avanzar(i);
        }
    });
}

// Small body at the low end, long upper shadow, almost no lower shadow, body gapping up.
Enteros CDLSHOOTINGSTAR(Serie o, Serie h, Serie l, Serie c) {
    return calcular("CDLSHOOTINGSTAR", LB_SHOOTINGSTAR, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        Promedio<CUERPO_CORTO> corto(v, LB_SHOOTINGSTAR, 0);
        Promedio<SOMBRA_LARGA> larga(v, LB_SHOOTINGSTAR, 0);
        Promedio<SOMBRA_MUY_CORTA> muy_corta(v, LB_SHOOTINGSTAR, 0);
        for (Indice i = LB_SHOOTINGSTAR; i < n; ++i) {
            if (v.cuerpo(i) < corto.en(i) && v.sombra_superior(i) > larga.en(i) &&
                v.sombra_inferior(i) < muy_corta.en(i) && v.hueco_cuerpo_arriba(i, i - 1))
                out[i] = -100;
            corto.avanzar(i);
            muy_corta.avanzar(i);
        }
    });
}

// A long body with almost no shadows.
Enteros CDLMARUBOZU(Serie o, Serie h, Serie l, Serie c) {
    return calcular("CDLMARUBOZU", LB_MARUBOZU, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        Promedio<CUERPO_LARGO> largo(v, LB_MARUBOZU, 0);
        Promedio<SOMBRA_MUY_CORTA> muy_corta(v, LB_MARUBOZU, 0);
        for (Indice i = LB_MARUBOZU; i < n; ++i) {
            if (v.cuerpo(i) > largo.en(i) && v.sombra_superior(i) < muy_corta.en(i) &&
                v.sombra_inferior(i) < muy_corta.en(i))
                out[i] = v.color(i) * 100;
            largo.avanzar(i);
            muy_corta.avanzar(i);
        }
    });
}

// A long body opening on its extreme: no lower shadow when white, no upper shadow when black.
Enteros CDLBELTHOLD(Serie o, Serie h, Serie l, Serie c) {
    return calcular("CDLBELTHOLD", LB_BELTHOLD, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        Promedio<CUERPO_LARGO> largo(v, LB_BELTHOLD, 0);
        Promedio<SOMBRA_MUY_CORTA> muy_corta(v, LB_BELTHOLD, 0);
        for (Indice i = LB_BELTHOLD; i < n; ++i) {
            const int color = v.color(i);
            if (v.cuerpo(i) > largo.en(i) &&
                ((color == 1 && v.sombra_inferior(i) < muy_corta.en(i)) ||
                 (color == -1 && v.sombra_superior(i) < muy_corta.en(i))))
                out[i] = color * 100;
            largo.avanzar(i);
            muy_corta.avanzar(i);
        }
    });
}

}  // namespace ta
