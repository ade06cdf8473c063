/*
 * Runs the two sides of a parity case on the same candles and reports the earliest bar where they
 * part, and builds the candles, calendar fields and server times those cases need. A comparison
 * calls both functions of the case, checks their shapes, then walks each output bar by bar under
 * one tolerance. The reference candles carry no usable time of their own here, so their hours are
 * assigned while reading, with the New York calendar deciding which hours to skip.
 */
#include "paridad/tests/arnes.hpp"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "import/reloj.hpp"

namespace paridad {

namespace {

// Seventeen significant digits tell any two different doubles apart, so a gap near the tolerance
// stays visible in the message.
std::string numero(double x) {
    if (std::isnan(x)) return "sin valor";
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", x);
    return b;
}

}  // namespace

// NaN equals nothing, itself included, so missing values are settled before the subtraction.
// Around 1000000 the relative limit is 0.001, so a gap of 0.0005 matches; for 0 against 1e-13 the
// relative limit is far too small and the absolute one accepts it.
bool iguales(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    const double d = std::fabs(a - b);
    return d <= 1e-12 || d <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// A mismatch in the number of outputs or in their length is reported at bar 0, not -1, so callers
// still see it as a difference.
Diferencia comparar(const Caso& c) {
    const Series a = c.biblioteca(), b = c.gemela();
    if (a.size() != b.size())
        return {0, c.nombre + ": " + std::to_string(a.size()) + " salidas frente a " + std::to_string(b.size())};
    Diferencia primera;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].size() != b[k].size())
            return {0, c.nombre + ": salida " + std::to_string(k) + " de " + std::to_string(a[k].size()) +
                           " valores frente a " + std::to_string(b[k].size())};
        for (std::size_t i = 0; i < a[k].size(); ++i) {
            if (iguales(a[k][i], b[k][i])) continue;
            // Each output stops at its own first mismatch, and the lowest bar among outputs wins;
            // on a tie the earlier output is kept.
            if (primera.vela < 0 || static_cast<long>(i) < primera.vela)
                primera = {static_cast<long>(i), c.nombre + ": salida " + std::to_string(k) + ", primera diferencia en la vela " +
                                                     std::to_string(i) + ": biblioteca " + numero(a[k][i]) +
                                                     ", gemela " + numero(b[k][i])};
            break;
        }
    }
    return primera;
}

CamposNY campos_ny(const std::vector<std::int64_t>& ts_ns) {
    using namespace std::chrono;
    static const date::time_zone* zona = date::locate_zone("America/New_York");
    CamposNY r;
    for (const std::int64_t t : ts_ns) {
        const auto s = floor<seconds>(sys_time<nanoseconds>(nanoseconds(t)));
        // The offset is asked for each instant, so bars on both sides of a daylight saving change
        // get their own local hour.
        const std::int64_t local = (s + zona->get_info(s).offset).time_since_epoch().count();
        // Division rounds toward zero, so negative times need this form to reach the day before:
        // local -1 gives day -1 and minute 1439.
        const std::int64_t dia = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
        const date::sys_days d{date::days(dia)};
        r.dia.push_back(static_cast<int>(dia));
        r.minuto.push_back(static_cast<int>((local - dia * 86400) / 60));
        // ISO numbers Monday 1 to Sunday 7; less one, Saturday is 5 and Sunday 6, which
        // velas_referencia relies on.
        r.dia_semana.push_back(static_cast<int>(date::weekday(d).iso_encoding()) - 1);
        r.mes.push_back(static_cast<int>(static_cast<unsigned>(date::year_month_day(d).month())));
    }
    return r;
}

std::int64_t paso_base(const std::vector<std::int64_t>& ts_ns) {
    if (ts_ns.size() <= 2) return 0;
    std::vector<std::int64_t> d(ts_ns.size() - 1);
    for (std::size_t i = 0; i + 1 < ts_ns.size(); ++i) d[i] = ts_ns[i + 1] - ts_ns[i];
    const std::size_t m = d.size() / 2;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(m), d.end());
    if (d.size() % 2) return d[m];
    // With an even count the lower middle gap is the largest of those nth_element left before m.
    // Gaps of 3600, 3600, 7200 and 7200 give 3600 + 3600 / 2 = 5400.
    const std::int64_t bajo = *std::max_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(m));
    return bajo + (d[m] - bajo) / 2;
}

std::vector<double> a_servidor(const std::vector<std::int64_t>& ts_ns, int w, std::string_view regla) {
    std::vector<std::int64_t> utc(ts_ns.size());
    for (std::size_t i = 0; i < ts_ns.size(); ++i) utc[i] = ts_ns[i] / 1000000000;
    const std::vector<int> verano = pasavelas::_verano(utc, regla);
    std::vector<double> r(utc.size());
    for (std::size_t i = 0; i < utc.size(); ++i)
        r[i] = static_cast<double>(utc[i] + (std::int64_t{w} + verano[i]) * 3600);
    return r;
}

motor::Velas velas_referencia() {
    // The reference folder of the ta tests, found as they find it.
    const auto e = comun::entorno("ORVANTA_TA_REFERENCE");
    const std::string carpeta = e && !e->empty() ? *e : std::string(ORVANTA_FUENTES) + "/ta/tests/referencia";
    std::ifstream f(carpeta + "/candles.csv");
    if (!f) throw comun::ErrorArchivo("no están las velas de referencia en " + carpeta);
    motor::Velas v;
    std::string linea;
    // Drops the header row, which holds no candle.
    std::getline(f, linea);
    std::int64_t t = 1709251200;  // 2024-03-01 00:00 UTC
    while (std::getline(f, linea)) {
        if (linea.empty()) continue;
        std::stringstream s(linea);
        double x[5];
        char coma;
        s >> x[0] >> coma >> x[1] >> coma >> x[2] >> coma >> x[3] >> coma >> x[4];
        // Moves t on until it falls outside the closed hours. After the bar of Saturday 04:00 UTC
        // (Friday 23:00 in New York) the next one lands on Sunday 22:00 UTC, or 21:00 once
        // daylight saving has begun.
        for (;; t += 3600) {
            const CamposNY ny = campos_ny({t * 1000000000LL});
            if (!(ny.dia_semana[0] == 5 || (ny.dia_semana[0] == 6 && ny.minuto[0] < 17 * 60))) break;
        }
        v.t_ns.push_back(t * 1000000000LL);
        v.open.push_back(x[0]);
        v.high.push_back(x[1]);
        v.low.push_back(x[2]);
        v.close.push_back(x[3]);
        v.volume.push_back(x[4]);
        t += 3600;
    }
    return v;
}

// A volumen that is not empty must hold at least one value per instant, since it is indexed
// without a check.
motor::Velas velas_en(const std::vector<std::int64_t>& segundos, const std::vector<double>& volumen) {
    motor::Velas v;
    for (std::size_t i = 0; i < segundos.size(); ++i) {
        const double x = 100.0 + static_cast<double>(i);
        v.t_ns.push_back(segundos[i] * 1000000000LL);
        v.open.push_back(x);
        v.high.push_back(x + 1);
        v.low.push_back(x - 1);
        v.close.push_back(x + 0.5);
        v.volume.push_back(volumen.empty() ? 1.0 : volumen[i]);
    }
    return v;
}

}  // namespace paridad
