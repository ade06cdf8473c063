/*
 * Random generator with 256 bits of state, filled by splitmix64 and advanced by bits(), from which
 * every distribution here draws. entero turns raw bits into an unbiased range, indice builds on
 * it, and the sampling methods build on indice. Changing how many draws a method makes, or their
 * order, changes what a given seed produces afterwards. Calls alter the state without a lock, so
 * threads must not share one object unsynchronised.
 */
#include "common/azar.hpp"

#include <cmath>
#include <numeric>
#include <random>

namespace comun {

namespace {

std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// k must lie in 1..63: a shift by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Azar::Azar(std::uint64_t semilla) {
    std::uint64_t x = semilla;
    // Each call moves x on, so the four words differ and cannot all be zero, a state bits() would
    // never leave.
    for (auto& s : s_) s = splitmix64(x);
}

Azar::Azar() {
    std::random_device rd;
    std::uint64_t x = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    for (auto& s : s_) s = splitmix64(x);
}

std::uint64_t Azar::bits() {
    const std::uint64_t resultado = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return resultado;
}

std::int64_t Azar::entero(std::int64_t a, std::int64_t b) {
    if (a > b) throw ErrorValor("rango vacío para un entero al azar: [" + std::to_string(a) + ", " +
                                std::to_string(b) + "]");
    // Unsigned arithmetic avoids signed overflow; the full range wraps to 0. For [-2, 3] rango is
    // 6 and resto 4, so the top four 64-bit values are redrawn.
    const std::uint64_t rango = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) + 1;
    if (rango == 0) return static_cast<std::int64_t>(bits());  // the whole 64-bit range
    // Rejection keeps every value equally likely: accept only below the largest multiple of rango.
    const std::uint64_t resto = (UINT64_MAX % rango + 1) % rango;  // 2^64 mod rango
    std::uint64_t x = bits();
    if (resto != 0) {
        const std::uint64_t limite = 0 - resto;  // 2^64 - resto
        while (x >= limite) x = bits();
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + x % rango);
}

std::size_t Azar::indice(std::size_t n) {
    if (n == 0) throw ErrorIndice(0, 0);
    return static_cast<std::size_t>(entero(0, static_cast<std::int64_t>(n) - 1));
}

double Azar::uniforme() { return static_cast<double>(bits() >> 11) * 0x1.0p-53; }

double Azar::uniforme(double a, double b) { return a + (b - a) * uniforme(); }

double Azar::normal(double media, double desviacion) {
    // Keeps 0 out of the logarithm.
    double u1 = 1.0 - uniforme();  // (0, 1]
    double u2 = uniforme();
    double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
    return media + desviacion * z;
}

std::vector<std::size_t> Azar::muestra_indices(std::size_t n, std::size_t k) {
    if (k > n) throw ErrorValor("muestra mayor que la población: " + std::to_string(k) + " de " + std::to_string(n));
    std::vector<std::size_t> pool(n);
    std::iota(pool.begin(), pool.end(), std::size_t{0});
    for (std::size_t i = 0; i < k; ++i) {
        // Positions before i are already chosen, so j comes from i..n-1 and nothing repeats. The
        // pool holds all n positions even when k is small.
        std::size_t j = i + indice(n - i);
        std::swap(pool[i], pool[j]);
    }
    pool.resize(k);
    return pool;
}

std::vector<std::size_t> Azar::permutacion(std::size_t n) { return muestra_indices(n, n); }

std::vector<std::size_t> Azar::con_reemplazo(std::size_t n, std::size_t k) {
    std::vector<std::size_t> out(k);
    for (auto& x : out) x = indice(n);
    return out;
}

}  // namespace comun
