#pragma once
// The parity harness: the library's outputs beside their twins (the ta functions and the
// laboratory's indicators) on the same candles, and where they first differ.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datos.hpp"
#include "engine/velas.hpp"

namespace paridad {

using Serie = std::vector<double>;
using Series = std::vector<Serie>;

// One comparison: the library's outputs and the twin's, in the same order.
struct Caso {
    std::string nombre;
    std::function<Series()> biblioteca, gemela;
};

// The first difference of a case; vela -1 when every output matches.
struct Diferencia {
    long vela = -1;
    std::string texto;
};

// Outputs match when they are missing at the same bars and their values are within 1e-9
// relative (1e-12 absolute near zero).
bool iguales(double a, double b);
Diferencia comparar(const Caso& c);

// The New-York calendar of every bar, as the library reads it.
struct CamposNY {
    std::vector<int> dia_semana, mes, minuto, dia;
};
CamposNY campos_ny(const std::vector<std::int64_t>& ts_ns);

// The length of one base bar as the laboratory takes it for higher frames (the median gap
// between bar starts), in nanoseconds; what the Expert Advisor's own period stands for.
std::int64_t paso_base(const std::vector<std::int64_t>& ts_ns);

// Winter offset of the server clock the fixtures' times are given in.
inline constexpr int RELOJ_FIJACIONES = 2;
// Server seconds of UTC instants (nanoseconds) under the clock (w, regla): the instants whose
// server time the import turns back into them.
std::vector<double> a_servidor(const std::vector<std::int64_t>& ts_ns, int w, std::string_view regla);

// The reference candles of the ta tests, one an hour from Friday 2024-03-01 00:00 UTC through
// a change of daylight saving, without the New-York Saturday nor Sunday before 17:00.
motor::Velas velas_referencia();

// Candles at the given UTC instants (seconds), from the bar index: open i, high i + 1, low
// i - 1, close i + 0.5, volume from `volumen` (1 when empty).
motor::Velas velas_en(const std::vector<std::int64_t>& segundos, const std::vector<double>& volumen = {});

}  // namespace paridad
