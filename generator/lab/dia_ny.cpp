/*
 * Turns bar times into the New York midnight that opens their day, and those midnights into the
 * index of each day's last bar. The two cached getters share one lock on the data object, and
 * fin_sesion builds on dias_ny. Each slot is filled once here, so later calls return the same
 * vector.
 */
#include "generator/lab/dia_ny.hpp"

#include <date/tz.h>

#include <chrono>
#include <limits>
#include <mutex>

#include "generator/lab/caches.hpp"

namespace generador {

namespace {

const date::time_zone* nueva_york() {
    static const date::time_zone* zona = date::locate_zone("America/New_York");
    return zona;
}

std::int64_t ns_de(date::sys_seconds t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::vector<std::int64_t> calcular_dias_ny(std::span<const std::int64_t> ts_ns) {
    using namespace std::chrono;
    const auto* zona = nueva_york();
    std::vector<std::int64_t> r(ts_ns.size());
    // Bars come in time order: the zone is consulted once per day, not once per bar.
    std::int64_t inicio = std::numeric_limits<std::int64_t>::max();
    // A start above the end is an empty interval, so the first bar looks up its day.
    std::int64_t fin = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < ts_ns.size(); ++i) {
        const std::int64_t t = ts_ns[i];
        if (t < inicio || t >= fin) {
            const auto instante = floor<seconds>(sys_time<nanoseconds>(nanoseconds(t)));
            const auto fecha = floor<date::days>(zona->to_local(instante));
            inicio = ns_de(zona->to_sys(date::local_days(fecha), date::choose::earliest));
            // The next local midnight, not inicio plus 24 hours: a day with a clock change lasts
            // 23 or 25.
            fin = ns_de(zona->to_sys(date::local_days(fecha + date::days(1)), date::choose::earliest));
        }
        r[i] = inicio;
    }
    return r;
}

std::vector<std::int64_t> calcular_fin_sesion(std::span<const std::int64_t> dias) {
    std::vector<std::int64_t> r(dias.size());
    std::int64_t ultimo = -1;
    for (std::size_t k = dias.size(); k-- > 0;) {
        // Going backwards, a change of day marks a last bar: days A, A, B give 1, 1, 2.
        if (k + 1 == dias.size() || dias[k] != dias[k + 1]) ultimo = static_cast<std::int64_t>(k);
        r[k] = ultimo;
    }
    return r;
}

const std::vector<std::int64_t>& dias_ny(const motor::Datos& D) {
    auto& cc = caches(D);
    {
        std::lock_guard guarda(cc.cerrojo);
        if (cc.dia) return *cc.dia;
    }
    auto dia = std::make_shared<const std::vector<std::int64_t>>(calcular_dias_ny(D.ts));
    std::lock_guard guarda(cc.cerrojo);
    // Another thread may have stored its vector during the unlocked computation; keeping that one
    // leaves references already returned valid.
    if (!cc.dia) cc.dia = std::move(dia);
    return *cc.dia;
}

const std::vector<std::int64_t>& fin_sesion(const motor::Datos& D) {
    auto& cc = caches(D);
    {
        std::lock_guard guarda(cc.cerrojo);
        if (cc.fs) return *cc.fs;
    }
    // dias_ny takes this same lock, so it is called while the lock is free.
    auto fs = std::make_shared<const std::vector<std::int64_t>>(calcular_fin_sesion(dias_ny(D)));
    std::lock_guard guarda(cc.cerrojo);
    if (!cc.fs) cc.fs = std::move(fs);
    return *cc.fs;
}

}  // namespace generador
