/*
 * Puts a strategy through five trials and turns the number of failures into a verdict. `estres`
 * runs it on the laboratory over the whole span, the selection and the blind segment, then with
 * moved genes and with doubled costs, and compares those runs through `_rompe`. The other two
 * trials start no runs: `sin_mejores` and `racha` work on the trade results the caller passes in.
 * `racha` draws from the shared generator `ALEA()`, so its figures depend on the generator's state
 * at that moment.
 */
#include "generator/examen/estres.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/examen/parametros.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/preparar.hpp"
#include "generator/lab/riesgo.hpp"

namespace generador {

namespace {

// The 5th percentile by linear interpolation between the sorted values, in the form that
// keeps the far end exact for weights of one half and more.
double percentil_5(std::vector<double>& v) {
    // Sorts the caller's vector in place and needs at least one value, since size() - 1 would wrap
    // on an empty one. With 1000 values the position is 999 * 0.05 = 49.95, so the result lies 95
    // % of the way from v[49] to v[50].
    std::sort(v.begin(), v.end());
    const double virtual_i = static_cast<double>(v.size() - 1) * 0.05;
    const auto i = static_cast<std::size_t>(std::floor(virtual_i));
    if (i + 1 >= v.size()) return v[i];
    const double t = virtual_i - static_cast<double>(i);
    const double a = v[i], b = v[i + 1], d = b - a;
    return t >= 0.5 ? b - d * (1.0 - t) : a + d * t;
}

// The same positions as comun::Azar::indice(n), with the rejection bound worked out once.
class Posiciones {
   public:
    explicit Posiciones(std::size_t n) : n_(n) {
        // This is 2^64 mod n, reached without leaving 64 bits. For n = 6 it is 4, so draws from
        // 2^64 - 4 upwards are rejected and the rest fall evenly on the six remainders. A power of
        // two gives 0, and a `limite_` of 0 means no rejection. n must not be 0, which `racha`
        // ensures.
        const std::uint64_t resto = (UINT64_MAX % n_ + 1) % n_;
        limite_ = resto ? 0 - resto : 0;
    }
    std::size_t operator()(comun::Azar& g) const {
        std::uint64_t x = g.bits();
        if (limite_)
            while (x >= limite_) x = g.bits();
        return static_cast<std::size_t>(x % n_);
    }

