/*
 * Turns a bank entry into what a run needs: its configuration is merged with its genome into the
 * strategy dict, and the shared laboratory of its class then supplies member markets and, last,
 * segments. The laboratories live in one process-wide map behind a mutex, so entries of the same
 * class share one instance until the map is emptied. The file also computes the buy and hold
 * figures of a set of markets from their closes.
 */
#include "generator/lab/preparar.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "engine/constantes.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/frenado.hpp"

namespace generador {

namespace {

std::mutex& guarda_labs() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::shared_ptr<LabGen>>& LABS() {
    static std::map<std::string, std::shared_ptr<LabGen>> labs;
    return labs;
}

}  // namespace

std::vector<motor::Operacion> LabGenFrenado::correr(const Json& c, const std::vector<motor::Clave>& mb,
                                                    std::int64_t ta, std::int64_t tb, double mult, bool retraso) {
    // If the run throws, the second throttle call is skipped. The qualified LabGen:: call matters,
    // because a plain correr would dispatch back here and recurse.
    frenar();
    auto ops = LabGen::correr(c, mb, ta, tb, mult, retraso);
    frenar();
    return ops;
}

double LabGenFrenado::azar(const Json& c, const std::vector<motor::Clave>& mb,
                           const std::vector<motor::Operacion>& ops, std::int64_t ta, std::int64_t tb, double liston,
                           int n) {
    frenar();
    const double p = LabGen::azar(c, mb, ops, ta, tb, liston, n);
    frenar();
    return p;
}

std::shared_ptr<LabGen> nuevo_lab(const std::string& clase) { return std::make_shared<LabGenFrenado>(clase); }

std::shared_ptr<LabGen> lab_de(const std::string& clase) {
    // Held through lookup, construction and both class changes, so two threads asking for the same
    // new class cannot build it twice.
    std::lock_guard guarda(guarda_labs());
    auto& labs = LABS();
    auto it = labs.find(clase);
    // The engine's current class follows the laboratory handed out. The laboratory itself is
    // built for its class by name, so a class set meanwhile by another thread cannot reach it.
    if (it == labs.end()) {
        motor::fijar_CLASE(clase);
        it = labs.emplace(clase, nuevo_lab(clase)).first;
    }
    // Needed for a laboratory found in the map too, since the last call may have left another
    // class current.
    motor::fijar_CLASE(clase);
    return it->second;
}

void vaciar_labs() {
    std::lock_guard guarda(guarda_labs());
    // Drops only the map's references: a caller may still run on an old laboratory while lab_de
    // builds a new one for the same class.
    LABS().clear();
}

Json configuracion_de(const Json& b) {
    Json cfg = Json::object();
    cfg["clase"] = comun::en(b, "clase");
    cfg["sim"] = comun::en(b, "mercado");
    cfg["tf"] = comun::en(b, "tf");
    cfg["lado"] = comun::en(b, "lado");
    cfg["tamano"] = comun::valor_o(b, "tamano", "capital");
    cfg["riesgo_pct"] = comun::valor_o(b, "riesgo_pct", 1.0);
    cfg["cartera"] = comun::valor_o(b, "cartera", nullptr);
    return cfg;
}

Preparada preparar_miembros(const Json& b) {
    const Json cfg = configuracion_de(b);
    const Json& gen = comun::en(b, "gen");
    Preparada p;
    // configuracion_de has already set "clase", which this subscript on a const object relies on.
    p.lab = lab_de(comun::texto(cfg["clase"], "clase"));
    p.c = dic(cfg, gen);
    p.mb = p.lab->miembros(p.c);
    return p;
}

Preparada preparar(const Json& b) {
    Preparada p = preparar_miembros(b);
    p.seg = p.lab->tiempos(p.c, p.mb);
    return p;
}

std::pair<double, double> bh_caida(LabGen& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                   std::int64_t tb) {
    std::vector<double> anuales, caidas;
    const std::string tf = comun::texto(comun::en(c, "tf"), "tf");
    for (const auto& k : mb) {
        if (k.clase != "accion" && k.clase != "indice" && k.clase != "etf") continue;
        // The local pointer keeps the candles alive while ts and q refer to them.
        auto D = lab.datos(k, tf);
        const auto& ts = D->ts;
        const auto& q = D->c;
        // The timestamps must be ascending for these searches. i is the first candle at or after
        // ta and j the last one before tb, so j is -1 when every candle is at or after tb.
        const auto i = static_cast<std::ptrdiff_t>(std::lower_bound(ts.begin(), ts.end(), ta) - ts.begin());
        const auto j = static_cast<std::ptrdiff_t>(std::lower_bound(ts.begin(), ts.end(), tb) - ts.begin()) - 1;
        // Needs at least 52 candles, as j - i = 51 is the smallest span accepted; this also drops
        // empty ranges before q is indexed.
        if (j - i <= 50) continue;
        // Compound growth scaled to one year: a close going from 100 to 121 over two ANO gives
        // 1.21 to the power 0.5, minus 1, or 10 %.
        anuales.push_back((std::pow(q[j] / q[i], motor::ANO / static_cast<double>(ts[j] - ts[i])) - 1) * 100);
        // The drawdown is taken on closes against the running peak and stays zero or negative:
        // 100, 120, 90 gives 90 / 120 - 1, stored as -25.
        double pico = q[i], peor = 0;
        for (auto t = i; t <= j; ++t) {
            pico = std::max(pico, q[t]);
            peor = std::min(peor, q[t] / pico - 1);
        }
        caidas.push_back(peor * 100);
    }
    // Both lists grow together, so this one check also guards the second division.
    if (anuales.empty()) return {0.0, -1.0};
    double sa = 0, sc = 0;
    for (double a : anuales) sa += a;
    for (double d : caidas) sc += d;
    return {sa / static_cast<double>(anuales.size()), sc / static_cast<double>(caidas.size())};
}

}  // namespace generador
