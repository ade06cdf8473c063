// Three- and four-candle patterns.
#include "ta/velas.hpp"

namespace ta {

using namespace velas;

namespace {

// Morning (signo 1) or evening (signo -1) star: a long body, a small one (a doji when
// `Pequeno` is the doji setting) gapping away from it, then a body of the other colour that
// closes well into the first.
template <Ajuste Pequeno, int signo>
Enteros estrella(const char* nombre, int lb, Serie o, Serie h, Serie l, Serie c, double penetracion) {
    detalle::comprobar_real(nombre, "penetracion", penetracion, 0.0, REAL_MAXIMO);
    return calcular(nombre, lb, o, h, l, c, [lb, penetracion](const Velas& v, Indice n, int* out) {
        Promedio<CUERPO_LARGO> largo(v, lb, 2);
        Promedio<Pequeno> pequeno(v, lb, 1);
        Promedio<CUERPO_CORTO> corto(v, lb, 0);
        for (Indice i = lb; i < n; ++i) {
            const bool hueco = signo == 1 ? v.hueco_cuerpo_abajo(i - 1, i - 2) : v.hueco_cuerpo_arriba(i - 1, i - 2);
            const bool cierre = signo == 1 ? v.c[i] > v.c[i - 2] + v.cuerpo(i - 2) * penetracion
                                           : v.c[i] < v.c[i - 2] - v.cuerpo(i - 2) * penetracion;
            if (v.cuerpo(i - 2) > largo.en(i) && v.color(i - 2) == -signo && v.cuerpo(i - 1) <= pequeno.en(i) &&
                hueco && v.cuerpo(i) > corto.en(i) && v.color(i) == signo && cierre)
                out[i] = signo * 100;
            largo.avanzar(i);
            pequeno.avanzar(i);
            corto.avanzar(i);
        }
    });
}

}  // namespace

Enteros CDLMORNINGSTAR(Serie o, Serie h, Serie l, Serie c, double penetracion) {
    return estrella<CUERPO_CORTO, 1>("CDLMORNINGSTAR", LB_STAR, o, h, l, c, penetracion);
}
Enteros CDLEVENINGSTAR(Serie o, Serie h, Serie l, Serie c, double penetracion) {
    return estrella<CUERPO_CORTO, -1>("CDLEVENINGSTAR", LB_STAR, o, h, l, c, penetracion);
}
Enteros CDLMORNINGDOJISTAR(Serie o, Serie h, Serie l, Serie c, double penetracion) {
    return estrella<CUERPO_DOJI, 1>("CDLMORNINGDOJISTAR", LB_DOJISTAR, o, h, l, c, penetracion);
}
Enteros CDLEVENINGDOJISTAR(Serie o, Serie h, Serie l, Serie c, double penetracion) {
    return estrella<CUERPO_DOJI, -1>("CDLEVENINGDOJISTAR", LB_DOJISTAR, o, h, l, c, penetracion);
}

// Three white bodies with rising closes, short upper shadows, each opening within or near the
// previous body and none far shorter than the one before.
Enteros CDL3WHITESOLDIERS(Serie o, Serie h, Serie l, Serie c) {
    constexpr int lb = LB_3WHITESOLDIERS;
    return calcular("CDL3WHITESOLDIERS", lb, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        Promedio<SOMBRA_MUY_CORTA> s2(v, lb, 2), s1(v, lb, 1), s0(v, lb, 0);
        Promedio<CERCA> cerca2(v, lb, 2), cerca1(v, lb, 1);
        Promedio<LEJOS> lejos2(v, lb, 2), lejos1(v, lb, 1);
        Promedio<CUERPO_CORTO> corto(v, lb, 0);
        for (Indice i = lb; i < n; ++i) {
            if (v.color(i - 2) == 1 && v.sombra_superior(i - 2) < s2.en(i) && v.color(i - 1) == 1 &&
                v.sombra_superior(i - 1) < s1.en(i) && v.color(i) == 1 && v.sombra_superior(i) < s0.en(i) &&
                v.c[i] > v.c[i - 1] && v.c[i - 1] > v.c[i - 2] && v.o[i - 1] > v.o[i - 2] &&
                v.o[i - 1] <= v.c[i - 2] + cerca2.en(i) && v.o[i] > v.o[i - 1] &&
                v.o[i] <= v.c[i - 1] + cerca1.en(i) && v.cuerpo(i - 1) > v.cuerpo(i - 2) - lejos2.en(i) &&
                v.cuerpo(i) > v.cuerpo(i - 1) - lejos1.en(i) && v.cuerpo(i) > corto.en(i))
                out[i] = 100;
            s2.avanzar(i);
            s1.avanzar(i);
            s0.avanzar(i);
            cerca2.avanzar(i);
            cerca1.avanzar(i);
            lejos2.avanzar(i);
            lejos1.avanzar(i);
            corto.avanzar(i);
        }
    });
}

