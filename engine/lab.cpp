/*
 * Runs strategies over the markets of a laboratory and returns their trades as shares of one
 * account. A strategy is first resolved to its member markets, then to time segments; correr
 * fetches data and signal masks for each member, simulates, merges the trades by entry time and
 * drops those that find no free slot. Data and masks are cached in the object and shared by
 * pointer, so results handed out survive a cache being emptied. Replacing data must go through
 * poner_datos, which also discards the masks.
 */
#include "engine/lab.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "engine/mercados.hpp"
#include "engine/senales.hpp"
#include "engine/simulador.hpp"

namespace motor {

namespace {

using comun::en;
using comun::Json;

// The same mask one bar later: false at bar 0, the old bar j - 1 at bar j.
Mascara un_bar_despues(const Mascara& m) {
    Mascara r(m.size());
    // Stops before the last bar, whose signal has no next bar to move to.
    m.recorrer(0, m.size() - 1, [&](Barra i) { r.poner(i + 1); });
    return r;
}

// Other classes have no buy-and-hold figure, so evaluations there have nothing to beat.
bool con_comprar_y_mantener(std::string_view clase) {
    return clase == "accion" || clase == "indice" || clase == "etf";
}

}  // namespace

std::vector<double> netos(const std::vector<Operacion>& ops) {
    std::vector<double> r;
    r.reserve(ops.size());
    for (const auto& o : ops) r.push_back(o.neto);
    return r;
}

// Index of the first bar starting at or after t, or n when there is none; the times must ascend.
// With bars at 10, 20 and 30, t = 20 gives 1, t = 21 gives 2 and t = 31 gives 3. Used for both
// ends, it makes spans half-open.
Barra primera_barra(const Datos& D, std::int64_t t) {
    return static_cast<Barra>(std::lower_bound(D.ts.begin(), D.ts.end(), t) - D.ts.begin());
}

// Counts only bars past the warm-up: bounds at bars 100 and 500 give 500 - 210 = 290, and a span
// wholly inside the warm-up gives 0.
Barra barras_del_tramo(const Datos& D, std::int64_t ta, std::int64_t tb) {
    return std::max<Barra>(0, primera_barra(D, tb) - std::max<Barra>(primera_barra(D, ta), CALENTAR));
}

// The class is read now; a later fijar_CLASE does not change this laboratory.
Lab::Lab() : ms_(mercados(CLASE())) {}

Lab::Lab(std::string_view clase) : ms_(mercados(clase)) {}

Lab::Lab(Mercados ms) : ms_(std::move(ms)) {}

Lab::~Lab() = default;

DatosPtr Lab::datos(const Clave& k, std::string_view tf) {
    std::pair<Clave, std::string> clave(k, std::string(tf));
    auto it = cache_.find(clave);
    if (it != cache_.end()) return it->second;
    std::shared_ptr<Datos> D;
    if (es_minutos(tf)) {
        auto minutos = MIN_de(k);
        if (!minutos) throw comun::ErrorClave(texto_clave(k) + " (" + std::string(tf) + ")");
        const int paso = MIN_TF(tf);
        // Only a step longer than the stored one is resampled: 15m over 5-minute candles groups
        // them into steps of 900e9 ns.
        D = std::make_shared<Datos>(paso > minutos->minutos
                                        ? remuestrear(*minutos->velas, paso * 60LL * 1000000000LL)
                                        : *minutos->velas);
    } else {
        // Hourly and longer frames start from the market table instead; "1h" has no rule and takes
        // it unchanged.
        const Velas& d = *ms_.en(k);
        const auto regla = TF(tf);
        D = std::make_shared<Datos>(regla ? remuestrear(d, paso_de_regla(*regla)) : d);
    }
    cache_.emplace(std::move(clave), D);
    return D;
}

void Lab::poner_datos(const Clave& k, std::string_view tf, DatosPtr D) {
    cache_[std::pair<Clave, std::string>(k, std::string(tf))] = std::move(D);
    // The masks were computed from the data being replaced, and their key would still match.
    memo_.clear();
}

// D is not part of the key, so it must be the data that datos returns for this market and time
// frame; otherwise a later call would receive masks built on other bars.
SenalesPtr Lab::sen(const Clave& k, const Json& c, const Datos& D) {
    const std::string& tf = comun::texto(en(c, "tf"), "tf");
    const std::string& fam = comun::texto(en(c, "fam"), "fam");
    ClaveMemo q{k, tf, fam, parametros(en(c, "p"))};
    auto it = memo_.find(q);
    if (it != memo_.end()) return it->second;
    // Emptied whole past its bound: minute masks are the longest.
    if (memo_.size() > (es_minutos(tf) ? 120u : 600u)) memo_.clear();
    // The span looks into the vector inside q, so the masks must be computed before q is moved
    // into the cache.
    auto s = std::make_shared<const Senales>(senales(D, fam, std::span<const double>(std::get<3>(q))));
    memo_.emplace(std::move(q), s);
    return s;
}

// An empty list, not an error, tells the caller that the market is absent or that no market of the
// class is usable.
std::vector<Clave> Lab::miembros(const Json& c) {
    std::vector<Clave> mb;
    if (comun::verdad(comun::valor_o(c, "cartera", nullptr))) {
        const std::string& clase = comun::texto(en(c, "clase"), "clase");
        const std::string& tf = comun::texto(en(c, "tf"), "tf");
        for (const auto& [k, tabla] : ms_)
            if (k.clase == clase && usable(k, tf, ms_)) mb.push_back(k);
        return mb;
    }
    Clave k{comun::texto(en(c, "clase"), "clase"), comun::texto(en(c, "sim"), "sim")};
    if (ms_.contiene(k)) mb.push_back(std::move(k));
    return mb;
}

Segmentos Lab::tiempos(const Json& c, const std::vector<Clave>& mb) {
    const std::string& tf = comun::texto(en(c, "tf"), "tf");
    std::vector<Tramo> tramos;
    tramos.reserve(mb.size());
    for (const auto& k : mb) {
        const DatosPtr D = datos(k, tf);
        if (D->n == 0) throw ErrorMotor("mercado sin barras: " + texto_clave(k));
        // Each member counts from its first bar after the warm-up, or from its last bar when the
        // history is shorter.
        tramos.push_back({D->ts[static_cast<std::size_t>(std::min<Barra>(D->n - 1, CALENTAR))], D->ts.back()});
    }
    return cortar_segmentos(tramos);
}

// Trades of all members over [ta, tb), in entry order and limited to the account's slots. mult
// scales the cost, and retraso acts on each signal one bar late.
std::vector<Operacion> Lab::correr(const Json& c, const std::vector<Clave>& mb, std::int64_t ta, std::int64_t tb,
                                   double mult, bool retraso) {
    std::vector<Operacion> todas;
    if (mb.empty()) return todas;
    const std::string& tf = comun::texto(en(c, "tf"), "tf");
    const int M = std::min<int>(static_cast<int>(mb.size()), PLAZAS);
    // Each member's own trades come in entry order: the merged list needs a sort only when
    // several members trade.
    bool ordenadas = true;
    for (const auto& k : mb) {
        const DatosPtr D = datos(k, tf);
        SenalesPtr s = sen(k, c, *D);
        // Builds new masks, as the cached ones are shared with other runs.
        if (retraso) s = std::make_shared<const Senales>(Senales{un_bar_despues(s->compra), un_bar_despues(s->venta)});
        const Barra ini = std::max<Barra>(primera_barra(*D, ta), CALENTAR);
        const Barra fin = primera_barra(*D, tb);
        if (fin - ini < BARRAS_MIN_TRAMO) continue;
        // Each slot holds an equal part of the capital: 10000 over 3 slots makes positions of
        // 3333.33, and the commission is weighed against that.
        const double cs = coste(k.clase, CAP() / M) * mult;
        const std::vector<Simulada> xs = simular(*D, s->compra, s->venta, c, ini, fin);
        const std::size_t antes = todas.size();
        todas.reserve(antes + xs.size());
        const std::int64_t* ts = D->ts.data();
        // Dividing by M turns the result of a position into its effect on the account: gross 0.03
        // less cost 0.0008 over 3 slots adds 0.00973.
        for (const auto& x : xs)
            todas.push_back({ts[static_cast<std::size_t>(x.barra)], ts[static_cast<std::size_t>(x.salida)],
                             (x.bruto - cs) / M, k, x.lado, x.barra, x.bruto});
        // Trades appended after those of another member may enter earlier, so the order can no
        // longer be assumed.
        if (antes > 0 && !xs.empty()) ordenadas = false;
    }
    if (!ordenadas || !std::is_sorted(todas.begin(), todas.end(), [](const Operacion& a, const Operacion& b) {
            return a.entrada < b.entrada;
        }))
        std::stable_sort(todas.begin(), todas.end(),
                         [](const Operacion& a, const Operacion& b) { return a.entrada < b.entrada; });

    // One account with M slots: a trade that finds every slot taken is dropped, not delayed.
    // The kept trades are packed in place, in their order.
    std::vector<std::int64_t> abiertas;
    abiertas.reserve(static_cast<std::size_t>(M));
    std::size_t quedan = 0;
    for (std::size_t i = 0; i < todas.size(); ++i) {
        Operacion& o = todas[i];
        // An exit at the very instant of an entry frees its slot in time. This relies on the entry
        // order, and for equal entries the stable sort favours the member listed first.
        std::erase_if(abiertas, [&](std::int64_t salida) { return salida <= o.entrada; });
        if (static_cast<int>(abiertas.size()) >= M) continue;
        abiertas.push_back(o.salida);
        // Skipped while nothing has been dropped, since moving an element onto itself could empty
        // its market key.
        if (quedan != i) todas[quedan] = std::move(o);
        ++quedan;
    }
    todas.erase(todas.begin() + static_cast<std::ptrdiff_t>(quedan), todas.end());
    return todas;
}

// Mean yearly gain in percent of holding each eligible member from the first to the last bar of
// [ta, tb); nothing when no member qualifies.
std::optional<double> Lab::comprar_y_mantener(const Json& c, const std::vector<Clave>& mb, std::int64_t ta,
                                              std::int64_t tb) {
    std::vector<double> anuales;
    for (const auto& k : mb) {
        if (!con_comprar_y_mantener(k.clase)) continue;
        const DatosPtr D = datos(k, comun::texto(en(c, "tf"), "tf"));
        const Barra i = primera_barra(*D, ta);
        const Barra j = primera_barra(*D, tb) - 1;
        // Also keeps both indices in range: an empty span gives j < i and must not reach the
        // unsigned casts.
        if (j - i <= 50) continue;
        const auto ii = static_cast<std::size_t>(i), jj = static_cast<std::size_t>(j);
        // Compounds the price ratio to one year: a ratio of 1.21 over two years is 1.21^0.5 - 1 =
        // 0.10.
        anuales.push_back(std::pow(D->c[jj] / D->c[ii], ANO / static_cast<double>(D->ts[jj] - D->ts[ii])) - 1);
    }
    if (anuales.empty()) return std::nullopt;
    double suma = 0;
    for (double a : anuales) suma += a;
    return comun::redondear(100 * (suma / static_cast<double>(anuales.size())), 2);
}

}  // namespace motor
