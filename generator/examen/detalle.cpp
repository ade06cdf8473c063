/*
 * Runs a bank strategy once over selection and blind together and derives the views of its detail
 * from that single list of trades. The net results and the R multiples are computed from the list
 * in the same order, so index i means the same trade in all three. The harder variants need runs
 * of their own on the same laboratory, and the Monte Carlo works on the net results alone. The
 * lookup by id needs no lock, while preparation and runs share the laboratory and the generator
 * and so happen under one.
 */
#include "generator/examen/detalle.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "engine/azar_lab.hpp"
#include "engine/constantes.hpp"
#include "engine/medir.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/examen/estres.hpp"
#include "generator/examen/lectura.hpp"

namespace generador {

namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// "%Y-%m-%d %H:%M" of a time in nanoseconds, UTC.
std::string minuto_utc(std::int64_t t_ns) {
    // floor, not a plain cast, keeps times before 1970 on their own day, with minutes that are not
    // negative.
    const auto t = std::chrono::sys_time<nanoseconds>(nanoseconds(t_ns));
    const auto dia = floor<days>(t);
    const year_month_day f{dia};
    const auto minutos = std::chrono::duration_cast<std::chrono::minutes>(t - dia).count();
    char texto[32];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02u %02d:%02d", static_cast<int>(f.year()),
                  static_cast<unsigned>(f.month()), static_cast<unsigned>(f.day()), static_cast<int>(minutos / 60),
                  static_cast<int>(minutos % 60));
    return texto;
}

// Net results of 0.10 and -0.05 compound to 1.10 * 0.95 = 1.045, returned as 4.5 percent. No
// trades give 0.
double compuesto(std::span<const double> r) {
    double q = 1.0;
    for (double x : r) q *= 1.0 + x;
    return (q - 1.0) * 100.0;
}

