#pragma once
// Seedable random generator with our own distributions, so one seed gives the same draws
// on every platform and compiler (the standard distributions are not specified exactly).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/errores.hpp"

namespace comun {

class Azar {
public:
    // Seeded: the same seed gives the same sequence everywhere.
    explicit Azar(std::uint64_t semilla);
    // Unseeded: seeded from the system's entropy.
    Azar();

    // Raw 64 random bits (xoshiro256**).
    std::uint64_t bits();
    // Whole number in the closed range [a, b]; ErrorValor when a > b.
    std::int64_t entero(std::int64_t a, std::int64_t b);
    // Index in [0, n); ErrorIndice when n == 0.
    std::size_t indice(std::size_t n);
    // Real in [0, 1) with 53 random bits.
    double uniforme();
    // Real between a and b: a + (b - a) * uniforme().
    double uniforme(double a, double b);
    // Normal draw (Box-Muller, one value per call).
    double normal(double media, double desviacion);

    // One element, uniformly.
    template <class T>
    const T& elegir(const std::vector<T>& v) {
        return v[indice(v.size())];
    }
    // k distinct positions of [0, n) in the order they were drawn; ErrorValor when k > n.
    std::vector<std::size_t> muestra_indices(std::size_t n, std::size_t k);
    // k distinct elements in draw order.
    template <class T>
    std::vector<T> muestra(const std::vector<T>& v, std::size_t k) {
        std::vector<T> out;
        out.reserve(k);
        for (auto i : muestra_indices(v.size(), k)) out.push_back(v[i]);
        return out;
    }
    // Shuffles in place (Fisher-Yates from the back).
    template <class T>
    void barajar(std::vector<T>& v) {
        for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[indice(i)]);
    }
    // A random order of 0..n-1.
    std::vector<std::size_t> permutacion(std::size_t n);
    // k positions of [0, n) drawn with replacement; ErrorIndice when n == 0 and k > 0.
    std::vector<std::size_t> con_reemplazo(std::size_t n, std::size_t k);

private:
    std::uint64_t s_[4];
};

}  // namespace comun
