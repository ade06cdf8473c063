/*
 * Parses candle text into parallel columns and groups those columns into coarser bars.
 * `leer_velas` loads a file into memory and hands it to `leer_velas_texto`, which moves one
 * pointer through the text; each field reader returns the position of the field's terminator, or
 * null to reject the line. The rows are then sorted and made unique by time, and `remuestrear`
 * relies on that order. The time, price and volume vectors share one row index, so a step that
 * moves or drops rows must do so in all of them. `Mercados` holds finished tables by key.
 */
#include "engine/velas.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>

#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"

namespace motor {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t NS = 1'000'000'000;

// '\r' ends a field too, so CRLF files need no separate pass.
bool fin_de_campo(char ch) { return ch == ',' || ch == '\n' || ch == '\r'; }

const char* hasta_fin_de_campo(const char* p, const char* fin) {
    while (p < fin && !fin_de_campo(*p)) ++p;
    return p;
}

// Texts a CSV reader takes as a missing value.
bool es_ausente(std::string_view s) {
    // The match is exact, case included, so blanks must be trimmed before the call.
    static constexpr std::string_view AUSENTES[] = {
        "NA", "N/A", "n/a", "NaN", "nan", "-NaN", "-nan", "NULL", "null", "None",
        "#N/A", "#NA", "<NA>", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN", "#N/A N/A"};
    for (auto a : AUSENTES)
        if (s == a) return true;
    return false;
}

std::string_view recortar(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A field that the fast path could not take whole: blanks, a leading '+', missing-value words.
bool numero_lento(std::string_view s, double& x) {
    s = recortar(s);
    if (s.empty() || es_ausente(s)) {
        x = NaN;
        return true;
    }
    // `from_chars` does not accept a leading '+', so one is dropped by hand. A second sign is
    // refused: "+1.5" gives 1.5, while "++1" and "+-1" fail.
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '+' || s.front() == '-') return false;
    }
    auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    // The number must fill the whole field: "1.5x" stops early and fails, and so does a value out
    // of range for a double.
    return ec == std::errc() && fin == s.data() + s.size();
}

// Stops at 1e22, the largest power of ten that a double holds exactly.
constexpr double POTENCIAS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain decimals ([-]digits[.digits]) of at most 2^53 in their digits: the digits and the power
// of ten are both exact doubles, so one division rounds correctly, as from_chars does.
const char* decimal_simple(const char* p, const char* fin, double& x) {
    // A null result means only that this path does not apply, not that the field is bad; `x` is
    // left untouched then and the caller tries the next parser.
    const char* q = p;
    const bool negativo = q < fin && *q == '-';
    q += negativo;
    std::uint64_t m = 0;
    int cifras = 0, decimales = 0;
    // After the cast to unsigned, characters below '0' become huge, so one comparison tests both
    // ends of the digit range. `m` may wrap on a long run of digits; the limit of 17 digits below
    // discards that result.
    for (; q < fin && static_cast<unsigned>(*q - '0') < 10; ++q, ++cifras) m = m * 10 + static_cast<unsigned>(*q - '0');
    if (q < fin && *q == '.')
        for (++q; q < fin && static_cast<unsigned>(*q - '0') < 10; ++q, ++cifras, ++decimales)
            m = m * 10 + static_cast<unsigned>(*q - '0');
    // "1.75" gives m = 175 and two decimals, so 175 / 100. Leading zeros count as digits too,
    // which can only send a field to the slower path.
    if (cifras == 0 || cifras > 17 || decimales > 22 || m > (std::uint64_t{1} << 53)) return nullptr;
    if (q < fin && !fin_de_campo(*q)) return nullptr;
    const double v = static_cast<double>(m) / POTENCIAS[decimales];
    x = negativo ? -v : v;
    return q;
}

// Reads one number field starting at p; returns the position of its terminator or nullptr.
const char* leer_numero(const char* p, const char* fin, double& x) {
    // Three attempts, cheapest first: plain decimals, then `from_chars` for exponents and long
    // numbers, then the field cut out whole for blanks, '+' and missing-value words. Only when the
    // last one fails is the line rejected.
    if (const char* q = decimal_simple(p, fin, x)) return q;
    auto [q, ec] = std::from_chars(p, fin, x);
    if (ec == std::errc() && (q == fin || fin_de_campo(*q))) return q;
    q = hasta_fin_de_campo(p, fin);
    return numero_lento(std::string_view(p, q - p), x) ? q : nullptr;
}

// Seconds since the epoch (whole or decimal) as nanoseconds.
const char* leer_tiempo(const char* p, const char* fin, std::int64_t& t_ns) {
    std::int64_t s = 0;
    auto [q, ec] = std::from_chars(p, fin, s);
    // The limit is 9223372035 seconds, one below the whole seconds that fit, so that adding a
    // fraction to s * NS cannot overflow.
    constexpr std::int64_t TOPE = std::numeric_limits<std::int64_t>::max() / NS - 1;
    if (ec == std::errc() && s > -TOPE && s < TOPE) {
        if (q == fin || fin_de_campo(*q)) {
            t_ns = s * NS;
            return q;
        }
        if (*q == '.') {
            // Exact decimal digits; past nanoseconds they are cut.
            const char* d = q + 1;
            // `escala` is the weight of the current digit in nanoseconds. For "10.25" the 2 adds
            // 200,000,000 and the 5 adds 50,000,000.
            std::int64_t frac = 0, escala = NS;
            while (d < fin && *d >= '0' && *d <= '9') {
                // Once the weight is 1, further digits are still stepped over, so that the
                // terminator check sees the end of the field.
                if (escala > 1) {
                    escala /= 10;
                    frac += (*d - '0') * escala;
                }
                ++d;
            }
            if (d == fin || fin_de_campo(*d)) {
                // The sign comes from the text because "-0.5" parses as s = 0, which has lost it;
                // the result is -500,000,000.
                bool negativo = *p == '-';
                t_ns = s * NS + (negativo ? -frac : frac);
                return d;
            }
        }
    }
    // Times with an exponent, blanks or a '+' come here, along with those beyond the limit. This
    // path goes through a double, so a present-day time is not exact to the nanosecond.
    double x = 0;
    q = hasta_fin_de_campo(p, fin);
    // `numero_lento` accepts an empty or missing field as NaN; a row cannot do without its time,
    // so the finite check refuses it.
    if (!numero_lento(std::string_view(p, q - p), x) || !std::isfinite(x)) return nullptr;
    double ns = std::round(x * 1e9);
    // Tested before the cast, since converting an out-of-range double to an integer is undefined.
    if (!(std::fabs(ns) < 9.2e18)) return nullptr;
    t_ns = static_cast<std::int64_t>(ns);
    return q;
}

// Minute files fill hundreds of megabytes at once; large pages spare most page faults.
template <class T>
void paginas_grandes(std::vector<T>& v) {
    // Uses the capacity, not the size: the columns are reserved but still empty when this is
    // called.
    comun::paginas_grandes(v.data(), v.capacity() * sizeof(T));
}

template <class T>
void reordenar(std::vector<T>& v, const std::vector<std::size_t>& orden) {
    if (v.empty()) return;
    std::vector<T> nuevo(orden.size());
    // `orden[i]` is the old row that moves to position i.
    for (std::size_t i = 0; i < orden.size(); ++i) nuevo[i] = v[orden[i]];
    v.swap(nuevo);
}

// Sorts by time (stable) and keeps the first row of each time.
void ordenar_y_unificar(Velas& d) {
    // A reference to the member, so it still names the time column after `reordenar` swaps in new
    // storage.
    auto& t = d.t_ns;
    if (!std::is_sorted(t.begin(), t.end())) {
        std::vector<std::size_t> orden(t.size());
        std::iota(orden.begin(), orden.end(), std::size_t{0});
        // Sorts row numbers, not rows, so one order serves all the columns. It must be stable:
        // rows of equal time stay in text order, which makes the first line the one that is kept.
        std::stable_sort(orden.begin(), orden.end(), [&t](std::size_t a, std::size_t b) { return t[a] < t[b]; });
        reordenar(d.t_ns, orden);
        reordenar(d.open, orden);
        reordenar(d.high, orden);
        reordenar(d.low, orden);
        reordenar(d.close, orden);
        reordenar(d.volume, orden);
    }
    if (std::adjacent_find(t.begin(), t.end()) == t.end()) return;
    std::size_t k = 0;
    // Compacts in place. `k` never passes `i`, so no unread row is overwritten. Times 100, 100,
    // 200 end with k = 2.
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (k > 0 && t[i] == t[k - 1]) continue;
        t[k] = t[i];
        d.open[k] = d.open[i];
        d.high[k] = d.high[i];
        d.low[k] = d.low[i];
        d.close[k] = d.close[i];
        d.volume[k] = d.volume[i];
        ++k;
    }
    for (auto* v : {&d.open, &d.high, &d.low, &d.close, &d.volume}) v->resize(k);
    t.resize(k);
}

}  // namespace