// 32-bit draws, two from each 64 random bits of the generator.
class Bits32 {
public:
    explicit Bits32(comun::Azar& g) : g_(g) {}
    std::uint32_t siguiente() {
        if (quedan_) {
            quedan_ = false;
            return static_cast<std::uint32_t>(reserva_);
        }
        // The high half is handed out first and the low half kept for the next call; swapping them
        // would change the sequence for a given generator state.
        const std::uint64_t x = g_.bits();
        reserva_ = x & 0xffffffffu;
        quedan_ = true;
        return static_cast<std::uint32_t>(x >> 32);
    }
    // A whole number in [0, rango), 0 < rango < 2^32, without bias (multiply and shift, with
    // rejection of the few draws that would favour some values).
    std::uint32_t debajo(std::uint32_t rango) {
        // The result is the high word of draw * rango, and the low word tells whether the draw
        // must be rejected. For rango 3 the threshold is 2^32 mod 3 = 1, so only a low word of 0
        // is drawn again and the remaining draws split evenly in three.
        std::uint64_t m = static_cast<std::uint64_t>(siguiente()) * rango;
        auto bajo = static_cast<std::uint32_t>(m);
        // The threshold is below rango, so a low word of rango or more is accepted without paying
        // for the remainder.
        if (bajo < rango) {
            const std::uint32_t umbral = (0u - rango) % rango;
            while (bajo < umbral) {
                m = static_cast<std::uint64_t>(siguiente()) * rango;
                bajo = static_cast<std::uint32_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

private:
    // Held by reference: the generator must outlive this object, and draws taken from it elsewhere
    // interleave with these.
    comun::Azar& g_;
    std::uint64_t reserva_ = 0;
    bool quedan_ = false;
};

// SALTO on a 32-bit uniform: a draw k / 2^32 is above SALTO exactly when k is above this.
constexpr std::uint64_t UMBRAL_SALTO = static_cast<std::uint64_t>(SALTO * 4294967296.0);

// R arrives already computed because it depends on the strategy and its markets, not on the trade
// alone. The blind flag goes by entry time, as in estadisticas_tramos.
Json fila(const motor::Operacion& o, double R, std::int64_t corte) {
    return Json{{"entrada", minuto_utc(o.entrada)},
                {"salida", minuto_utc(o.salida)},
                {"lado", o.lado > 0 ? "Compra" : "Venta"},
                {"r", comun::redondear(o.neto * 100.0, 3)},
                {"ciegas", o.entrada >= corte},
                {"R", comun::redondear(R, 2)}};
}

// A trade belongs to the month of its exit, so one opened in January and closed in February counts
// in February. Results compound within the month: 2% and 3% give 5.06. Months without exits have
// no key.
Json meses(const std::vector<motor::Operacion>& o) {
    std::map<std::string, double> q;  // "%Y-%m" sorts as time does
    for (const auto& op : o) {
        const std::string mes = minuto_utc(op.salida).substr(0, 7);
        auto [it, nuevo] = q.try_emplace(mes, 1.0);
        it->second *= 1.0 + op.neto;
    }
    Json res = Json::object();
    for (const auto& [mes, v] : q) res[mes] = comun::redondear((v - 1.0) * 100.0, 2);
    return res;
}

// The first n % 6 windows take one trade more, so 20 trades split into 4, 4, 3, 3, 3, 3. With
// fewer than six trades each gets its own window and the empty ones are skipped. r must run
// parallel to o.
Json ventanas(const std::vector<motor::Operacion>& o, std::span<const double> r) {
    const std::size_t n = o.size(), base = n / VENTANAS_DETALLE, largas = n % VENTANAS_DETALLE;
    Json lista = Json::array();
    std::size_t desde = 0;
    for (std::size_t k = 0; k < VENTANAS_DETALLE; ++k) {
        const std::size_t tam = base + (k < largas ? 1 : 0);
        if (tam == 0) continue;
        lista.push_back(Json{{"n", static_cast<std::int64_t>(tam)},
                             {"desde", minuto_utc(o[desde].entrada).substr(0, 10)},
                             {"hasta", minuto_utc(o[desde + tam - 1].salida).substr(0, 10)},
                             {"r", comun::redondear(compuesto(r.subspan(desde, tam)), 2)}});
        desde += tam;
    }
    return lista;
}

// A variant that makes no trades is null, which tells it apart from one whose annual result is 0.
Json variante(LabGen& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta, std::int64_t tr,
              double anos, double mult, bool retraso) {
    const std::vector<double> r = motor::netos(lab.correr(c, mb, ta, tr, mult, retraso));
    if (r.empty()) return nullptr;
    return comun::redondear(motor::medir(r, anos).anual, 2);
}

// Each variant changes one thing against the base run: cost multiplier, entry delay or filters.
// "sin_filtros" appears only when the genome has filters, since otherwise it would repeat the base
// run.
Json variantes(LabGen& lab, const Json& b, const Preparada& p, double anos) {
    const std::int64_t ta = p.seg.t0, tr = p.seg.tr;
    Json v = Json::object();
    v["costes_x2"] = variante(lab, p.c, p.mb, ta, tr, anos, 2.0, false);
    v["costes_x3"] = variante(lab, p.c, p.mb, ta, tr, anos, 3.0, false);
    v["retraso_1"] = variante(lab, p.c, p.mb, ta, tr, anos, 1.0, true);
    const Json& gen = comun::en(b, "gen");
    const Json filtros = comun::valor_o(gen, "filtros", nullptr);
    if (filtros.is_array() && !filtros.empty()) {
        // Works on a copy, so the prepared strategy keeps its filters for the steps that follow.
        Json c = p.c;
        c["gen"] = gen;
        c["gen"]["filtros"] = Json::array();
        v["sin_filtros"] = variante(lab, c, p.mb, ta, tr, anos, 1.0, false);
    }
    return v;
}

// The statistics of the trades whose entry is before `corte` (selection), at or after it
// (blind) and of all of them, each over its own span.
Json estadisticas_tramos(const std::vector<motor::Operacion>& o, std::span<const double> Rs,
                         const motor::Segmentos& seg) {
    std::vector<motor::Operacion> eleccion, ciegas;
    std::vector<double> rs_eleccion, rs_ciegas;
    for (std::size_t i = 0; i < o.size(); ++i) {
        // The entry alone decides: a trade opened before corte and closed after it counts whole as
        // selection.
        const bool ciega = o[i].entrada >= seg.corte;
        (ciega ? ciegas : eleccion).push_back(o[i]);
        (ciega ? rs_ciegas : rs_eleccion).push_back(Rs[i]);
    }
    // With no trades in a segment, estadisticas receives no multiples rather than an empty span.
    const auto con_rs = [](std::span<const double> rs) {
        return rs.empty() ? std::nullopt : std::optional<std::span<const double>>(rs);
    };
    return Json{{"eleccion", estadisticas(eleccion, seg.t0, seg.corte, con_rs(rs_eleccion))},
                {"ciegas", estadisticas(ciegas, seg.corte, seg.tr, con_rs(rs_ciegas))},
                {"total", estadisticas(o, seg.t0, seg.tr, con_rs(Rs))}};
}

// The detail when the run made no trades. It has no "lectura", "estadisticas" or "estres" keys, so
// readers must accept their absence.
Json forma_vacia() {
    return Json{{"operaciones", Json::array()}, {"total_ops", 0},         {"meses", Json::object()},
                {"caida", Json::array()},       {"montecarlo", nullptr}, {"ventanas", Json::array()},
                {"variantes", Json::object()}};
}

}  // namespace

Json curva_caida(std::span<const double> r) {
    const std::size_t n = r.size(), m = std::min(n, PUNTOS_CAIDA);
    std::vector<double> caidas(n);
    double q = 1.0, pico = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        q *= 1.0 + r[i];
        // The peak starts at the equity after the first trade, not at 1, so a loss on that trade
        // is not itself a drawdown. montecarlo follows the same rule.
        pico = i == 0 ? q : std::max(pico, q);
        caidas[i] = (q / pico - 1.0) * 100.0;
    }
    Json curva = Json::array();
    for (std::size_t k = 0; k < m; ++k) {
        // Whole-number spacing that hits both ends: with 320 trades and 160 points, k = 1 reads
        // trade 2 and k = 159 reads trade 319. A single point is treated apart because m - 1 would
        // be 0.
        const std::size_t i = m == 1 ? 0 : k * (n - 1) / (m - 1);
        curva.push_back(comun::redondear(caidas[i], 2));
    }
    return curva;
}

Json percentiles(std::vector<double> v) {
    if (v.empty()) throw comun::ErrorValor("percentiles de una lista vacía");
    std::sort(v.begin(), v.end());
    // For the sorted values 0, 10, 20, 30, 40 the 95th percentile sits at position 3.8, between 30
    // and 40, and gives 40 - 10 * 0.2 = 38.
    const auto en = [&v](double p) {
        const double pos = p / 100.0 * static_cast<double>(v.size() - 1);
        const auto lo = static_cast<std::size_t>(std::floor(pos));
        // Clamped so that the last position, or a list of one value, does not read past the end.
        const std::size_t hi = std::min(lo + 1, v.size() - 1);
        const double t = pos - static_cast<double>(lo), a = v[lo], b = v[hi];
        // Equal neighbours (infinite ones too) are the value itself; otherwise interpolate
        // from the nearer end.
        if (a == b || t == 0.0) return a;
        const double d = b - a;
        return t >= 0.5 ? b - d * (1 - t) : a + d * t;
    };
    return Json{{"5", comun::redondear(en(5), 1)}, {"50", comun::redondear(en(50), 1)}, {"95", comun::redondear(en(95), 1)}};
}

Json montecarlo(std::span<const double> r, double anos, comun::Azar& g) {
    const std::size_t n = r.size();
    if (n == 0) throw comun::ErrorValor("el Monte Carlo necesita al menos una operación");
    // Positions are stored and drawn as 32-bit numbers, which sets this limit.
    if (n > UINT32_MAX) throw comun::ErrorValor("el Monte Carlo admite hasta 2^32 - 1 operaciones");
    std::vector<double> orden(r.begin(), r.end());  // shuffled again in each simulation
    std::vector<double> crece(n);                   // log growth of each trade, clipped once
    for (std::size_t i = 0; i < n; ++i) crece[i] = motor::crecimiento_log(r[i]);
    const std::size_t total = static_cast<std::size_t>(RONDAS_MONTECARLO) * SIMULACIONES_RONDA;
    std::vector<double> caidas, anuales;
    caidas.reserve(total);
    anuales.reserve(total);
    const double exponente = 1.0 / anos;
    Bits32 bits(g);
    // The draws of one simulation come first, so the walks below run without calls and keep
    // their sums in registers.
    std::vector<std::uint32_t> destino(n);
    // One 64-bit draw serves two trades, rounded up: 5 trades take 3 draws and leave half of the
    // last unused.
    std::vector<std::uint64_t> sorteos((n + 1) / 2);
    for (int ronda = 0; ronda < RONDAS_MONTECARLO; ++ronda) {
        // orden is not restored between simulations: a uniform shuffle of any starting order is
        // still uniform.
        for (int s = 0; s < SIMULACIONES_RONDA; ++s) {
            // Fisher-Yates from the front: position i takes a draw from positions i..n-1, and
            // the walk follows the swaps, each position final once it has been walked.
            for (std::size_t i = 0; i < n; ++i)
                destino[i] = static_cast<std::uint32_t>(i) + bits.debajo(static_cast<std::uint32_t>(n - i));
            // suelo turns the test for a new low into a multiplication: with a peak of 1.2 and a
            // deepest drawdown of -0.1, only q below 1.08 needs the division. The test holds for a
            // positive peak only, so a peak at or below 0, possible when a trade loses everything,
            // always divides.
            double q = 1.0, pico = 0.0, hondo = 0.0, suelo = 1.0;  // suelo = 1 + hondo
            for (std::size_t i = 0; i < n; ++i) {
                std::swap(orden[i], orden[destino[i]]);
                q *= 1.0 + orden[i];
                if (i == 0 || q >= pico) {
                    pico = q;  // a new peak is a drawdown of 0
                } else if (pico <= 0.0 || q < pico * suelo) {
                    // Only a step below the deepest point yet pays the division.
                    hondo = std::min(hondo, q / pico - 1.0);
                    suelo = 1.0 + hondo;
                }
            }
            caidas.push_back(hondo * 100.0);
        }
        // Skipping needs no shuffle, because the sum of log growths does not depend on the order
        // of the trades.
        for (int s = 0; s < SIMULACIONES_RONDA; ++s) {
            for (auto& x : sorteos) x = g.bits();
            // A trade counts when its 32-bit uniform is above SALTO; adding it by a 0/1 factor
            // spares a branch the draws make unpredictable, two sums shorten the add chain.
            double suma[2] = {0.0, 0.0};
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t x = sorteos[i / 2];
                // Even trades take the high half of the draw and odd ones the low half. SALTO of
                // 0.1 puts the threshold at 429496729, so a half up to that value skips the trade
                // and 429496730 keeps it.
                const std::uint64_t u = i % 2 ? x & 0xffffffffu : x >> 32;
                suma[i % 2] += crece[i] * static_cast<double>(u > UMBRAL_SALTO);
            }
            // The summed logs become a total growth, then a yearly one: 1.21 over two years is
            // 1.21 ^ 0.5 = 1.1, or 10 percent. A run that skips every trade gives 0.
            anuales.push_back((std::pow(std::exp(suma[0] + suma[1]), exponente) - 1.0) * 100.0);
        }
    }
    return Json{{"caida", percentiles(std::move(caidas))}, {"anual_saltando", percentiles(std::move(anuales))}};
}

