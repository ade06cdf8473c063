#pragma once
// Internal to the ta module: the extreme of a sliding window by a monotonic queue of bar
// indices, amortised O(1) per bar. On ties the latest bar wins, as TA-Lib's scans do.
#include <vector>

#include "ta/nucleo.hpp"

namespace ta::detalle {

template <bool maximo>
class Extremo {
public:
    // `capacidad`: the most bars the window ever holds.
    explicit Extremo(const double* x, Indice capacidad) : x_(x), cola_(static_cast<std::size_t>(capacidad) + 1) {}

    void meter(Indice i) {
        const double v = x_[i];
        while (fin_ != inicio_ && (maximo ? x_[atras()] <= v : x_[atras()] >= v)) fin_ = anterior(fin_);
        cola_[fin_] = i;
        fin_ = siguiente(fin_);
    }
    // Drops the bars before `primera`.
    void soltar_antes(Indice primera) {
        while (cola_[inicio_] < primera) inicio_ = siguiente(inicio_);
    }
    Indice indice() const { return cola_[inicio_]; }
    double valor() const { return x_[cola_[inicio_]]; }

private:
    std::size_t siguiente(std::size_t k) const { return k + 1 == cola_.size() ? 0 : k + 1; }
    std::size_t anterior(std::size_t k) const { return k == 0 ? cola_.size() - 1 : k - 1; }
    Indice atras() const { return cola_[anterior(fin_)]; }

    const double* x_;
    std::vector<Indice> cola_;
    std::size_t inicio_ = 0, fin_ = 0;
};

}  // namespace ta::detalle
