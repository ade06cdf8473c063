/*
 * Turns a list of trades and one account rule into the JSON detail of that account. The trades
 * become a daily series, a batch replay rates it at the sizes in MULTIPLICADORES, and one size is
 * picked. An attempt is then started at that size from each day of the series, and the counts,
 * durations, months and example curves all come from that one chain of attempts. Examples are
 * replayed phase by phase on money amounts to find where a phase ends, while the drawn curves add
 * up fractions.
 */
#include "challenge/detalle.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "challenge/examen.hpp"
#include "challenge/lote.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/veredictos.hpp"
#include "common/numeros.hpp"

namespace fondeo {

namespace {

constexpr int BORDES = 13;

// An absent number becomes JSON null, so it can't be mistaken for a real 0.
Json opcional(const std::optional<std::int64_t>& x) { return x ? Json(*x) : Json(); }

// Percentile of sorted values with linear interpolation between neighbours.
double percentil(const std::vector<std::int64_t>& v, double q) {
    // Needs at least one value, because size() - 1 wraps around on an empty vector. For {10, 20,
    // 30, 40} and q = 25, pos is 0.75 and the result 17.5.
    const double pos = q / 100.0 * static_cast<double>(v.size() - 1);
    const auto abajo = static_cast<std::size_t>(std::floor(pos));
    // At q = 100 the upper neighbour would lie past the end, so it stays on the last value.
    const auto arriba = std::min(abajo + 1, v.size() - 1);
    const double t = pos - static_cast<double>(abajo);
    const auto a = static_cast<double>(v[abajo]);
    return a + t * (static_cast<double>(v[arriba]) - a);
}

// The comparison is exact: a size that differs in the last bit from the listed one counts as not
// listed.
bool es_multiplicador(std::optional<double> m) {
    return m && std::find(MULTIPLICADORES.begin(), MULTIPLICADORES.end(), *m) != MULTIPLICADORES.end();
}

// The floor in force on each day of a phase, in fractions from the phase start: the one the
// previous day's close set, -pm on the first day.
std::vector<double> suelos_de(const std::vector<double>& b, const Regla& r) {
    const double pm = r.perdida_max / 100.0;
    std::vector<double> s(b.size(), -pm);
    // Without `cierre` the floor never moves from -pm.
    if (!r.cierre) return s;
    double pico = 0.0;
    for (std::size_t t = 0; t + 1 < b.size(); ++t) {
        // The peak starts at 0 and only rises, so losses never lower the floor. With pm = 0.10, a
        // first close of +0.04 puts the next day's floor at -0.06.
        pico = std::max(pico, std::max(b[t], 0.0));
        double cierre = std::max(-pm, pico - pm);
        // `bloqueo` caps the climb: with bloqueo 0 and pm 0.10, a close of +0.12 would give +0.02
        // but the floor stops at 0.
        if (r.bloqueo) cierre = std::max(-pm, std::min(cierre, *r.bloqueo / 100.0));
        s[t + 1] = cierre;
    }
    return s;
}

// One finished start replayed day by day at size m, phase after phase.
Json camino(std::span<const double> x, std::span<const double> dinero, std::int64_t j, const Regla& r, double m) {
    const auto n = static_cast<std::int64_t>(x.size());
    Json curva = Json::array(), suelo = Json::array(), cortes = Json::array();
    std::int64_t d0 = j;
    for (double objetivo : r.fases) {
        const FinFase f = fase(dinero, d0, r.capital, objetivo, r);
        std::vector<double> b;
        // Each phase adds up from zero again, so its curve and floor are relative to that phase's
        // own start.
        double acumulado = 0.0;
        // The end of the phase is also held to n, so the loop can't read past the series.
        for (std::int64_t d = d0; d < std::min(f.siguiente, n); ++d) {
            acumulado += x[static_cast<std::size_t>(d)] * m;
            b.push_back(acumulado);
        }
        const auto s = suelos_de(b, r);
        for (std::size_t t = 0; t < b.size(); ++t) {
            curva.push_back(comun::redondear(b[t] * 100.0, 2));
            suelo.push_back(comun::redondear(s[t] * 100.0, 2));
        }
        d0 = f.siguiente;
        if (f.codigo != Codigo::aprueba) break;
        // The cut is the index in `curva` where the next phase begins. Two passed phases of 5 and
        // 7 days give 5 and 12, and the 12 is dropped below.
        cortes.push_back(curva.size());
    }
    // Every phase passed: the last cut is the end of the attempt, not the start of a phase.
    if (!r.fases.empty() && cortes.size() == r.fases.size()) cortes.erase(cortes.size() - 1);
    Json c = Json::object();
    c["curva"] = std::move(curva);
    c["suelo"] = std::move(suelo);
    c["fases"] = std::move(cortes);
    return c;
}

}  // namespace

Json histograma(std::span<const std::int64_t> duraciones) {
    Json out = Json::array();
    if (duraciones.empty()) return out;
    // The minimum of 1 keeps two distinct edges, 0 and 1, even when every duration is 0, so there
    // is at least one bin.
    const double alto = static_cast<double>(std::max<std::int64_t>(*std::max_element(duraciones.begin(), duraciones.end()), 1));
    const double paso = alto / (BORDES - 1);
    std::vector<std::int64_t> bordes;
    for (int i = 0; i < BORDES; ++i) {
        const double borde = i == BORDES - 1 ? alto : static_cast<double>(i) * paso;
        bordes.push_back(comun::redondear_entero(borde));
    }
    // Short ranges round several edges to the same day. A longest duration of 5 leaves 0, 1, 2, 3,
    // 4, 5, which makes five bins. The edges ascend, so equal ones are neighbours and unique()
    // finds them all.
    bordes.erase(std::unique(bordes.begin(), bordes.end()), bordes.end());
    const std::size_t cajas = bordes.size() - 1;
    std::vector<std::int64_t> cuenta(cajas, 0);
    for (std::int64_t d : duraciones) {
        if (d < bordes.front() || d > bordes.back()) continue;
        // Bins include their lower edge. A duration equal to the last edge lands one bin too far,
        // and the min() below brings it back.
        auto caja = static_cast<std::size_t>(std::upper_bound(bordes.begin(), bordes.end(), d) - bordes.begin()) - 1;
        ++cuenta[std::min(caja, cajas - 1)];
    }
    for (std::size_t i = 0; i < cajas; ++i) out.push_back({{"desde", bordes[i]}, {"hasta", bordes[i + 1]}, {"n", cuenta[i]}});
    return out;
}

std::vector<std::size_t> posiciones_ejemplo(std::size_t n, std::size_t k) {
    // With k no larger than n the step is at least 1, so no position repeats. For n = 10 and k = 3
    // the step is 4.5 and the positions are 0, 4 and 9.
    k = std::min(k, n);
    std::vector<std::size_t> out;
    if (k == 0) return out;
    if (k == 1) return {0};
    const double paso = static_cast<double>(n - 1) / static_cast<double>(k - 1);
    for (std::size_t i = 0; i < k; ++i)
        out.push_back(i == k - 1 ? n - 1 : static_cast<std::size_t>(static_cast<double>(i) * paso));
    return out;
}

Json detalle(std::span<const Operacion> ops, std::int64_t desde_ns, std::int64_t hasta_ns, const Json& regla,
             bool circular, std::optional<double> multiplicador, int ejemplos) {
    auto serie = diario(ops, desde_ns, hasta_ns);
    if (!serie) return Json();
    Regla r = leer_regla(regla);
    // The id is half of the key under which the batch results are looked up below.
    r.id = comun::texto(comun::en(regla, "id"), "id");

    // Pass rate at every size: the statistics of the batch replay.
    const ResultadoLote lote = examen_lote(serie->valores, std::span<const Regla>(&r, 1), MULTIPLICADORES, circular);
    std::vector<Estadistica> tamanos;
    for (double m : MULTIPLICADORES)
        if (const auto& e = lote.at({r.id, m})) tamanos.push_back(*e);
    if (tamanos.empty()) return Json{{"sin_datos", true}};
    const double mejor = tamanos[mejor_tamano(tamanos)].multiplicador;
    // A listed size is used even if it has no entry in `tamanos`, so the counts below must cope
    // with zero finished attempts.
    const double m = es_multiplicador(multiplicador) ? *multiplicador : mejor;

    // Attempts at the detailed size, from every day of the given series.
    const auto n0 = static_cast<std::int64_t>(serie->size());
    std::vector<double> x = serie->valores;
    // The series is repeated so that attempts starting near its end can run on into its beginning.
    // Starts still cover only the first n0 days, so no attempt is counted twice.
    if (circular && n0 > 0) {
        const std::int64_t copias = repeticiones(n0, r.fases.size());
        x.reserve(static_cast<std::size_t>(n0 * copias));
        for (std::int64_t k = 1; k < copias; ++k) x.insert(x.end(), serie->valores.begin(), serie->valores.end());
    }
    const Base B(x);
    std::vector<std::int64_t> inicios(static_cast<std::size_t>(n0));
    for (std::size_t i = 0; i < inicios.size(); ++i) inicios[i] = static_cast<std::int64_t>(i);
    const Cadena cad = cadena(B, inicios, r, m);

    std::vector<std::size_t> terminados;  // positions in `inicios`
    std::vector<std::int64_t> aprobadas;  // durations of the passed attempts
    std::int64_t cuenta[4] = {0, 0, 0, 0};
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> por_mes;
    for (std::size_t s = 0; s < inicios.size(); ++s) {
        const auto c = static_cast<std::size_t>(cad.est[s]);
        // Codes above 3 are left out of every count and rate. Code 0 is a pass, and the codes also
        // index `cuenta` and NOMBRES.
        if (c > 3) continue;
        terminados.push_back(s);
        ++cuenta[c];
        if (c == 0) aprobadas.push_back(cad.fin[s] - inicios[s]);
        // The key is "yyyy-mm" of the start day, so the map's text order is also the order in
        // time.
        auto& mes = por_mes[fecha_texto(serie->dias_ns[static_cast<std::size_t>(inicios[s] % n0)]).substr(0, 7)];
        ++mes.first;
        if (c == 0) ++mes.second;
    }
    const auto n = static_cast<std::int64_t>(terminados.size());
    const auto a = cuenta[0];
    const double nd = static_cast<double>(n);

    Json curva = Json::array();
    for (const auto& e : tamanos) {
        curva.push_back({{"m", e.multiplicador}, {"aprueba", e.aprueba}, {"diaria", e.diaria}, {"maxima", e.maxima},
                         {"tiempo", e.tiempo}, {"dias_mediana", opcional(e.dias_mediana)},
                         {"coste_por_aprobada", opcional(e.coste_por_aprobada)}});
    }
    Json motivos = Json::object();
    // With nothing finished the object stays empty, which avoids dividing by zero.
    if (n > 0)
        for (std::size_t k = 0; k < NOMBRES.size(); ++k)
            motivos[std::string(NOMBRES[k])] = comun::redondear(100.0 * static_cast<double>(cuenta[k]) / nd, 1);

    Json dias = {{"mediana", nullptr}, {"p25", nullptr}, {"p75", nullptr}, {"minimo", nullptr}, {"maximo", nullptr}};
    if (!aprobadas.empty()) {
        std::vector<std::int64_t> orden = aprobadas;
        std::sort(orden.begin(), orden.end());
        dias["mediana"] = comun::truncar(percentil(orden, 50));
        dias["p25"] = comun::truncar(percentil(orden, 25));
        dias["p75"] = comun::truncar(percentil(orden, 75));
        dias["minimo"] = orden.front();
        dias["maximo"] = orden.back();
    }

    Json meses = Json::array();
    for (const auto& [mes, cifras] : por_mes) {
        meses.push_back({{"mes", mes},
                         {"intentos", cifras.first},
                         {"aprueba", comun::redondear(100.0 * static_cast<double>(cifras.second) /
                                                          static_cast<double>(cifras.first), 1)}});
    }

    Json caminos = Json::array();
    std::vector<double> dinero(x.size());
    // Money per day at this size: 0.01 at size 2 on a capital of 50000 is 1000.
    for (std::size_t d = 0; d < x.size(); ++d) dinero[d] = x[d] * m * r.capital;
    // A negative `ejemplos` is raised to 0 first, as the cast would turn it into a huge count.
    for (std::size_t p : posiciones_ejemplo(terminados.size(), static_cast<std::size_t>(std::max(ejemplos, 0)))) {
        const std::size_t s = terminados[p];
        const std::int64_t j = inicios[s];
        Json c = camino(x, dinero, j, r, m);
        const auto codigo = static_cast<std::size_t>(cad.est[s]);
        Json ejemplo = Json::object();
        ejemplo["inicio"] = fecha_texto(serie->dias_ns[static_cast<std::size_t>(j % n0)]);
        ejemplo["resultado"] = codigo < NOMBRES.size() ? std::string(NOMBRES[codigo]) : std::string("?");
        ejemplo["dias"] = cad.fin[s] - j;
        ejemplo["curva"] = std::move(c["curva"]);
        ejemplo["suelo"] = std::move(c["suelo"]);
        ejemplo["fases"] = std::move(c["fases"]);
        caminos.push_back(std::move(ejemplo));
    }

    Json objetivos = Json::array();
    for (double o : r.fases) objetivos.push_back(o);

    Json out = Json::object();
    out["regla"] = regla;
    out["multiplicador"] = m;
    out["mejor"] = mejor;
    out["curva"] = std::move(curva);
    out["intentos"] = n;
    out["aprueba"] = n > 0 ? Json(comun::redondear(100.0 * static_cast<double>(a) / nd, 1)) : Json();
    out["motivos"] = std::move(motivos);
    out["dias"] = std::move(dias);
    out["histograma"] = histograma(aprobadas);
    out["meses"] = std::move(meses);
    out["caminos"] = std::move(caminos);
    out["objetivos"] = std::move(objetivos);
    out["perdida_max"] = regla["perdida_max"];
    // The price divided by the share that pass: at a price of 150 with 25 of 100 passing, 600.
    // Null when none pass.
    out["coste"] = n > 0 && a > 0 ? Json(comun::redondear_entero(r.precio / (static_cast<double>(a) / nd))) : Json();
    out["desde"] = fecha_texto(serie->dias_ns.front());
    out["hasta"] = fecha_texto(serie->dias_ns.back());
    return out;
}

}  // namespace fondeo