Json detalle_de(const Json& b, const Preparada& p) {
    LabGen& lab = *p.lab;
    const std::int64_t ta = p.seg.t0, corte = p.seg.corte, tr = p.seg.tr;
    const std::vector<motor::Operacion> o = lab.correr(p.c, p.mb, ta, tr);
    Json res = b;
    // Has to come before the Monte Carlo, which throws when there are no trades.
    if (o.empty()) {
        res["detalle"] = forma_vacia();
        return res;
    }
    const std::vector<double> r = motor::netos(o);
    // Length of selection and blind together, matching the span of the run; the variants and the
    // Monte Carlo annualise with it.
    const double anos = static_cast<double>(tr - ta) / motor::ANO;

    // The divisor r_mult works with cannot exceed the number of markets: a strategy on one market
    // uses 1.
    const int plazas = static_cast<int>(std::min<std::size_t>(motor::PLAZAS, p.mb.size()));
    std::vector<double> Rs(o.size());
    for (std::size_t i = 0; i < o.size(); ++i) Rs[i] = lab.r_mult(p.c, o[i], plazas);

    Json filas = Json::array();
    // With 1000 trades the rows start at index 600; total_ops still reports all 1000.
    const std::size_t primera = o.size() > FILAS_DETALLE ? o.size() - FILAS_DETALLE : 0;
    for (std::size_t i = primera; i < o.size(); ++i) filas.push_back(fila(o[i], Rs[i], corte));

    Json d = Json::object();
    d["operaciones"] = std::move(filas);
    d["total_ops"] = static_cast<std::int64_t>(o.size());
    d["meses"] = meses(o);
    d["caida"] = curva_caida(r);
    // Advances the shared generator, one reason the caller must hold CERROJO().
    d["montecarlo"] = montecarlo(r, anos, ALEA());
    d["ventanas"] = ventanas(o, r);
    d["variantes"] = variantes(lab, b, p, anos);
    d["lectura"] = lectura(r, Rs);
    d["estadisticas"] = estadisticas_tramos(o, Rs, p.seg);
    d["estres"] = estres(lab, b, p.c, p.mb, ta, corte, tr, r, Rs);
    res["detalle"] = std::move(d);
    return res;
}

Json detalle(const std::string& ident) {
    const Json banco = leer_banco();
    const Json* b = nullptr;
    // The first entry with the id wins; entries that are not objects or whose id is not a string
    // are passed over. b points into banco, which therefore has to live until the return.
    for (const Json& e : banco) {
        if (!e.is_object()) continue;
        const auto id = e.find("id");
        if (id != e.end() && id->is_string() && id->get_ref<const std::string&>() == ident) {
            b = &e;
            break;
        }
    }
    if (!b) return nullptr;
    // Taken before preparar and held until detalle_de has finished, so both see the laboratory
    // under the same lock.
    std::lock_guard cerrojo(CERROJO());
    return detalle_de(*b, preparar(*b));
}

}  // namespace generador
