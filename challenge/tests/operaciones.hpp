#pragma once
// Trades that give a chosen daily series: one trade per day with a result, on consecutive
// weekdays from Monday 1 January 2024, and the span that makes `diario` return exactly them.
#include <chrono>
#include <cstdint>
#include <vector>

#include "challenge/diario.hpp"
#include "common/azar.hpp"

struct Operaciones {
    std::vector<fondeo::Operacion> ops;
    std::int64_t desde_ns = 0;
    std::int64_t hasta_ns = 0;
};

inline std::int64_t dia_ns(int ano, unsigned mes, unsigned dia) {
    using namespace std::chrono;
    return sys_days{year{ano} / month{mes} / day{dia}}.time_since_epoch().count() * fondeo::DIA_NS;
}

// A zero day gets no trade: the span alone puts it in the series.
inline Operaciones operaciones(const std::vector<double>& dias, std::int64_t primero_ns = dia_ns(2024, 1, 1)) {
    Operaciones o;
    o.desde_ns = primero_ns;
    std::int64_t dia = primero_ns;
    for (std::size_t i = 0; i < dias.size(); ++i) {
        while (((dia / fondeo::DIA_NS + 3) % 7) >= 5) dia += fondeo::DIA_NS;  // skip Saturday and Sunday
        if (dias[i] != 0) o.ops.push_back({dia + 3600'000'000'000, dia + 43200'000'000'000, dias[i]});
        o.hasta_ns = dia + 72000'000'000'000;
        dia += fondeo::DIA_NS;
    }
    return o;
}

// A noisy daily series with flat days and now and then a large loss or gain.
inline std::vector<double> serie_azar(std::uint64_t semilla, std::size_t n, double media, double desvio) {
    comun::Azar azar(semilla);
    std::vector<double> v(n);
    for (auto& x : v) {
        double u = azar.uniforme();
        if (u < 0.15) x = 0.0;
        else if (u < 0.18) x = azar.normal(0.0, 6 * desvio);
        else x = azar.normal(media, desvio);
    }
    return v;
}
