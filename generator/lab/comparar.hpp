#pragma once
// Masks from element-wise comparisons of bar series, built a 64-bit word at a time with vector
// compares packed into bits. Every comparison is ordered: a NaN on either side is false.
#include <cstdint>
#include <utility>

#include "engine/mascara.hpp"
#include "generator/lab/series.hpp"

namespace generador {

enum class Cmp : std::uint8_t { mayor, menor, mayor_igual, menor_igual };

// How the words are built: bar by bar, two bars per SSE2 compare (always there on x86-64), or
// four per AVX2 compare where the processor has it. All give the same bits.
enum class Via : std::uint8_t { escalar, sse2, avx2 };
bool via_disponible(Via v);
// The widest path this processor runs, chosen once.
Via via_rapida();

// True at bar i where a[i] op b[i] (b a level that holds at every bar). Series of different
// lengths fail with comun::ErrorValor.
motor::Mascara compara(Valores a, Cmp op, Valores b, Via v = via_rapida());
motor::Mascara compara(Valores a, Cmp op, double b, Via v = via_rapida());

// True at bar i > 0 where a[i] ahora b[i] and a[i-1] antes b[i-1]: a crossing or a zone exit
// in one pass, without a mask per condition.
motor::Mascara paso(Valores a, Cmp ahora, Cmp antes, Valores b, Via v = via_rapida());
motor::Mascara paso(Valores a, Cmp ahora, Cmp antes, double b, Via v = via_rapida());

// True at bar i >= k where a[i] op a[i-k] (k at least 1, else comun::ErrorValor): a series
// against itself k bars back, a word at a time.
motor::Mascara compara_atras(Valores a, Cmp op, std::int64_t k, Via v = via_rapida());

// m moved k bars later (k at least 0, else comun::ErrorValor): bar i holds m[i-k], the first
// k bars false.
motor::Mascara atrasar(const motor::Mascara& m, std::int64_t k);

// The bar-by-bar negation of m, a word at a time; bits past the last bar stay clear.
motor::Mascara negar(motor::Mascara m);

// Upward and downward crossings at once, each series read once: {cruza(a, b), cruza(b, a)}.
std::pair<motor::Mascara, motor::Mascara> cruces(Valores a, Valores b, Via v = via_rapida());
std::pair<motor::Mascara, motor::Mascara> cruces(Valores a, double b, Via v = via_rapida());

}  // namespace generador
