#include "generator/lab/compartidas.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "common/numeros.hpp"
#include "generator/lab/caches.hpp"

namespace generador::comp {

namespace {

double d(int n) {
    return static_cast<double>(n);
}

// Extremes of x over spans of 2^k bars starting at each bar, for k = 1 .. K (k = 0 is x
// itself): a window of w bars is then the extreme of two overlapping spans of 2^floor(log2 w),
// two loads a bar whatever the window, where a queue costs a data-dependent loop.
struct Potencias {
    std::vector<Serie> nivel;  // nivel[k - 1][i] = extreme of x[i .. i + 2^k - 1]
};

constexpr int K_MIN = 8;                                // spans up to 256 bars in one table
constexpr std::size_t TOPE_POTENCIAS = std::size_t{96} << 20;  // bytes; beyond it the queue is used

template <bool Maximo>
double extremo2(double a, double b) {
    if constexpr (Maximo)
        return a < b ? b : a;
    else
        return b < a ? b : a;
}

template <bool Maximo>
Potencias potencias(const Serie& x, int K) {
    Potencias r;
    const std::size_t n = x.size();
    const Serie* previo = &x;
    for (int k = 1; k <= K; ++k) {
        const std::size_t paso = std::size_t{1} << (k - 1);
        Serie s(n, std::numeric_limits<double>::quiet_NaN());
        for (std::size_t i = 0; i + paso < n; ++i) s[i] = extremo2<Maximo>((*previo)[i], (*previo)[i + paso]);
        r.nivel.push_back(std::move(s));
        previo = &r.nivel.back();
    }
    return r;
}

// Window extremes of the highs (lows) of D from the span table. Data with an undefined price,
// or too long for the table, get the series of the queue.
template <bool Maximo>
Ventana<Maximo> extremo_de(const motor::Datos& D, const Serie& x, double n_barras, const char* nombre) {
    const std::int64_t w = comun::truncar(n_barras);
    const std::size_t largo = x.size();
    auto por_cola = [&] { return Ventana<Maximo>(std::make_shared<const Serie>(Maximo ? rmax(x, n_barras) : rmin(x, n_barras))); };
    if (w < 1 || static_cast<std::size_t>(w) > largo) return por_cola();
    const int k = std::bit_width(static_cast<std::uint64_t>(w)) - 1;
    const int K = std::max(k, K_MIN);
    if (static_cast<std::size_t>(K) * largo * sizeof(double) > TOPE_POTENCIAS) return por_cola();
    const bool limpio = *m<bool>(D, {std::string(nombre) + "_limpio", {}}, [&] {
        return std::none_of(x.begin(), x.end(), [](double v) { return std::isnan(v); });
    });
    if (!limpio) return por_cola();
    const auto tabla = m<Potencias>(D, {nombre, {static_cast<double>(K)}}, [&] { return potencias<Maximo>(x, K); });
    const double* base = k == 0 ? x.data() : tabla->nivel[static_cast<std::size_t>(k - 1)].data();
    return Ventana<Maximo>(tabla, base, w, motor::Barra{1} << k);
}

}  // namespace

P ema(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"EMA", {d(n)}}, [&] { return ta::EMA(D.c, n); });
}
P wma(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"WMA", {d(n)}}, [&] { return ta::WMA(D.c, n); });
}
P atr(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"ATR", {d(n)}}, [&] { return ta::ATR(D.h, D.l, D.c, n); });
}
Ventana<true> alto_max(const motor::Datos& D, double n) {
    return extremo_de<true>(D, D.h, n, "pot_h");
}
Ventana<false> bajo_min(const motor::Datos& D, double n) {
    return extremo_de<false>(D, D.l, n, "pot_l");
}
P estoc_k(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"STOCH_k", {d(n)}}, [&] { return ta::STOCH(D.h, D.l, D.c, n, 3, 3).k; });
}
P cci(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"CCI", {d(n)}}, [&] { return ta::CCI(D.h, D.l, D.c, n); });
}
P mas_di(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"PLUS_DI", {d(n)}}, [&] { return ta::PLUS_DI(D.h, D.l, D.c, n); });
}
P menos_di(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"MINUS_DI", {d(n)}}, [&] { return ta::MINUS_DI(D.h, D.l, D.c, n); });
}
P adx(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"ADX", {d(n)}}, [&] { return ta::ADX(D.h, D.l, D.c, n); });
}
P mfi(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"MFI", {d(n)}}, [&] { return ta::MFI(D.h, D.l, D.c, D.v, n); });
}
P rsi(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"RSI", {d(n)}}, [&] { return ta::RSI(D.c, n); });
}
P pendiente(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"LINEARREG_SLOPE", {d(n)}}, [&] { return ta::LINEARREG_SLOPE(D.c, n); });
}
P media_volumen(const motor::Datos& D) {
    return compartida<Serie>(D, {"SMA_v", {20}}, [&] { return ta::SMA(D.v, 20); });
}
P obv(const motor::Datos& D) {
    return compartida<Serie>(D, {"OBV", {}}, [&] { return ta::OBV(D.c, D.v); });
}
P ema_obv(const motor::Datos& D, int n) {
    return compartida<Serie>(D, {"EMA_OBV", {d(n)}}, [&] { return ta::EMA(*obv(D), n); });
}
std::shared_ptr<const ta::Macd> macd(const motor::Datos& D, int rapida, int lenta) {
    return compartida<ta::Macd>(D, {"MACD", {d(rapida), d(lenta)}}, [&] { return ta::MACD(D.c, rapida, lenta, 9); });
}

}  // namespace generador::comp
