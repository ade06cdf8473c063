// Two-candle patterns.
#include "ta/velas.hpp"

namespace ta {

using namespace velas;

// A body that covers the previous opposite body; ±80 when one end of the bodies is equal.
Enteros CDLENGULFING(Serie o, Serie h, Serie l, Serie c) {
    return calcular("CDLENGULFING", LB_ENGULFING, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        for (Indice i = LB_ENGULFING; i < n; ++i) {
            const double o0 = v.o[i], c0 = v.c[i], o1 = v.o[i - 1], c1 = v.c[i - 1];
            const int color = v.color(i);
            // One end may be equal but not both, so identical bodies do not count. After a candle
            // from 10 down to 8, a rise from 8 to 11 gives 80 and one from 7.5 to 11 gives 100.
            const bool blanca = color == 1 && v.color(i - 1) == -1 &&
                                ((c0 >= o1 && o0 < c1) || (c0 > o1 && o0 <= c1));
            const bool negra = color == -1 && v.color(i - 1) == 1 &&
                               ((o0 >= c1 && c0 < o1) || (o0 > c1 && c0 <= o1));
            if (!blanca && !negra) continue;
            out[i] = (o0 != c1 && c0 != o1) ? color * 100 : color * 80;
        }
    });
}

// A long body, then a short one inside it; ±80 when an end of the bodies is shared.
Enteros CDLHARAMI(Serie o, Serie h, Serie l, Serie c) {
    return calcular("CDLHARAMI", LB_HARAMI, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        // The offset 1 averages the ten bodies before the previous candle, so the candle under
        // test is not part of its own measure. At bar 11 that is bars 0 to 9, and bars 1 to 10 for
        // corto.
        Promedio<CUERPO_LARGO> largo(v, LB_HARAMI, 1);
        Promedio<CUERPO_CORTO> corto(v, LB_HARAMI, 0);
        for (Indice i = LB_HARAMI; i < n; ++i) {
            if (v.cuerpo(i - 1) > largo.en(i) && v.cuerpo(i) <= corto.en(i)) {
                const double a0 = v.cuerpo_alto(i), b0 = v.cuerpo_bajo(i);
                const double a1 = v.cuerpo_alto(i - 1), b1 = v.cuerpo_bajo(i - 1);
                // The sign is opposite to the first candle's colour, whatever the colour of the
                // second.
                if (a0 < a1 && b0 > b1)
                    out[i] = -v.color(i - 1) * 100;
                else if (a0 <= a1 && b0 >= b1)
                    out[i] = -v.color(i - 1) * 80;
            }
            // Moved after the comparisons and on bars without a pattern too; a skipped step would
            // leave the totals on the wrong candles.
            largo.avanzar(i);
            corto.avanzar(i);
        }
    });
}

Enteros CDLPIERCING(Serie o, Serie h, Serie l, Serie c) {
    return calcular("CDLPIERCING", LB_PIERCING, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        Promedio<CUERPO_LARGO> largo1(v, LB_PIERCING, 1);
        Promedio<CUERPO_LARGO> largo0(v, LB_PIERCING, 0);
        for (Indice i = LB_PIERCING; i < n; ++i) {
            if (v.color(i - 1) == -1 && v.cuerpo(i - 1) > largo1.en(i) && v.color(i) == 1 &&
                v.cuerpo(i) > largo0.en(i) && v.o[i] < v.l[i - 1] && v.c[i] < v.o[i - 1] &&
                v.c[i] > v.c[i - 1] + v.cuerpo(i - 1) * 0.5)
                out[i] = 100;
            largo1.avanzar(i);
            largo0.avanzar(i);
        }
    });
}

// The bearish mirror of CDLPIERCING, except that the second body need not be long and the depth is
// a parameter. After a rise from 10 to 12, a penetracion of 0.5 asks for a close below 11 and
// above 10.
Enteros CDLDARKCLOUDCOVER(Serie o, Serie h, Serie l, Serie c, double penetracion) {
    detalle::comprobar_real("CDLDARKCLOUDCOVER", "penetracion", penetracion, 0.0, REAL_MAXIMO);
    return calcular("CDLDARKCLOUDCOVER", LB_DARKCLOUDCOVER, o, h, l, c,
                    [penetracion](const Velas& v, Indice n, int* out) {
                        Promedio<CUERPO_LARGO> largo(v, LB_DARKCLOUDCOVER, 1);
                        for (Indice i = LB_DARKCLOUDCOVER; i < n; ++i) {
                            if (v.color(i - 1) == 1 && v.cuerpo(i - 1) > largo.en(i) && v.color(i) == -1 &&
                                v.o[i] > v.h[i - 1] && v.c[i] > v.o[i - 1] &&
                                v.c[i] < v.c[i - 1] - v.cuerpo(i - 1) * penetracion)
                                out[i] = -100;
                            largo.avanzar(i);
                        }
                    });
}

// Two marubozu of opposite colours with a gap between them.
Enteros CDLKICKING(Serie o, Serie h, Serie l, Serie c) {
    return calcular("CDLKICKING", LB_KICKING, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        // One average per candle and measure: offset 1 serves the previous candle, offset 0 the
        // current one.
        Promedio<SOMBRA_MUY_CORTA> corta1(v, LB_KICKING, 1), corta0(v, LB_KICKING, 0);
        Promedio<CUERPO_LARGO> largo1(v, LB_KICKING, 1), largo0(v, LB_KICKING, 0);
        for (Indice i = LB_KICKING; i < n; ++i) {
            const int c1 = v.color(i - 1);
            // The gap is between whole ranges, shadows included, and must lie in the direction of
            // the second candle, whose colour gives the sign.
            if (c1 == -v.color(i) && v.cuerpo(i - 1) > largo1.en(i) &&
                v.sombra_superior(i - 1) < corta1.en(i) && v.sombra_inferior(i - 1) < corta1.en(i) &&
                v.cuerpo(i) > largo0.en(i) && v.sombra_superior(i) < corta0.en(i) &&
                v.sombra_inferior(i) < corta0.en(i) &&
                ((c1 == -1 && v.hueco_arriba(i, i - 1)) || (c1 == 1 && v.hueco_abajo(i, i - 1))))
                out[i] = v.color(i) * 100;
            corta1.avanzar(i);
            corta0.avanzar(i);
            largo1.avanzar(i);
            largo0.avanzar(i);
        }
    });
}

}  // namespace ta
