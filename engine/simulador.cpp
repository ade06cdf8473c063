#include "engine/simulador.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "engine/constantes.hpp"

namespace motor {

namespace {

std::atomic<FuncionOperar> slot_operar{&operar_motor};
std::atomic<FuncionSimular> slot_simular{&simular_motor};

// Trailing stop: the level on window bar j is set by the highs (lows) of earlier bars only
// and never moves back past the initial stop.
Resultado arrastre(const Datos& D, Barra e, Barra fin, int lado, double pe, double r, double s0) {
    const double* h = D.h.data();
    const double* l = D.l.data();
    if (lado > 0) {
        double pico = pe;
        for (Barra j = e; j <= fin; ++j) {
            if (j > e) pico = j == e + 1 ? h[e] : std::max(pico, h[j - 1]);
            const double nivel = std::max(s0, pico - r);
            if (l[j] <= nivel) return {lado * (std::min(D.o[j], nivel) / pe - 1), j};
        }
    } else {
        double valle = pe;
        for (Barra j = e; j <= fin; ++j) {
            if (j > e) valle = j == e + 1 ? l[e] : std::min(valle, l[j - 1]);
            const double nivel = std::min(s0, valle + r);
            if (h[j] >= nivel) return {lado * (std::max(D.o[j], nivel) / pe - 1), j};
        }
    }
    return {lado * (D.c[fin] / pe - 1), fin};
}

// Bars of a trade played one by one before its exit is searched ahead.
constexpr Barra BARRAS_A_MANO = 8;

// First bar j in [desde, hasta) where l[j] <= bajo or h[j] >= alto, hasta when none. A NaN
// level or price never matches, as in the bar-by-bar comparisons; a series left out is not read.
// Four bars per step with SSE2 (always there on x86-64), the tail bar by bar.
template <bool ConL, bool ConH>
Barra primera(const double* l, double bajo, const double* h, double alto, Barra desde, Barra hasta) {
    Barra j = desde;
#if defined(__x86_64__)
    const __m128d b = _mm_set1_pd(bajo), a = _mm_set1_pd(alto);
    for (; j + 4 <= hasta; j += 4) {
        __m128d x = _mm_setzero_pd(), y = _mm_setzero_pd();
        if constexpr (ConL) {
            x = _mm_cmple_pd(_mm_loadu_pd(l + j), b);
            y = _mm_cmple_pd(_mm_loadu_pd(l + j + 2), b);
        }
        if constexpr (ConH) {
            x = _mm_or_pd(x, _mm_cmpge_pd(_mm_loadu_pd(h + j), a));
            y = _mm_or_pd(y, _mm_cmpge_pd(_mm_loadu_pd(h + j + 2), a));
        }
        const int m = _mm_movemask_pd(x) | (_mm_movemask_pd(y) << 2);
        if (m) return j + std::countr_zero(static_cast<unsigned>(m));
    }
#endif
    for (; j < hasta; ++j)
        if ((ConL && l[j] <= bajo) || (ConH && h[j] >= alto)) return j;
    return hasta;
}

bool toca_stop(const Datos& D, Barra j, int lado, double s0) { return lado > 0 ? D.l[j] <= s0 : D.h[j] >= s0; }

double precio_stop(const Datos& D, Barra j, int lado, double s0) {
    return lado > 0 ? std::min(D.o[j], s0) : std::max(D.o[j], s0);
}

}  // namespace

Barra primer_toque(const Datos& D, double bajo, double alto, Barra desde, Barra hasta) {
    const double* l = D.l.data();
    const double* h = D.h.data();
    if (std::isnan(bajo)) return std::isnan(alto) ? hasta : primera<false, true>(l, bajo, h, alto, desde, hasta);
    if (std::isnan(alto)) return primera<true, false>(l, bajo, h, alto, desde, hasta);
    return primera<true, true>(l, bajo, h, alto, desde, hasta);
}

Operativa Operativa::de(const comun::Json& c) {
    Operativa p;
    p.stop = comun::numero(comun::en(c, "stop"), "stop");
    p.barras = comun::entero(comun::en(c, "barras"), "barras");
    if (p.barras < 0) throw ErrorMotor("barras negativo: " + std::to_string(p.barras));
    const auto& s = comun::en(c, "salida");
    if (s == "arrastre")
        p.salida = TipoSalida::arrastre;
    else if (s == "contraria")
        p.salida = TipoSalida::contraria;
    else
        p.salida = TipoSalida::fija;
    if (p.salida == TipoSalida::fija) p.tp = comun::numero(comun::en(c, "tp"), "tp");
    return p;
}

std::optional<Resultado> operar_motor(const Datos& D, Barra i, int lado, const Operativa& c, const Mascara& opuesta) {
    const Barra e = i + 1;
    if (e >= D.n || i < 0) return std::nullopt;
    const double r = c.stop * D.atr[i];
    const double pe = D.o[e];
    if (!(r > 0)) return std::nullopt;
    const Barra fin = std::min(e + c.barras, D.n - 1);
    const double s0 = pe - lado * r;

    if (c.salida == TipoSalida::arrastre) return arrastre(D, e, fin, lado, pe, r, s0);

    // Most trades end within a few bars: those go bar by bar, the rest search ahead.
    constexpr double NINGUNO = std::numeric_limits<double>::quiet_NaN();
    const Barra corto = std::min(fin, e + BARRAS_A_MANO - 1);
    if (c.salida == TipoSalida::contraria) {
        // A stop on a bar counts before that bar's closing signal; the signal on fin is not seen.
        for (Barra j = e; j <= corto; ++j) {
            if (toca_stop(D, j, lado, s0)) return Resultado{lado * (precio_stop(D, j, lado, s0) / pe - 1), j};
            if (j < fin && opuesta[j]) return Resultado{lado * (D.o[j + 1] / pe - 1), j + 1};
        }
        // So the stop is sought up to the first opposite signal, that bar included.
        const Barra desde = corto + 1;
        const Barra jo = opuesta.siguiente(desde, fin);
        const Barra js = lado > 0 ? primera<true, false>(D.l.data(), s0, nullptr, NINGUNO, desde, jo + 1)
                                  : primera<false, true>(nullptr, NINGUNO, D.h.data(), s0, desde, jo + 1);
        if (js <= jo) return Resultado{lado * (precio_stop(D, js, lado, s0) / pe - 1), js};
        if (jo < fin) return Resultado{lado * (D.o[jo + 1] / pe - 1), jo + 1};
        return Resultado{lado * (D.c[fin] / pe - 1), fin};
    }

    // Fixed exit: a bar that touches both stop and target counts as a stop; a bar that opens
    // beyond either level fills at its open.
    const double t = pe + lado * c.tp * r;
    auto sale = [&](Barra j) {
        if (toca_stop(D, j, lado, s0)) return Resultado{lado * (precio_stop(D, j, lado, s0) / pe - 1), j};
        const double px = lado > 0 ? std::max(D.o[j], t) : std::min(D.o[j], t);
        return Resultado{lado * (px / pe - 1), j};
    };
    for (Barra j = e; j <= corto; ++j)
        if (toca_stop(D, j, lado, s0) || (lado > 0 ? D.h[j] >= t : D.l[j] <= t)) return sale(j);
    const Barra j = lado > 0 ? primera<true, true>(D.l.data(), s0, D.h.data(), t, corto + 1, fin + 1)
                             : primera<true, true>(D.l.data(), t, D.h.data(), s0, corto + 1, fin + 1);
    if (j > fin) return Resultado{lado * (D.c[fin] / pe - 1), fin};
    return sale(j);
}

std::vector<Simulada> caminar(const Datos& D, const Mascara& compra, const Mascara& venta, const Operativa& op,
                              double lado, bool filtro, std::optional<std::int64_t> bloqueo, Barra ini, Barra fin,
                              FuncionOperar jugar) {
    if (compra.size() != D.n || venta.size() != D.n)
        throw ErrorMotor("máscaras de " + std::to_string(compra.size()) + " y " + std::to_string(venta.size()) +
                         " barras para datos de " + std::to_string(D.n));
    const bool largos = lado >= 0, cortos = lado <= 0;
    ini = std::max<Barra>(ini, 0);
    fin = std::min(fin, D.n);

    std::vector<Simulada> r;
    Barra libre = -1;
    auto probar = [&](Barra j, int s) {
        if (j <= libre || std::isnan(D.e200[j])) return;
        if (filtro && !((D.c[j] - D.e200[j]) * s > 0)) return;
        const auto x = jugar(D, j, s, op, s > 0 ? venta : compra);
        if (!x) {
            // The order waited from the close of j: its signals up to j + validity do not count.
            if (bloqueo) libre = std::max(libre, j + *bloqueo);
            return;
        }
        if (x->salida >= fin) return;
        r.push_back({j, s, x->bruto, x->salida});
        libre = x->salida;
    };
    // Only the true bars are visited; a taken trade jumps the walk past its exit bar.
    for (Barra j = ini; j < fin;) {
        const Barra jc = largos ? compra.siguiente(j, fin) : fin;
        const Barra jv = cortos ? venta.siguiente(j, fin) : fin;
        const Barra b = std::min(jc, jv);
        if (b >= fin) break;
        if (jv == b) probar(b, -1);
        if (jc == b) probar(b, 1);
        j = std::max(b + 1, libre + 1);
    }
    return r;
}

std::vector<Simulada> simular_motor(const Datos& D, const Mascara& compra, const Mascara& venta,
                                    const comun::Json& c, Barra ini, Barra fin) {
    const double lado = comun::numero(comun::en(c, "lado"), "lado");
    const bool filtro = comun::verdad(comun::en(c, "filtro"));
    return caminar(D, compra, venta, Operativa::de(c), lado, filtro, std::nullopt, ini, fin, operar_instalado());
}

std::optional<Resultado> operar(const Datos& D, Barra i, int lado, const Operativa& c, const Mascara& opuesta) {
    return slot_operar.load(std::memory_order_acquire)(D, i, lado, c, opuesta);
}

std::vector<Simulada> simular(const Datos& D, const Mascara& compra, const Mascara& venta, const comun::Json& c,
                              Barra ini, Barra fin) {
    return slot_simular.load(std::memory_order_acquire)(D, compra, venta, c, ini, fin);
}

void instalar_operar(FuncionOperar f) { slot_operar.store(f ? f : &operar_motor, std::memory_order_release); }
void instalar_simular(FuncionSimular f) { slot_simular.store(f ? f : &simular_motor, std::memory_order_release); }
FuncionOperar operar_instalado() { return slot_operar.load(std::memory_order_acquire); }
FuncionSimular simular_instalado() { return slot_simular.load(std::memory_order_acquire); }

}  // namespace motor
