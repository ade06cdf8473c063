/*
 * Reads written dates into wall-clock seconds and turns the wall-clock seconds of a named zone
 * into UTC. leer() tries the layout learned from an earlier text by position and otherwise parses
 * from left to right; both ways end in armar(), which settles day and month, checks the ranges and
 * counts the seconds. a_utc() takes wall-clock seconds and subtracts the zone's offset. Both
 * classes keep what earlier calls taught them in their own members without a lock, so threads that
 * share an object must take turns.
 */
#include "import/fechas.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>

#include "import/csv.hpp"
#include "import/errores.hpp"
#include "import/mensajes.hpp"

namespace importar {

namespace {

// Indexes into Forma's pos and largo and into Valores, nine in all, so a new part needs longer
// arrays in Forma. P1 and P2 are the two date parts as written; armar() settles which is the
// month.
enum Parte { ANIO, P1, P2, HORA, MINUTO, SEGUNDO, FRACCION, DES_H, DES_M, PARTES };

bool cifra(char c) { return static_cast<unsigned>(c - '0') < 10; }

int numero(std::string_view s, std::size_t pos, std::size_t largo) {
    int n = 0;
    for (std::size_t i = pos; i < pos + largo; ++i) n = n * 10 + (s[i] - '0');
    return n;
}

// A cursor over the text that records where each part stood.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    LectorFechas::Forma& forma;