// A white candle, then three black bodies with falling closes and short lower shadows, each
// opening within the previous body, the first closing under the white candle's high.
Enteros CDL3BLACKCROWS(Serie o, Serie h, Serie l, Serie c) {
    constexpr int lb = LB_3BLACKCROWS;
    return calcular("CDL3BLACKCROWS", lb, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        Promedio<SOMBRA_MUY_CORTA> s2(v, lb, 2), s1(v, lb, 1), s0(v, lb, 0);
        for (Indice i = lb; i < n; ++i) {
            if (v.color(i - 3) == 1 && v.color(i - 2) == -1 && v.sombra_inferior(i - 2) < s2.en(i) &&
                v.color(i - 1) == -1 && v.sombra_inferior(i - 1) < s1.en(i) && v.color(i) == -1 &&
                v.sombra_inferior(i) < s0.en(i) && v.o[i - 1] < v.o[i - 2] && v.o[i - 1] > v.c[i - 2] &&
                v.o[i] < v.o[i - 1] && v.o[i] > v.c[i - 1] && v.h[i - 3] > v.c[i - 2] &&
                v.c[i - 2] > v.c[i - 1] && v.c[i - 1] > v.c[i])
                out[i] = -100;
            s2.avanzar(i);
            s1.avanzar(i);
            s0.avanzar(i);
        }
    });
}

// A harami confirmed by a third candle closing beyond the first one's open.
Enteros CDL3INSIDE(Serie o, Serie h, Serie l, Serie c) {
    constexpr int lb = LB_3INSIDE;
    return calcular("CDL3INSIDE", lb, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        Promedio<CUERPO_LARGO> largo(v, lb, 2);
        Promedio<CUERPO_CORTO> corto(v, lb, 1);
        for (Indice i = lb; i < n; ++i) {
            if (v.cuerpo(i - 2) > largo.en(i) && v.cuerpo(i - 1) <= corto.en(i) &&
                v.cuerpo_alto(i - 1) < v.cuerpo_alto(i - 2) && v.cuerpo_bajo(i - 1) > v.cuerpo_bajo(i - 2) &&
                ((v.color(i - 2) == 1 && v.color(i) == -1 && v.c[i] < v.o[i - 2]) ||
                 (v.color(i - 2) == -1 && v.color(i) == 1 && v.c[i] > v.o[i - 2])))
                out[i] = -v.color(i - 2) * 100;
            largo.avanzar(i);
            corto.avanzar(i);
        }
    });
}

// An engulfing confirmed by a third candle closing further in its direction.
Enteros CDL3OUTSIDE(Serie o, Serie h, Serie l, Serie c) {
    constexpr int lb = LB_3OUTSIDE;
    return calcular("CDL3OUTSIDE", lb, o, h, l, c, [](const Velas& v, Indice n, int* out) {
        for (Indice i = lb; i < n; ++i) {
            const int c1 = v.color(i - 1), c2 = v.color(i - 2);
            if ((c1 == 1 && c2 == -1 && v.c[i - 1] > v.o[i - 2] && v.o[i - 1] < v.c[i - 2] &&
                 v.c[i] > v.c[i - 1]) ||
                (c1 == -1 && c2 == 1 && v.o[i - 1] > v.c[i - 2] && v.c[i - 1] < v.o[i - 2] &&
                 v.c[i] < v.c[i - 1]))
                out[i] = c1 * 100;
        }
    });
}

}  // namespace ta
