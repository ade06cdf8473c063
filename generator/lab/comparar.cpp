/*
 * Compares a series of doubles with another series or with one fixed level and packs the answers
 * into masks of one bit a bar, 64 bars to a word. The entry points wrap the right-hand side as
 * Serie2 or Nivel; por_via and segun then turn the path and the comparison chosen at run time into
 * template arguments, so the inner loops hold no such branches. The loops una, dos and ambos walk
 * the words and ask palabra for the bits of each, by AVX2, SSE2 or scalar code. Delays work on
 * finished masks instead, moving whole words and bits in correr.
 */
#include "generator/lab/comparar.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "common/errores.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVANTA_X86 1
#endif

namespace generador {

namespace {

using motor::Mascara;

// Carries a comparison as a type, so a generic lambda can read it back as a constant through
// decltype(C)::value.
template <Cmp C>
using Op = std::integral_constant<Cmp, C>;

// Either side NaN: lets one pass stand for both a comparison and its ordered complement.
constexpr Cmp DESORDEN = static_cast<Cmp>(4);

// Calls f with the constant that matches c. The last case returns after the switch, so a value
// outside the four, DESORDEN included, would run as "less or equal"; DESORDEN is passed directly
// as a template argument instead.
template <class F>
decltype(auto) segun(Cmp c, F&& f) {
    switch (c) {
        case Cmp::mayor: return f(Op<Cmp::mayor>{});
        case Cmp::menor: return f(Op<Cmp::menor>{});
        case Cmp::mayor_igual: return f(Op<Cmp::mayor_igual>{});
        case Cmp::menor_igual: break;
    }
    return f(Op<Cmp::menor_igual>{});
}

// With a NaN on either side the four ordinary comparisons are false and DESORDEN is true, so for
// any pair exactly one of above, below, equal or unordered holds.
template <Cmp C>
bool cumple(double x, double y) {
    if constexpr (C == Cmp::mayor) return x > y;
    if constexpr (C == Cmp::menor) return x < y;
    if constexpr (C == Cmp::mayor_igual) return x >= y;
    if constexpr (C == Cmp::menor_igual) return x <= y;
    if constexpr (C == DESORDEN) return x != x || y != y;
}

// The right-hand side: a series or one level.
struct Serie2 {
    const double* p;
    double operator[](std::size_t i) const { return p[i]; }
};
struct Nivel {
    double k;
    double operator[](std::size_t) const { return k; }
};

// Bits of bars i0 .. i0+m-1 (m at most 64) for each comparison, bar by bar.
template <Cmp... Cs, class B>
std::array<std::uint64_t, sizeof...(Cs)> escalar(const double* a, B b, std::size_t i0, std::size_t m) {
    std::array<std::uint64_t, sizeof...(Cs)> r{};
    for (std::size_t j = 0; j < m; ++j) {
        const double x = a[i0 + j], y = b[i0 + j];
        // The fold runs left to right, so result k belongs to the k-th comparison of Cs; the count
        // restarts for each bar.
        std::size_t k = 0;
        ((r[k++] |= std::uint64_t{cumple<Cs>(x, y)} << j), ...);
    }
    return r;
}

#ifdef ORVANTA_X86
template <Cmp C>
__m128d cmp2(__m128d x, __m128d y) {
    if constexpr (C == Cmp::mayor) return _mm_cmpgt_pd(x, y);
    if constexpr (C == Cmp::menor) return _mm_cmplt_pd(x, y);
    if constexpr (C == Cmp::mayor_igual) return _mm_cmpge_pd(x, y);
    if constexpr (C == Cmp::menor_igual) return _mm_cmple_pd(x, y);
    if constexpr (C == DESORDEN) return _mm_cmpunord_pd(x, y);
}

inline __m128d carga2(Serie2 b, std::size_t i) { return _mm_loadu_pd(b.p + i); }
inline __m128d carga2(Nivel b, std::size_t) { return _mm_set1_pd(b.k); }

// A full word of 64 bars, two per compare.
template <Cmp... Cs, class B>
std::array<std::uint64_t, sizeof...(Cs)> sse2(const double* a, B b, std::size_t i0) {
    std::array<std::uint64_t, sizeof...(Cs)> r{};
    // The compare mask gives the lower lane as bit 0, so shifting by j puts bars i0+j and i0+j+1
    // at bits j and j+1.
    for (std::size_t j = 0; j < 64; j += 2) {
        const __m128d x = _mm_loadu_pd(a + i0 + j), y = carga2(b, i0 + j);
        std::size_t k = 0;
        ((r[k++] |= static_cast<std::uint64_t>(_mm_movemask_pd(cmp2<Cs>(x, y))) << j), ...);
    }
    return r;
}

// Ordered, non-signalling predicates: false with a NaN, as the scalar operators.
template <Cmp C>
__attribute__((target("avx2"))) inline __m256d cmp4(__m256d x, __m256d y) {
    if constexpr (C == Cmp::mayor) return _mm256_cmp_pd(x, y, _CMP_GT_OQ);
    if constexpr (C == Cmp::menor) return _mm256_cmp_pd(x, y, _CMP_LT_OQ);
    if constexpr (C == Cmp::mayor_igual) return _mm256_cmp_pd(x, y, _CMP_GE_OQ);
    if constexpr (C == Cmp::menor_igual) return _mm256_cmp_pd(x, y, _CMP_LE_OQ);
    if constexpr (C == DESORDEN) return _mm256_cmp_pd(x, y, _CMP_UNORD_Q);
}

// The target attribute lets these functions use AVX2 while the rest is built for the plain
// processor; they may run only after via_disponible has confirmed it.
__attribute__((target("avx2"))) inline __m256d carga4(Serie2 b, std::size_t i) { return _mm256_loadu_pd(b.p + i); }
__attribute__((target("avx2"))) inline __m256d carga4(Nivel b, std::size_t) { return _mm256_set1_pd(b.k); }

template <Cmp... Cs, class B>
__attribute__((target("avx2"))) std::array<std::uint64_t, sizeof...(Cs)> avx2(const double* a, B b, std::size_t i0) {
    std::array<std::uint64_t, sizeof...(Cs)> r{};
    for (std::size_t j = 0; j < 64; j += 4) {
        const __m256d x = _mm256_loadu_pd(a + i0 + j), y = carga4(b, i0 + j);
        std::size_t k = 0;
        ((r[k++] |= static_cast<std::uint64_t>(_mm256_movemask_pd(cmp4<Cs>(x, y))) << j), ...);
    }
    return r;
}
#endif

// Words of bars i0 .. i0+m-1; partial words and the scalar path go bar by bar.
template <Via V, Cmp... Cs, class B>
std::array<std::uint64_t, sizeof...(Cs)> palabra(const double* a, B b, std::size_t i0, std::size_t m) {
#ifdef ORVANTA_X86
    if constexpr (V == Via::sse2) {
        // The vector versions read 64 values unconditionally, so a shorter last word would make
        // them read past the end of the series.
        if (m == 64) return sse2<Cs...>(a, b, i0);
    } else if constexpr (V == Via::avx2) {
        if (m == 64) return avx2<Cs...>(a, b, i0);
    }
#endif
    return escalar<Cs...>(a, b, i0, m);
}

template <Via V, Cmp C, class B>
Mascara una(const double* a, B b, std::size_t n) {
    Mascara r(static_cast<motor::Barra>(n));
    // With 130 bars the words start at 0, 64 and 128 and take 64, 64 and 2 bars.
    for (std::size_t w = 0, i0 = 0; i0 < n; ++w, i0 += 64)
        r.poner_palabra(w, palabra<V, C>(a, b, i0, std::min<std::size_t>(64, n - i0))[0]);
    return r;
}

// Bit i of `antes` moves to bar i+1: the last bar of a word carries into the next word.
template <Via V, Cmp Ahora, Cmp Antes, class B>
Mascara dos(const double* a, B b, std::size_t n) {
    Mascara r(static_cast<motor::Barra>(n));
    // Zero because bar 0 has no bar before it, so its bit is never set.
    std::uint64_t acarreo = 0;
    for (std::size_t w = 0, i0 = 0; i0 < n; ++w, i0 += 64) {
        const auto [ah, an] = palabra<V, Ahora, Antes>(a, b, i0, std::min<std::size_t>(64, n - i0));
        r.poner_palabra(w, ah & ((an << 1) | acarreo));
        // Bar 63 of this word is the previous bar of bit 0 in the next one.
        acarreo = an >> 63;
    }
    return r;
}

// Both crossings of a and b in one pass, each series read once: upward (a > b now, a <= b
// before) and downward (a < b now, a >= b before). At or below is "ordered and not above", so
// three compares serve four conditions; bits past the last bar meet only zero bits of gt, lt.
template <Via V, class B>
std::pair<Mascara, Mascara> ambos(const double* a, B b, std::size_t n) {
    std::pair<Mascara, Mascara> r{Mascara(static_cast<motor::Barra>(n)), Mascara(static_cast<motor::Barra>(n))};
    std::uint64_t sube = 0, baja = 0;
    for (std::size_t w = 0, i0 = 0; i0 < n; ++w, i0 += 64) {
        const auto [gt, lt, nan] = palabra<V, Cmp::mayor, Cmp::menor, DESORDEN>(a, b, i0, std::min<std::size_t>(64, n - i0));
        // A NaN bar is taken out of both complements, so a crossing needs ordered values on both
        // of its bars.
        const std::uint64_t le = ~(gt | nan), ge = ~(lt | nan);
        r.first.poner_palabra(w, gt & ((le << 1) | sube));
        r.second.poner_palabra(w, lt & ((ge << 1) | baja));
        sube = le >> 63;
        baja = ge >> 63;
    }
    return r;
}

template <class F>
decltype(auto) por_via(Via v, F&& f) {
    // Checked before dispatch, since running AVX2 instructions on a processor without them would
    // stop the program.
    if (!via_disponible(v)) throw comun::ErrorValor("vía de comparación no disponible en este procesador");
    switch (v) {
        case Via::sse2: return f(std::integral_constant<Via, Via::sse2>{});
        case Via::avx2: return f(std::integral_constant<Via, Via::avx2>{});
        case Via::escalar: break;
    }
    return f(std::integral_constant<Via, Via::escalar>{});
}

template <class B>
Mascara compara_con(const double* a, std::size_t n, Cmp op, B b, Via v) {
    return por_via(v, [&](auto V) { return segun(op, [&](auto C) { return una<decltype(V)::value, decltype(C)::value>(a, b, n); }); });
}

template <class B>
Mascara paso_con(const double* a, std::size_t n, Cmp ahora, Cmp antes, B b, Via v) {
    // Three nested choices pick one instance of dos, out of 3 x 4 x 4 for each kind of right-hand
    // side.
    return por_via(v, [&](auto V) {
        return segun(ahora, [&](auto A) { return segun(antes, [&](auto P) { return dos<decltype(V)::value, decltype(A)::value, decltype(P)::value>(a, b, n); }); });
    });
}

void mismo_largo(std::size_t a, std::size_t b) {
    if (a != b)
        throw comun::ErrorValor("series de largos distintos: " + std::to_string(a) + " y " + std::to_string(b));
}

// m's bar j as bar j + d of a mask of n bars; what moves past bar n-1 is dropped.
Mascara correr(const Mascara& m, motor::Barra n, std::size_t d) {
    Mascara r(n);
    const auto& p = m.palabras();
    // A delay of 70 is one whole word and 6 bits: bar 0 lands on bit 6 of word 1.
    const std::size_t total = r.palabras().size(), salto = d / 64, bits = d % 64;
    for (std::size_t w = salto; w < total; ++w) {
        const std::size_t q = w - salto;
        // The source may have fewer words than the result, as when compara_atras passes a mask of
        // n - d bars.
        std::uint64_t x = q < p.size() ? p[q] << bits : 0;
        // Brings in the high bits of the word before. Without the test on bits, a delay of whole
        // words would shift by 64, which is undefined.
        if (bits && q >= 1 && q - 1 < p.size()) x |= p[q - 1] >> (64 - bits);
        r.poner_palabra(w, x);
    }
    // Clears what moved past the last bar: with 130 bars the last word keeps its low 2 bits.
    if (const auto resto = static_cast<unsigned>(n % 64); resto && total)
        r.poner_palabra(total - 1, r.palabras()[total - 1] & ((std::uint64_t{1} << resto) - 1));
    return r;
}

}  // namespace

bool via_disponible(Via v) {
#ifdef ORVANTA_X86
    if (v == Via::avx2) {
        static const bool hay = __builtin_cpu_supports("avx2");
        return hay;
    }
    // SSE2 belongs to every x86-64 processor, so only AVX2 needs asking.
    return true;
#else
    return v == Via::escalar;
#endif
}

Via via_rapida() {
    static const Via v = via_disponible(Via::avx2) ? Via::avx2 : via_disponible(Via::sse2) ? Via::sse2 : Via::escalar;
    return v;
}

Mascara compara(Valores a, Cmp op, Valores b, Via v) {
    // The loops index b up to the length of a without checking, so unequal lengths must stop here.
    mismo_largo(a.size(), b.size());
    return compara_con(a.data(), a.size(), op, Serie2{b.data()}, v);
}

Mascara compara(Valores a, Cmp op, double b, Via v) {
    return compara_con(a.data(), a.size(), op, Nivel{b}, v);
}

Mascara paso(Valores a, Cmp ahora, Cmp antes, Valores b, Via v) {
    mismo_largo(a.size(), b.size());
    return paso_con(a.data(), a.size(), ahora, antes, Serie2{b.data()}, v);
}

Mascara paso(Valores a, Cmp ahora, Cmp antes, double b, Via v) {
    return paso_con(a.data(), a.size(), ahora, antes, Nivel{b}, v);
}

Mascara compara_atras(Valores a, Cmp op, std::int64_t k, Via v) {
    if (k < 1) throw comun::ErrorValor("desfase menor que 1: " + std::to_string(k));
    const std::size_t n = a.size(), d = static_cast<std::size_t>(k);
    // Returns before subspan and n - d, which need d within the series. With 100 bars and k = 3,
    // 97 pairs are compared, a[3] with a[0] first, and that bit moves to bar 3.
    if (d >= n) return Mascara(static_cast<motor::Barra>(n));
    // Bit j of the compare of a[d..] with a[..n-d] belongs to bar j + d.
    return correr(compara(a.subspan(d), op, a.first(n - d), v), static_cast<motor::Barra>(n), d);
}

Mascara atrasar(const Mascara& m, std::int64_t k) {
    if (k < 0) throw comun::ErrorValor("desfase negativo: " + std::to_string(k));
    return correr(m, m.size(), static_cast<std::size_t>(k));
}

// Inverting also sets the unused bits after the last bar, so they are cleared again. Bars where a
// comparison was false because of a NaN become true here, so negating "above" differs from "at or
// below".
Mascara negar(Mascara m) {
    const std::size_t total = m.palabras().size();
    for (std::size_t w = 0; w < total; ++w) m.poner_palabra(w, ~m.palabras()[w]);
    if (const auto resto = static_cast<unsigned>(m.size() % 64); resto && total)
        m.poner_palabra(total - 1, m.palabras()[total - 1] & ((std::uint64_t{1} << resto) - 1));
    return m;
}

// Returns the upward crossings first, then the downward ones. Touching counts as the other side:
// differences a - b of 1, 0, 1 give an upward crossing at the third bar, and none at the second.
std::pair<Mascara, Mascara> cruces(Valores a, Valores b, Via v) {
    mismo_largo(a.size(), b.size());
    return por_via(v, [&](auto V) { return ambos<decltype(V)::value>(a.data(), Serie2{b.data()}, a.size()); });
}

std::pair<Mascara, Mascara> cruces(Valores a, double b, Via v) {
    return por_via(v, [&](auto V) { return ambos<decltype(V)::value>(a.data(), Nivel{b}, a.size()); });
}

}  // namespace generador