    bool fin() const { return i >= s.size(); }
    char ver() const { return fin() ? '\0' : s[i]; }
    std::size_t cifras() const {
        std::size_t j = i;
        while (j < s.size() && cifra(s[j])) ++j;
        return j - i;
    }
    // Takes `n` digits as part `p`.
    int tomar(Parte p, std::size_t n) {
        // One byte is enough for a position, as leer() refuses texts over 64 characters.
        forma.pos[p] = static_cast<std::uint8_t>(i);
        forma.largo[p] = static_cast<std::uint8_t>(n);
        const int v = numero(s, i, n);
        i += n;
        return v;
    }
    bool literal(char c) {
        if (ver() != c) return false;
        ++i;
        return true;
    }
};

// The values of a date text's parts, in the order the layout gives them.
struct Valores {
    int v[PARTES] = {};
};

std::optional<FechaLeida> armar(const Valores& x, const LectorFechas::Forma& f, bool dia_primero,
                                LectorFechas::Dia& ultimo) {
    int mes = x.v[P1], dia = x.v[P2];
    if (!f.anio_primero) {
        const int a = x.v[P1], b = x.v[P2];
        // With `dia_primero`, "01/31/2024" first gives day 1 and month 31, and the swap below
        // makes it 31 January. "13/14/2024" is not swapped and fails the month test.
        if (dia_primero)
            dia = a, mes = b;
        else
            mes = a, dia = b;
        if (mes > 12 && dia <= 12) std::swap(mes, dia);  // a part above 12 can only be the day
    }
    // It looks at the parts as written: 03/04 is ambiguous, 05/05 reads the same both ways and
    // 31/01 has one reading.
    const bool ambigua = !f.anio_primero && x.v[P1] <= 12 && x.v[P2] <= 12 && x.v[P1] != x.v[P2];
    // Rows of one day follow one another: the calendar is worked out once per day.
    const std::int64_t clave = std::int64_t{x.v[ANIO]} * 10000 + mes * 100 + dia;  // parts of two digits at most
    if (clave != ultimo.clave) {
        const date::year_month_day ymd{date::year{x.v[ANIO]}, date::month{static_cast<unsigned>(mes)},
                                       date::day{static_cast<unsigned>(dia)}};
        ultimo.clave = clave;
        // ok() refuses a zero month or day and days the month does not have, such as 30 February;
        // the day number is worked out only for a real date.
        ultimo.valido = x.v[ANIO] >= 1 && mes <= 12 && dia <= 31 && ymd.ok();
        ultimo.dias = ultimo.valido ? date::sys_days(ymd).time_since_epoch().count() : 0;
    }
    if (!ultimo.valido) return std::nullopt;
    if (x.v[HORA] > 23 || x.v[MINUTO] > 59 || x.v[SEGUNDO] > 59) return std::nullopt;
    FechaLeida r;
    r.ambigua = ambigua;
    r.segundos = ultimo.dias * 86400 + x.v[HORA] * 3600 + x.v[MINUTO] * 60 + x.v[SEGUNDO];
    if (!tiempo_legible(r.segundos)) return std::nullopt;
    int nanos = x.v[FRACCION];
    // The fraction is scaled by its written length: ".5" is one digit, so 5 is multiplied by ten
    // eight times, giving 500000000.
    for (int k = f.largo[FRACCION]; k < 9; ++k) nanos *= 10;
    r.nanos = nanos;
    if (f.con_desfase) {
        if (x.v[DES_H] > 23 || x.v[DES_M] > 59) return std::nullopt;
        r.con_desfase = true;
        // "-05:30" gives -(18000 + 1800) = -19800. `segundos` stays as written; the offset is left
        // to the caller to apply.
        r.desfase = f.signo * (x.v[DES_H] * 3600 + x.v[DES_M] * 60);
    }
    return r;
}

// Time after the date: "15:30[:00[.5]]", or "153000"/"1530" after an eight-digit date.
bool leer_hora(Cursor& c, Valores& x, bool compacta) {
    const std::size_t n = c.cifras();
    // Runs without colons count only after an eight-digit date; other lengths go on to the colon
    // form, so "20240131 9:30" is read as well.
    if (compacta && (n == 4 || n == 6)) {
        x.v[HORA] = c.tomar(HORA, 2);
        x.v[MINUTO] = c.tomar(MINUTO, 2);
        if (n == 6) x.v[SEGUNDO] = c.tomar(SEGUNDO, 2);
        return true;
    }
    if (n < 1 || n > 2) return false;
    x.v[HORA] = c.tomar(HORA, n);
    if (!c.literal(':') || c.cifras() != 2) return false;
    x.v[MINUTO] = c.tomar(MINUTO, 2);
    if (!c.literal(':')) return true;
    if (c.cifras() != 2) return false;
    x.v[SEGUNDO] = c.tomar(SEGUNDO, 2);
    if (c.ver() == '.' || c.ver() == ',') {
        ++c.i;
        const std::size_t f = c.cifras();
        // More than nine digits would be finer than a nanosecond and could overflow the int.
        if (f < 1 || f > 9) return false;
        x.v[FRACCION] = c.tomar(FRACCION, f);
    }
    return true;
}

// Offset after the time: "Z", "UTC", "GMT", "+01:00", "+0100", "+01".
bool leer_desfase(Cursor& c, Valores& x) {
    while (c.ver() == ' ') ++c.i;
    if (c.fin()) return true;
    c.forma.con_desfase = true;
    if (c.literal('Z')) return true;
    const std::string_view resto = c.s.substr(c.i);
    // A signed offset may follow the name: "UTC+01:00" gives 3600 seconds, while "UTC" alone keeps
    // offset 0.
    if (resto.starts_with("UTC") || resto.starts_with("GMT")) {
        c.i += 3;
        if (c.fin()) return true;
    }
    const char signo = c.ver();
    if (signo != '+' && signo != '-') return false;
    ++c.i;
    c.forma.signo = signo == '-' ? -1 : 1;
    const std::size_t n = c.cifras();
    if (n == 4) {
        x.v[DES_H] = c.tomar(DES_H, 2);
        x.v[DES_M] = c.tomar(DES_M, 2);
        return true;
    }
    if (n != 2) return false;
    x.v[DES_H] = c.tomar(DES_H, 2);
    if (!c.literal(':')) return true;
    if (c.cifras() != 2) return false;
    x.v[DES_M] = c.tomar(DES_M, 2);
    return true;
}

bool leer_general(std::string_view s, LectorFechas::Forma& f, Valores& x) {
    Cursor c{s, 0, f};
    const std::size_t n = c.cifras();
    bool compacta = false;
    if (n == 4) {
        x.v[ANIO] = c.tomar(ANIO, 4);
        const char sep = c.ver();
        if (sep != '-' && sep != '.' && sep != '/') return false;
        ++c.i;
        const std::size_t m = c.cifras();
        if (m < 1 || m > 2) return false;
        x.v[P1] = c.tomar(P1, m);
        if (!c.literal(sep)) return false;
        const std::size_t d = c.cifras();
        if (d < 1 || d > 2) return false;
        x.v[P2] = c.tomar(P2, d);
    } else if (n == 8) {
        compacta = true;
        x.v[ANIO] = c.tomar(ANIO, 4);
        x.v[P1] = c.tomar(P1, 2);
        x.v[P2] = c.tomar(P2, 2);
    } else if (n == 1 || n == 2) {
        f.anio_primero = false;
        x.v[P1] = c.tomar(P1, n);
        const char sep = c.ver();
        if (sep != '/' && sep != '.' && sep != '-') return false;
        ++c.i;
        const std::size_t m = c.cifras();
        if (m < 1 || m > 2) return false;
        x.v[P2] = c.tomar(P2, m);
        if (!c.literal(sep) || c.cifras() != 4) return false;
        x.v[ANIO] = c.tomar(ANIO, 4);
    } else {
        return false;
    }
    if (c.fin()) return true;
    if (c.ver() == 'T') {
        ++c.i;
    } else if (c.ver() == ' ') {
        while (c.ver() == ' ') ++c.i;
    } else {
        return false;
    }
    if (!leer_hora(c, x, compacta)) return false;
    return leer_desfase(c, x) && c.fin();
}

std::string mascara(std::string_view s) {
    std::string m(s);
    for (char& ch : m)
        if (cifra(ch)) ch = '0';
    return m;
}

}  // namespace

