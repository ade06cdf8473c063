// The laboratory's run and test against chance under risk sizing, and results in multiples
// of the risk.
#include <algorithm>
#include <map>
#include <string>

#include "common/azar.hpp"
#include "engine/azar_lab.hpp"
#include "engine/constantes.hpp"
#include "engine/simulador.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/riesgo.hpp"
#include "generator/lab/simulacion.hpp"

namespace generador {

namespace {

using comun::Json;

int plazas(const std::vector<motor::Clave>& mb) { return std::min<int>(static_cast<int>(mb.size()), motor::PLAZAS); }

std::string texto_o_vacio(const Json& c, std::string_view clave) {
    const auto it = c.find(clave);
    return it != c.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

double LabGen::fraccion(const motor::Datos& D, motor::Barra i, const Json& c) {
    if (!por_riesgo(c)) return 1.0;
    return generador::fraccion(D, i, Tamano::de(c, texto_o_vacio(c, "clase"), texto_o_vacio(c, "sim")));
}

double LabGen::coste_f(const motor::Clave& k, double f, int M, double mult) {
    return generador::coste_f(k.clase, f, M, mult);
}

std::vector<motor::Operacion> LabGen::correr_con_riesgo(const Json& c, const std::vector<motor::Clave>& mb,
                                                       std::int64_t ta, std::int64_t tb, double mult, bool retraso) {
    std::vector<motor::Operacion> ops = motor::Lab::correr(c, mb, ta, tb, mult, retraso);
    if (!por_riesgo(c) || ops.empty()) return ops;
    const int M = plazas(mb);
    const std::string& tf = comun::texto(comun::en(c, "tf"), "tf");
    // Each market sized within its own leverage ceiling; data, sizing and costs once per market.
    struct PorMercado {
        motor::DatosPtr D;
        Tamano t;
        CosteMercado coste;
    };
    std::map<motor::Clave, PorMercado> mercados;
    for (auto& o : ops) {
        auto it = mercados.find(o.mercado);
        if (it == mercados.end())
            it = mercados
                     .emplace(o.mercado, PorMercado{datos(o.mercado, tf), Tamano::de(c, o.mercado.clase, o.mercado.simbolo),
                                                    CosteMercado(o.mercado.clase, M)})
                     .first;
        const PorMercado& p = it->second;
        const double f = generador::fraccion(*p.D, o.vela, p.t);
        o.neto = (f * o.bruto - p.coste(f, mult)) / M;
    }
    return ops;
}

double LabGen::azar(const Json& c, const std::vector<motor::Clave>& mb, const std::vector<motor::Operacion>& ops,
                    std::int64_t ta, std::int64_t tb, double liston, int n) {
    comun::Azar generador;
    return azar_con(c, mb, ops, ta, tb, liston, n,
                    [&](std::int64_t a, std::int64_t b) { return motor::uniforme_en(generador, a, b); });
}

double LabGen::azar_con(const Json& c, const std::vector<motor::Clave>& mb, const std::vector<motor::Operacion>& ops,
                        std::int64_t ta, std::int64_t tb, double liston, int n, const Sorteo& sortear) {
    // Every re-entry gets the extras read once, handed down with the exits.
    const OperativaGen operativa(c);
    if (!por_riesgo(c))
        return azar_operando(c, mb, ops, ta, tb, liston, n, operativa.op, motor::operar_instalado());

    const int M = plazas(mb);
    if (M == 0 && !ops.empty()) throw ErrorGenerador("prueba de azar sin mercados para sus operaciones");

    // Data, masks, draw range, sizing and costs once per market of the trades.
    struct PorMercado {
        PreparacionAzar p;
        Tamano t;
        CosteMercado coste;
    };
    std::map<motor::Clave, std::size_t> indice;
    std::vector<PorMercado> mercados;
    std::vector<motor::RangoSorteo> rangos;
    std::vector<motor::Reentrada> entradas;
    entradas.reserve(ops.size());
    for (const auto& o : ops) {
        auto [it, nuevo] = indice.try_emplace(o.mercado, mercados.size());
        if (nuevo) {
            mercados.push_back({preparar_azar(o.mercado, c, ta, tb), Tamano::de(c, o.mercado.clase, o.mercado.simbolo),
                                CosteMercado(o.mercado.clase, M)});
            rangos.push_back({mercados.back().p.a, mercados.back().p.b});
        }
        entradas.push_back({it->second, o.lado});
    }
    const std::vector<double> reales = motor::netos(ops);

    const motor::Operativa& op = operativa.op;
    const motor::FuncionOperar jugar = motor::operar_instalado();
    // A replica keeps its trade's market and side; sized and charged as the run does, costs at 1.0.
    auto neto = [&](std::size_t m, int lado, std::int64_t barra) -> std::optional<double> {
        const PorMercado& pm = mercados[m];
        const auto x = jugar(*pm.p.D, barra, lado, op, lado > 0 ? pm.p.s->venta : pm.p.s->compra);
        if (!x) return std::nullopt;
        const double f = generador::fraccion(*pm.p.D, barra, pm.t);
        return (f * x->bruto - pm.coste(f, 1.0)) / M;
    };
    // The growth of every trade, real or replica, is ln(1 + net) with net clipped at -0.99: a
    // leveraged loss beyond the slot must count as ruin, not as NaN that no replica reaches.
    return motor::prueba_azar(reales, entradas, rangos, liston, n, neto, sortear);
}

double LabGen::r_mult(const Json& c, const motor::Operacion& o, int M) {
    const std::string& tf = comun::texto(comun::en(c, "tf"), "tf");
    const motor::DatosPtr D = datos(o.mercado, tf);
    const double stop = comun::numero(comun::en(c, "stop"), "stop");
    const double d = distancia_stop(*D, o.vela, stop);
    const double f = generador::fraccion(*D, o.vela, Tamano::de(c, o.mercado.clase, o.mercado.simbolo));
    if (!(d > 0 && f > 0)) return 0.0;
    return o.neto * M / (f * d);
}

}  // namespace generador