std::optional<Velas> leer_velas_texto(std::string_view texto, FalloVelas* fallo) {
    Velas d;
    const char* p = texto.data();
    const char* fin = p + texto.size();
    // Only a failure pays for counting lines.
    auto fallar = [&](const char* inicio_linea) -> std::optional<Velas> {
        if (!fallo) return std::nullopt;
        const auto antes = static_cast<std::size_t>(inicio_linea - texto.data());
        // `min` turns "not found" into the end of the text, for a last line without a line end.
        const std::size_t fin_linea = std::min(texto.find_first_of("\r\n", antes), texto.size());
        *fallo = FalloVelas{.linea = 1 + static_cast<std::size_t>(std::count(texto.data(), inicio_linea, '\n')),
                            .texto = std::string(texto.substr(antes, fin_linea - antes))};
        return std::nullopt;
    };
    // Newlines plus one is an upper bound on the rows, so the columns never reallocate while
    // parsing.
    std::size_t lineas = 1;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', fin - q))); ++q) ++lineas;
    d.t_ns.reserve(lineas);
    paginas_grandes(d.t_ns);
    for (auto* v : {&d.open, &d.high, &d.low, &d.close, &d.volume}) {
        v->reserve(lineas);
        paginas_grandes(*v);
    }

    while (p < fin) {
        if (*p == '\n' || *p == '\r') {  // blank line
            ++p;
            continue;
        }
        // Kept because `p` becomes null when a field fails, and the failure report needs the start
        // of the line.
        const char* linea = p;
        std::int64_t t = 0;
        p = leer_tiempo(p, fin, t);
        if (!p) return fallar(linea);
        // Fields that the line does not give stay NaN: without a sixth field, `campos[4]` marks
        // the missing volume.
        double campos[5] = {NaN, NaN, NaN, NaN, NaN};
        for (int k = 0; k < 5 && p < fin && *p == ','; ++k) {
            p = leer_numero(p + 1, fin, campos[k]);
            if (!p) return fallar(linea);
        }
        if (p < fin && *p == ',') return fallar(linea);  // more than six fields
        if (p < fin && *p == '\r') ++p;
        if (p < fin) {
            // Only '\n' may follow the last field and its optional '\r'. A lone '\r' between two
            // rows therefore fails the line.
            if (*p != '\n') return fallar(linea);
            ++p;
        }
        d.t_ns.push_back(t);
        d.open.push_back(campos[0]);
        d.high.push_back(campos[1]);
        d.low.push_back(campos[2]);
        d.close.push_back(campos[3]);
        d.volume.push_back(campos[4]);
    }
    if (d.t_ns.empty()) {
        if (fallo) *fallo = FalloVelas{};
        return std::nullopt;
    }
    ordenar_y_unificar(d);
    return d;
}