std::optional<FechaLeida> LectorFechas::leer(std::string_view texto, bool dia_primero) {
    texto = sin_blancos(texto);
    if (texto.empty() || texto.size() > 64) return std::nullopt;
    if (forma_ && texto.size() == forma_->mascara.size()) {
        // The learned layout: its other characters in place, and digits where its parts stand
        // (every digit of the layout belongs to one part).
        const Forma& f = *forma_;
        bool igual = true;
        // The sign and the "Z" of an offset are among these fixed characters, so a text with "-"
        // does not take the "+" learned in `f`; it goes to the general reading.
        for (std::size_t k = 0; k < f.fijos.size() && igual; ++k) igual = texto[f.fijos[k]] == f.mascara[f.fijos[k]];
        Valores x;
        for (int p = 0; p < PARTES && igual; ++p) {
            int n = 0;
            // A part the layout lacks has length 0 and stays 0, which makes a date alone midnight.
            for (std::size_t i = f.pos[p]; i < f.pos[p] + f.largo[p]; ++i) {
                const unsigned d = static_cast<unsigned>(texto[i] - '0');
                igual &= d < 10;
                n = n * 10 + static_cast<int>(d);
            }
            x.v[p] = n;
        }
        if (igual) return armar(x, f, dia_primero, ultimo_);
    }
    Forma f;
    Valores x;
    if (!leer_general(texto, f, x)) return std::nullopt;
    auto r = armar(x, f, dia_primero, ultimo_);
    // Learned once, from the first text that armar() accepts, and kept: texts of another layout
    // are read the general way every time.
    if (r && !forma_) {
        f.mascara = mascara(texto);
        for (std::size_t i = 0; i < f.mascara.size(); ++i)
            if (f.mascara[i] != '0') f.fijos.push_back(static_cast<std::uint8_t>(i));
        forma_ = std::move(f);
    }
    return r;
}

