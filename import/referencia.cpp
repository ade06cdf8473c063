/*
 * Finds a server's clock by comparing its bars with hourly closes from Binance.
 * detectar_referencia picks months around clock changes, _binance downloads them in parallel and
 * merges them into one series, and comparar moves the server bars to UTC under each pair of rule
 * and hour offset and correlates the returns. The pair with the highest correlation wins, and its
 * lead over the second is returned too. Too little usable data gives an empty result, while an
 * unreadable archive or a lack of server times raises an exception.
 */
#include "import/referencia.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <future>
#include <numeric>

#include "common/numeros.hpp"
#include "download/binance.hpp"
#include "download/modulo.hpp"
#include "common/obreros.hpp"
#include "download/red.hpp"
#include "download/zip.hpp"
#include "import/csv.hpp"
#include "import/errores.hpp"
#include "import/mensajes.hpp"
#include "import/reloj.hpp"

namespace pasavelas {

namespace {

namespace msj = mensajes;
using I64 = std::int64_t;
using Filas = std::vector<std::pair<I64, double>>;

constexpr int HILOS = 4;
constexpr int INTENTOS = 2;
constexpr double ESPERA = 1, TIEMPO = 20;
constexpr I64 SEMANA = 604800;
constexpr std::array<unsigned, 4> MESES_CAMBIO = {3, 4, 10, 11};

I64 segundo_de(int ano, unsigned mes) {
    using namespace std::chrono;
    return duration_cast<seconds>(sys_days(year(ano) / month(mes) / day(1)).time_since_epoch()).count();
}

// Order for breaking ties in ordenar: no clock change first, then Europe; any other name ranks
// last.
int rango_regla(const std::string& r) { return r == "ninguno" ? 0 : r == "europa" ? 1 : 2; }

// Pearson's correlation, two passes for accuracy.
double pearson(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
    mx /= n, my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
    }
    // A series without variation makes the divisor zero and the result NaN, which comparar
    // discards.
    return sxy / std::sqrt(sxx * syy);
}

}  // namespace

std::vector<MesAno> meses_cambio(I64 fin) {
    using namespace std::chrono;
    I64 dia = fin / 86400;
    // Division truncates towards zero, so a negative time within a day needs one day less: -1 /
    // 86400 is 0, but that second belongs to day -1.
    if (fin % 86400 < 0) --dia;
    const year_month_day ymd{sys_days(days(dia))};
    const int y = static_cast<int>(ymd.year());
    std::vector<MesAno> r;
    // A month counts only if it began more than 31 days before fin, so it is complete by then. For
    // 15 November 2024 the list runs from March 2023 to October 2024, seven months, and March 2023
    // is dropped to keep the last six.
    for (int ano : {y - 1, y})
        for (unsigned m : MESES_CAMBIO)
            if (segundo_de(ano, m) < fin - 31 * 86400) r.push_back({ano, static_cast<int>(m)});
    if (r.size() > 6) r.erase(r.begin(), r.end() - 6);
    return r;
}

