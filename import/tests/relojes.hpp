#pragma once
// Test support: calendar instants and server series stamped under a clock.
#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "import/reloj.hpp"

namespace prueba {

// UTC (or server wall-clock) seconds of a calendar date and time.
inline std::int64_t seg(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
    using namespace std::chrono;
    return sys_days(year(y) / month(m) / day(d)).time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + s;
}

// The server stamp of UTC second u on a server running (w, regla).
inline std::int64_t a_servidor(std::int64_t u, int w, const std::string& regla) {
    const std::int64_t uno[] = {u};
    return u + (w + pasavelas::_verano(uno, regla)[0]) * 3600;
}

// A forex week after week: it opens on Sunday at 17:00 New York time and runs 120 hourly bars,
// stamped by a server on (w, regla). `semanas` weeks from the Sunday `domingo`.
inline std::vector<std::int64_t> semanas_forex(std::int64_t domingo, int semanas, int w, const std::string& regla) {
    using namespace std::chrono;
    const auto* ny = date::locate_zone("America/New_York");
    std::vector<std::int64_t> t;
    for (int k = 0; k < semanas; ++k) {
        const date::local_seconds local{seconds(domingo + std::int64_t{k} * 7 * 86400 + 17 * 3600)};
        const std::int64_t u = ny->to_sys(local).time_since_epoch().count();
        for (int h = 0; h < 120; ++h) t.push_back(a_servidor(u + h * 3600, w, regla));
    }
    return t;
}

}  // namespace prueba
