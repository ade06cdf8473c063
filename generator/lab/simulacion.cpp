#include "generator/lab/simulacion.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "engine/lab.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/lab/dia_ny.hpp"

namespace generador {

namespace {

using motor::Barra;
using motor::Resultado;

std::once_flag instalada;
std::atomic<motor::FuncionOperar> operar_guardado{&motor::operar_motor};
std::atomic<motor::FuncionSimular> simular_guardado{&motor::simular_motor};

const Extras* extension_de(const motor::Operativa& c) { return c.extension ? dynamic_cast<const Extras*>(c.extension) : nullptr; }

// Bars of a trade played one by one before the rest is searched event by event.
constexpr Barra BARRAS_A_MANO = 8;

bool es_tipo_orden(const comun::Json& tipo) { return tipo.is_string() && (tipo == "stop" || tipo == "limite"); }

}  // namespace

OrdenEntrada OrdenEntrada::de(const comun::Json& gen) {
    OrdenEntrada r;
    const auto tipo = gen.find("tipo");
    r.tipo = tipo != gen.end() && *tipo == "stop" ? TipoOrden::stop : TipoOrden::limite;
    r.k = comun::numero(comun::en(gen, "k"), "k");
    r.vence = comun::entero(comun::en(gen, "vence"), "vence");
    return r;
}

Extras Extras::de(const comun::Json& c) {
    Extras x;
    if (!c.is_object()) return x;
    if (const auto be = c.find("be"); be != c.end() && comun::verdad(*be)) x.be = comun::numero(*be, "be");
    if (const auto ses = c.find("sesion"); ses != c.end()) x.sesion = comun::verdad(*ses);
    if (const comun::Json* en = entrada_de(c)) x.entrada = OrdenEntrada::de(*en);
    return x;
}

const comun::Json* entrada_de(const comun::Json& c) {
    if (!c.is_object()) return nullptr;
    const comun::Json* genoma = &c;
    if (const auto gen = c.find("gen"); gen != c.end() && comun::verdad(*gen)) genoma = &*gen;
    if (!genoma->is_object()) return nullptr;
    const auto x = genoma->find("entrada");
    if (x == genoma->end() || !x->is_object() || x->empty()) return nullptr;
    const auto tipo = x->find("tipo");
    if (tipo == x->end() || !es_tipo_orden(*tipo)) return nullptr;
    return &*x;
}

std::optional<Llenado> ejecutar_entrada(const motor::Datos& D, Barra i, int lado, const OrdenEntrada& en) {
    if (i < 0 || i >= D.n) return std::nullopt;
    const double a = D.atr[i];
    if (!(a > 0)) return std::nullopt;
    const bool largo = lado > 0;
    const bool stop = en.tipo == TipoOrden::stop;
    const double nivel = stop ? D.c[i] + lado * en.k * a : D.c[i] - lado * en.k * a;
    // A stop long and a limit short wait for the high to reach the level, the other two for the low.
    const bool por_arriba = stop == largo;
    const Barra tope = i + 1 + std::min<std::int64_t>(std::max<std::int64_t>(en.vence, 0), D.n);
    const Barra fin = std::min(tope, D.n);
    for (Barra j = i + 1; j < fin; ++j) {
        if (por_arriba) {
            if (D.h[j] >= nivel) return Llenado{j, std::max(nivel, D.o[j])};
        } else if (D.l[j] <= nivel) {
            return Llenado{j, std::min(nivel, D.o[j])};
        }
    }
    return std::nullopt;
}

std::optional<Resultado> operar_con(const motor::Datos& D, Barra i, int lado, const motor::Operativa& c, const Extras& x,
                                    const motor::Mascara& opuesta) {
    Barra e = i + 1;
    if (i < 0 || e >= D.n) return std::nullopt;
    const double r = c.stop * D.atr[i];
    double pe = D.o[e];
    if (!(r > 0)) return std::nullopt;
    const bool orden = x.entrada.has_value();
    if (orden) {
        const auto lleno = ejecutar_entrada(D, i, lado, *x.entrada);
        if (!lleno) return std::nullopt;
        e = lleno->barra;
        pe = lleno->precio;
    }
    Barra fin = std::min(e + c.barras, D.n - 1);
    if (x.sesion) fin = std::min<Barra>(fin, fin_sesion(D)[static_cast<std::size_t>(e)]);

    const bool largo = lado > 0;
    const bool fija = c.salida == motor::TipoSalida::fija;
    const bool arrastre = c.salida == motor::TipoSalida::arrastre;
    const bool contraria = c.salida == motor::TipoSalida::contraria;
    const double tgt = pe + lado * c.tp * r;
    double stop = pe - lado * r;
    double mejor = pe;
    bool movido = x.be == 0;
    const double* o = D.o.data();
    const double* h = D.h.data();
    const double* l = D.l.data();
    auto salir = [&](double precio, Barra j) { return Resultado{lado * (precio / pe - 1), j}; };

    // One bar of the trade: its exit, or nothing with the stop moved for the next bar.
    auto barra = [&](Barra j) __attribute__((always_inline)) -> std::optional<Resultado> {
        // The stop first: a bar that touches stop and target counts as a stop; after the entry
        // bar a gap through the stop fills at the open.
        if (largo ? l[j] <= stop : h[j] >= stop)
            return salir(j == e ? stop : (largo ? std::min(o[j], stop) : std::max(o[j], stop)), j);
        // The fill bar of an order only risks its stop: its range before the fill is unknown.
        if (orden && j == e) return std::nullopt;
        if (fija && (largo ? h[j] >= tgt : l[j] <= tgt))
            return salir(j == e ? tgt : (largo ? std::max(o[j], tgt) : std::min(o[j], tgt)), j);
        if (contraria && j < fin && opuesta[j]) return salir(o[j + 1], j + 1);
        mejor = largo ? std::max(mejor, h[j]) : std::min(mejor, l[j]);
        if (arrastre) stop = largo ? std::max(stop, mejor - r) : std::min(stop, mejor + r);
        // Breakeven from the next bar on, once; a stop already beyond the entry stays.
        if (!movido && lado * (mejor - pe) >= x.be * r) {
            stop = largo ? std::max(stop, pe) : std::min(stop, pe);
            movido = true;
        }
        return std::nullopt;
    };

    // Most trades end within a few bars: those, and every trailing stop, go bar by bar.
    const Barra corto = arrastre ? fin : std::min(fin, e + BARRAS_A_MANO - 1);
    for (Barra j = e; j <= corto; ++j)
        if (auto s = barra(j)) return *s;
    // Without a trailing stop the levels hold between events, so only the bars where something
    // can happen are played: a level touched, an opposite signal, the breakeven reached. The
    // best price is monotone in each bar's, so breakeven is reached at the first bar that
    // reaches it on its own (or at once when the entry price does).
    constexpr double NINGUNO = std::numeric_limits<double>::quiet_NaN();
    const double* extremo = largo ? h : l;
    for (Barra j = corto + 1; j <= fin;) {
        Barra tope = fin + 1;
        if (contraria)
            if (const Barra k = opuesta.siguiente(j, fin); k < fin) tope = k;
        if (!movido) {
            if (lado * (pe - pe) >= x.be * r) tope = j;
            for (Barra k = j; k < tope; ++k)
                if (lado * (extremo[k] - pe) >= x.be * r) {
                    tope = k;
                    break;
                }
        }
        const double bajo = largo ? stop : (fija ? tgt : NINGUNO);
        const double alto = largo ? (fija ? tgt : NINGUNO) : stop;
        const Barra k = std::min(motor::primer_toque(D, bajo, alto, j, std::min(tope, fin) + 1), tope);
        if (k > fin) break;
        if (auto s = barra(k)) return *s;
        j = k + 1;
    }
    return salir(D.c[static_cast<std::size_t>(fin)], fin);
}

std::optional<Resultado> operar2(const motor::Datos& D, Barra i, int lado, const motor::Operativa& c,
                                 const motor::Mascara& opuesta) {
    const Extras* x = extension_de(c);
    if (!x || x->ninguno()) return operar_previo()(D, i, lado, c, opuesta);
    return operar_con(D, i, lado, c, *x, opuesta);
}

std::vector<motor::Simulada> simular2(const motor::Datos& D, const motor::Mascara& compra, const motor::Mascara& venta,
                                      const comun::Json& c, Barra ini, Barra fin) {
    Extras x = Extras::de(c);
    if (x.ninguno()) return simular_previo()(D, compra, venta, c, ini, fin);
    const double lado = comun::numero(comun::en(c, "lado"), "lado");
    const bool filtro = comun::verdad(comun::en(c, "filtro"));
    motor::Operativa op = motor::Operativa::de(c);
    op.extension = &x;
    // operar2 itself rather than the slot: the walk's trades need the function that reads the
    // extension. A signal whose order never fills keeps later signals out while it waits.
    const std::optional<std::int64_t> bloqueo =
        x.entrada ? std::optional<std::int64_t>(x.entrada->vence) : std::nullopt;
    return motor::caminar(D, compra, venta, op, lado, filtro, bloqueo, ini, fin, &operar2);
}

namespace {

motor::Operativa con_extension(motor::Operativa op, const Extras& x) {
    if (!x.ninguno()) op.extension = &x;
    return op;
}

}  // namespace

OperativaGen::OperativaGen(const comun::Json& c) : extras(Extras::de(c)), op(con_extension(motor::Operativa::de(c), extras)) {}

void instalar_simulacion() {
    std::call_once(instalada, [] {
        // Keep what the engine runs now, then take its slots; this runs once.
        const motor::FuncionOperar operar = motor::operar_instalado();
        const motor::FuncionSimular simular = motor::simular_instalado();
        // Whoever put the replacements there already, they must never call themselves.
        operar_guardado.store(operar == &operar2 ? &motor::operar_motor : operar);
        simular_guardado.store(simular == &simular2 ? &motor::simular_motor : simular);
        motor::instalar_operar(&operar2);
        motor::instalar_simular(&simular2);
    });
}

motor::FuncionOperar operar_previo() { return operar_guardado.load(); }

motor::FuncionSimular simular_previo() { return simular_guardado.load(); }

std::pair<Estadisticas, std::vector<motor::Operacion>> medir_tramo(motor::Lab& lab, const Json& c,
                                                                   const std::vector<motor::Clave>& mb,
                                                                   std::int64_t a, std::int64_t b) {
    // Any laboratory may come here: the run must not fall to the engine's own trade function.
    instalar_simulacion();
    std::vector<motor::Operacion> ops = lab.correr(c, mb, a, b);
    Estadisticas m = medir_estadisticas(medibles(ops), a, b);
    return {std::move(m), std::move(ops)};
}

}  // namespace generador