// Checks the shape alone, so "99/99/2024" passes, and ignores what follows the fourth year digit.
// "2024/01/31" fails: two digits are taken and the next character is no separator.
bool parece_dia_primero(std::string_view s) {
    std::size_t i = 0;
    auto cifras = [&](std::size_t minimo, std::size_t maximo) {
        std::size_t n = 0;
        while (i < s.size() && n < maximo && cifra(s[i])) ++i, ++n;
        return n >= minimo;
    };
    auto separador = [&] {
        if (i >= s.size() || (s[i] != '/' && s[i] != '.')) return false;
        ++i;
        return true;
    };
    // Runs of one or two digits: a third digit makes the next separator fail, as the pattern does.
    return cifras(1, 2) && separador() && cifras(1, 2) && separador() && cifras(4, 4);
}

bool es_unix(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && cifra(s[i])) ++i;
    // The minimum of 9 keeps the eight digits of "20240131" out.
    if (i < 9 || i > 13) return false;
    if (i == s.size()) return true;
    if (s[i] != '.' || i + 1 == s.size()) return false;
    for (++i; i < s.size(); ++i)
        if (!cifra(s[i])) return false;
    return true;
}

namespace {

// Names the zone database lists; only these are ever looked up.
bool zona_conocida(const std::string& nombre) {
    static const std::set<std::string, std::less<>> nombres = [] {
        std::set<std::string, std::less<>> r;
        const auto& db = date::get_tzdb();
        for (const auto& z : db.zones) r.insert(std::string(z.name()));
#if !USE_OS_TZDB
        for (const auto& l : db.links) r.insert(std::string(l.name()));
#endif
        return r;
    }();
    return nombres.count(nombre) != 0;
}

}  // namespace

ZonaHoraria::ZonaHoraria(std::string_view nombre) {
    if (nombre == "UTC") return;
    const std::string n(nombre);
    if (n.empty() || n.find("..") != std::string::npos || n.front() == '/' || !zona_conocida(n))
        throw ErrorImportar(mensajes::zona_desconocida(nombre));
    try {
        zona_ = date::locate_zone(n);
    } catch (const std::exception&) {
        throw ErrorImportar(mensajes::zona_desconocida(nombre));
    }
}

std::optional<std::int64_t> ZonaHoraria::a_utc(std::int64_t local) {
    if (!zona_) return local;
    // The starting span, from 1 up to 0, holds no time, so the first call goes to the database.
    if (local >= desde_ && local < hasta_) return local - desfase_;
    using std::chrono::seconds;
    const auto info = zona_->get_info(date::local_seconds(seconds(local)));
    if (info.result != date::local_info::unique) return std::nullopt;
    // Learn the wall-clock span that maps with this offset alone: the interval's own span, cut
    // where the neighbouring intervals' spans overlap or leave a gap.
    const auto& s = info.first;
    const std::int64_t inicio = s.begin.time_since_epoch().count(), fin = s.end.time_since_epoch().count();
    const std::int64_t off = s.offset.count();
    // An interval that reaches 2^40 seconds or more from 1970 is capped at this bound on that
    // side, and no neighbour is looked up there.
    constexpr std::int64_t LEJOS = std::int64_t{1} << 40;
    std::int64_t desde = -LEJOS, hasta = LEJOS;
    if (inicio > -LEJOS) {
        const auto antes = zona_->get_info(s.begin - seconds(1));
        // Where clocks go from +1 h to +2 h at 01:00 UTC, the new offset 7200 is the larger, so
        // the later span begins at 03:00 local and leaves out the skipped hour from 02:00.
        desde = inicio + std::max(off, static_cast<std::int64_t>(antes.offset.count()));
    }
    if (fin < LEJOS) {
        const auto despues = zona_->get_info(s.end);
        // Where they go back from +2 h to +1 h at 01:00 UTC, the smaller 3600 ends the earlier
        // span at 02:00 local, before the hour that is repeated.
        hasta = fin + std::min(off, static_cast<std::int64_t>(despues.offset.count()));
    }
    desde_ = desde, hasta_ = hasta, desfase_ = off;
    return local - off;
}

}  // namespace importar
