/*
 * Gathers a contract's bars by stepping back from the present, one chunk per pass, into a map
 * keyed by time. _historia fixes the bar size, the data asked for and the oldest wanted second;
 * each pass then sends its request through _pedir, dates the bars with tiempo_de and ends the next
 * request at the oldest bar held. The map merges overlapping chunks and yields the rows in
 * ascending time. The pass count, pause and request limit come from the one settings object behind
 * HISTORIA().
 */
#include "broker/historia.hpp"

#include <charconv>
#include <ctime>
#include <map>
#include <thread>

#include "broker/mensajes.hpp"
#include "broker/modulo.hpp"

namespace corredor {

namespace {

using namespace std::chrono;

// The lengths go from longest to shortest because _historia keeps the first one that does not
// throw; a shorter one in front would cost more passes.
struct Tamano {
    std::string_view barra;
    std::array<std::string_view, 3> trozos;
};
constexpr Tamano HORA{"1 hour", {"1 Y", "6 M", "1 M"}};
constexpr Tamano DIA{"1 day", {"10 Y", "5 Y", "1 Y"}};

std::int64_t leer_entero(std::string_view s, bool& ok) {
    std::int64_t n = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    ok = !s.empty() && ec == std::errc() && p == s.data() + s.size();
    return n;
}

// 00:00 UTC of a "yyyymmdd" date, or the Unix seconds of an intraday bar.
std::int64_t tiempo_de(const BarData& b, bool diaria) {
    bool ok = false;
    if (diaria) {
        const std::string_view d = std::string_view(b.date).substr(0, 8);
        const std::int64_t n = leer_entero(d, ok);
        if (ok && d.size() == 8) {
            // 20240315 splits into 2024, 3 and 15; f.ok() then turns away dates such as month 13
            // or 30 February.
            const year_month_day f{year(static_cast<int>(n / 10000)), month(static_cast<unsigned>(n / 100 % 100)),
                                   day(static_cast<unsigned>(n % 100))};
            if (f.ok()) return sys_days(f).time_since_epoch().count() * 86400;
        }
    } else {
        const std::int64_t t = leer_entero(b.date, ok);
        if (ok) return t;
    }
    throw ErrorCorredor(mensajes::fecha_no_valida(b.date));
}

std::string utc(std::int64_t t, const char* formato) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char b[32];
    const std::size_t n = std::strftime(b, sizeof b, formato, &tm);
    return std::string(b, n);
}

}  // namespace

std::string_view precio_de(std::string_view tipo) {
    for (const auto& [k, v] : PRECIO)
        if (k == tipo) return v;
    return "TRADES";
}

AjustesHistoria& HISTORIA() {
    static AjustesHistoria a;
    return a;
}

// Works from the right so the positions still to come stay valid: 1234567 gets a dot at 4, then at
// 1, giving 1.234.567. Stopping at i > 0 keeps 123 free of a leading dot, and the sign goes back
// on last.
std::string con_puntos(std::int64_t n) {
    std::string s = std::to_string(n < 0 ? -n : n);
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ".");
    return n < 0 ? "-" + s : s;
}

std::vector<BarData> _pedir(Cliente& ib, const Contract& c, const std::string& fin, std::string_view trozo,
                            std::string_view barra, std::string_view precio) {
    PeticionHistoria p;
    p.endDateTime = fin;
    p.durationStr = std::string(trozo);
    p.barSizeSetting = std::string(barra);
    p.whatToShow = std::string(precio);
    p.useRTH = false;
    // With 2, intraday bars come dated in Unix seconds, the form tiempo_de expects; daily bars
    // still come as yyyymmdd.
    p.formatDate = 2;
    return ib.reqHistoricalData(c, p, HISTORIA().limite_peticion);
}

std::vector<FilaHistoria> _historia(Cliente& ib, const Contract& c, std::string_view tipo, std::string_view velas,
                                    double anos, const std::function<void(const std::string&)>& aviso) {
    const bool diaria = velas != "1h";
    const Tamano& tam = diaria ? DIA : HORA;
    const std::string_view precio = precio_de(tipo);
    const auto dias = static_cast<std::int64_t>(365.0 * anos);
    const std::int64_t limite = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() - dias * 86400;

    std::map<std::int64_t, FilaHistoria> filas;
    std::string fin;
    const AjustesHistoria ajustes = HISTORIA();
    for (int pasada = 0; pasada < ajustes.pasadas; ++pasada) {
        std::vector<BarData> barras;
        for (const auto trozo : tam.trozos) {
            try {
                barras = _pedir(ib, c, fin, trozo, tam.barra, precio);
                // An answer without bars also ends this loop; only a throw moves on to a shorter
                // length.
                break;
            } catch (const std::exception&) {
                // A slow or refused length: the next, shorter one.
            }
        }
        if (barras.empty()) break;
        const std::size_t antes = filas.size();
        for (const BarData& b : barras) {
            const std::int64_t t = tiempo_de(b, diaria);
            if (!(b.open > 0) || !(b.close > 0)) continue;
            // Assigning by time lets a bar repeated by overlapping chunks replace the earlier copy
            // instead of adding a row.
            filas[t] = FilaHistoria{t, b.open, b.high, b.low, b.close, b.volume > 0 ? b.volume : 0.0};
        }
        const bool hay = !filas.empty();
        const std::int64_t primero = hay ? filas.begin()->first : 0;
        aviso(con_puntos(static_cast<std::int64_t>(filas.size())) + " velas · desde " +
              (hay ? utc(primero, "%Y-%m-%d") : std::string("—")));
        // A pass that added no new time would make the next request end at the same point, so the
        // read stops; this also covers an empty map, where primero is 0. CONTFUT gets a single
        // pass.
        if (filas.size() == antes || tipo == "CONTFUT" || primero <= limite) break;
        fin = utc(primero, "%Y%m%d-%H:%M:%S");
        if (pasada + 1 < ajustes.pasadas) std::this_thread::sleep_for(ajustes.pausa);
    }
    std::vector<FilaHistoria> r;
    r.reserve(filas.size());
    // The last chunk can reach further back than limite; lower_bound leaves those bars out and
    // keeps one exactly at the limit.
    for (auto it = filas.lower_bound(limite); it != filas.end(); ++it) r.push_back(it->second);
    return r;
}

}  // namespace corredor
