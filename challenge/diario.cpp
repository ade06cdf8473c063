/*
 * Adds up trade results by UTC exit date, fills the weekdays of the range with zeros, and writes
 * dates as text, with one shared rule for which day a time belongs to.
 */
#include "challenge/diario.hpp"

#include <chrono>
#include <cstdio>
#include <map>

namespace fondeo {

namespace {

// Days since 1970-01-01 of the UTC date of a time (rounding toward the past).
std::int64_t dia_de(std::int64_t t_ns) {
    // Division truncates toward zero, so -1 ns gives 0 with a negative remainder and is moved to
    // day -1.
    std::int64_t d = t_ns / DIA_NS;
    if (t_ns % DIA_NS < 0) --d;
    return d;
}

// 1970-01-01 was a Thursday; Monday is 0.
bool laborable(std::int64_t dia) {
    // The second + 7 keeps days before 1970 in range: day -4 gives 6, a Sunday.
    std::int64_t semana = ((dia + 3) % 7 + 7) % 7;
    return semana < 5;
}

}  // namespace

std::optional<SerieDiaria> diario(std::span<const Operacion> ops, std::int64_t desde_ns, std::int64_t hasta_ns) {
    if (ops.empty()) return std::nullopt;
    std::map<std::int64_t, double> sumas;
    for (const auto& op : ops) sumas[dia_de(op.salida_ns)] += op.neto;
    // try_emplace leaves days that already have a sum untouched.
    for (std::int64_t d = dia_de(desde_ns), fin = dia_de(hasta_ns); d <= fin; ++d)
        if (laborable(d)) sumas.try_emplace(d, 0.0);
    SerieDiaria s;
    s.dias_ns.reserve(sumas.size());
    s.valores.reserve(sumas.size());
    for (const auto& [dia, valor] : sumas) {
        s.dias_ns.push_back(dia * DIA_NS);
        s.valores.push_back(valor);
    }
    return s;
}

std::string fecha_texto(std::int64_t t_ns) {
    using namespace std::chrono;
    year_month_day f{sys_days{days{dia_de(t_ns)}}};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                  static_cast<unsigned>(f.day()));
    return buf;
}

}  // namespace fondeo
