/*
 * Rebuilds the laboratory's trades in the form the parity compares, since the engine's record
 * gives a signal bar, a side, an exit time and a return. Prices are derived first, then the reason
 * is inferred by testing which rule explains the exit bar and price. Comparison, printable text
 * and seeded genomes complete the harness's side.
 */
#include "paridad/tests/laboratorio.hpp"

#include <algorithm>
#include <cstdio>

#include "common/azar.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/dia_ny.hpp"
#include "generator/lab/simulacion.hpp"
#include "paridad/tests/arnes.hpp"

namespace paridad {

std::string texto(const Operacion& o) {
    char t[200];
    std::snprintf(t, sizeof t, "señal %ld lado %d entrada %ld a %.10g, salida %ld a %.10g motivo %d", o.senal, o.lado,
                  o.entrada, o.pe, o.salida, o.ps, o.motivo);
    return t;
}

bool iguales(const Operacion& a, const Operacion& z) {
    return a.senal == z.senal && a.entrada == z.entrada && a.salida == z.salida && a.lado == z.lado &&
           a.motivo == z.motivo && iguales(a.pe, z.pe) && iguales(a.ps, z.ps);
}

Operacion del_laboratorio(const motor::Datos& D, const motor::Operacion& o, const comun::Json& c,
                          const motor::Mascara& compra, const motor::Mascara& venta) {
    const motor::Mascara& opuesta = o.lado > 0 ? venta : compra;
    Operacion r;
    r.senal = o.vela;
    r.lado = o.lado;
    r.entrada = o.vela + 1;
    r.pe = D.o[static_cast<std::size_t>(r.entrada)];
    // A pending order has its own fill bar and price, which replace the next bar's open.
    const generador::Extras x = generador::Extras::de(c);
    if (x.entrada) {
        const auto lleno = generador::ejecutar_entrada(D, o.vela, o.lado, *x.entrada);
        r.entrada = lleno->barra;
        r.pe = lleno->precio;
    }
    r.salida = motor::primera_barra(D, o.salida);
    // Undoes the signed return: a short from 100 with bruto 0.02 left at 100 * (1 - 0.02) = 98.
    r.ps = r.pe * (1 + o.bruto / o.lado);
    const auto s = static_cast<std::size_t>(r.salida);
    // Risk uses the ATR of the signal bar, not of the fill: stop 2 and ATR 1.5 give 3, so tp 2
    // puts a long's target from 100 at 106.
    const double riesgo = comun::numero(c["stop"], "stop") * D.atr[static_cast<std::size_t>(o.vela)];
    const long barras = comun::entero(c["barras"], "barras");
    const std::string salida = c["salida"];
    const double tgt = r.pe + o.lado * comun::numero(c["tp"], "tp") * riesgo;
    const bool cierre = iguales(r.ps, D.c[s]);
    // Order decides ties: exits at the close come first, and STOP takes whatever no other rule
    // explains. An opposite signal fills at the next open, so it is read one bar earlier, never
    // before the entry. A gap beyond the target fills at the open, hence max or min.
    if (cierre && r.salida == r.entrada + barras)
        r.motivo = BARRAS;
    else if (cierre && x.sesion && generador::fin_sesion(D)[static_cast<std::size_t>(r.entrada)] == r.salida)
        r.motivo = SESION;
    else if (salida == "contraria" && r.salida - 1 >= r.entrada && opuesta[r.salida - 1] && iguales(r.ps, D.o[s]))
        r.motivo = CONTRARIA;
    else if (salida == "fija" && iguales(r.ps, o.lado > 0 ? std::max(D.o[s], tgt) : std::min(D.o[s], tgt)))
        r.motivo = OBJETIVO;  // a fixed exit's stop never reaches its target
    else
        r.motivo = STOP;
    return r;
}

std::vector<comun::Json> al_azar(const char* tf, std::uint64_t semilla, int n, const comun::Json& entradas) {
    const comun::Json cfg =
        generador::con_defectos({{"tf", tf}, {"entradas", entradas}, {"breakeven", true}, {"cierre_sesion", true}});
    // One generator serves the whole list, so each genome depends on the draws before it.
    comun::Azar g(semilla);
    std::vector<comun::Json> r;
    for (int k = 0; k < n; ++k) r.push_back(generador::al_azar(cfg, g));
    return r;
}

}  // namespace paridad
