#pragma once
// The MQL5 built-ins that the library uses, as C++, so that its code runs in the tests. Arrays
// check every index: the terminal stops an Expert Advisor on an index out of range, here the
// access throws FueraDeRango and the test fails instead of reading memory.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace mql5 {

class FueraDeRango : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A dynamic MQL5 array ("double a[]", "int k[]").
template <class T>
class Lista {
public:
    T& operator[](long i) { return datos[posicion(i)]; }
    const T& operator[](long i) const { return datos[posicion(i)]; }
    std::vector<T> datos;

private:
    std::size_t posicion(long i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= datos.size())
            throw FueraDeRango("índice " + std::to_string(i) + " fuera de un array de " +
                               std::to_string(datos.size()) + " elementos");
        return static_cast<std::size_t>(i);
    }
};

using Arr = Lista<double>;
using ArrI = Lista<int>;
using string = std::string;

inline double MathMax(double a, double b) { return a > b ? a : b; }
inline double MathMin(double a, double b) { return a < b ? a : b; }
inline double MathAbs(double a) { return std::fabs(a); }
inline double MathSqrt(double a) { return std::sqrt(a); }
inline double MathFloor(double a) { return std::floor(a); }
inline double MathLog(double a) { return std::log(a); }
inline double MathPow(double a, double b) { return std::pow(a, b); }

inline std::string IntegerToString(long v) { return std::to_string(v); }

// New elements start at 0 (MQL5 leaves them unset); the library initialises what it reads.
template <class T>
int ArrayResize(Lista<T>& a, int n) {
    if (n < 0) return -1;
    a.datos.resize(static_cast<std::size_t>(n));
    return n;
}
template <class T>
int ArraySize(const Lista<T>& a) {
    return static_cast<int>(a.datos.size());
}
template <class T, class V>
int ArrayInitialize(Lista<T>& a, V valor) {
    std::fill(a.datos.begin(), a.datos.end(), static_cast<T>(valor));
    return ArraySize(a);
}

}  // namespace mql5