   private:
    std::uint64_t n_;
    std::uint64_t limite_;
};

Json sensibilidad(LabGen& lab, const Json& cfg, const Json& gen, const std::vector<motor::Clave>& mb,
                  std::int64_t ta, std::int64_t tr, const Medida& base, bool& todas_pasan) {
    Json lista = Json::array();
    todas_pasan = true;
    // Small integers often move to the same value under two factors (5 -> 4 by 0.8 and 0.9):
    // the same genes give the same run, measured once.
    std::map<std::string, Medida> medidas;
    for (const auto& [etiqueta, camino] : _parametros(gen)) {
        Json valores = Json::array();
        double suma = 0;
        bool rompe = false;
        for (double factor : FACTORES_ESTRES) {
            const auto y = _mover(gen, camino, factor);
            // A factor that yields no moved strategy stays out of both the list and the mean.
            if (!y) continue;
            const std::string genes = comun::escribir_json(*y, comun::EstiloJson::compacto());
            auto hecha = medidas.find(genes);
            if (hecha == medidas.end())
                hecha = medidas.emplace(genes, _medida(lab, dic(cfg, *y), mb, ta, tr)).first;
            // Equal genes share one measurement, yet each factor still adds its row and its weight
            // in the mean.
            const Medida& m = hecha->second;
            Json fila = {{"factor", factor}};
            fila.update(m.json());
            valores.push_back(std::move(fila));
            suma += m.neto;
            rompe = rompe || _rompe(m, base);
        }
        const double media = valores.empty() ? 0.0 : suma / static_cast<double>(valores.size());
        // A parameter without a single moved run fails. With a base net of 50 the mean must reach
        // 35 and no run may break; when the base itself did not gain, the mean is not tested.
        const bool pasa = !valores.empty() && !rompe && (base.neto <= 0 || media >= 0.7 * base.neto);
        todas_pasan = todas_pasan && pasa;
        lista.push_back({{"parametro", etiqueta},
                         {"valores", std::move(valores)},
                         {"media_neto", comun::redondear(media, 2)},
                         {"pasa", pasa}});
    }
    return lista;
}

}  // namespace

Medida medida_costes(std::span<const double> r2) {
    if (r2.empty()) return Medida{0, 0.0, 99.0, 0.0};
    return medida(r2);
}

Json SinMejores::json() const {
    return Json{{"quitadas", quitadas}, {"neto", neto}, {"pasa", pasa}};
}

SinMejores sin_mejores(std::span<const double> r) {
    std::vector<double> orden(r.begin(), r.end());
    std::sort(orden.begin(), orden.end());
    SinMejores s;
    // Division rounded up: 40 trades give 59 / 20 = 2 removed, 41 give 3. The ascending sort puts
    // the best at the end, where the product stops short of them. A lone trade is itself removed,
    // leaving a net of 0, which fails.
    s.quitadas = static_cast<std::int64_t>((orden.size() + 19) / 20);
    const std::size_t quedan = orden.size() - static_cast<std::size_t>(s.quitadas);
    double q = 1.0;
    for (std::size_t i = 0; i < quedan; ++i) q *= 1.0 + orden[i];
    s.neto = comun::redondear((q - 1.0) * 100.0, 2);
    s.pasa = s.neto > 0;
    return s;
}

Json Racha::json() const {
    return Json{{"ruina", ruina}, {"caida_peor5", caida_peor5}, {"pasa", pasa}};
}

Racha racha(std::span<const double> pool, double escala, comun::Azar& g, int secuencias) {
    if (pool.empty()) throw comun::ErrorValor("el remuestreo necesita al menos una operación");
    if (secuencias <= 0) throw comun::ErrorValor("secuencias del remuestreo: " + std::to_string(secuencias));
    const std::size_t n = pool.size();
    const Posiciones posicion(n);
    std::vector<double> peores(static_cast<std::size_t>(secuencias));
    Racha res;
    for (auto& peor : peores) {
        double q = 1.0, pico = 1.0, hondo = 0.0;
        bool ruina = false;
        for (std::size_t k = 0; k < n; ++k) {
            double x = pool[posicion(g)];
            if (escala != 0) x *= escala;
            q *= 1.0 + x;
            // A negative equity is a lost account: it counts as 0, the product goes on.
            const double e = q < 0 ? 0.0 : q;
            // Ruin is measured against the starting capital of 1, drawdown against the running
            // peak: falling from 2.0 to 1.0 is a 50 % drawdown but no ruin. One touch marks the
            // sequence, which still plays on to find its deepest drawdown.
            ruina = ruina || e <= RUINA;
            pico = std::max(pico, e);
            hondo = std::min(hondo, e / pico - 1.0);
        }
        peor = hondo * 100.0;
        res.ruinas += ruina;
    }
    const double pct = static_cast<double>(res.ruinas) * 100.0 / secuencias;
    res.ruina = comun::redondear(pct, 1);
    // Drawdowns are zero or negative, so the low percentile is the bad end.
    res.caida_peor5 = comun::redondear(percentil_5(peores), 1);
    // Tested before rounding: 49 ruins in 1000 sequences (4.9 %) pass, 50 fail.
    res.pasa = pct < 5.0;
    return res;
}

std::string_view veredicto(bool fuera_pasa, bool fuera_cuenta, int fallos) {
    if (fallos == 0) return textos::VEREDICTO_DEMO;
    // A blind segment with too few trades still adds to `fallos`, which rules out the demo
    // verdict, but alone it does not discard the strategy.
    if ((!fuera_pasa && fuera_cuenta) || fallos >= 3) return textos::VEREDICTO_DESCARTAR;
    return textos::VEREDICTO_VOLVER;
}

Json estres(LabGen& lab, const Json& b, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
            std::int64_t corte, std::int64_t tr, std::span<const double> r, std::span<const double> Rs) {
    if (r.empty() || r.size() != Rs.size())
        throw comun::ErrorValor("la prueba de estrés necesita tantos resultados en R (" +
                                std::to_string(Rs.size()) + ") como netos (" + std::to_string(r.size()) +
                                "), al menos uno");
    const Json cfg = configuracion_de(b);
    const Json& gen = comun::en(b, "gen");

    const Medida base = _medida(lab, c, mb, ta, tr);
    const Medida eleccion = _medida(lab, c, mb, ta, corte);
    const Medida ciega = _medida(lab, c, mb, corte, tr);
    // The blind segment is judged against the selection, not against the whole span.
    const bool cuenta = ciega.ops >= OPS_CIEGAS_MIN;
    const bool fuera_pasa = cuenta && !_rompe(ciega, eleccion) && ciega.neto > 0;
    Json fuera = ciega.json();
    fuera["cuenta"] = cuenta;
    fuera["pasa"] = fuera_pasa;

    bool sens_pasa = true;
    Json sens = sensibilidad(lab, cfg, gen, mb, ta, tr, base, sens_pasa);

    const Medida doble = medida_costes(motor::netos(lab.correr(c, mb, ta, tr, 2.0)));
    const bool costes_pasa = !_rompe(doble, base) && doble.neto > 0;
    Json costes = {{"neto", doble.neto}, {"pf", doble.pf}, {"caida", doble.caida}, {"pasa", costes_pasa}};

    const SinMejores sin = sin_mejores(r);

    // Under risk sizing R multiples times the fraction risked are contributions to capital.
    const double ries = por_riesgo(c) ? comun::numero(comun::en(c, "riesgo"), "riesgo") : 0.0;
    // Scale 0 tells `racha` to take the values as they are, so net results are compounded
    // unscaled.
    const Racha rr = ries != 0 ? racha(Rs, ries, ALEA()) : racha(r, 0.0, ALEA());

    const int fallos = !fuera_pasa + !sens_pasa + !costes_pasa + !sin.pasa + !rr.pasa;
    return Json{{"base", base.json()},
                {"eleccion", eleccion.json()},
                {"fuera", std::move(fuera)},
                {"sensibilidad", std::move(sens)},
                {"costes", std::move(costes)},
                {"sin_mejores", sin.json()},
                {"racha", rr.json()},
                {"veredicto", std::string(veredicto(fuera_pasa, cuenta, fallos))},
                {"fallos", fallos}};
}

}  // namespace generador
