#pragma once
// Boolean series over the bars of one market, packed in 64-bit words: a signal mask is true
// at the bar whose close completes the signal.
#include <bit>
#include <cstdint>
#include <vector>

namespace motor {

// Index of a bar in a market-data object (0 = oldest).
using Barra = std::int64_t;

class Mascara {
public:
    Mascara() = default;
    explicit Mascara(Barra n) : n_(n), palabras_(static_cast<std::size_t>((n + 63) / 64), 0) {}

    Barra size() const { return n_; }
    bool operator[](Barra i) const { return (palabras_[i >> 6] >> (i & 63)) & 1u; }
    void poner(Barra i, bool valor = true) {
        const std::uint64_t bit = std::uint64_t{1} << (i & 63);
        if (valor)
            palabras_[i >> 6] |= bit;
        else
            palabras_[i >> 6] &= ~bit;
    }

    // First true bar in [desde, hasta), or hasta when there is none.
    Barra siguiente(Barra desde, Barra hasta) const {
        if (desde >= hasta) return hasta;
        std::size_t w = desde >> 6;
        std::uint64_t x = palabras_[w] & (~std::uint64_t{0} << (desde & 63));
        const std::size_t ultima = static_cast<std::size_t>((hasta - 1) >> 6);
        while (x == 0) {
            if (++w > ultima) return hasta;
            x = palabras_[w];
        }
        Barra i = static_cast<Barra>(w * 64 + std::countr_zero(x));
        return i < hasta ? i : hasta;
    }

    // Calls f(bar) for every true bar in [desde, hasta), in order.
    template <class F>
    void recorrer(Barra desde, Barra hasta, F&& f) const {
        for (Barra i = siguiente(desde, hasta); i < hasta; i = siguiente(i + 1, hasta)) f(i);
    }

    Barra contar() const {
        Barra r = 0;
        for (auto w : palabras_) r += std::popcount(w);
        return r;
    }

    // Element-wise and, for masks of the same length.
    Mascara& operator&=(const Mascara& otra) {
        for (std::size_t w = 0; w < palabras_.size() && w < otra.palabras_.size(); ++w) palabras_[w] &= otra.palabras_[w];
        return *this;
    }

    const std::vector<std::uint64_t>& palabras() const { return palabras_; }
    // Bars 64w .. 64w+63 at once (bit k = bar 64w+k); bits past the last bar must be 0.
    void poner_palabra(std::size_t w, std::uint64_t bits) { palabras_[w] = bits; }
    bool operator==(const Mascara&) const = default;

private:
    Barra n_ = 0;
    std::vector<std::uint64_t> palabras_;
};

}  // namespace motor