void leer_klines(std::string_view csv, Filas& filas) {
    std::size_t numero = 0;
    while (!csv.empty()) {
        const auto fin = csv.find('\n');
        std::string_view linea = csv.substr(0, fin);
        csv = fin == std::string_view::npos ? std::string_view() : csv.substr(fin + 1);
        ++numero;
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        if (linea.empty()) throw ErrorPasavelas("línea " + std::to_string(numero) + " vacía");
        const std::string_view primero = linea.substr(0, linea.find(','));
        // Passes over a header line, or any other line whose first field isn't made of digits
        // alone.
        if (primero.empty() || !std::all_of(primero.begin(), primero.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::array<std::string_view, 5> campos;
        std::size_t n = 0, desde = 0;
        while (n < campos.size()) {
            const auto coma = linea.find(',', desde);
            campos[n++] = linea.substr(desde, coma == std::string_view::npos ? std::string_view::npos : coma - desde);
            if (coma == std::string_view::npos) break;
            desde = coma + 1;
        }
        if (n < campos.size())
            throw ErrorPasavelas("la línea " + std::to_string(numero) + " tiene menos de cinco campos");
        // Digits alone can still exceed 64 bits, which from_chars reports; the limit on v keeps
        // the later conversion to signed in range. 1704067200000 is then taken as milliseconds and
        // 1735689600000000 as microseconds, giving 1704067200 and 1735689600 seconds.
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(primero.data(), primero.data() + primero.size(), v);
        if (ec != std::errc() || p != primero.data() + primero.size() || v > static_cast<std::uint64_t>(INT64_MAX))
            throw ErrorPasavelas("hora fuera de rango en la línea " + std::to_string(numero));
        // Microseconds above 10^14, milliseconds below.
        const I64 t = static_cast<I64>(v > 100000000000000ULL ? v / 1000000 : v / 1000);
        const auto cierre = importar::leer_numero(campos[4]);
        if (!cierre.valido) throw ErrorPasavelas("el cierre de la línea " + std::to_string(numero) + " no es un número");
        filas.emplace_back(t, cierre.valor);
    }
}

std::optional<SerieBinance> _binance(const std::string& par, const std::vector<MesAno>& meses) {
    const std::string base = descargar::url_binance_datos();
    std::vector<Filas> por_mes;
    {
        comun::Obreros obreros(HILOS);
        std::vector<std::future<Filas>> futuros;
        for (const auto& m : meses) {
            const std::string url = descargar::url_binance_mes(base, par, "1h", {m.ano, m.mes});
            futuros.push_back(obreros.enviar_futuro([url] {
                Filas filas;
                const auto z = descargar::bajar(url, INTENTOS, ESPERA, TIEMPO);
                // A download that gives nothing adds no rows, so the other months still count; an
                // archive that arrives but can't be read is an error.
                if (!z || z->empty()) return filas;
                try {
                    leer_klines(descargar::primer_miembro(*z), filas);
                } catch (const std::exception& e) {
                    throw ErrorPasavelas(msj::archivo_binance(url, e.what()));
                }
                return filas;
            }));
        }
        // A failure leaves once the pool has dropped the months not started and waited for the rest.
        for (auto& f : futuros) por_mes.push_back(f.get());
    }
    Filas filas;
    // Months are joined in the order asked for, whatever order they finished in; the stable sort
    // relies on this to keep the later row of one second last.
    for (auto& m : por_mes) filas.insert(filas.end(), m.begin(), m.end());
    if (filas.empty()) return std::nullopt;
    // Of rows with one second the later one stands.
    std::stable_sort(filas.begin(), filas.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    SerieBinance s;
    for (std::size_t i = 0; i < filas.size(); ++i) {
        if (i + 1 < filas.size() && filas[i + 1].first == filas[i].first) continue;
        s.t.push_back(filas[i].first);
        s.cierre.push_back(filas[i].second);
    }
    return s;
}

void ordenar(std::vector<Candidato>& c) {
    std::stable_sort(c.begin(), c.end(), [](const Candidato& a, const Candidato& b) {
        if (a.correlacion != b.correlacion) return a.correlacion > b.correlacion;
        if (a.desfase != b.desfase) return a.desfase > b.desfase;
        return rango_regla(a.regla) < rango_regla(b.regla);
    });
}

std::optional<ResultadoReferencia> comparar(std::span<const I64> t_srv, std::span<const double> cierres,
                                            const SerieBinance& b) {
    if (b.t.size() < MIN_HORAS_BINANCE) return std::nullopt;
    // Binance returns over one hour only: a move across the months between two archives is no
    // hourly move, and a few of them would swamp the correlation of the right clock.
    const std::size_t nb = b.t.size();
    std::vector<double> rb(nb, std::nan(""));
    for (std::size_t i = 1; i < nb; ++i)
        if (b.t[i] - b.t[i - 1] == 3600) rb[i] = std::log(b.cierre[i]) - std::log(b.cierre[i - 1]);

    std::vector<I64> ts;
    std::vector<double> lc;
    // Server times aren't UTC yet, so the cut leaves a week of margin before the first Binance
    // hour.
    const I64 desde = b.t.front() - SEMANA;
    for (std::size_t i = 0; i < t_srv.size() && i < cierres.size(); ++i)
        if (t_srv[i] >= desde) {
            ts.push_back(t_srv[i]);
            // A close of zero or below gives minus infinity or NaN here, and the isfinite test in
            // the merge drops its returns.
            lc.push_back(std::log(cierres[i]));
        }
    const std::size_t n = ts.size();
    std::vector<Candidato> candidatos;
    if (n == 0) return std::nullopt;
    const auto [lo, hi] = std::minmax_element(ts.begin(), ts.end());
    // UTC is server time minus the offset, so the largest offset, with one hour more, gives the
    // earliest second, and the smallest offset the latest. The sections of each rule are asked for
    // over that span.
    const I64 ini = *lo - I64{W_MAX + 1} * 3600, fin = *hi - I64{W_MIN} * 3600;

    std::vector<I64> utc;
    std::vector<std::uint32_t> orden(n);
    std::vector<std::uint8_t> queda(n);
    std::vector<double> rs(n), x, y;
    for (std::string_view regla : REGLAS) {
        const Tramos tr = tramos_regla(regla, ini, fin);
        for (int w = W_MIN; w <= W_MAX; ++w) {
            a_utc(ts, w, tr, utc);
            // Bars by UTC second, file order within one second: the first of each second stays.
            std::iota(orden.begin(), orden.end(), 0u);
            if (!std::is_sorted(utc.begin(), utc.end()))
                std::stable_sort(orden.begin(), orden.end(), [&](std::uint32_t a, std::uint32_t c) { return utc[a] < utc[c]; });
            // orden lists bars by time, while queda is indexed by place in the file; comparing
            // neighbours in orden is enough to find bars on the same second.
            for (std::size_t k = 0; k < n; ++k) queda[orden[k]] = k == 0 || utc[orden[k]] != utc[orden[k - 1]];
            // Returns between consecutive bars that stay, in file order.
            std::size_t previo = n;
            for (std::size_t i = 0; i < n; ++i) {
                if (!queda[i]) continue;
                // The first bar kept has no predecessor, so its return is NaN. Dropped bars may
                // hold a value from an earlier clock, which isn't read because the merge skips
                // them too.
                rs[i] = previo == n ? std::nan("") : lc[i] - lc[previo];
                previo = i;
            }
            // Sorted merge with the Binance hours.
            x.clear(), y.clear();
            std::size_t j = 0;
            // j doesn't go back, because both lists rise in time; this needs b.t in ascending
            // order, as _binance leaves it.
            for (std::size_t k = 0; k < n && j < nb; ++k) {
                const std::uint32_t i = orden[k];
                if (!queda[i]) continue;
                while (j < nb && b.t[j] < utc[i]) ++j;
                if (j == nb || b.t[j] != utc[i]) continue;
                const double a = rs[i], c = rb[j];
                // Zero returns are left out along with missing ones, so hours without movement
                // count neither towards the minimum nor in the correlation.
                if (!std::isfinite(a) || !std::isfinite(c) || a == 0 || c == 0) continue;
                x.push_back(a), y.push_back(c);
            }
            if (x.size() <= MIN_HORAS_UNIDAS) continue;
            const double r = pearson(x, y);
            // NaN must not reach ordenar, where it would break the consistent order that sorting
            // needs.
            if (std::isfinite(r)) candidatos.push_back({r, w, std::string(regla)});
        }
    }
    // The margin needs a second candidate. Correlations of 0.9124 and 0.6551 give a result of
    // 0.912 with a margin of 0.257.
    if (candidatos.size() < 2) return std::nullopt;
    ordenar(candidatos);
    const auto& a = candidatos[0];
    return ResultadoReferencia{a.desfase, a.regla, comun::redondear(a.correlacion, 3),
                               comun::redondear(a.correlacion - candidatos[1].correlacion, 3)};
}

std::optional<ResultadoReferencia> detectar_referencia(std::span<const I64> t_srv, std::span<const double> cierres,
                                                       const std::string& par) {
    if (t_srv.empty()) throw ErrorPasavelas(std::string(msj::SIN_TIEMPOS));
    const I64 fin = *std::max_element(t_srv.begin(), t_srv.end());
    // Months are counted back from the latest bar and not from today's date, so old bars are
    // compared with archives of their own period.
    const auto serie = _binance(par, meses_cambio(fin));
    if (!serie) return std::nullopt;
    return comparar(t_srv, cierres, *serie);
}

}  // namespace pasavelas
