#pragma once
// A candle table back to candle-file text that reads as the same table, bit for bit: times as
// exact decimal seconds, prices in shortest round-trip digits, a missing value as an empty field.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/numeros.hpp"
#include "engine/velas.hpp"

namespace prueba {

inline void anexar_segundos(std::string& out, std::int64_t t_ns) {
    constexpr std::int64_t NS = 1'000'000'000;
    if (t_ns < 0) out += '-';
    const auto abs = t_ns < 0 ? -static_cast<std::uint64_t>(t_ns) : static_cast<std::uint64_t>(t_ns);
    out += std::to_string(abs / NS);
    if (const auto frac = abs % NS) {
        std::string cifras = std::to_string(frac);
        cifras.insert(0, 9 - cifras.size(), '0');
        out += '.' + cifras.substr(0, cifras.find_last_not_of('0') + 1);
    }
}

inline std::string texto_velas(const motor::Velas& d) {
    std::string out;
    for (std::size_t fila = 0; fila < d.filas(); ++fila) {
        anexar_segundos(out, d.t_ns[fila]);
        for (const auto* columna : {&d.open, &d.high, &d.low, &d.close, &d.volume}) {
            out += ',';
            if (fila < columna->size() && !std::isnan((*columna)[fila])) comun::anexar_repr(out, (*columna)[fila]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace prueba