std::optional<Velas> leer_velas(const std::filesystem::path& ruta, FalloVelas* fallo) {
    auto ilegible = [fallo]() -> std::optional<Velas> {
        if (fallo) *fallo = FalloVelas{.ilegible = true, .linea = 0, .texto = {}};
        return std::nullopt;
    };
    std::FILE* f = std::fopen(ruta.c_str(), "rb");
    if (!f) return ilegible();
    // One whole-file buffer, not zero-filled first: the parse reads every byte once.
    std::error_code ec;
    // An unknown size is not an error: the buffer is then one byte long and the rest arrives
    // through `extra`.
    std::size_t capacidad = std::filesystem::file_size(ruta, ec);
    if (ec) capacidad = 0;
    capacidad += 1;  // room to see the end of a file that grew meanwhile
    auto buffer = std::make_unique_for_overwrite<char[]>(capacidad);
    comun::paginas_grandes(buffer.get(), capacidad);
    std::size_t largo = 0;
    std::string extra;
    for (std::size_t m; (m = std::fread(buffer.get() + largo, 1, capacidad - largo, f)) > 0;) {
        largo += m;
        if (largo == capacidad) break;
    }
    // A full buffer means that the file may go on, so the rest is read in pieces. With the spare
    // byte, a file of the expected size never fills it.
    if (largo == capacidad) {
        char trozo[65536];
        for (std::size_t m; (m = std::fread(trozo, 1, sizeof trozo, f)) > 0;) extra.append(trozo, m);
    }
    // Must be asked before `fclose`, which ends the stream. After a read error the partial content
    // is dropped, not parsed.
    const bool error = std::ferror(f);
    std::fclose(f);
    if (error) return ilegible();
    // The view is only needed during the call: the table holds numbers and the failure holds its
    // own string, so nothing refers to the buffer afterwards.
    if (extra.empty()) return leer_velas_texto(std::string_view(buffer.get(), largo), fallo);
    extra.insert(0, buffer.get(), largo);
    return leer_velas_texto(extra, fallo);
}

