#include "common/numeros.hpp"

#include <array>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/errores.hpp"

namespace comun {

std::string repr(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";

    // Shortest digits in scientific form: [-]d[.ddd]e[+-]XX
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
    std::string_view s(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    bool negativo = s.front() == '-';
    if (negativo) s.remove_prefix(1);
    auto pos_e = s.find('e');
    std::string_view mantisa = s.substr(0, pos_e);
    int exponente = std::atoi(std::string(s.substr(pos_e + 1)).c_str());
    std::string digitos;
    for (char c : mantisa)
        if (c != '.') digitos.push_back(c);

    std::string out = negativo ? "-" : "";
    const int n = static_cast<int>(digitos.size());
    if (exponente >= -4 && exponente < 16) {
        if (exponente < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponente - 1), '0');
            out += digitos;
        } else if (exponente + 1 >= n) {
            out += digitos;
            out.append(static_cast<std::size_t>(exponente + 1 - n), '0');
            out += ".0";
        } else {
            out += digitos.substr(0, static_cast<std::size_t>(exponente + 1));
            out += '.';
            out += digitos.substr(static_cast<std::size_t>(exponente + 1));
        }
        return out;
    }
    out += digitos.substr(0, 1);
    if (n > 1) {
        out += '.';
        out += digitos.substr(1);
    }
    char exp_txt[16];
    std::snprintf(exp_txt, sizeof exp_txt, "e%c%02d", exponente < 0 ? '-' : '+', std::abs(exponente));
    out += exp_txt;
    return out;
}

std::string general(double x, int precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, x);
    return buf;
}

std::string fijo(double x, int decimales) {
    // to_chars rounds the exact binary value, ties to even, as printf does in the default mode.
    if (decimales < 0) decimales = 0;
    std::array<char, 128> corto;
    if (auto r = std::to_chars(corto.data(), corto.data() + corto.size(), x, std::chars_format::fixed, decimales);
        r.ec == std::errc())
        return std::string(corto.data(), r.ptr);
    std::string largo(static_cast<std::size_t>(decimales) + 400, '\0');
    auto r = std::to_chars(largo.data(), largo.data() + largo.size(), x, std::chars_format::fixed, decimales);
    largo.resize(static_cast<std::size_t>(r.ptr - largo.data()));
    return largo;
}

double redondear(double x, int decimales) {
    if (!std::isfinite(x)) return x;
    if (decimales > 340) return x;
    if (decimales >= 0) {
        const std::string t = fijo(x, decimales);
        double r = 0;
        std::from_chars(t.data(), t.data() + t.size(), r);
        return r == 0 ? std::copysign(0.0, x) : r;
    }
    // Negative places: round x / 10^k exactly enough, since 10^k is exact for k <= 22.
    int k = -decimales;
    if (k > 22) return std::copysign(0.0, x);
    double p = std::pow(10.0, k);
    double y = x / p;
    double r = std::nearbyint(y);
    // A quotient that only looks like a tie after rounding leans toward the true side.
    if (std::fabs(y - std::trunc(y)) == 0.5 && y * p != x)
        r = (y * p < x) ? std::ceil(y) : std::floor(y);
    double out = r * p;
    return out == 0 ? std::copysign(0.0, x) : out;
}

std::int64_t redondear_entero(double x) {
    if (!std::isfinite(x)) throw ErrorValor("no se puede redondear " + repr(x) + " a un entero");
    double r = std::nearbyint(x);
    if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
        throw ErrorValor("entero fuera de rango: " + repr(x));
    return static_cast<std::int64_t>(r);
}

std::int64_t truncar(double x) {
    if (!std::isfinite(x)) throw ErrorValor("no se puede convertir " + repr(x) + " en un entero");
    double t = std::trunc(x);
    if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18)
        throw ErrorValor("entero fuera de rango: " + repr(x));
    return static_cast<std::int64_t>(t);
}

std::string texto_entero(std::int64_t n) { return std::to_string(n); }

}  // namespace comun
