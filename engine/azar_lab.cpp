// The laboratory's test against chance over the engine's trade function.
#include <algorithm>
#include <map>

#include "common/azar.hpp"
#include "engine/azar_lab.hpp"
#include "engine/constantes.hpp"
#include "engine/lab.hpp"
#include "engine/simulador.hpp"

namespace motor {

// Gathers what the draws of one market need: data, masks and the half-open bar range [a, b). The
// range starts after the warm-up of 210 bars and stops two bars short of tb: if the first bar at
// or after tb is 1000, b is 998 and the last bar drawn is 997. An empty range throws, because
// uniforme_en requires a < b.
Lab::PreparacionAzar Lab::preparar_azar(const Clave& k, const comun::Json& c, std::int64_t ta, std::int64_t tb) {
    PreparacionAzar p;
    p.D = datos(k, comun::texto(comun::en(c, "tf"), "tf"));
    p.s = sen(k, c, *p.D);
    p.a = std::max<Barra>(CALENTAR, primera_barra(*p.D, ta));
    p.b = primera_barra(*p.D, tb) - 2;
    if (p.a >= p.b)
        throw ErrorMotor("prueba de azar sin barras que sortear en " + texto_clave(k) + ": de " + std::to_string(p.a) +
                         " a " + std::to_string(p.b));
    return p;
}

double Lab::azar(const comun::Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& ops,
                 std::int64_t ta, std::int64_t tb, double liston, int n) {
    // The slot is read once per call: a replacement installed before the call is the one used.
    return azar_operando(c, mb, ops, ta, tb, liston, n, Operativa::de(c), operar_instalado());
}

double Lab::azar_operando(const comun::Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& ops,
                          std::int64_t ta, std::int64_t tb, double liston, int n, const Operativa& op,
                          FuncionOperar jugar) {
    // Same slot count as in correr, so a re-entry pays the cost and takes the share of the account
    // that a real trade does: five markets still give 3.
    const int M = std::min<int>(static_cast<int>(mb.size()), PLAZAS);
    // Without trades M may be 0: nothing divides by it then, and as each round ties at zero growth
    // the p-value is 1.
    if (M == 0 && !ops.empty()) throw ErrorMotor("prueba de azar sin mercados para sus operaciones");

    // Markets in order of first appearance; data, masks, range and cost once per call.
    std::map<Clave, std::size_t> indice;
    std::vector<PreparacionAzar> preparados;
    std::vector<RangoSorteo> rangos;
    std::vector<double> costes;
    std::vector<Reentrada> entradas;
    entradas.reserve(ops.size());
    for (const auto& o : ops) {
        // The index given to a new market is its position in preparados, rangos and costes alike,
        // so the three must grow together, once per market.
        auto [it, nuevo] = indice.try_emplace(o.mercado, preparados.size());
        if (nuevo) {
            preparados.push_back(preparar_azar(o.mercado, c, ta, tb));
            rangos.push_back({preparados.back().a, preparados.back().b});
            costes.push_back(coste(o.mercado.clase, CAP() / M));
        }
        entradas.push_back({it->second, o.lado});
    }
    const std::vector<double> reales = netos(ops);

    comun::Azar generador;
    // Net contribution of a re-entry, by the same formula as correr. A long trade is handed the
    // sell mask and a short one the buy mask, the signals against it.
    auto neto = [&](std::size_t m, int lado, std::int64_t barra) -> std::optional<double> {
        const auto& p = preparados[m];
        const auto x = jugar(*p.D, barra, lado, op, lado > 0 ? p.s->venta : p.s->compra);
        if (!x) return std::nullopt;
        return (x->bruto - costes[m]) / M;
    };
    auto sortear = [&](std::int64_t a, std::int64_t b) { return uniforme_en(generador, a, b); };
    return prueba_azar(reales, entradas, rangos, liston, n, neto, sortear);
}

}  // namespace motor