std::string texto_clave(const Clave& k) { return k.clase + ":" + k.simbolo; }

// The reference points into `entradas_`, and a later `poner` may move or replace that element.
// Copy the shared pointer to keep the table longer.
const TablaVelas& Mercados::en(const Clave& k) const {
    auto it = indice_.find(k);
    if (it == indice_.end()) throw comun::ErrorClave(texto_clave(k));
    return entradas_[it->second].second;
}

void Mercados::poner(const Clave& k, TablaVelas tabla) {
    // The size before the append is the index of the new entry. Entries are never removed or
    // reordered, so stored indexes stay valid.
    auto [it, nuevo] = indice_.try_emplace(k, entradas_.size());
    if (nuevo)
        entradas_.emplace_back(k, std::move(tabla));
    else
        entradas_[it->second].second = std::move(tabla);
}

// `remuestrear` applies these same reductions in its own code and does not read this list, so a
// change to one needs the same change in the other.
std::vector<std::pair<std::string, std::string>> AGREGA(const Velas& d) {
    std::vector<std::pair<std::string, std::string>> r = {
        {"open", "first"}, {"high", "max"}, {"low", "min"}, {"close", "last"}};
    if (d.tiene_volumen) r.emplace_back("volume", "sum");
    return r;
}

std::int64_t paso_de_regla(std::string_view regla) {
    constexpr std::int64_t MINUTO = 60 * NS;
    auto numero = [&](std::string_view cifras) {
        int n = 0;
        auto [q, ec] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), n);
        // The count must be a positive whole number with nothing around it: "h", "0h" and "1.5h"
        // all throw.
        if (ec != std::errc() || q != cifras.data() + cifras.size() || n <= 0)
            throw ErrorMotor("regla de remuestreo desconocida: '" + std::string(regla) + "'");
        return static_cast<std::int64_t>(n);
    };
    // Suffixes are case-sensitive, so "1D" is a day and "1d" throws. "15min" gives 15 * 60 * 10^9
    // ns.
    if (regla.ends_with("min")) return numero(regla.substr(0, regla.size() - 3)) * MINUTO;
    if (regla.ends_with("h")) return numero(regla.substr(0, regla.size() - 1)) * 60 * MINUTO;
    if (regla.ends_with("D")) return numero(regla.substr(0, regla.size() - 1)) * 1440 * MINUTO;
    throw ErrorMotor("regla de remuestreo desconocida: '" + std::string(regla) + "'");
}

// One pass over rows that must already ascend by time; unsorted rows would split a bin into
// several bars.
Velas remuestrear(const Velas& d, std::int64_t paso_ns) {
    if (paso_ns <= 0) throw ErrorMotor("paso de remuestreo no positivo");
    Velas r;
    r.tiene_volumen = d.tiene_volumen;
    const std::size_t n = d.filas();
    auto inicio_de = [paso_ns](std::int64_t t) {
        // Division truncates towards zero, so negative times need the correction: one second
        // before 1970 with a 4-hour step gives 0, then -1, and the bin starts at -4 h.
        std::int64_t q = t / paso_ns;
        if (t % paso_ns != 0 && t < 0) --q;  // floor, also before 1970
        return q * paso_ns;
    };
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t ini = inicio_de(d.t_ns[i]);
        // Missing values are passed over, as a table facility's reductions do.
        double o = NaN, h = NaN, l = NaN, c = NaN, v = 0.0;
        // The row that set `ini` lies inside its own bin, so this loop consumes at least one row
        // and the outer loop always moves on.
        for (; i < n && d.t_ns[i] < ini + paso_ns; ++i) {
            if (std::isnan(o)) o = d.open[i];
            // Written as a negated comparison because `h` starts as NaN: any comparison with NaN
            // is false, so the first real value is taken.
            if (!std::isnan(d.high[i]) && !(d.high[i] <= h)) h = d.high[i];
            if (!std::isnan(d.low[i]) && !(d.low[i] >= l)) l = d.low[i];
            if (!std::isnan(d.close[i])) c = d.close[i];
            // Missing volumes add nothing; a bin with none at all gets volume 0, not NaN.
            if (d.tiene_volumen && !std::isnan(d.volume[i])) v += d.volume[i];
        }
        // One price without a single value in the bin drops the whole bar.
        if (std::isnan(o) || std::isnan(h) || std::isnan(l) || std::isnan(c)) continue;
        r.t_ns.push_back(ini);
        r.open.push_back(o);
        r.high.push_back(h);
        r.low.push_back(l);
        r.close.push_back(c);
        if (r.tiene_volumen) r.volume.push_back(v);
    }
    return r;
}

}  // namespace motor
