#pragma once
// Internal to the ta module: extremes of a sliding window. On ties the latest bar wins, as
// TA-Lib's scans do (this also decides which zero a window of 0.0 and -0.0 gives).
#include <algorithm>
#include <cstring>
#include <vector>

#include "ta/nucleo.hpp"

namespace ta::detalle {

// Per-thread scratch that only grows, so that hot kernels do not allocate on every call.
// Each `ranura` is a separate buffer; a kernel must not hand its buffer to a callee that uses
// the same slot.
template <class T, int ranura>
T* espacio(std::size_t n) {
    thread_local std::vector<T> buffer;
    if (buffer.size() < n) buffer.resize(n);
    return buffer.data();
}

inline bool sin_nan(const double* x, Indice n) {
    // Two bars at a time in SSE2 lanes: a NaN is the one value unequal to itself.
    typedef double Par __attribute__((vector_size(16)));
    typedef long long Mascara __attribute__((vector_size(16)));
    Mascara nan = {0, 0};
    Indice i = 0;
    for (; i + 2 <= n; i += 2) {
        Par v;
        std::memcpy(&v, x + i, sizeof v);
        nan |= v != v;
    }
    bool alguno = (nan[0] | nan[1]) != 0;
    for (; i < n; ++i) alguno = alguno || x[i] != x[i];
    return !alguno;
}

// Whether the earlier value beats the later one: only when strictly better.
template <bool maximo>
inline bool gana(double antes, double despues) {
    return maximo ? antes > despues : antes < despues;
}
template <bool maximo>
inline double mejor(double antes, double despues) {
    return gana<maximo>(antes, despues) ? antes : despues;
}

// si ? a : b without a branch.
inline Indice elegir(bool si, Indice a, Indice b) {
    return b ^ ((a ^ b) & -static_cast<Indice>(si));
}

// out[i] = extreme of x[i-w+1 .. i] for w-1 <= i < n, for x without NaN. Van Herk/Gil-Werman:
// with blocks of w bars a window is the tail of one block plus the head of the next, so a
// backward scan of each block and a forward one give every window in O(1) per bar without
// branches. `out` must not overlap `x`. Uses scratch slot 0.
template <bool maximo>
void extremos(const double* x, Indice n, Indice w, double* out) {
    if (n < w) return;
    if (w == 1) {
        std::copy(x, x + n, out);
        return;
    }
    double* cola = espacio<double, 0>(static_cast<std::size_t>(w));
    for (Indice k = 0; k + w <= n; k += w) {
        double s = x[k + w - 1];
        cola[w - 1] = s;
        for (Indice t = w - 2; t >= 0; --t) cola[t] = s = mejor<maximo>(x[k + t], s);
        out[k + w - 1] = s;
        if (k + w >= n) break;
        const Indice fin = std::min(n, k + 2 * w - 1);
        double p = x[k + w];
        out[k + w] = mejor<maximo>(cola[1], p);
        for (Indice e = k + w + 1, t = 2; e < fin; ++e, ++t) {
            p = mejor<maximo>(p, x[e]);
            out[e] = mejor<maximo>(cola[t], p);
        }
    }
}

// The same blocks for the bar of the extreme: emitir(i, j) for w-1 <= i < n, j the latest bar
// of x[i-w+1 .. i] holding its extreme. Uses scratch slots 0 and 1.
template <bool maximo, class Emitir>
void extremos_indice(const double* x, Indice n, Indice w, Emitir&& emitir) {
    if (n < w) return;
    double* cola = espacio<double, 0>(static_cast<std::size_t>(w));
    Indice* cola_i = espacio<Indice, 1>(static_cast<std::size_t>(w));
    for (Indice k = 0; k + w <= n; k += w) {
        double s = x[k + w - 1];
        Indice si = k + w - 1;
        cola[w - 1] = s;
        cola_i[w - 1] = si;
        for (Indice t = w - 2; t >= 0; --t) {
            // The value by a max/min instruction and the bar by a mask: a branch here would
            // follow the data.
            si = elegir(gana<maximo>(x[k + t], s), k + t, si);
            s = mejor<maximo>(x[k + t], s);
            cola[t] = s;
            cola_i[t] = si;
        }
        emitir(k + w - 1, si);
        if (k + w >= n || w == 1) continue;
        const Indice fin = std::min(n, k + 2 * w - 1);
        double p = x[k + w];
        Indice pi = k + w;
        emitir(k + w, elegir(gana<maximo>(cola[1], p), cola_i[1], pi));
        for (Indice e = k + w + 1, t = 2; e < fin; ++e, ++t) {
            pi = elegir(gana<maximo>(p, x[e]), pi, e);
            p = mejor<maximo>(p, x[e]);
            emitir(e, elegir(gana<maximo>(cola[t], p), cola_i[t], pi));
        }
    }
}

// The extreme of a sliding window by a monotonic queue of bar indices, amortised O(1) per bar;
// for inputs with NaN, whose comparisons the block scans above do not reproduce.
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
